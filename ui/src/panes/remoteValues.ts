// What the pane reads back from the remote browser: the page extraction, the viewport and the
// navigation history. The values come from a page the user does not control (a page's own
// scripts can change what its functions return), so each is checked for its shape and anything
// else counts as a failure.

import type { ExtractedContent } from "../shared";

// Evaluated in the remote page: its text, markup and links as one JSON text.
export const EXTRACT_EXPRESSION = `(() => {
  const body = document.body;
  const text = body ? String(body.innerText || "") : "";
  const root = document.documentElement;
  const html = root ? String(root.outerHTML || "") : "";
  const seen = new Set();
  const links = [];
  for (const a of document.querySelectorAll("a[href]")) {
    const href = a.href;
    if (typeof href === "string" && href.startsWith("http") && !seen.has(href)) {
      seen.add(href);
      links.push(href);
    }
  }
  return JSON.stringify({ text: text.slice(0, 50000), html: html.slice(0, 100000), links: links.slice(0, 500) });
})()`;

export const VIEWPORT_EXPRESSION = "JSON.stringify({w:window.innerWidth,h:window.innerHeight})";

export const DEFAULT_VIEWPORT = Object.freeze({ width: 1280, height: 720 });

function record(value: unknown): Record<string, unknown> | null {
  return value !== null && typeof value === "object" && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : null;
}

function parseJson(value: unknown): unknown {
  if (typeof value !== "string" || value === "") return undefined;
  try {
    return JSON.parse(value);
  } catch {
    return undefined;
  }
}

// The `value` of a Runtime.evaluate reply's `result` (a remote object), or undefined.
export function evaluatedValue(reply: unknown): unknown {
  const remote = record(record(reply)?.result);
  return remote ? remote.value : undefined;
}

// The extraction from the JSON text the page returned: `text` and `html` must be texts and
// `links` a list of texts; anything else is a failed extraction (null).
export function parseExtractedContent(value: unknown): ExtractedContent | null {
  const parsed = record(parseJson(value));
  if (!parsed) return null;
  const { text, html, links } = parsed;
  if (typeof text !== "string" || typeof html !== "string") return null;
  if (!Array.isArray(links) || !links.every((l) => typeof l === "string")) return null;
  return { text, html, links: [...links] };
}

// The remote viewport from the JSON text of VIEWPORT_EXPRESSION, or null unless both sizes are
// positive numbers.
export function viewportOf(value: unknown): { width: number; height: number } | null {
  const parsed = record(parseJson(value === undefined ? "{}" : value));
  const w = parsed?.w;
  const h = parsed?.h;
  if (typeof w === "number" && typeof h === "number" && Number.isFinite(w) && Number.isFinite(h) && w > 0 && h > 0) {
    return { width: w, height: h };
  }
  return null;
}

// The same, 1280 by 720 when the text gives no size.
export function parseViewport(value: unknown): { width: number; height: number } {
  return viewportOf(value) ?? { ...DEFAULT_VIEWPORT };
}

// The id of the history entry next to the current one (delta -1 for back, +1 for forward) in a
// Page.getNavigationHistory reply, or null when there is none.
export function neighbourEntryId(history: unknown, delta: -1 | 1): number | null {
  const h = record(history);
  if (!h || !Number.isInteger(h.currentIndex) || !Array.isArray(h.entries)) return null;
  const entry = record(h.entries[(h.currentIndex as number) + delta]);
  const id = entry?.id;
  return typeof id === "number" && Number.isInteger(id) ? id : null;
}

// The Base64 PNG of a Page.captureScreenshot reply, or null.
export function screenshotData(reply: unknown): string | null {
  const data = record(reply)?.data;
  return typeof data === "string" && data !== "" ? data : null;
}

// The extraction panel's rules, apart from React: what Copy and Download take from each tab, how
// much of a large result is drawn, the network summary and rows, and the height limits.

import type { NetworkEvent } from "../shared";

export type ExtractionTab = "text" | "html" | "links" | "network";

export const MIN_PANEL_HEIGHT = 120;
export const MAX_PANEL_HEIGHT = 600;
export const INITIAL_PANEL_HEIGHT = 256;
export const COPIED_MS = 1500;
export const NETWORK_ROWS = 50;
// How much of a result the panel draws. A page extraction stays well inside these; an API result
// can be tens of megabytes, which the web view would take minutes to lay out (and hundreds of
// megabytes to hold) while the window stands still. Copy and Download always take all of it.
export const SHOWN_CHARACTERS = 200_000;
export const SHOWN_LINKS = 2_000;

export interface PanelContent {
  extractedText: string;
  extractedHtml: string;
  extractedLinks: readonly string[];
}

// The text Copy writes: the links one per line, with no line feed after the last.
export function copyTextFor(tab: ExtractionTab, content: PanelContent): string {
  if (tab === "text") return content.extractedText;
  if (tab === "html") return content.extractedHtml;
  if (tab === "links") return content.extractedLinks.join("\n");
  return "";
}

// The part of a text that is drawn: all of it up to `limit` UTF-16 units, else its first `limit`
// (one fewer when the cut would split a surrogate pair).
export function shownPart(text: string, limit: number = SHOWN_CHARACTERS): string {
  if (text.length <= limit) return text;
  const end = limit > 0 && isHighSurrogate(text.charCodeAt(limit - 1)) ? limit - 1 : limit;
  return text.slice(0, end);
}

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

// The line under a cut text or link list, or null when all of it is drawn.
export function cutNote(shown: number, total: number, what: "characters" | "links"): string | null {
  if (shown >= total) return null;
  const n = (v: number) => v.toLocaleString("en-US");
  return `Showing the first ${n(shown)} of ${n(total)} ${what}. Copy or Download takes all of them.`;
}

export const downloadSuffix: Partial<Record<ExtractionTab, string>> = { text: ".txt", html: ".html", links: ".json" };

export interface PanelDownload {
  fileName: string;
  content: string;
  mimeType: string;
}

// The file Download saves at time `now`, or null when there is nothing to save. An empty link list
// still downloads, as an empty JSON array.
export function downloadFor(tab: ExtractionTab, content: PanelContent, now: number): PanelDownload | null {
  if (tab === "text") {
    return content.extractedText === "" ? null : { fileName: `extract-${now}.txt`, content: content.extractedText, mimeType: "text/plain" };
  }
  if (tab === "html") {
    return content.extractedHtml === "" ? null : { fileName: `extract-${now}.html`, content: content.extractedHtml, mimeType: "text/html" };
  }
  if (tab === "links") {
    return { fileName: `links-${now}.json`, content: JSON.stringify(content.extractedLinks, null, 2), mimeType: "application/json" };
  }
  return null;
}

export function networkCounts(events: readonly NetworkEvent[]): { complete: number; loading: number } {
  let complete = 0;
  let loading = 0;
  for (const e of events) {
    if (e.status === "complete") complete++;
    else if (e.status === "loading") loading++;
  }
  return { complete, loading };
}

// The rows drawn: the newest 50, newest first.
export function networkRows(events: readonly NetworkEvent[]): NetworkEvent[] {
  return events.slice(-NETWORK_ROWS).reverse();
}

// The code shown in a row: "..." while there is none (or it is 0).
export function statusCodeText(event: NetworkEvent): string {
  return event.statusCode ? String(event.statusCode) : "...";
}

export function clampHeight(height: number): number {
  return Math.min(MAX_PANEL_HEIGHT, Math.max(MIN_PANEL_HEIGHT, height));
}

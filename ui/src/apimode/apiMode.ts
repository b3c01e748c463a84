// The API mode's rules, apart from React: number fields, validation, request bodies, and how an
// answer becomes one `ExtractedContent` and its summary.

import type { ExtractedContent } from "../shared";
import { titleFromUrl } from "../collections";
import { apiModeLabel, type ApiMode, type ReturnFormat } from "./modes";

// ---- number fields: every edit is applied at once ----------------------------------------------

// The number a field's text reads as, or null for an empty entry or one that is not a number.
// Counts are whole numbers: a fraction is cut off.
function entered(text: string): number | null {
  if (text.trim() === "") return null;
  const n = Number(text);
  return Number.isFinite(n) ? Math.trunc(n) : null;
}

// Page limit: empty, 0 or not a number counts as 1; then at least 1.
export function pageLimitFrom(text: string): number {
  const n = entered(text);
  return Math.max(1, n === null || n === 0 ? 1 : n);
}

// Depth: empty or not a number counts as 0; then at least 0.
export function depthFrom(text: string): number {
  const n = entered(text);
  return Math.max(0, n ?? 0);
}

// Number of results: empty, 0 or not a number counts as 1; then between 1 and 100.
export function resultCountFrom(text: string): number {
  const n = entered(text);
  return Math.min(100, Math.max(1, n === null || n === 0 ? 1 : n));
}

// ---- the request ---------------------------------------------------------------------------------

export interface ApiModeInputs {
  mode: ApiMode;
  url: string;
  format: ReturnFormat;
  rootSelector: string;
  pageLimit: number;
  depth: number;
  query: string;
  results: number;
  pasted: string;
  hasFile: boolean;
}

// The error notification of a run that may not start, or null when it may.
export function validateRun(inputs: ApiModeInputs): string | null {
  if (inputs.mode === "search" && inputs.query.trim() === "") return "Enter a search query";
  if (inputs.mode === "transform" && inputs.pasted.trim() === "" && !inputs.hasFile) return "Upload a file or paste content to transform";
  if (inputs.mode !== "search" && inputs.mode !== "transform" && inputs.url.trim() === "") return "Enter a URL";
  return null;
}

// The JSON body of a run (a transform of a file sends a form instead, see `transformForm`).
export function buildRequestBody(inputs: ApiModeInputs): Record<string, unknown> {
  const u = inputs.url.trim();
  switch (inputs.mode) {
    case "scrape": {
      const body: Record<string, unknown> = { url: u, return_format: inputs.format, return_page_links: true };
      const root = inputs.rootSelector.trim();
      if (root !== "") body.root_selector = root;
      return body;
    }
    case "crawl":
      return { url: u, return_format: inputs.format, return_page_links: true, limit: inputs.pageLimit, depth: inputs.depth };
    case "search": {
      const body: Record<string, unknown> = { search: inputs.query.trim(), num: inputs.results, return_format: inputs.format };
      if (u !== "") body.url = u;
      return body;
    }
    case "links":
      return { url: u, return_format: inputs.format, limit: inputs.pageLimit };
    case "screenshot":
      return { url: u };
    case "transform": {
      const body: Record<string, unknown> = { data: inputs.pasted.trim(), return_format: inputs.format };
      if (u !== "") body.url = u;
      return body;
    }
  }
}

// The multipart form of a transform of a file: the file under its own name, the format, and the
// URL filter when there is one.
export function transformForm(file: File, format: ReturnFormat, url: string): FormData {
  const form = new FormData();
  form.append("file", file, file.name);
  form.append("return_format", format);
  const u = url.trim();
  if (u !== "") form.append("url", u);
  return form;
}

// ---- the answer ----------------------------------------------------------------------------------

// "Set": present and not null, false, 0 or the empty text.
function isSet(v: unknown): boolean {
  return v !== undefined && v !== null && v !== false && v !== 0 && v !== "";
}

function member(page: unknown, key: string): unknown {
  return typeof page === "object" && page !== null && !Array.isArray(page) ? (page as Record<string, unknown>)[key] : undefined;
}

// The pages of an answer: the answer when it is a list; else its `data` list; else its `data`
// value alone when set; else the answer alone.
export function pageList(body: unknown): unknown[] {
  if (Array.isArray(body)) return body;
  const data = member(body, "data");
  if (Array.isArray(data)) return data;
  if (isSet(data)) return [data];
  return [body];
}

// A value as the panel shows it: texts unchanged, numbers and truth values written out, anything
// else as JSON with two spaces of indentation.
export function displayText(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return JSON.stringify(value, null, 2) ?? "";
}

function firstPresent(page: unknown, keys: string[]): string {
  for (const key of keys) {
    const v = member(page, key);
    if (v !== undefined && v !== null) return displayText(v);
  }
  return "";
}

function scalarText(v: unknown): string {
  return typeof v === "string" ? v : typeof v === "number" || typeof v === "boolean" ? String(v) : "";
}

// A page's links: texts as they are, objects by their `href`, else their `url`.
export function pageLinks(page: unknown): string[] {
  const links = member(page, "links");
  if (!Array.isArray(links)) return [];
  const out: string[] = [];
  for (const entry of links) {
    let text = "";
    if (typeof entry === "string") text = entry;
    else if (member(entry, "href") !== undefined) text = scalarText(member(entry, "href"));
    else if (member(entry, "url") !== undefined) text = scalarText(member(entry, "url"));
    if (text !== "") out.push(text);
  }
  return out;
}

export interface ApiResultSummary {
  pages: number;
  links: number;
  textSize: number;
  url: string;
}

export interface ApiRunResult {
  content: ExtractedContent;
  summary: ApiResultSummary;
}

export const TEXT_SEPARATOR = "\n\n---\n\n";

// The text size in KB: characters divided by 1,024, to the nearest whole number, halves upward.
export function textSizeKb(text: string): number {
  return Math.round(text.length / 1024);
}

// Turns an answer into the content and its summary. `url` is the trimmed URL text and `query`
// the search query of the run.
export function buildApiResult(body: unknown, mode: ApiMode, url: string, query: string): ApiRunResult {
  const pages = pageList(body);
  const texts: string[] = [];
  const htmls: string[] = [];
  const links: string[] = [];
  for (const page of pages) {
    const text = firstPresent(page, ["content", "text", "markdown"]);
    const html = firstPresent(page, ["raw_content", "html"]);
    const pageUrlValue = member(page, "url");
    const pageUrl = isSet(pageUrlValue) ? scalarText(pageUrlValue) : "";
    if (pageUrl !== "") links.push(pageUrl);
    if (text !== "") texts.push(text);
    if (html !== "") htmls.push(html);
    links.push(...pageLinks(page));
    if (mode === "screenshot" && isSet(member(page, "data"))) {
      texts.push(`Screenshot captured for ${pageUrl !== "" ? pageUrl : url}`);
    }
  }
  const joined = texts.join(TEXT_SEPARATOR);
  const distinct = [...new Set(links.filter((l) => l !== ""))];
  return {
    content: { text: joined, html: htmls.join("\n"), links: distinct },
    summary: { pages: pages.length, links: distinct.length, textSize: textSizeKb(joined), url: url !== "" ? url : query.trim() },
  };
}

// " page" or " pages": one is singular, every other number (0 included) plural.
export function pagesText(n: number): string {
  return `${n} page${n === 1 ? "" : "s"}`;
}

export function completeText(mode: ApiMode, summary: ApiResultSummary): string {
  return `${apiModeLabel(mode)} complete: ${pagesText(summary.pages)}, ${summary.links} links`;
}

// The title of a saved result: the label of the mode shown now and the host part of the URL.
export function saveTitle(mode: ApiMode, summaryUrl: string): string {
  const host = titleFromUrl(summaryUrl);
  return `${apiModeLabel(mode)}: ${host !== "" ? host : "API Result"}`;
}

export function fileSizeText(bytes: number): string {
  return `${(bytes / 1024).toFixed(1)}KB`;
}

// The extraction panel's rules, apart from React: what Copy and Download take from each tab, the
// network summary and rows, and the height limits.

import type { NetworkEvent } from "../shared/types";

export type ExtractionTab = "text" | "html" | "links" | "network";

export const MIN_PANEL_HEIGHT = 120;
export const MAX_PANEL_HEIGHT = 600;
export const INITIAL_PANEL_HEIGHT = 256;
export const COPIED_MS = 1500;
export const NETWORK_ROWS = 50;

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

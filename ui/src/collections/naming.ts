// Names and looks derived from a collection or an item: badge letter and colours, download files.

import type { CollectionItem } from "../shared";

// The badge letter: the first character of the name in upper case, "C" for an empty name.
export function collectionInitial(name: string): string {
  const first = Array.from(name)[0];
  return first === undefined ? "C" : first.toUpperCase();
}

// Badge colours (background at 20 % opacity, then text), picked by `collectionColor`.
export const collectionColors = [
  { bg: "bg-accent/20", text: "text-accent" },
  { bg: "bg-blue-500/20", text: "text-blue-400" },
  { bg: "bg-purple-500/20", text: "text-purple-400" },
  { bg: "bg-amber-500/20", text: "text-amber-400" },
  { bg: "bg-rose-500/20", text: "text-rose-400" },
  { bg: "bg-cyan-500/20", text: "text-cyan-400" },
] as const;

export type CollectionColor = (typeof collectionColors)[number];

// The index of a name's badge colours. The running value is shifted as a signed 32-bit integer,
// while the sum itself is exact (it is not wrapped), so long names give large values.
export function collectionColorIndex(name: string): number {
  let h = 0;
  for (let i = 0; i < name.length; i++) {
    const c = name.charCodeAt(i);
    h = c + ((h | 0) << 5) - h;
  }
  return Math.abs(h) % 6;
}

export function collectionColor(name: string): CollectionColor {
  return collectionColors[collectionColorIndex(name)];
}

// The title shown for an item, and the source of its badge letter and file names.
export function itemLabel(item: Pick<CollectionItem, "title" | "url">): string {
  return item.title !== "" ? item.title : item.url;
}

// The base of an item's download names: every character that is not an ASCII letter or digit
// becomes one "-", in lower case, at most 40 characters.
export function itemFileBase(item: Pick<CollectionItem, "title" | "url">): string {
  return itemLabel(item).replace(/[^A-Za-z0-9]/gu, "-").toLowerCase().slice(0, 40);
}

export interface ItemDownload {
  label: string;
  fileName: string;
  content: string;
  mimeType: string;
  // Text content goes through a blob; the screenshot is Base64 already.
  encoding: "text" | "base64";
}

// The entries of an item's download menu, in menu order, each only when the item has its data.
export function itemDownloads(item: CollectionItem): ItemDownload[] {
  const base = itemFileBase(item);
  const entries: ItemDownload[] = [];
  if (item.text !== "") {
    entries.push({ label: "Text (.txt)", fileName: `${base}.txt`, content: item.text, mimeType: "text/plain", encoding: "text" });
  }
  if (item.html !== "") {
    entries.push({ label: "HTML (.html)", fileName: `${base}.html`, content: item.html, mimeType: "text/html", encoding: "text" });
  }
  if (item.links.length > 0) {
    entries.push({
      label: "Links (.json)",
      fileName: `${base}-links.json`,
      content: JSON.stringify(item.links, null, 2),
      mimeType: "application/json",
      encoding: "text",
    });
  }
  if (item.screenshot !== undefined) {
    entries.push({ label: "Screenshot (.png)", fileName: `${base}.png`, content: item.screenshot, mimeType: "image/png", encoding: "base64" });
  }
  return entries;
}

// The root's operations on collections: saving the active page or an API result, exporting a
// collection, and the texts they show. `AppRoot` owns the busy flag and the menus; these
// functions do the work against the store and report through `notify`.

import { notify as defaultNotify } from "../notifications";
import type { Collection, CollectionItem, ExtractedContent, Notify } from "../shared";
import { downloadBlob } from "./download";
import type { CollectionsStore, NewCollectionItem } from "./store";

export const EXTRACT_FAILED_SAVE_TEXT = "Could not extract page data";
export const SAVE_TARGET_DELETED_TEXT = "Not saved: the collection was deleted while the page was being saved";

// The name given to a collection that a save creates.
export function newCollectionName(collectionCount: number): string {
  return `Collection ${collectionCount + 1}`;
}

// A URL without its leading "http://" or "https://" (lower case only), cut before its first "/".
export function titleFromUrl(url: string): string {
  const rest = url.startsWith("http://") ? url.slice(7) : url.startsWith("https://") ? url.slice(8) : url;
  const slash = rest.indexOf("/");
  return slash === -1 ? rest : rest.slice(0, slash);
}

// The success text of a save. `name` is the target's name in the list as it stood when the save
// began; a collection created for the save was not in it and shows as collection.
export function savedToText(name: string | undefined): string {
  return `Saved to "${name ?? "collection"}"`;
}

// The main label of the save control.
export function saveControlLabel(saving: boolean, activeCollectionId: string | null, collections: readonly Collection[]): string {
  if (saving) return "Saving...";
  if (activeCollectionId === null) return "Save";
  const name = collections.find((c) => c.id === activeCollectionId)?.name ?? "Collection";
  return `Save to "${name}"`;
}

// The item saved from a pane: the page's URL and title, its extraction, and the Base64 PNG when a
// screenshot was taken.
export function buildPageItem(url: string, content: ExtractedContent, screenshot: string | null | undefined): NewCollectionItem {
  const item: NewCollectionItem = {
    url,
    title: titleFromUrl(url),
    text: content.text,
    html: content.html,
    links: [...content.links],
  };
  if (screenshot) item.screenshot = screenshot;
  return item;
}

// The item saved from an API result.
export function buildApiItem(url: string, title: string, content: ExtractedContent): NewCollectionItem {
  return { url, title, text: content.text, html: content.html, links: [...content.links] };
}

// What the extraction panel shows for an opened item.
export function contentOfItem(item: CollectionItem): ExtractedContent {
  return { text: item.text, html: item.html, links: [...item.links] };
}

// The page source of a save: the active pane's handle.
export interface PageSource {
  extractContent(): Promise<ExtractedContent | null>;
  screenshot(): Promise<string | null>;
}

export interface SavePageOptions {
  store: CollectionsStore;
  // The pane to save from; null when there is no active pane.
  handle: PageSource | null;
  // The active pane's URL (the root's polled value).
  url: string;
  // The target; the active collection when not given. `newCollection` creates one first (the
  // save menu's "New collection").
  collectionId?: string | null;
  newCollection?: boolean;
  notify?: Notify;
}

async function orNull<T>(promise: Promise<T | null>): Promise<T | null> {
  try {
    return await promise;
  } catch {
    return null;
  }
}

// Creates the collection a save needs and gives its id, or null when storage refused it.
function targetFor(store: CollectionsStore, wanted: string | null | undefined, createNew: boolean): string | null {
  const id = createNew ? null : (wanted ?? store.activeCollectionId);
  if (id !== null) return id;
  return store.createCollection(newCollectionName(store.collections.length))?.id ?? null;
}

// Adds the item and reports the outcome. A target deleted while the save waited is a failure.
function addAndReport(store: CollectionsStore, targetId: string, item: NewCollectionItem, before: readonly Collection[], notify: Notify): boolean {
  const result = store.addItem(targetId, item);
  if (result === "added") {
    notify(savedToText(before.find((c) => c.id === targetId)?.name));
    return true;
  }
  if (result === "missing") notify(SAVE_TARGET_DELETED_TEXT, "error");
  return false;
}

// Saves the active page: extraction, then screenshot, then the item. The collection is created
// before anything else is tried, and stays (empty) when the extraction fails. True when saved.
export async function savePageToCollection(options: SavePageOptions): Promise<boolean> {
  const { store, handle, url } = options;
  const notify = options.notify ?? defaultNotify;
  const before = store.collections;
  const targetId = targetFor(store, options.collectionId, options.newCollection ?? false);
  if (targetId === null) return false;
  const content = handle ? await orNull(handle.extractContent()) : null;
  if (!content) {
    notify(EXTRACT_FAILED_SAVE_TEXT, "error");
    return false;
  }
  const screenshot = handle ? await orNull(handle.screenshot()) : null;
  return addAndReport(store, targetId, buildPageItem(url, content, screenshot), before, notify);
}

export interface SaveApiResultOptions {
  store: CollectionsStore;
  url: string;
  title: string;
  // The content of the run the save belongs to (handed by the API mode panel).
  content: ExtractedContent;
  notify?: Notify;
}

// Saves an API result into the active collection, or into a new one when none is active.
export function saveApiResult(options: SaveApiResultOptions): boolean {
  const { store, url, title, content } = options;
  const notify = options.notify ?? defaultNotify;
  const before = store.collections;
  const targetId = targetFor(store, null, false);
  if (targetId === null) return false;
  return addAndReport(store, targetId, buildApiItem(url, title, content), before, notify);
}

// The export document: name, time of export, and the items without their screenshots, with
// two spaces of indentation.
export function exportDocument(collection: Collection, now: Date = new Date()): string {
  const items = collection.items.map((item) => {
    const out: Record<string, unknown> = {};
    for (const [key, value] of Object.entries(item)) if (key !== "screenshot") out[key] = value;
    return out;
  });
  return JSON.stringify({ name: collection.name, exportedAt: now.toISOString(), items }, null, 2);
}

// Each run of white space becomes one "-", in lower case, with ".json".
export function exportFileName(name: string): string {
  return `${name.replace(/\s+/g, "-").toLowerCase()}.json`;
}

export function exportedText(collection: Collection): string {
  return `Exported "${collection.name}" (${collection.items.length} items)`;
}

export function exportFailedText(collection: Collection): string {
  return `Could not export "${collection.name}"`;
}

export interface ExportOptions {
  notify?: Notify;
  // Completes once the file is saved; fails when nothing was saved.
  download?: (fileName: string, content: string, mimeType: string) => Promise<void> | void;
  now?: Date;
}

// Saves the export document as a download and says so once the file is there. True when saved.
export async function exportCollection(collection: Collection, options: ExportOptions = {}): Promise<boolean> {
  const download = options.download ?? downloadBlob;
  const notify = options.notify ?? defaultNotify;
  try {
    await download(exportFileName(collection.name), exportDocument(collection, options.now), "application/json");
  } catch {
    notify(exportFailedText(collection), "error");
    return false;
  }
  notify(exportedText(collection));
  return true;
}

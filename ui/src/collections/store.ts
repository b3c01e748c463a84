// The collections: named lists of saved pages, kept in the web view's local storage.
//
// `CollectionsStore` holds the list and the active collection id in memory and writes the whole
// list to local storage on every change. It is a plain object (React reads it through
// `useCollectionsStore`), so the root's save operations can look at the list as it is now,
// after an await, and not as a render captured it.
//
// Two rules keep what is stored safe:
// - A change is shown only after local storage took it. When the write is refused (a full quota:
//   screenshots and page HTML fill it quickly), the user is told and the list shown stays the list
//   stored; what was stored before is untouched.
// - Stored text that is not a valid list of collections is copied to a backup key before the first
//   change overwrites it. What could be read of it is shown.

import { notify as defaultNotify } from "../notifications";
import type { Collection, CollectionItem, Notify } from "../shared";

export const COLLECTIONS_KEY = "harlox-browser-collections";
export const COLLECTIONS_BACKUP_KEY = "harlox-browser-collections-backup";

export const STORAGE_FULL_TEXT = "Storage is full: the change to your collections was not saved";
export const STORAGE_REFUSED_TEXT = "Could not store collections: the change was not saved";

// What a caller hands to `addItem`: the item without the members the store adds. An `id` or
// `timestamp` given anyway is replaced.
export type NewCollectionItem = Omit<CollectionItem, "id" | "timestamp"> & { id?: string; timestamp?: number };

// The outcome of `addItem`: added, no collection with that id (it was deleted meanwhile), or
// local storage refused the write (the user has already been told).
export type AddItemResult = "added" | "missing" | "refused";

export interface CollectionsSnapshot {
  collections: readonly Collection[];
  activeCollectionId: string | null;
  activeCollection: Collection | null;
}

// The part of the Storage interface the store uses.
export type CollectionsStorage = Pick<Storage, "getItem" | "setItem">;

export interface CollectionsStoreOptions {
  storage?: CollectionsStorage | null;
  notify?: Notify;
  newId?: () => string;
  now?: () => number;
}

export interface ReadResult {
  collections: Collection[];
  // The stored text when it was not (wholly) a valid list of collections, else null.
  unreadable: string | null;
}

const isString = (v: unknown): v is string => typeof v === "string";
const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

function isItem(v: unknown): v is CollectionItem {
  return (
    isObject(v) &&
    isString(v.id) &&
    typeof v.timestamp === "number" &&
    isString(v.url) &&
    isString(v.title) &&
    isString(v.text) &&
    isString(v.html) &&
    Array.isArray(v.links) &&
    v.links.every(isString) &&
    (v.screenshot === undefined || isString(v.screenshot))
  );
}

function isCollectionShell(v: unknown): v is Omit<Collection, "items"> & { items: unknown[] } {
  return isObject(v) && isString(v.id) && isString(v.name) && Array.isArray(v.items) && typeof v.createdAt === "number";
}

// Reads the stored text. No text, or the empty text, is the empty list. Anything that is not a
// list of collections keeps what is valid in it (whole collections, and of a collection its valid
// items) and reports the text as unreadable, so that it can be backed up before it is replaced.
export function readCollections(text: string | null): ReadResult {
  if (text === null || text === "") return { collections: [], unreadable: null };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { collections: [], unreadable: text };
  }
  if (!Array.isArray(parsed)) return { collections: [], unreadable: text };
  let dropped = false;
  const collections: Collection[] = [];
  for (const entry of parsed) {
    if (!isCollectionShell(entry)) {
      dropped = true;
      continue;
    }
    const items = entry.items.filter(isItem);
    if (items.length !== entry.items.length) dropped = true;
    collections.push({ ...entry, items });
  }
  return { collections, unreadable: dropped ? text : null };
}

function isQuotaError(e: unknown): boolean {
  if (typeof DOMException !== "undefined" && e instanceof DOMException) {
    return e.name === "QuotaExceededError" || e.code === 22;
  }
  return isObject(e) && e.name === "QuotaExceededError";
}

function defaultStorage(): CollectionsStorage | null {
  try {
    return typeof window !== "undefined" ? window.localStorage : null;
  } catch {
    // Storage disabled for the page: work in memory, and every write reports its refusal.
    return null;
  }
}

function defaultId(): string {
  return crypto.randomUUID();
}

type Listener = () => void;

export class CollectionsStore {
  private readonly storage: CollectionsStorage | null;
  private readonly notify: Notify;
  private readonly newId: () => string;
  private readonly now: () => number;
  private readonly listeners = new Set<Listener>();
  private snapshot: CollectionsSnapshot;
  // The stored text that could not be read whole, until a backup of it is in place.
  private unbackedText: string | null;

  constructor(options: CollectionsStoreOptions = {}) {
    this.storage = options.storage === undefined ? defaultStorage() : options.storage;
    this.notify = options.notify ?? defaultNotify;
    this.newId = options.newId ?? defaultId;
    this.now = options.now ?? Date.now;
    let stored: string | null;
    try {
      stored = this.storage ? this.storage.getItem(COLLECTIONS_KEY) : null;
    } catch {
      stored = null;
    }
    const { collections, unreadable } = readCollections(stored);
    this.unbackedText = unreadable;
    this.snapshot = { collections, activeCollectionId: null, activeCollection: null };
  }

  // ---- reading (useSyncExternalStore's pair) --------------------------------------------------

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  getSnapshot = (): CollectionsSnapshot => this.snapshot;

  get collections(): readonly Collection[] {
    return this.snapshot.collections;
  }

  get activeCollectionId(): string | null {
    return this.snapshot.activeCollectionId;
  }

  get activeCollection(): Collection | null {
    return this.snapshot.activeCollection;
  }

  // ---- operations -----------------------------------------------------------------------------

  // Appends a new empty collection and makes it the active one. Gives the record, or null when
  // local storage refused the change (nothing changed then).
  createCollection = (name: string): Collection | null => {
    const collection: Collection = { id: this.newId(), name, items: [], createdAt: this.now() };
    const next = [...this.snapshot.collections, collection];
    return this.commit(next, collection.id) ? collection : null;
  };

  addItem = (collectionId: string, item: NewCollectionItem): AddItemResult => {
    const record = {} as Record<string, unknown>;
    for (const [key, value] of Object.entries(item)) {
      if (key !== "id" && key !== "timestamp" && value !== undefined) record[key] = value;
    }
    record.id = this.newId();
    record.timestamp = this.now();
    const found = this.snapshot.collections.some((c) => c.id === collectionId);
    const next = this.snapshot.collections.map((c) =>
      c.id === collectionId ? { ...c, items: [...c.items, record as unknown as CollectionItem] } : c,
    );
    if (!this.commit(next)) return "refused";
    return found ? "added" : "missing";
  };

  removeItem = (collectionId: string, itemId: string): boolean => {
    const next = this.snapshot.collections.map((c) =>
      c.id === collectionId ? { ...c, items: c.items.filter((i) => i.id !== itemId) } : c,
    );
    return this.commit(next);
  };

  renameCollection = (collectionId: string, name: string): boolean => {
    const next = this.snapshot.collections.map((c) => (c.id === collectionId ? { ...c, name } : c));
    return this.commit(next);
  };

  deleteCollection = (collectionId: string): boolean => {
    const next = this.snapshot.collections.filter((c) => c.id !== collectionId);
    const active = this.snapshot.activeCollectionId === collectionId ? null : this.snapshot.activeCollectionId;
    return this.commit(next, active);
  };

  setActiveCollectionId = (id: string | null): void => {
    this.publish(this.snapshot.collections, id);
  };

  // ---- internals ------------------------------------------------------------------------------

  // Writes the whole list, then shows it. A refused write shows nothing new.
  private commit(next: Collection[], activeId: string | null = this.snapshot.activeCollectionId): boolean {
    if (!this.storage) {
      this.notify(STORAGE_REFUSED_TEXT, "error");
      return false;
    }
    if (!this.backUpUnreadable()) return false;
    try {
      this.storage.setItem(COLLECTIONS_KEY, JSON.stringify(next));
    } catch (e) {
      this.notify(isQuotaError(e) ? STORAGE_FULL_TEXT : STORAGE_REFUSED_TEXT, "error");
      return false;
    }
    this.publish(next, activeId);
    return true;
  }

  // Copies unreadable stored text to a free backup key (an earlier backup is never replaced).
  // False when that copy could not be written: the stored text must then stay where it is.
  private backUpUnreadable(): boolean {
    const text = this.unbackedText;
    if (text === null || !this.storage) return true;
    try {
      let key = COLLECTIONS_BACKUP_KEY;
      for (let n = 2; ; n++) {
        const existing = this.storage.getItem(key);
        if (existing === null || existing === text) break;
        key = `${COLLECTIONS_BACKUP_KEY}-${n}`;
      }
      this.storage.setItem(key, text);
      this.unbackedText = null;
      this.notify(`Stored collections could not all be read; the stored text was kept under ${key}`, "info");
      return true;
    } catch (e) {
      this.notify(isQuotaError(e) ? STORAGE_FULL_TEXT : STORAGE_REFUSED_TEXT, "error");
      return false;
    }
  }

  private publish(collections: readonly Collection[], activeId: string | null): void {
    const activeCollection = activeId === null ? null : (collections.find((c) => c.id === activeId) ?? null);
    this.snapshot = { collections, activeCollectionId: activeId, activeCollection };
    for (const listener of [...this.listeners]) listener();
  }
}

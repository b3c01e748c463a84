import { describe, expect, it, vi } from "vitest";
import { COLLECTIONS_BACKUP_KEY, COLLECTIONS_KEY, CollectionsStore, STORAGE_FULL_TEXT, readCollections } from "./store";
import { clock, MemoryStorage, sequence } from "../testing";

function makeStore(storage = new MemoryStorage()) {
  const notify = vi.fn();
  const store = new CollectionsStore({ storage, notify, newId: sequence(), now: clock(1000) });
  return { store, storage, notify };
}

const page = { url: "https://example.com/", title: "example.com", text: "hello", html: "<p>hello</p>", links: ["https://a.test/"] };

describe("CollectionsStore operations", () => {
  it("creates, activates, appends items with id and timestamp after the caller's members, and stores the whole list", () => {
    const { store, storage } = makeStore();
    const a = store.createCollection("Research");
    expect(a).toEqual({ id: "id-1", name: "Research", items: [], createdAt: 1000 });
    expect(store.activeCollectionId).toBe("id-1");
    expect(store.activeCollection?.name).toBe("Research");

    expect(store.addItem("id-1", { ...page, id: "given", timestamp: 5 })).toBe("added");
    const stored = storage.getItem(COLLECTIONS_KEY) as string;
    expect(stored).toBe(
      '[{"id":"id-1","name":"Research","items":[{"url":"https://example.com/","title":"example.com","text":"hello",' +
        '"html":"<p>hello</p>","links":["https://a.test/"],"id":"id-2","timestamp":1001}],"createdAt":1000}]',
    );
    // Saved without a screenshot: no screenshot member at all.
    expect(stored).not.toContain("screenshot");
  });

  it("renames in place, removes items by id, and deleting the active collection leaves none active", () => {
    const { store } = makeStore();
    store.createCollection("A");
    store.createCollection("B");
    store.addItem("id-1", page);
    store.renameCollection("id-1", "Renamed");
    expect(store.collections.map((c) => c.name)).toEqual(["Renamed", "B"]);
    expect(Object.keys(store.collections[0])).toEqual(["id", "name", "items", "createdAt"]);

    store.removeItem("id-1", "id-3");
    expect(store.collections[0].items).toEqual([]);

    // B is active (the last created). Deleting A keeps B active; deleting B leaves none.
    store.deleteCollection("id-1");
    expect(store.activeCollectionId).toBe("id-2");
    store.deleteCollection("id-2");
    expect(store.activeCollectionId).toBeNull();
    expect(store.activeCollection).toBeNull();
  });

  it("reports an unknown collection id to addItem as missing and changes nothing", () => {
    const { store } = makeStore();
    store.createCollection("A");
    expect(store.addItem("gone", page)).toBe("missing");
    expect(store.collections[0].items).toEqual([]);
  });

  it("selecting a collection writes nothing; every change writes, even one that finds nothing to change", () => {
    const { store, storage } = makeStore();
    store.createCollection("A");
    const writes = storage.writes;
    store.setActiveCollectionId(null);
    store.setActiveCollectionId("id-1");
    expect(storage.writes).toBe(writes);
    store.removeItem("id-1", "no-such-item");
    expect(storage.writes).toBe(writes + 1);
  });

  it("tells subscribers about each change and gives a new snapshot", () => {
    const { store } = makeStore();
    const seen: unknown[] = [];
    const stop = store.subscribe(() => seen.push(store.getSnapshot()));
    const first = store.getSnapshot();
    store.createCollection("A");
    stop();
    store.createCollection("B");
    expect(seen).toHaveLength(1);
    expect(store.getSnapshot()).not.toBe(first);
  });
});

describe("reading the stored list", () => {
  it.each([
    ["nothing stored", null, [], false],
    ["the empty text", "", [], false],
    ["an empty list", "[]", [], false],
    ["text that is not JSON", "{oops", [], true],
    ["JSON that is not a list", '{"id":"x"}', [], true],
    ["a list with a broken collection", '[{"id":"a","name":"A","items":[],"createdAt":1},{"name":"no id"}]', ["A"], true],
  ])("%s", (_label, text, names, unreadable) => {
    const result = readCollections(text);
    expect(result.collections.map((c) => c.name)).toEqual(names);
    expect(result.unreadable !== null).toBe(unreadable);
  });

  it("keeps the valid items of a collection and drops the broken ones", () => {
    const good = { ...page, id: "i1", timestamp: 1 };
    const text = JSON.stringify([{ id: "a", name: "A", items: [good, { ...good, links: "nope" }], createdAt: 1 }]);
    const result = readCollections(text);
    expect(result.collections[0].items).toEqual([good]);
    expect(result.unreadable).toBe(text);
  });

  it("reads the key once, at creation", () => {
    const storage = new MemoryStorage();
    storage.setItem(COLLECTIONS_KEY, JSON.stringify([{ id: "a", name: "A", items: [], createdAt: 1 }]));
    const { store } = makeStore(storage);
    storage.setItem(COLLECTIONS_KEY, "[]");
    expect(store.collections.map((c) => c.name)).toEqual(["A"]);
    expect(store.activeCollectionId).toBeNull();
  });
});

describe("unreadable stored text is backed up before it is overwritten", () => {
  it("copies the text to the backup key at the first change, once, and says where", () => {
    const storage = new MemoryStorage();
    storage.setItem(COLLECTIONS_KEY, "not json at all");
    const { store, notify } = makeStore(storage);
    expect(store.collections).toEqual([]);
    // Nothing is written until something changes.
    expect(storage.getItem(COLLECTIONS_BACKUP_KEY)).toBeNull();

    store.createCollection("A");
    expect(storage.getItem(COLLECTIONS_BACKUP_KEY)).toBe("not json at all");
    expect(JSON.parse(storage.getItem(COLLECTIONS_KEY) as string)).toHaveLength(1);
    expect(notify).toHaveBeenCalledWith(expect.stringContaining(COLLECTIONS_BACKUP_KEY), "info");

    store.createCollection("B");
    expect(notify).toHaveBeenCalledTimes(1);
  });

  it("never replaces an earlier, different backup", () => {
    const storage = new MemoryStorage();
    storage.setItem(COLLECTIONS_BACKUP_KEY, "older backup");
    storage.setItem(COLLECTIONS_KEY, "[1,2,3]");
    const { store } = makeStore(storage);
    store.createCollection("A");
    expect(storage.getItem(COLLECTIONS_BACKUP_KEY)).toBe("older backup");
    expect(storage.getItem(`${COLLECTIONS_BACKUP_KEY}-2`)).toBe("[1,2,3]");
  });

  it("keeps the stored text and refuses the change when the backup cannot be written", () => {
    const garbage = "x".repeat(200);
    const storage = new MemoryStorage();
    storage.setItem(COLLECTIONS_KEY, garbage);
    storage.quota = 300; // room for the text once, not twice
    const { store, notify } = makeStore(storage);
    expect(store.createCollection("A")).toBeNull();
    expect(storage.getItem(COLLECTIONS_KEY)).toBe(garbage);
    expect(store.collections).toEqual([]);
    expect(notify).toHaveBeenCalledWith(STORAGE_FULL_TEXT, "error");
  });
});

describe("local storage refusing a write (quota)", () => {
  it("tells the user, shows the list still stored, and loses nothing stored", () => {
    const storage = new MemoryStorage(400);
    const { store, notify } = makeStore(storage);
    store.createCollection("A");
    expect(store.addItem("id-1", page)).toBe("added");
    const storedBefore = storage.getItem(COLLECTIONS_KEY);
    const snapshotBefore = store.getSnapshot();
    const listener = vi.fn();
    store.subscribe(listener);

    const big = { ...page, screenshot: "A".repeat(1000) };
    expect(store.addItem("id-1", big)).toBe("refused");
    expect(notify).toHaveBeenCalledWith(STORAGE_FULL_TEXT, "error");
    expect(storage.getItem(COLLECTIONS_KEY)).toBe(storedBefore);
    expect(store.getSnapshot()).toBe(snapshotBefore);
    expect(JSON.stringify(store.collections)).toBe(storedBefore);
    expect(listener).not.toHaveBeenCalled();

    // Refused creations neither appear nor become active; smaller changes still go through.
    storage.quota = (storedBefore as string).length + COLLECTIONS_KEY.length;
    expect(store.createCollection("B")).toBeNull();
    expect(store.activeCollectionId).toBe("id-1");
    expect(store.collections).toHaveLength(1);
    expect(store.removeItem("id-1", store.collections[0].items[0].id)).toBe(true);
    expect(store.collections[0].items).toEqual([]);
  });

  it("reports a storage that cannot be used at all on every change", () => {
    const notify = vi.fn();
    const store = new CollectionsStore({ storage: null, notify });
    expect(store.createCollection("A")).toBeNull();
    expect(store.collections).toEqual([]);
    expect(notify).toHaveBeenCalledWith(expect.any(String), "error");
  });
});

import { describe, expect, it, vi } from "vitest";
import type { Collection, ExtractedContent } from "../shared";
import { CollectionsStore } from "./store";
import { clock, MemoryStorage, sequence } from "../testing";
import {
  SAVE_TARGET_DELETED_TEXT,
  exportCollection,
  exportDocument,
  exportFileName,
  newCollectionName,
  saveApiResult,
  saveControlLabel,
  savePageToCollection,
  titleFromUrl,
  type PageSource,
} from "./saving";

const content: ExtractedContent = { text: "Hello", html: "<h1>Hello</h1>", links: ["https://example.com/a"] };

function setup(storage = new MemoryStorage()) {
  const notify = vi.fn();
  const store = new CollectionsStore({ storage, notify, newId: sequence(), now: clock(10) });
  return { store, storage, notify };
}

function page(extract: ExtractedContent | null, shot: string | null = "PNGDATA"): PageSource & { calls: string[] } {
  const calls: string[] = [];
  return {
    calls,
    extractContent: async () => {
      calls.push("extract");
      return extract;
    },
    screenshot: async () => {
      calls.push("screenshot");
      return shot;
    },
  };
}

describe("titles and names", () => {
  it.each([
    ["https://example.com/path/x", "example.com"],
    ["http://example.com", "example.com"],
    ["HTTPS://Example.com/a", "HTTPS:"],
    ["example.com/a", "example.com"],
    ["", ""],
  ])("titleFromUrl(%j) is %j", (url, title) => {
    expect(titleFromUrl(url)).toBe(title);
  });

  it("names new collections after the count, and labels the save control", () => {
    expect(newCollectionName(0)).toBe("Collection 1");
    const list: Collection[] = [{ id: "a", name: "Shop", items: [], createdAt: 1 }];
    expect(saveControlLabel(true, "a", list)).toBe("Saving...");
    expect(saveControlLabel(false, "a", list)).toBe('Save to "Shop"');
    expect(saveControlLabel(false, "gone", list)).toBe('Save to "Collection"');
    expect(saveControlLabel(false, null, list)).toBe("Save");
  });
});

describe("saving the active page", () => {
  it("with no collection: creates Collection 1 first, extracts, then screenshots, and names it collection", async () => {
    const { store, notify } = setup();
    const source = page(content);
    expect(await savePageToCollection({ store, handle: source, url: "https://example.com/docs/x", notify })).toBe(true);
    expect(source.calls).toEqual(["extract", "screenshot"]);
    expect(store.activeCollection?.name).toBe("Collection 1");
    expect(store.activeCollection?.items[0]).toEqual({
      url: "https://example.com/docs/x",
      title: "example.com",
      text: "Hello",
      html: "<h1>Hello</h1>",
      links: ["https://example.com/a"],
      screenshot: "PNGDATA",
      id: "id-2",
      timestamp: 11,
    });
    expect(notify).toHaveBeenCalledWith('Saved to "collection"');
  });

  it("into an existing collection names it; without a screenshot the item has no screenshot member", async () => {
    const { store, notify } = setup();
    store.createCollection("Shop");
    await savePageToCollection({ store, handle: page(content, null), url: "https://s.test/", notify });
    expect(Object.keys(store.collections[0].items[0])).not.toContain("screenshot");
    expect(notify).toHaveBeenCalledWith('Saved to "Shop"');
  });

  it("the save menu's New collection creates one more and saves into it", async () => {
    const { store, notify } = setup();
    store.createCollection("Shop");
    await savePageToCollection({ store, handle: page(content), url: "https://s.test/", newCollection: true, notify });
    expect(store.collections.map((c) => [c.name, c.items.length])).toEqual([
      ["Shop", 0],
      ["Collection 2", 1],
    ]);
    expect(notify).toHaveBeenCalledWith('Saved to "collection"');
  });

  it("a failed extraction reports and leaves the created collection empty; no screenshot is asked", async () => {
    const { store, notify } = setup();
    const source = page(null);
    expect(await savePageToCollection({ store, handle: source, url: "https://s.test/", notify })).toBe(false);
    expect(source.calls).toEqual(["extract"]);
    expect(store.collections).toHaveLength(1);
    expect(store.collections[0].items).toEqual([]);
    expect(notify).toHaveBeenCalledWith("Could not extract page data", "error");
  });

  it("without an active pane reports the failed extraction", async () => {
    const { store, notify } = setup();
    await savePageToCollection({ store, handle: null, url: "", notify });
    expect(notify).toHaveBeenCalledWith("Could not extract page data", "error");
  });

  it("says it failed, not Saved to, when the target was deleted while the save waited", async () => {
    const { store, notify } = setup();
    const target = store.createCollection("Shop") as Collection;
    let release!: (c: ExtractedContent) => void;
    const slow: PageSource = {
      extractContent: () => new Promise((r) => (release = r)),
      screenshot: async () => null,
    };
    const saving = savePageToCollection({ store, handle: slow, url: "https://s.test/", notify });
    store.deleteCollection(target.id);
    release(content);
    expect(await saving).toBe(false);
    expect(notify).toHaveBeenCalledWith(SAVE_TARGET_DELETED_TEXT, "error");
    expect(notify).not.toHaveBeenCalledWith(expect.stringMatching(/^Saved to/));
    expect(store.collections).toEqual([]);
  });

  it("when storage refuses the item, only the storage error is shown", async () => {
    const storage = new MemoryStorage();
    const { store, notify } = setup(storage);
    store.createCollection("Shop");
    storage.quota = 10;
    expect(await savePageToCollection({ store, handle: page(content), url: "https://s.test/", notify })).toBe(false);
    expect(notify).toHaveBeenCalledTimes(1);
    expect(notify.mock.calls[0][1]).toBe("error");
    expect(store.collections[0].items).toEqual([]);
  });
});

describe("saving an API result", () => {
  it("adds the content handed with the save into the active collection, else a new one", () => {
    const { store, notify } = setup();
    saveApiResult({ store, url: "https://docs.test", title: "Scrape: docs.test", content, notify });
    expect(store.collections[0].name).toBe("Collection 1");
    expect(store.collections[0].items[0]).toMatchObject({ url: "https://docs.test", title: "Scrape: docs.test", text: "Hello" });
    expect(Object.keys(store.collections[0].items[0])).toEqual(["url", "title", "text", "html", "links", "id", "timestamp"]);
    expect(notify).toHaveBeenLastCalledWith('Saved to "collection"');

    saveApiResult({ store, url: "u", title: "t", content: { text: "", html: "", links: [] }, notify });
    expect(store.collections[0].items).toHaveLength(2);
    expect(notify).toHaveBeenLastCalledWith('Saved to "Collection 1"');
  });
});

describe("export", () => {
  const collection: Collection = {
    id: "c",
    name: "My  Shop\tPages",
    createdAt: 1,
    items: [
      { url: "https://a/", title: "a", text: "t", html: "h", links: ["x"], screenshot: "PNG", id: "i1", timestamp: 5 },
    ],
  };

  it("writes name, exportedAt and the items without screenshots, indented by two spaces", () => {
    const doc = exportDocument(collection, new Date(Date.UTC(2025, 0, 2, 3, 4, 5, 6)));
    expect(doc).toBe(
      [
        "{",
        '  "name": "My  Shop\\tPages",',
        '  "exportedAt": "2025-01-02T03:04:05.006Z",',
        '  "items": [',
        "    {",
        '      "url": "https://a/",',
        '      "title": "a",',
        '      "text": "t",',
        '      "html": "h",',
        '      "links": [',
        '        "x"',
        "      ],",
        '      "id": "i1",',
        '      "timestamp": 5',
        "    }",
        "  ]",
        "}",
      ].join("\n"),
    );
  });

  it("names the file after the collection and reports the count once the file is saved", async () => {
    expect(exportFileName("My  Shop Pages")).toBe("my-shop-pages.json");
    let saved!: () => void;
    const download = vi.fn(() => new Promise<void>((resolve) => (saved = resolve)));
    const notify = vi.fn();
    const exported = exportCollection(collection, { download, notify, now: new Date(0) });
    expect(download).toHaveBeenCalledWith("my-shop-pages.json", expect.stringContaining('"exportedAt": "1970-01-01T00:00:00.000Z"'), "application/json");
    await Promise.resolve();
    expect(notify).not.toHaveBeenCalled();
    saved();
    expect(await exported).toBe(true);
    expect(notify).toHaveBeenCalledWith('Exported "My  Shop\tPages" (1 items)');
  });

  it("reports an export that saved nothing as an error, never as exported", async () => {
    const download = vi.fn(async () => Promise.reject("could not save the download: Not a directory"));
    const notify = vi.fn();
    expect(await exportCollection(collection, { download, notify })).toBe(false);
    expect(notify.mock.calls).toEqual([['Could not export "My  Shop\tPages"', "error"]]);
  });
});

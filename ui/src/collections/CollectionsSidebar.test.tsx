import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import type { AppMode, Collection, CollectionItem } from "../shared/types";
import { CollectionsSidebar, type CollectionsSidebarProps } from "./CollectionsSidebar";
import { COLLECTIONS_KEY, CollectionsStore } from "./store";
import { KEEP_MARGIN_ROWS, OVERSCAN_ROWS } from "./rowWindow";
import { MemoryStorage, clock, sequence } from "./testStorage";
import { useCollectionsStore } from "./useCollectionsStore";

vi.mock("./download", async (original) => ({
  ...(await original<typeof import("./download")>()),
  downloadBlob: vi.fn(async () => {}),
  downloadBase64: vi.fn(async () => {}),
}));
import { downloadBase64, downloadBlob } from "./download";
vi.mock("../notifications/notify", () => ({ notify: vi.fn() }));
import { notify } from "../notifications/notify";

afterEach(cleanup);
beforeEach(() => vi.clearAllMocks());

// The sidebar wired to a real store, as the root wires it.
function Wired({ storage, extra }: { storage: MemoryStorage; extra?: Partial<CollectionsSidebarProps> }) {
  const s = useCollectionsStore(() => new CollectionsStore({ storage, notify: () => {}, newId: sequence(), now: clock() }));
  return (
    <CollectionsSidebar
      collections={s.collections}
      activeCollectionId={s.activeCollectionId}
      onSelectCollection={s.setActiveCollectionId}
      onCreateCollection={s.createCollection}
      onRenameCollection={s.renameCollection}
      onDeleteCollection={s.deleteCollection}
      onRemoveItem={s.removeItem}
      onSelectItem={() => {}}
      onExportCollection={() => {}}
      onLogout={() => {}}
      onMcpSetup={() => {}}
      onModeChange={() => {}}
      mode="browser"
      {...extra}
    />
  );
}

const item = (over: Partial<CollectionItem> = {}): CollectionItem => ({
  url: "https://example.com/",
  title: "Example Domain",
  text: "some text",
  html: "<p>x</p>",
  links: ["https://iana.org/"],
  id: "item-1",
  timestamp: 1,
  ...over,
});

function storedWith(collections: Collection[]) {
  const storage = new MemoryStorage();
  storage.setItem(COLLECTIONS_KEY, JSON.stringify(collections));
  return storage;
}

const stored = () => JSON.parse(storageOf.current!.getItem(COLLECTIONS_KEY) as string) as Collection[];
const storageOf: { current: MemoryStorage | null } = { current: null };

function renderWired(storage = new MemoryStorage(), extra?: Partial<CollectionsSidebarProps>) {
  storageOf.current = storage;
  return render(<Wired storage={storage} extra={extra} />);
}

describe("CollectionsSidebar: creating", () => {
  it("shows the empty view, then creates a trimmed, active, open collection", () => {
    renderWired();
    expect(screen.getByText("No collections yet.")).toBeTruthy();
    expect(screen.getByText("Extract content while browsing to save it here.")).toBeTruthy();

    fireEvent.click(screen.getByTitle("New collection"));
    const field = screen.getByPlaceholderText("Collection name...");
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: "  Research  " } });
    fireEvent.keyDown(field, { key: "Enter" });

    expect(stored().map((c) => c.name)).toEqual(["Research"]);
    expect(screen.queryByPlaceholderText("Collection name...")).toBeNull();
    const entry = screen.getByTestId("collection");
    expect(within(entry).getByRole("button", { name: /Research/ }).getAttribute("aria-current")).toBe("true");
    // Open, with no item rows: only Rename, Export and Delete.
    expect(within(entry).queryAllByTestId("collection-item")).toHaveLength(0);
    expect(within(entry).getByText("Rename")).toBeTruthy();
    expect(within(entry).getByText("Export")).toBeTruthy();
    expect(within(entry).getByText("Delete")).toBeTruthy();
  });

  it("keeps blank names out: Enter does nothing, blur closes; Escape keeps the text for next time", () => {
    renderWired();
    fireEvent.click(screen.getByTitle("New collection"));
    let field = screen.getByPlaceholderText("Collection name...");
    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(screen.getByPlaceholderText("Collection name...")).toBeTruthy();
    fireEvent.blur(field);
    expect(screen.queryByPlaceholderText("Collection name...")).toBeNull();

    fireEvent.click(screen.getByTitle("New collection"));
    field = screen.getByPlaceholderText("Collection name...");
    fireEvent.change(field, { target: { value: "Draft" } });
    fireEvent.blur(field); // not blank: stays open
    expect(screen.getByPlaceholderText("Collection name...")).toBeTruthy();
    fireEvent.keyDown(field, { key: "Escape" });
    expect(screen.queryByPlaceholderText("Collection name...")).toBeNull();
    fireEvent.click(screen.getByTitle("New collection"));
    expect((screen.getByPlaceholderText("Collection name...") as HTMLInputElement).value).toBe("Draft");
    expect(storageOf.current!.getItem(COLLECTIONS_KEY)).toBeNull();
  });
});

describe("CollectionsSidebar: renaming and deleting", () => {
  const two = () =>
    storedWith([
      { id: "a", name: "Alpha", items: [], createdAt: 1 },
      { id: "b", name: "Beta", items: [], createdAt: 2 },
    ]);

  it("renames on double click; the badge letter follows the text while its colours stay", () => {
    renderWired(two());
    const alpha = screen.getByRole("button", { name: /Alpha/ });
    const colours = within(alpha).getByTestId("collection-badge").className;
    fireEvent.click(alpha);
    fireEvent.doubleClick(alpha);
    const field = screen.getByLabelText("Collection name") as HTMLInputElement;
    expect(field.value).toBe("Alpha");
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: "zeta  " } });
    const badge = screen.getAllByTestId("collection-badge")[0];
    expect(badge.textContent).toBe("Z");
    expect(badge.className).toBe(colours);
    fireEvent.keyDown(field, { key: "Enter" });
    // The field leaving the page must not rename a second time.
    fireEvent.blur(field);
    expect(stored().map((c) => c.name)).toEqual(["zeta", "Beta"]);
    expect(screen.queryByLabelText("Collection name")).toBeNull();
  });

  it("a blank rename keeps the old name; Escape changes nothing", () => {
    renderWired(two());
    fireEvent.click(screen.getByRole("button", { name: /Beta/ }));
    fireEvent.click(screen.getByText("Rename"));
    let field = screen.getByLabelText("Collection name");
    fireEvent.change(field, { target: { value: "  " } });
    fireEvent.blur(field);
    fireEvent.click(screen.getByText("Rename"));
    field = screen.getByLabelText("Collection name");
    fireEvent.change(field, { target: { value: "Gamma" } });
    fireEvent.keyDown(field, { key: "Escape" });
    fireEvent.blur(field);
    expect(screen.getByRole("button", { name: /Beta/ })).toBeTruthy();
    expect(storageOf.current!.getItem(COLLECTIONS_KEY)).toContain('"name":"Beta"');
  });

  it("asks before deleting; the question stays while another collection is opened and back", () => {
    renderWired(two());
    fireEvent.click(screen.getByRole("button", { name: /Alpha/ }));
    fireEvent.click(screen.getByText("Delete"));
    expect(screen.getByText("Delete?")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /Beta/ }));
    expect(screen.queryByText("Delete?")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /Alpha/ }));
    expect(screen.getByText("Delete?")).toBeTruthy();
    fireEvent.click(screen.getByText("No"));
    expect(screen.queryByText("Delete?")).toBeNull();
    fireEvent.click(screen.getByText("Delete"));
    fireEvent.click(screen.getByText("Yes"));
    expect(stored().map((c) => c.name)).toEqual(["Beta"]);
    // Deleting the active one leaves nothing open.
    expect(screen.queryByText("Rename")).toBeNull();
  });
});

describe("CollectionsSidebar: items", () => {
  it("shows the rows of the open collection, selects, removes and exports through the root", () => {
    const onSelectItem = vi.fn();
    const onExportCollection = vi.fn();
    const storage = storedWith([
      { id: "a", name: "Alpha", items: [item(), item({ id: "item-2", title: "", url: "https://b.test/x" })], createdAt: 1 },
    ]);
    renderWired(storage, { onSelectItem, onExportCollection });
    expect(screen.queryAllByTestId("collection-item")).toHaveLength(0); // nothing active at start
    fireEvent.click(screen.getByRole("button", { name: /Alpha/ }));
    const rows = screen.getAllByTestId("collection-item");
    expect(rows.map((r) => within(r).getByTestId("item-badge").textContent)).toEqual(["E", "H"]);
    const untitled = within(rows[1]).getByTitle("Click to view data | https://b.test/x");
    expect(untitled.textContent).toBe("https://b.test/x");
    fireEvent.click(untitled);
    expect(onSelectItem).toHaveBeenCalledWith(expect.objectContaining({ id: "item-2" }));

    fireEvent.click(screen.getByText("Export"));
    expect(onExportCollection).toHaveBeenCalledWith(expect.objectContaining({ id: "a", name: "Alpha" }));

    fireEvent.click(within(rows[0]).getByLabelText("Remove"));
    expect(stored()[0].items.map((i) => i.id)).toEqual(["item-2"]);
    expect(screen.getByTestId("item-count").textContent).toBe("1");
  });

  it("opens one download menu at a time with the item's entries, downloads, and closes", () => {
    const storage = storedWith([
      {
        id: "a",
        name: "Alpha",
        items: [item({ screenshot: "iVBOR" }), item({ id: "item-2", title: "Second", text: "", html: "", links: [] })],
        createdAt: 1,
      },
    ]);
    renderWired(storage);
    fireEvent.click(screen.getByRole("button", { name: /Alpha/ }));
    const [first, second] = screen.getAllByTestId("collection-item");
    fireEvent.click(within(first).getByTitle("Download"));
    expect(within(first).getAllByRole("menuitem").map((m) => m.textContent)).toEqual([
      "Text (.txt)",
      "HTML (.html)",
      "Links (.json)",
      "Screenshot (.png)",
    ]);
    fireEvent.click(within(second).getByTitle("Download"));
    expect(screen.getAllByRole("menu")).toHaveLength(1);
    expect(within(second).queryAllByRole("menuitem")).toHaveLength(0);
    fireEvent.click(within(second).getByTitle("Download")); // toggles closed
    expect(screen.queryByRole("menu")).toBeNull();

    fireEvent.click(within(first).getByTitle("Download"));
    fireEvent.click(within(first).getByText("Links (.json)"));
    expect(downloadBlob).toHaveBeenCalledWith("example-domain-links.json", '[\n  "https://iana.org/"\n]', "application/json");
    expect(screen.queryByRole("menu")).toBeNull();
    fireEvent.click(within(first).getByTitle("Download"));
    fireEvent.click(within(first).getByText("Screenshot (.png)"));
    expect(downloadBase64).toHaveBeenCalledWith("example-domain.png", "iVBOR", "image/png");
    expect(notify).not.toHaveBeenCalled();
  });

  it("reports an item download that saved nothing", async () => {
    vi.mocked(downloadBlob).mockRejectedValueOnce("could not save the download: Not a directory");
    renderWired(storedWith([{ id: "a", name: "Alpha", items: [item()], createdAt: 1 }]));
    fireEvent.click(screen.getByRole("button", { name: /Alpha/ }));
    const row = screen.getByTestId("collection-item");
    fireEvent.click(within(row).getByTitle("Download"));
    await act(async () => fireEvent.click(within(row).getByText("Text (.txt)")));
    expect(vi.mocked(notify).mock.calls).toEqual([['Could not save "example-domain.txt"', "error"]]);
  });

  it("removing an item whose menu is open removes its row and menu", () => {
    renderWired(storedWith([{ id: "a", name: "Alpha", items: [item()], createdAt: 1 }]));
    fireEvent.click(screen.getByRole("button", { name: /Alpha/ }));
    const row = screen.getByTestId("collection-item");
    fireEvent.click(within(row).getByTitle("Download"));
    fireEvent.click(within(row).getByLabelText("Remove"));
    expect(screen.queryByTestId("collection-item")).toBeNull();
    expect(screen.queryByRole("menu")).toBeNull();
  });
});

describe("CollectionsSidebar: header and footer", () => {
  it("switches modes, signs out, opens MCP setup and shows the balance only when known", () => {
    const onModeChange = vi.fn<(m: AppMode) => void>();
    const onLogout = vi.fn();
    const onMcpSetup = vi.fn();
    const { rerender } = render(
      <CollectionsSidebar
        collections={[]}
        activeCollectionId={null}
        onSelectCollection={() => {}}
        onCreateCollection={() => {}}
        onRenameCollection={() => {}}
        onDeleteCollection={() => {}}
        onRemoveItem={() => {}}
        onSelectItem={() => {}}
        onExportCollection={() => {}}
        onLogout={onLogout}
        onMcpSetup={onMcpSetup}
        onModeChange={onModeChange}
        creditBalance=""
        mode="api"
      />,
    );
    expect(screen.getByText("API").getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByText("Browser").getAttribute("aria-pressed")).toBe("false");
    fireEvent.click(screen.getByText("Browser"));
    fireEvent.click(screen.getByText("API"));
    expect(onModeChange.mock.calls).toEqual([["browser"], ["api"]]);
    fireEvent.click(screen.getByTitle("Sign out"));
    expect(onLogout).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByText("MCP Setup for AI"));
    expect(onMcpSetup).toHaveBeenCalledTimes(1);
    expect(screen.queryByText("Balance")).toBeNull();

    act(() => {
      rerender(
        <CollectionsSidebar
          collections={[]}
          activeCollectionId={null}
          onSelectCollection={() => {}}
          onCreateCollection={() => {}}
          onRenameCollection={() => {}}
          onDeleteCollection={() => {}}
          onRemoveItem={() => {}}
          onSelectItem={() => {}}
          onExportCollection={() => {}}
          onLogout={onLogout}
          onMcpSetup={onMcpSetup}
          onModeChange={onModeChange}
          creditBalance="$12.35"
          mode="api"
        />,
      );
    });
    expect(screen.getByTestId("balance").textContent).toBe("Balance$12.35");
    expect(screen.getByTestId("collections-sidebar").querySelector("[data-drag-region]")).toBeTruthy();
  });
});

describe("CollectionsSidebar: a long collection", () => {
  // jsdom lays nothing out: the sidebar's scrolling column is given a height of 700 px, the item
  // list's first row stands 100 px down the column's content, and each row is 28 px high.
  const COLUMN = 700;
  const LIST_TOP = 100;
  const ROW = 28;
  const column = () => screen.getByTestId("collections-sidebar").querySelector<HTMLElement>(".overflow-y-auto")!;
  const isItemList = (e: Element) => e.tagName === "UL" && e.parentElement?.closest("[data-testid=collection]") !== null;

  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this === column() ? COLUMN : 0;
    });
    vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.dataset.testid === "collection-item" ? ROW : 0;
    });
    vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
      const top = isItemList(this) ? LIST_TOP - column().scrollTop : 0;
      return { top, bottom: top, left: 0, right: 0, width: 0, height: 0, x: 0, y: top, toJSON: () => ({}) } as DOMRect;
    });
  });
  afterEach(() => vi.restoreAllMocks());

  const many = (n: number) =>
    Array.from({ length: n }, (_, i) => item({ id: `item-${i + 1}`, title: `Page ${i + 1}`, url: `https://example.com/${i + 1}` }));
  const titles = () => screen.getAllByTestId("collection-item").map((r) => within(r).getByTitle(/^Click to view data/).textContent);
  const px = (value: string) => (value === "" ? 0 : Number(value.replace("px", "")));
  // The height the drawn rows and the room of the rows left out add up to.
  const listHeight = () => {
    const rows = screen.getAllByTestId("collection-item");
    const ul = rows[0].parentElement!;
    return rows.reduce((sum, r) => sum + ROW + px(r.style.marginTop), 0) + px(ul.style.paddingBottom);
  };
  const scrollTo = (top: number) => {
    column().scrollTop = top;
    fireEvent.scroll(column());
  };
  // Pages from `first` to `last`, as the rows' titles read.
  const pages = (first: number, last: number) => Array.from({ length: last - first + 1 }, (_, i) => `Page ${first + i}`);
  const openLong = (n: number) => {
    renderWired(storedWith([{ id: "a", name: "Alpha", items: many(n), createdAt: 1 }]));
    fireEvent.click(screen.getByRole("button", { name: /Alpha/ }));
  };

  it.each([
    [1, true],
    [100, true],
    [101, false],
    [3000, false],
  ])("with %i items it draws them all: %s", (n, whole) => {
    openLong(n);
    const rows = screen.getAllByTestId("collection-item");
    if (whole) {
      expect(rows).toHaveLength(n);
      expect(rows.every((r) => r.getAttribute("aria-posinset") === null && r.getAttribute("style") === null)).toBe(true);
    } else {
      // The rows in the column's view (the list starts 100 px down: 22 rows), the overscan
      // below, and the last row, which Shift+Tab from below the list reaches.
      const drawn = [...Array.from({ length: 22 + OVERSCAN_ROWS }, (_, i) => i + 1), n];
      expect(titles()).toEqual(drawn.map((k) => `Page ${k}`));
      expect(rows.map((r) => r.getAttribute("aria-posinset"))).toEqual(drawn.map(String));
      expect(rows.every((r) => r.getAttribute("aria-setsize") === String(n))).toBe(true);
      expect(listHeight()).toBe(n * ROW);
    }
    expect(screen.getByTestId("item-count").textContent).toBe(String(n));
  });

  it("draws the rows at the place scrolled to, the room of the others above and below", () => {
    openLong(3000);
    // Row 1501 (index 1500) at the column's top, 25 rows in view (1501 to 1525): the rows around
    // them, and the first and last.
    scrollTo(LIST_TOP + 1500 * ROW);
    expect(titles()).toEqual(["Page 1", ...pages(1501 - OVERSCAN_ROWS, 1525 + OVERSCAN_ROWS), "Page 3000"]);
    const rows = screen.getAllByTestId("collection-item");
    expect(rows[1].style.marginTop).toBe(`${(1500 - OVERSCAN_ROWS - 1) * ROW}px`);
    expect(listHeight()).toBe(3000 * ROW);

    // A few rows further on nothing is drawn anew: the same elements stay.
    const kept = rows[10];
    scrollTo(LIST_TOP + (1500 + OVERSCAN_ROWS - KEEP_MARGIN_ROWS) * ROW);
    expect(screen.getAllByTestId("collection-item")[10]).toBe(kept);
    scrollTo(LIST_TOP + (1500 + OVERSCAN_ROWS - KEEP_MARGIN_ROWS + 1) * ROW);
    expect(screen.getAllByTestId("collection-item")[10]).not.toBe(kept);

    // At the end.
    scrollTo(LIST_TOP + 3000 * ROW - COLUMN);
    expect(titles()).toEqual(["Page 1", ...pages(2976 - OVERSCAN_ROWS, 3000)]);
    expect(screen.getAllByTestId("collection-item")[0].parentElement!.style.paddingBottom).toBe("");
    expect(listHeight()).toBe(3000 * ROW);
  });

  it("keeps the row holding the focus and its neighbours when they scroll out of view", () => {
    openLong(3000);
    const button = within(screen.getAllByTestId("collection-item")[2]).getByLabelText("Remove");
    act(() => button.focus());
    scrollTo(LIST_TOP + 1500 * ROW);
    expect(button.isConnected).toBe(true);
    expect(document.activeElement).toBe(button);
    // Row 3 with row 2 and row 4, where Shift+Tab and Tab go from it.
    expect(titles().slice(0, 5)).toEqual(["Page 1", "Page 2", "Page 3", "Page 4", `Page ${1501 - OVERSCAN_ROWS}`]);
    expect(listHeight()).toBe(3000 * ROW);

    // The focus gone elsewhere, they go with the others out of view.
    act(() => screen.getByText("Rename").focus());
    expect(titles().slice(0, 2)).toEqual(["Page 1", `Page ${1501 - OVERSCAN_ROWS}`]);
    expect(listHeight()).toBe(3000 * ROW);
  });

  it("removes an item from the middle: the stored list loses exactly it and the next row takes its place", () => {
    openLong(3000);
    scrollTo(LIST_TOP + 1500 * ROW);
    const row = screen.getAllByTestId("collection-item").find((r) => within(r).queryByText("Page 1501"))!;
    fireEvent.click(within(row).getByLabelText("Remove"));
    expect(stored()[0].items.map((i) => i.id)).toEqual(many(3000).filter((i) => i.id !== "item-1501").map((i) => i.id));
    expect(screen.getByTestId("item-count").textContent).toBe("2999");
    const shown = titles();
    expect(shown.slice(shown.indexOf("Page 1500"), shown.indexOf("Page 1500") + 3)).toEqual(["Page 1500", "Page 1502", "Page 1503"]);
    expect(screen.getAllByTestId("collection-item").every((r) => r.getAttribute("aria-setsize") === "2999")).toBe(true);
    expect(listHeight()).toBe(2999 * ROW);
  });
});

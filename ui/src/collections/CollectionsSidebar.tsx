// The fixed column at the left of the main layout: the mode switch, sign out, the collections
// with their items, the MCP setup button and the credit balance. It holds only its own editing
// state; the collections and every change to them come from the root.

import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type FocusEvent,
  type KeyboardEvent,
  type ReactNode,
} from "react";
import { flushSync } from "react-dom";
import { Download, Folder, Layers, LogOut, Plus, X } from "lucide-react";
import type { AppMode, Collection, CollectionItem } from "../shared/types";
import { notify } from "../notifications/notify";
import { downloadBase64, downloadBlob, downloadFailedText } from "./download";
import { collectionColor, collectionInitial, itemDownloads, itemLabel, type ItemDownload } from "./naming";
import { WHOLE_LIST_ROWS, drawnRows, nextRange, type RowRange } from "./rowWindow";

export interface CollectionsSidebarProps {
  collections: readonly Collection[];
  activeCollectionId: string | null;
  onSelectCollection: (id: string) => void;
  onCreateCollection: (name: string) => void;
  onRenameCollection: (id: string, name: string) => void;
  onDeleteCollection: (id: string) => void;
  onRemoveItem: (collectionId: string, itemId: string) => void;
  onSelectItem: (item: CollectionItem) => void;
  onExportCollection: (collection: Collection) => void;
  onLogout: () => void;
  onMcpSetup: () => void;
  onModeChange: (mode: AppMode) => void;
  // The balance in dollars, or empty / none while unknown.
  creditBalance?: string | null;
  mode: AppMode;
  // The product emblem for the header (the root passes `<Logo size={20} />`).
  logo?: ReactNode;
}

function runDownload(entry: ItemDownload): void {
  const saving =
    entry.encoding === "base64"
      ? downloadBase64(entry.fileName, entry.content, entry.mimeType)
      : downloadBlob(entry.fileName, entry.content, entry.mimeType);
  // A saved file needs no word; one that was not saved is reported.
  saving.catch(() => notify(downloadFailedText(entry.fileName), "error"));
}

function Badge({ letter, name, size }: { letter: string; name: string; size: "collection" | "item" }) {
  const box = size === "collection" ? "h-6 w-6 rounded-md text-[10px]" : "h-4 w-4 rounded text-[9px]";
  // Only a collection's badge takes the colours of its name; an item's is always the same grey.
  let colours = "bg-surface-hover text-text-secondary";
  if (size === "collection") {
    const color = collectionColor(name);
    colours = `${color.bg} ${color.text}`;
  }
  return (
    <span
      data-testid={size === "collection" ? "collection-badge" : "item-badge"}
      className={`flex shrink-0 items-center justify-center font-bold ${box} ${colours}`}
    >
      {letter}
    </span>
  );
}

export function CollectionsSidebar(props: CollectionsSidebarProps) {
  const { collections, activeCollectionId, mode, creditBalance } = props;
  const [creating, setCreating] = useState(false);
  const [newName, setNewName] = useState("");
  const [pendingDeleteId, setPendingDeleteId] = useState<string | null>(null);
  const [renamingId, setRenamingId] = useState<string | null>(null);
  const [renameText, setRenameText] = useState("");
  const [menuItemId, setMenuItemId] = useState<string | null>(null);
  // The rename in progress as the event handlers see it at once: Enter, Escape and the blur that
  // follows when the field goes must end one rename exactly once.
  const renaming = useRef<{ id: string; text: string } | null>(null);
  // The scrolling body, in which an open collection draws only the item rows in view. Held as
  // state so that a list drawn together with the body gets it before the first paint.
  const [body, setBody] = useState<HTMLDivElement | null>(null);

  const toggleMenu = useCallback((itemId: string) => setMenuItemId((open) => (open === itemId ? null : itemId)), []);
  const chooseDownload = useCallback((entry: ItemDownload) => {
    runDownload(entry);
    setMenuItemId(null);
  }, []);

  const startRename = (collection: Collection) => {
    renaming.current = { id: collection.id, text: collection.name };
    setRenamingId(collection.id);
    setRenameText(collection.name);
  };

  const endRename = (commit: boolean) => {
    const current = renaming.current;
    if (!current) return;
    renaming.current = null;
    setRenamingId(null);
    const trimmed = current.text.trim();
    if (commit && trimmed !== "") props.onRenameCollection(current.id, trimmed);
  };

  const submitNew = () => {
    const trimmed = newName.trim();
    if (trimmed === "") return;
    props.onCreateCollection(trimmed);
    setNewName("");
    setCreating(false);
  };

  const onNewKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      submitNew();
    } else if (e.key === "Escape") {
      setCreating(false);
    }
  };

  const onRenameKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      e.preventDefault();
      endRename(true);
    } else if (e.key === "Escape") {
      endRename(false);
    }
  };

  return (
    <aside className="flex h-full w-64 shrink-0 flex-col border-r border-border bg-surface-alt" data-testid="collections-sidebar">
      <header data-drag-region="" className="flex items-center justify-between gap-2 border-b border-border px-3 py-2.5">
        <div data-drag-region="" className="flex min-w-0 items-center gap-2">
          {props.logo}
          <span className="text-sm font-semibold">Harlox</span>
        </div>
        <div className="flex items-center gap-1">
          <div className="flex rounded-md border border-border p-0.5">
            {(
              [
                ["browser", "Browser"],
                ["api", "API"],
              ] as const
            ).map(([value, label]) => (
              <button
                key={value}
                type="button"
                aria-pressed={mode === value}
                onClick={() => props.onModeChange(value)}
                className={`rounded px-1.5 py-0.5 text-[11px] font-medium ${
                  mode === value ? "bg-accent/15 text-accent" : "text-text-dim hover:text-text-secondary"
                }`}
              >
                {label}
              </button>
            ))}
          </div>
          <button type="button" title="Sign out" aria-label="Sign out" onClick={props.onLogout} className="btn-icon-close">
            <LogOut size={14} />
          </button>
        </div>
      </header>

      <div ref={setBody} className="min-h-0 flex-1 overflow-y-auto px-2 py-3">
        <div className="mb-2 flex items-center justify-between px-1">
          <h2 className="text-[10px] font-semibold uppercase tracking-widest text-text-dim">Collections</h2>
          <button type="button" title="New collection" aria-label="New collection" onClick={() => setCreating(true)} className="btn-icon-close">
            <Plus size={14} />
          </button>
        </div>

        {creating && (
          <div className="mb-2 px-1">
            <input
              autoFocus
              className="input-field"
              placeholder="Collection name..."
              value={newName}
              onChange={(e) => setNewName(e.target.value)}
              onKeyDown={onNewKey}
              onBlur={() => {
                if (newName.trim() === "") setCreating(false);
              }}
            />
          </div>
        )}

        {collections.length === 0 && !creating && (
          <div className="flex flex-col items-center gap-2 px-4 py-8 text-center" data-testid="collections-empty">
            <Folder size={24} className="text-text-dim" />
            <p className="text-xs text-text-secondary">No collections yet.</p>
            <p className="text-xs text-text-dim">Extract content while browsing to save it here.</p>
          </div>
        )}

        <ul className="flex flex-col gap-0.5">
          {collections.map((collection) => {
            const active = collection.id === activeCollectionId;
            const isRenaming = collection.id === renamingId;
            return (
              <li key={collection.id} data-testid="collection">
                {isRenaming ? (
                  <form
                    className="flex items-center gap-2 rounded-lg px-2 py-1.5"
                    onSubmit={(e) => {
                      e.preventDefault();
                      endRename(true);
                    }}
                  >
                    <RenameBadge name={collection.name} text={renameText} />
                    <input
                      autoFocus
                      aria-label="Collection name"
                      className="input-field py-1"
                      value={renameText}
                      onChange={(e) => {
                        if (renaming.current) renaming.current.text = e.target.value;
                        setRenameText(e.target.value);
                      }}
                      onKeyDown={onRenameKey}
                      onBlur={() => endRename(true)}
                    />
                  </form>
                ) : (
                  <button
                    type="button"
                    aria-current={active ? "true" : undefined}
                    onClick={() => props.onSelectCollection(collection.id)}
                    onDoubleClick={() => startRename(collection)}
                    className={`flex w-full items-center gap-2 rounded-lg px-2 py-1.5 text-left text-sm ${
                      active ? "bg-accent/10 text-text" : "text-text-secondary hover:bg-surface-hover"
                    }`}
                  >
                    <Badge letter={collectionInitial(collection.name)} name={collection.name} size="collection" />
                    <span className="min-w-0 flex-1 truncate">{collection.name}</span>
                    <span className="rounded-full bg-surface-hover px-1.5 text-[10px] text-text-dim" data-testid="item-count">
                      {collection.items.length}
                    </span>
                  </button>
                )}

                {active && !isRenaming && (
                  <div className="mb-1 mt-0.5 pl-4">
                    {collection.items.length > 0 && (
                      <ItemList
                        collection={collection}
                        column={body}
                        menuItemId={menuItemId}
                        onToggleMenu={toggleMenu}
                        onChoose={chooseDownload}
                        onSelectItem={props.onSelectItem}
                        onRemoveItem={props.onRemoveItem}
                      />
                    )}
                    <div className="flex items-center gap-2 px-2 py-1 text-[11px]">
                      {pendingDeleteId === collection.id ? (
                        <>
                          <span className="text-danger">Delete?</span>
                          <button
                            type="button"
                            className="text-danger hover:underline"
                            onClick={() => {
                              props.onDeleteCollection(collection.id);
                              setPendingDeleteId(null);
                            }}
                          >
                            Yes
                          </button>
                          <button type="button" className="text-text-secondary hover:underline" onClick={() => setPendingDeleteId(null)}>
                            No
                          </button>
                        </>
                      ) : (
                        <>
                          <button type="button" className="text-text-dim hover:text-text-secondary" onClick={() => startRename(collection)}>
                            Rename
                          </button>
                          <button type="button" className="text-text-dim hover:text-text-secondary" onClick={() => props.onExportCollection(collection)}>
                            Export
                          </button>
                          <button type="button" className="text-text-dim hover:text-danger" onClick={() => setPendingDeleteId(collection.id)}>
                            Delete
                          </button>
                        </>
                      )}
                    </div>
                  </div>
                )}
              </li>
            );
          })}
        </ul>
      </div>

      <footer className="flex flex-col gap-2 border-t border-border p-3">
        <button
          type="button"
          onClick={props.onMcpSetup}
          className="flex w-full items-center gap-2 rounded-lg border border-border px-3 py-2 text-xs text-text-secondary hover:border-border-active hover:bg-surface-hover hover:text-text"
        >
          <Layers size={14} />
          MCP Setup for AI
        </button>
        {creditBalance ? (
          <div className="flex items-center justify-between px-1 text-xs" data-testid="balance">
            <span className="text-text-dim">Balance</span>
            <span className="font-medium text-text">{creditBalance}</span>
          </div>
        ) : null}
      </footer>
    </aside>
  );
}

function RenameBadge({ name, text }: { name: string; text: string }) {
  // The letter follows the typed text; the colours stay those of the current name.
  return <Badge letter={collectionInitial(text !== "" ? text : name)} name={name} size="collection" />;
}

// A row's height before one has been measured (the rows' look gives 28 px).
const ROW_HEIGHT_GUESS = 28;

interface ItemListProps {
  collection: Collection;
  // The column that scrolls the list.
  column: HTMLElement | null;
  menuItemId: string | null;
  onToggleMenu: (itemId: string) => void;
  onChoose: (entry: ItemDownload) => void;
  onSelectItem: (item: CollectionItem) => void;
  onRemoveItem: (collectionId: string, itemId: string) => void;
}

// The item rows of the open collection. A long list draws only the rows in the column's view and
// a margin around them; the rows left out are replaced by the room they take (a margin above a
// drawn row, a padding below the last), so scrolling and the scroll bar are those of the whole
// list. The keyboard finds what it finds in the whole list: the first and the last row are always
// drawn (Tab into the list from above or Shift+Tab from below reaches them, and the focus
// scrolls them into view), and so are the row holding the focus and its two neighbours, wherever
// the view is (the focus stays when the row scrolls away, and Tab goes on to the next row).
function ItemList({ collection, column, menuItemId, onToggleMenu, onChoose, onSelectItem, onRemoveItem }: ItemListProps) {
  const items = collection.items;
  const count = items.length;
  const whole = count <= WHOLE_LIST_ROWS;
  const list = useRef<HTMLUListElement>(null);
  // No rows until the list's place is known: its first layout, before the first paint.
  const [drawn, setDrawn] = useState<{ range: RowRange; rowHeight: number }>(() => ({
    range: { start: 0, end: 0 },
    rowHeight: ROW_HEIGHT_GUESS,
  }));
  const [focusedId, setFocusedId] = useState<string | null>(null);

  // Sets the drawn range from where the list stands in the column now.
  const follow = useCallback(() => {
    const ul = list.current;
    if (!ul || !column) return;
    const row = ul.querySelector<HTMLElement>("[data-testid=collection-item]");
    const measured = row && row.offsetHeight > 0 ? row.offsetHeight : null;
    const scrollTop = column.scrollTop;
    const listTop = ul.getBoundingClientRect().top - column.getBoundingClientRect().top + scrollTop;
    const height = column.clientHeight;
    setDrawn((current) => {
      const rowHeight = measured ?? current.rowHeight;
      const range = nextRange(count, current.range, { scrollTop, height, listTop, rowHeight });
      return range === current.range && rowHeight === current.rowHeight ? current : { range, rowHeight };
    });
  }, [column, count]);

  // After every change of the list or of what is above it, before the frame is painted.
  useLayoutEffect(() => {
    if (!whole) follow();
  });

  useEffect(() => {
    if (whole || !column) return;
    // Drawn within the scroll event, so the rows coming into view are in the same frame.
    const onMove = () => flushSync(follow);
    column.addEventListener("scroll", onMove, { passive: true });
    window.addEventListener("resize", onMove);
    return () => {
      column.removeEventListener("scroll", onMove);
      window.removeEventListener("resize", onMove);
    };
  }, [whole, column, follow]);

  const onRowFocus = useCallback((itemId: string) => setFocusedId(itemId), []);
  // Forgotten only when the focus goes to something outside the list. From one row to another,
  // the row taking the focus says so itself: clearing it in between would draw the rows anew
  // without the one about to be focused. Nothing taking the focus (another window, a click on
  // empty space) leaves the row where the focus returns to.
  const onListBlur = (e: FocusEvent<HTMLUListElement>) => {
    const to = e.relatedTarget as Node | null;
    if (to !== null && !e.currentTarget.contains(to)) setFocusedId(null);
  };

  const row = (item: CollectionItem, extra?: { skippedBefore: number; index: number }) => (
    <ItemRow
      key={item.id}
      item={item}
      collectionId={collection.id}
      menuOpen={menuItemId === item.id}
      onToggleMenu={onToggleMenu}
      onChoose={onChoose}
      onSelect={onSelectItem}
      onRemove={onRemoveItem}
      onFocus={onRowFocus}
      skippedAbove={extra ? extra.skippedBefore * drawn.rowHeight : 0}
      position={extra ? extra.index + 1 : undefined}
      setSize={extra ? count : undefined}
    />
  );

  if (whole) {
    return (
      <ul className="flex flex-col" onBlur={onListBlur}>
        {items.map((item) => row(item))}
      </ul>
    );
  }

  const keep = [0, count - 1];
  const focusedIndex = focusedId === null ? -1 : items.findIndex((item) => item.id === focusedId);
  if (focusedIndex >= 0) keep.push(focusedIndex - 1, focusedIndex, focusedIndex + 1);
  const { rows, skippedAfter } = drawnRows(count, drawn.range, keep);
  return (
    <ul
      ref={list}
      className="flex flex-col"
      onBlur={onListBlur}
      style={skippedAfter > 0 ? { paddingBottom: skippedAfter * drawn.rowHeight } : undefined}
    >
      {rows.map(({ index, skippedBefore }) => row(items[index], { index, skippedBefore }))}
    </ul>
  );
}

interface ItemRowProps {
  item: CollectionItem;
  collectionId: string;
  menuOpen: boolean;
  onToggleMenu: (itemId: string) => void;
  onChoose: (entry: ItemDownload) => void;
  onSelect: (item: CollectionItem) => void;
  onRemove: (collectionId: string, itemId: string) => void;
  onFocus: (itemId: string) => void;
  // In a long list: the room of the rows left out right above this one, in pixels, and the row's
  // place in the whole list (for assistive technology, which sees only the drawn rows).
  skippedAbove: number;
  position?: number;
  setSize?: number;
}

// Drawn again only when its own item, menu or place changes; a change of place alone (a row
// removed above it, the list's length) touches only the row's own element.
const ItemRow = memo(function ItemRow({ skippedAbove, position, setSize, onFocus, ...content }: ItemRowProps) {
  const style: CSSProperties | undefined = skippedAbove > 0 ? { marginTop: skippedAbove } : undefined;
  const { item } = content;
  // The menu belongs to its row: when the row goes (the item removed), the menu goes with it.
  return (
    <li
      className="group relative"
      data-testid="collection-item"
      style={style}
      aria-posinset={position}
      aria-setsize={setSize}
      onFocus={() => onFocus(item.id)}
    >
      <ItemRowContent {...content} />
    </li>
  );
});

type ItemRowContentProps = Omit<ItemRowProps, "skippedAbove" | "position" | "setSize" | "onFocus">;

const ItemRowContent = memo(function ItemRowContent({
  item,
  collectionId,
  menuOpen,
  onToggleMenu,
  onChoose,
  onSelect,
  onRemove,
}: ItemRowContentProps) {
  const label = itemLabel(item);
  const entries = menuOpen ? itemDownloads(item) : [];
  return (
    <>
      <div className="flex items-center gap-1.5 rounded-md px-2 py-1 hover:bg-surface-hover">
        <Badge letter={collectionInitial(label)} name={label} size="item" />
        <button type="button" title={`Click to view data | ${item.url}`} onClick={() => onSelect(item)} className="min-w-0 flex-1 truncate text-left text-xs text-text-secondary hover:text-text">
          {label}
        </button>
        <div className={`flex items-center ${menuOpen ? "opacity-100" : "opacity-0 group-hover:opacity-100 focus-within:opacity-100"}`}>
          <button type="button" title="Download" aria-label="Download" aria-expanded={menuOpen} onClick={() => onToggleMenu(item.id)} className="btn-icon-close">
            <Download size={12} />
          </button>
          <button type="button" aria-label="Remove" onClick={() => onRemove(collectionId, item.id)} className="btn-icon-close">
            <X size={12} />
          </button>
        </div>
      </div>
      {menuOpen && (
        <div role="menu" className="absolute right-1 top-full z-20 mt-0.5 flex min-w-[140px] flex-col rounded-lg border border-border bg-surface-alt py-1 shadow-xl animate-fade-in">
          {entries.length === 0 && <span className="px-3 py-1.5 text-xs text-text-dim">No data to download</span>}
          {entries.map((entry) => (
            <button
              key={entry.label}
              type="button"
              role="menuitem"
              onClick={() => onChoose(entry)}
              className="px-3 py-1.5 text-left text-xs text-text-secondary hover:bg-surface-hover hover:text-text"
            >
              {entry.label}
            </button>
          ))}
        </div>
      )}
    </>
  );
});

export default CollectionsSidebar;

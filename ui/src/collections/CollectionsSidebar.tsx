// The fixed column at the left of the main layout: the mode switch, sign out, the collections
// with their items, the MCP setup button and the credit balance. It holds only its own editing
// state; the collections and every change to them come from the root.

import { useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { Download, Folder, Layers, LogOut, Plus, X } from "lucide-react";
import type { AppMode, Collection, CollectionItem } from "../shared/types";
import { notify } from "../notifications/notify";
import { downloadBase64, downloadBlob, downloadFailedText } from "./download";
import { collectionColor, collectionInitial, itemDownloads, itemLabel, type ItemDownload } from "./naming";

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
  const color = collectionColor(name);
  const box = size === "collection" ? "h-6 w-6 rounded-md text-[10px]" : "h-4 w-4 rounded text-[9px]";
  return (
    <span
      data-testid={size === "collection" ? "collection-badge" : "item-badge"}
      className={`flex shrink-0 items-center justify-center font-bold ${box} ${size === "collection" ? `${color.bg} ${color.text}` : "bg-surface-hover text-text-secondary"}`}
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

      <div className="min-h-0 flex-1 overflow-y-auto px-2 py-3">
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
                      <ul className="flex flex-col">
                        {collection.items.map((item) => (
                          <ItemRow
                            key={item.id}
                            item={item}
                            menuOpen={menuItemId === item.id}
                            onToggleMenu={() => setMenuItemId((open) => (open === item.id ? null : item.id))}
                            onChoose={(entry) => {
                              runDownload(entry);
                              setMenuItemId(null);
                            }}
                            onSelect={() => props.onSelectItem(item)}
                            onRemove={() => props.onRemoveItem(collection.id, item.id)}
                          />
                        ))}
                      </ul>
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

interface ItemRowProps {
  item: CollectionItem;
  menuOpen: boolean;
  onToggleMenu: () => void;
  onChoose: (entry: ItemDownload) => void;
  onSelect: () => void;
  onRemove: () => void;
}

function ItemRow({ item, menuOpen, onToggleMenu, onChoose, onSelect, onRemove }: ItemRowProps) {
  const label = itemLabel(item);
  const entries = menuOpen ? itemDownloads(item) : [];
  // The menu belongs to its row: when the row goes (the item removed), the menu goes with it.
  return (
    <li className="group relative" data-testid="collection-item">
      <div className="flex items-center gap-1.5 rounded-md px-2 py-1 hover:bg-surface-hover">
        <Badge letter={collectionInitial(label)} name={label} size="item" />
        <button type="button" title={`Click to view data | ${item.url}`} onClick={onSelect} className="min-w-0 flex-1 truncate text-left text-xs text-text-secondary hover:text-text">
          {label}
        </button>
        <div className={`flex items-center ${menuOpen ? "opacity-100" : "opacity-0 group-hover:opacity-100 focus-within:opacity-100"}`}>
          <button type="button" title="Download" aria-label="Download" aria-expanded={menuOpen} onClick={onToggleMenu} className="btn-icon-close">
            <Download size={12} />
          </button>
          <button type="button" aria-label="Remove" onClick={onRemove} className="btn-icon-close">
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
    </li>
  );
}

export default CollectionsSidebar;

// The footer's save control: a split button that saves the active page to the active collection,
// and a menu above it to pick another collection or a new one. The root does the saving (see
// `savePageToCollection`); this control only says where to.

import { useEffect, useRef, useState } from "react";
import { ChevronDown, Loader2, Plus, Save } from "lucide-react";
import type { Collection } from "../shared";
import { collectionInitial } from "./naming";
import { saveControlLabel } from "./saving";

export interface SaveControlProps {
  collections: readonly Collection[];
  activeCollectionId: string | null;
  saving: boolean;
  // Save to the given collection, or to the active one (or a new one) when none is given.
  onSave: (collectionId?: string) => void;
  // The menu's "New collection": create one and save to it.
  onSaveToNewCollection: () => void;
}

export function SaveControl({ collections, activeCollectionId, saving, onSave, onSaveToNewCollection }: SaveControlProps) {
  const [menuOpen, setMenuOpen] = useState(false);
  const container = useRef<HTMLDivElement>(null);

  // A press anywhere outside the control (both parts and the menu) closes the menu.
  useEffect(() => {
    if (!menuOpen) return;
    const onPress = (e: PointerEvent) => {
      if (container.current && e.target instanceof Node && !container.current.contains(e.target)) setMenuOpen(false);
    };
    document.addEventListener("pointerdown", onPress);
    return () => document.removeEventListener("pointerdown", onPress);
  }, [menuOpen]);

  const choose = (save: () => void) => {
    setMenuOpen(false);
    save();
  };

  return (
    <div ref={container} className="relative flex items-center" data-testid="save-control">
      <button
        type="button"
        disabled={saving}
        onClick={() => choose(() => onSave())}
        className="flex items-center gap-1.5 rounded-l-md border border-border bg-surface-alt px-2.5 py-1 text-xs text-text-secondary hover:bg-surface-hover hover:text-text disabled:opacity-60"
      >
        {saving ? <Loader2 size={12} className="animate-spin" /> : <Save size={12} />}
        <span className="max-w-48 truncate">{saveControlLabel(saving, activeCollectionId, collections)}</span>
      </button>
      <button
        type="button"
        aria-label="Save to collection"
        aria-expanded={menuOpen}
        disabled={saving}
        onClick={() => setMenuOpen((open) => !open)}
        className="rounded-r-md border border-l-0 border-border bg-surface-alt px-1.5 py-1 text-text-secondary hover:bg-surface-hover hover:text-text disabled:opacity-60"
      >
        <ChevronDown size={12} />
      </button>
      {menuOpen && (
        <div role="menu" className="absolute bottom-full right-0 z-30 mb-1 min-w-[200px] rounded-lg border border-border bg-surface-alt py-1 shadow-2xl animate-slide-up">
          <p className="px-3 py-1 text-[10px] font-semibold uppercase tracking-widest text-text-dim">Save to</p>
          {collections.map((c) => (
            <button
              key={c.id}
              type="button"
              role="menuitem"
              onClick={() => choose(() => onSave(c.id))}
              className={`flex w-full items-center gap-2 px-3 py-1.5 text-left text-xs hover:bg-surface-hover ${
                c.id === activeCollectionId ? "text-accent" : "text-text-secondary"
              }`}
            >
              <span className="flex h-4 w-4 shrink-0 items-center justify-center rounded bg-surface-hover text-[9px] font-bold">{collectionInitial(c.name)}</span>
              <span className="min-w-0 flex-1 truncate">{c.name}</span>
              <span className="text-[10px] text-text-dim">{c.items.length}</span>
            </button>
          ))}
          <div className="my-1 border-t border-border" />
          <button
            type="button"
            role="menuitem"
            onClick={() => choose(onSaveToNewCollection)}
            className="flex w-full items-center gap-2 px-3 py-1.5 text-left text-xs text-text-secondary hover:bg-surface-hover hover:text-text"
          >
            <Plus size={12} />
            New collection
          </button>
        </div>
      )}
    </div>
  );
}

// The bar over the panes: one tab per pane (status dot and position; drag a tab onto another to
// move its pane there), "Add pane", and the number of panes while any is in use.

import { useState, type DragEvent } from "react";
import { Plus } from "lucide-react";
import { ToolbarButton, type PaneHandle } from "../shared";
import { MAX_PANES, paneCountText, type PaneRecord } from "./paneList";

// The drag data of a tab: its pane id under a type of our own, so anything else dropped on a tab
// (a file, a link, text) is not taken for one.
export const TAB_DRAG_TYPE = "application/x-harlox-pane-tab";

export interface PaneTabsProps {
  panes: readonly PaneRecord[];
  activeId: string;
  handles: ReadonlyMap<string, PaneHandle>;
  anyInUse: boolean;
  onSelect: (id: string) => void;
  onMove: (fromId: string, toId: string) => void;
  onAdd: () => void;
}

export function tabDotClass(handle: PaneHandle | undefined): string {
  switch (handle?.status ?? "idle") {
    case "idle":
      return "bg-text-dim/30";
    case "connected":
      return "bg-accent";
    case "error":
      return "bg-danger";
    default:
      return "bg-warning";
  }
}

function isTabDrag(e: DragEvent): boolean {
  return Array.from(e.dataTransfer?.types ?? []).includes(TAB_DRAG_TYPE);
}

export function PaneTabs({ panes, activeId, handles, anyInUse, onSelect, onMove, onAdd }: PaneTabsProps) {
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  return (
    <div className="flex h-8 shrink-0 items-center gap-1 border-b border-border bg-surface-alt px-2" data-testid="pane-tabs">
      {panes.length > 1 &&
        panes.map((pane, index) => {
          const active = pane.id === activeId;
          return (
            <button
              key={pane.id}
              type="button"
              draggable
              role="tab"
              aria-selected={active}
              data-pane-id={pane.id}
              title={`Pane ${index + 1}`}
              onClick={() => onSelect(pane.id)}
              onDragStart={(e) => {
                e.dataTransfer.setData(TAB_DRAG_TYPE, pane.id);
                e.dataTransfer.effectAllowed = "move";
              }}
              onDragOver={(e) => {
                if (!isTabDrag(e)) return;
                e.preventDefault();
                e.dataTransfer.dropEffect = "move";
                if (dropTarget !== pane.id) setDropTarget(pane.id);
              }}
              onDragLeave={() => setDropTarget((t) => (t === pane.id ? null : t))}
              onDragEnd={() => setDropTarget(null)}
              onDrop={(e) => {
                setDropTarget(null);
                const from = e.dataTransfer.getData(TAB_DRAG_TYPE);
                if (!from) return;
                e.preventDefault();
                onMove(from, pane.id);
              }}
              className={`flex h-6 items-center gap-1.5 rounded-md px-2.5 text-[11px] font-medium ${
                active ? "bg-accent/10 text-accent" : "text-text-dim hover:bg-surface-hover hover:text-text-secondary"
              } ${dropTarget === pane.id ? "ring-1 ring-accent/60" : ""}`}
            >
              <span className={`h-1.5 w-1.5 rounded-full ${tabDotClass(handles.get(pane.id))}`} data-testid="tab-dot" />
              {index + 1}
            </button>
          );
        })}
      <ToolbarButton label="Add pane" className="p-1" disabled={panes.length >= MAX_PANES} onClick={onAdd}>
        <Plus size={14} />
      </ToolbarButton>
      <span className="flex-1" />
      {anyInUse && (
        <span className="text-[11px] text-text-dim" data-testid="pane-count">
          {paneCountText(panes.length)}
        </span>
      )}
    </div>
  );
}

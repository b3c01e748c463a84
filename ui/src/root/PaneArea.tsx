// The panes in list order, arranged for their number, with the welcome view over them while the
// only pane has not been launched. Each pane is keyed by its id, so reordering or adding panes
// moves them without restarting their sessions.

import { memo } from "react";
import { BrowserPane } from "../panes";
import type { PaneHandle } from "../shared";
import { paneLayout, type PaneLayout, type PaneRecord } from "./paneList";
import { WelcomeView } from "./WelcomeView";

const LAYOUT_CLASS: Record<PaneLayout, string> = {
  single: "flex",
  columns: "grid grid-cols-2 gap-1",
  grid: "grid grid-cols-2 grid-rows-2 gap-1",
};

export interface PaneAreaProps {
  panes: readonly PaneRecord[];
  activeId: string;
  // The welcome view covers the area; the panes stay mounted (keeping their subscriptions, so a
  // launch reaches the pane) but are invisible and let the pointer through.
  welcome: boolean;
  onFocusPane: (id: string) => void;
  onClosePane: (id: string) => void;
  onHandle: (id: string, handle: PaneHandle | null) => void;
}

interface PaneSlotProps {
  paneId: string;
  isActive: boolean;
  showClose: boolean;
  onFocusPane: (id: string) => void;
  onClosePane: (id: string) => void;
  onHandle: (id: string, handle: PaneHandle | null) => void;
}

// Drawn again only when its own properties change, not at every redraw of the root.
const PaneSlot = memo(function PaneSlot({ paneId, isActive, showClose, onFocusPane, onClosePane, onHandle }: PaneSlotProps) {
  return (
    <BrowserPane
      paneId={paneId}
      isActive={isActive}
      showClose={showClose}
      onFocus={() => onFocusPane(paneId)}
      onClose={() => onClosePane(paneId)}
      onHandle={onHandle}
    />
  );
});

export const PaneArea = memo(function PaneArea({ panes, activeId, welcome, onFocusPane, onClosePane, onHandle }: PaneAreaProps) {
  const layout = paneLayout(panes.length);
  return (
    <div className="relative min-h-0 flex-1">
      <div
        className={`h-full min-h-0 p-2 ${LAYOUT_CLASS[layout]} ${welcome ? "pointer-events-none invisible" : ""}`}
        data-testid="pane-area"
        data-layout={layout}
      >
        {panes.map((pane) => (
          <PaneSlot
            key={pane.id}
            paneId={pane.id}
            isActive={pane.id === activeId}
            showClose={panes.length > 1}
            onFocusPane={onFocusPane}
            onClosePane={onClosePane}
            onHandle={onHandle}
          />
        ))}
      </div>
      {welcome && <WelcomeView />}
    </div>
  );
});

// The list of panes and the active pane, without React: adding, closing, reordering by tab drag,
// and the arrangement of the pane area for a number of panes.

import type { PaneHandle } from "../shared";

export const MAX_PANES = 4;

export interface PaneRecord {
  id: string;
}

export interface PaneListState {
  panes: readonly PaneRecord[];
  // Always the id of one pane of the list.
  activeId: string;
}

// Every pane id: a random version 4 UUID in its 36-character form.
export function newPaneId(): string {
  return crypto.randomUUID();
}

export function initialPaneList(id: string = newPaneId()): PaneListState {
  return { panes: [{ id }], activeId: id };
}

// Appends a pane with the given id and makes it active; null when the list is already full.
export function addPane(state: PaneListState, id: string): PaneListState | null {
  if (state.panes.length >= MAX_PANES) return null;
  return { panes: [...state.panes, { id }], activeId: id };
}

// Takes the pane out of the list. The list never ends empty: a new pane (id from `freshId`) takes
// the last one's place. When the active pane goes, the first pane of the list becomes active.
export function closePane(state: PaneListState, id: string, freshId: () => string = newPaneId): PaneListState {
  if (!state.panes.some((p) => p.id === id)) return state;
  const panes = state.panes.filter((p) => p.id !== id);
  if (panes.length === 0) return initialPaneList(freshId());
  return { panes, activeId: state.activeId === id ? panes[0].id : state.activeId };
}

export function activatePane(state: PaneListState, id: string): PaneListState {
  if (state.activeId === id || !state.panes.some((p) => p.id === id)) return state;
  return { ...state, activeId: id };
}

// A tab dropped on another tab: the dragged pane leaves the list and goes in at the position the
// target had before, so it lands after the target when moved forward and before it when moved
// backward. A drop on itself, or naming a pane that is not in the list, changes nothing (the same
// list comes back).
export function movePane(panes: readonly PaneRecord[], fromId: string, toId: string): readonly PaneRecord[] {
  const from = panes.findIndex((p) => p.id === fromId);
  const to = panes.findIndex((p) => p.id === toId);
  if (from === -1 || to === -1 || from === to) return panes;
  const next = panes.filter((p) => p.id !== fromId);
  next.splice(to, 0, panes[from]);
  return next;
}

// How the pane area arranges its panes: one box filling it; two equal columns; or two columns by
// two rows, filled row by row (with three panes the bottom right cell stays empty).
export type PaneLayout = "single" | "columns" | "grid";

export function paneLayout(count: number): PaneLayout {
  if (count <= 1) return "single";
  return count === 2 ? "columns" : "grid";
}

export function paneCountText(count: number): string {
  return `${count} pane${count > 1 ? "s" : ""}`;
}

// A pane is active (in use) while its handle reports anything but "idle".
export function isPaneInUse(handle: PaneHandle | undefined): boolean {
  return handle !== undefined && handle.status !== "idle";
}

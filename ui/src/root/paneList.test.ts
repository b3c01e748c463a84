import { describe, expect, it } from "vitest";
import type { PaneHandle, PaneStatus } from "../shared";
import {
  MAX_PANES,
  activatePane,
  addPane,
  closePane,
  initialPaneList,
  isPaneInUse,
  movePane,
  newPaneId,
  paneCountText,
  paneLayout,
  type PaneListState,
} from "./paneList";

const list = (ids: string[], activeId: string): PaneListState => ({ panes: ids.map((id) => ({ id })), activeId });
const ids = (state: PaneListState) => state.panes.map((p) => p.id);

describe("pane ids", () => {
  it("are distinct version 4 UUIDs", () => {
    const made = new Set(Array.from({ length: 50 }, newPaneId));
    expect(made.size).toBe(50);
    for (const id of made) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it("start as one pane that is the active one", () => {
    expect(initialPaneList("x")).toEqual({ panes: [{ id: "x" }], activeId: "x" });
  });
});

describe("adding a pane", () => {
  it("appends it and makes it active, up to four", () => {
    let state = initialPaneList("a");
    for (const id of ["b", "c", "d"]) state = addPane(state, id)!;
    expect(ids(state)).toEqual(["a", "b", "c", "d"]);
    expect(state.activeId).toBe("d");
    expect(MAX_PANES).toBe(4);
    expect(addPane(state, "e")).toBeNull();
  });
});

describe("closing a pane", () => {
  it.each([
    // [list, active, closed, remaining, active after]
    [["A", "B", "C"], "B", "B", ["A", "C"], "A"],
    [["A", "B", "C"], "C", "A", ["B", "C"], "C"],
    [["A", "B", "C"], "A", "A", ["B", "C"], "B"],
    [["A", "B"], "A", "B", ["A"], "A"],
  ])("%j active %s, closing %s leaves %j with %s active", (before, active, closed, after, activeAfter) => {
    const next = closePane(list(before, active), closed, () => "fresh");
    expect(ids(next)).toEqual(after);
    expect(next.activeId).toBe(activeAfter);
  });

  it("replaces the last pane by a fresh one, which is active", () => {
    expect(closePane(list(["A"], "A"), "A", () => "fresh")).toEqual({ panes: [{ id: "fresh" }], activeId: "fresh" });
  });

  it("changes nothing for an id that is not in the list", () => {
    const state = list(["A", "B"], "B");
    expect(closePane(state, "Z", () => "fresh")).toBe(state);
  });
});

describe("making a pane active", () => {
  it("only for a pane of the list", () => {
    const state = list(["A", "B"], "A");
    expect(activatePane(state, "B").activeId).toBe("B");
    expect(activatePane(state, "A")).toBe(state);
    expect(activatePane(state, "Z")).toBe(state);
  });
});

describe("dropping a tab on another", () => {
  const abc = list(["A", "B", "C"], "A").panes;
  it.each([
    ["A", "C", ["B", "C", "A"]],
    ["C", "A", ["C", "A", "B"]],
    ["A", "B", ["B", "A", "C"]],
    ["B", "A", ["B", "A", "C"]],
    ["B", "C", ["A", "C", "B"]],
  ])("%s onto %s gives %j", (from, to, expected) => {
    expect(movePane(abc, from, to).map((p) => p.id)).toEqual(expected);
  });

  it.each([
    ["A", "A"],
    ["Z", "A"],
    ["A", ""],
  ])("%j onto %j changes nothing", (from, to) => {
    expect(movePane(abc, from, to)).toBe(abc);
  });

  it("moves the records themselves, so each pane keeps its identity", () => {
    const moved = movePane(abc, "A", "C");
    expect(moved[2]).toBe(abc[0]);
  });
});

describe("the pane area's arrangement", () => {
  it.each([
    [0, "single"],
    [1, "single"],
    [2, "columns"],
    [3, "grid"],
    [4, "grid"],
  ])("%i panes: %s", (count, layout) => {
    expect(paneLayout(count)).toBe(layout);
  });

  it.each([
    [1, "1 pane"],
    [2, "2 panes"],
    [4, "4 panes"],
  ])("counts %i as %j", (count, text) => {
    expect(paneCountText(count)).toBe(text);
  });
});

describe("a pane in use", () => {
  it.each<[PaneStatus | null, boolean]>([
    [null, false],
    ["idle", false],
    ["connecting", true],
    ["connected", true],
    ["reconnecting", true],
    ["error", true],
  ])("with status %j: %s", (status, inUse) => {
    const handle = status === null ? undefined : ({ status } as PaneHandle);
    expect(isPaneInUse(handle)).toBe(inUse);
  });
});

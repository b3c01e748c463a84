// The root's panes: the ordered list, the active pane, and the handles the mounted panes
// registered. The handles are kept twice: as state, so the root draws again when a pane's status,
// URL or error changes (a pane publishes a new handle only then, never per frame), and in a ref,
// which the sampler and the asynchronous operations read at the moment they need a pane.

import { useCallback, useRef, useState, type RefObject } from "react";
import { notify } from "../notifications";
import type { PaneHandle } from "../shared";
import { MAX_PANES_TEXT } from "./operations";
import {
  activatePane,
  addPane,
  closePane,
  initialPaneList,
  isPaneInUse,
  movePane,
  newPaneId,
  type PaneListState,
} from "./paneList";

export interface Panes extends PaneListState {
  handles: ReadonlyMap<string, PaneHandle>;
  handlesRef: RefObject<ReadonlyMap<string, PaneHandle>>;
  // Whether any pane of the list has a handle that is not idle.
  anyInUse: boolean;
  add: () => void;
  close: (id: string) => void;
  focus: (id: string) => void;
  move: (fromId: string, toId: string) => void;
  register: (id: string, handle: PaneHandle | null) => void;
  activeHandle: () => PaneHandle | undefined;
}

export function usePanes(): Panes {
  const [list, setList] = useState<PaneListState>(() => initialPaneList());
  // The list as the last operation left it, so operations that follow each other at once build
  // on each other.
  const listRef = useRef(list);
  const handlesRef = useRef<ReadonlyMap<string, PaneHandle>>(new Map());
  const [handles, setHandles] = useState(handlesRef.current);

  const apply = useCallback((next: PaneListState) => {
    if (next === listRef.current) return;
    listRef.current = next;
    setList(next);
  }, []);

  const setHandle = useCallback((id: string, handle: PaneHandle | null) => {
    const next = new Map(handlesRef.current);
    if (handle) next.set(id, handle);
    else if (!next.delete(id)) return;
    handlesRef.current = next;
    setHandles(next);
  }, []);

  // A pane that leaves the page for another reason than closing (API mode, logout) keeps its last
  // handle here until it registers again; only closing a pane removes its entry.
  const register = useCallback(
    (id: string, handle: PaneHandle | null) => {
      if (handle) setHandle(id, handle);
    },
    [setHandle],
  );

  const add = useCallback(() => {
    const next = addPane(listRef.current, newPaneId());
    if (!next) {
      notify(MAX_PANES_TEXT, "info");
      return;
    }
    apply(next);
  }, [apply]);

  // Disconnects a pane that is in use (its remote session ends, also one still opening), forgets
  // its handle and takes it out of the list.
  const close = useCallback(
    (id: string) => {
      const handle = handlesRef.current.get(id);
      if (isPaneInUse(handle)) void handle!.disconnect();
      setHandle(id, null);
      apply(closePane(listRef.current, id));
    },
    [apply, setHandle],
  );

  const focus = useCallback((id: string) => apply(activatePane(listRef.current, id)), [apply]);

  const move = useCallback(
    (fromId: string, toId: string) => {
      const current = listRef.current;
      const panes = movePane(current.panes, fromId, toId);
      if (panes !== current.panes) apply({ ...current, panes });
    },
    [apply],
  );

  const activeHandle = useCallback(() => handlesRef.current.get(listRef.current.activeId), []);

  return {
    ...list,
    handles,
    handlesRef,
    anyInUse: list.panes.some((p) => isPaneInUse(handles.get(p.id))),
    add,
    close,
    focus,
    move,
    register,
    activeHandle,
  };
}

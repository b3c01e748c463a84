// React access to a PaneSession: one session per mounted pane, and its state values.

import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { Throttle } from "../shared";
import { PaneSession, type PaneState } from "./PaneSession";

// The pane's session: made when the pane mounts (and again for a new pane id), torn down when it
// unmounts. Null until the first effect has run.
export function usePaneSession(paneId: string): PaneSession | null {
  const [session, setSession] = useState<PaneSession | null>(null);
  useEffect(() => {
    const created = new PaneSession(paneId);
    setSession(created);
    return () => {
      created.teardown();
      setSession((current) => (current === created ? null : current));
    };
  }, [paneId]);
  return session;
}

const noSubscription = () => () => {};

// One value of the session's state; the component redraws only when that value changes.
export function usePaneValue<T>(session: PaneSession | null, select: (state: PaneState) => T, fallback: T): T {
  const subscribe = useCallback((listener: () => void) => (session ? session.subscribe(listener) : () => {}), [session]);
  const read = () => (session ? select(session.getSnapshot()) : fallback);
  return useSyncExternalStore(session ? subscribe : noSubscription, read, read);
}

// One value of the session's state read at most once every `intervalMs` (at once after a quiet
// spell, otherwise when the interval is over): for values that change with every frame, whose
// every change is not worth a redraw of its own.
export function useSampledPaneValue<T>(
  session: PaneSession | null,
  select: (state: PaneState) => T,
  fallback: T,
  intervalMs: number,
): T {
  const selectRef = useRef(select);
  selectRef.current = select;
  const read = useCallback(() => (session ? selectRef.current(session.getSnapshot()) : fallback), [session, fallback]);
  const [value, setValue] = useState(read);
  useEffect(() => {
    if (!session) return;
    const sample = new Throttle(intervalMs, () => setValue(read()));
    sample.trigger();
    const unsubscribe = session.subscribe(() => sample.trigger());
    return () => {
      unsubscribe();
      sample.cancel();
    };
  }, [session, intervalMs, read]);
  return session ? value : fallback;
}

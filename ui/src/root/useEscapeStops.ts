// Esc stops the active pane's page from loading, as the welcome view's key hint says, when the
// key is pressed outside the panes and outside the fields of the interface: a pane's canvas
// forwards Escape to the remote page itself, and in a field Escape belongs to that field.

import { useEffect, useRef } from "react";
import { isTypingInField } from "../panes";

export function escapeStopsPage(e: KeyboardEvent): boolean {
  if (e.key !== "Escape" || e.defaultPrevented || e.repeat) return false;
  return !isTypingInField(e.target instanceof Element ? e.target : null);
}

export function useEscapeStops(enabled: boolean, stop: () => void): void {
  const latest = useRef(stop);
  latest.current = stop;
  useEffect(() => {
    if (!enabled) return;
    const onKey = (e: KeyboardEvent) => {
      if (escapeStopsPage(e)) latest.current();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [enabled]);
}

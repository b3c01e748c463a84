// Closing a popover on a press elsewhere on the page.
//
// A popover sits in a container of its own and closes when a mouse button is pressed outside
// it. The button that toggles it lies outside that container, so a press on that button while
// the popover is open would close it on the press and open it again on the click that follows.
// The toggle button therefore carries `data-toggles="<name>"`, and a press on the popover's own
// toggle button is left to that button's click, which closes it.

import { useEffect, useRef, type RefObject } from "react";

export const TOGGLE_ATTRIBUTE = "data-toggles";

// The attribute a toggle button carries.
export function toggleMarker(name: string): Record<string, string> {
  return { [TOGGLE_ATTRIBUTE]: name };
}

// Whether a press on `target` closes the popover `name` held in `container`: the press is
// outside the container and not on (or inside) that popover's toggle button.
export function pressClosesPopover(target: EventTarget | null, container: Element | null, name: string): boolean {
  if (!(target instanceof Node)) return true;
  if (container && container.contains(target)) return false;
  const element = target instanceof Element ? target : target.parentElement;
  const toggle = element?.closest(`[${TOGGLE_ATTRIBUTE}]`);
  return !(toggle && toggle.getAttribute(TOGGLE_ATTRIBUTE) === name);
}

// While `open`, a press anywhere on the page that `pressClosesPopover` accepts calls
// `onDismiss`. The listener is there only while the popover is open, and goes with the
// component. It listens in the capture phase, so no element below can hide a press from it.
export function useDismissOnOutsidePress(
  open: boolean,
  container: RefObject<Element | null>,
  name: string,
  onDismiss: () => void,
): void {
  const dismiss = useRef(onDismiss);
  dismiss.current = onDismiss;
  useEffect(() => {
    if (!open) return;
    const onPress = (e: PointerEvent) => {
      if (pressClosesPopover(e.target, container.current, name)) dismiss.current();
    };
    document.addEventListener("pointerdown", onPress, true);
    return () => document.removeEventListener("pointerdown", onPress, true);
  }, [open, container, name]);
}

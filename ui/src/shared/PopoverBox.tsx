// The container of one of a set of popovers, at most one of which is open (`open` names it): a
// press outside the container, other than on the popover's own toggle button, closes it.

import { useRef, type ReactNode } from "react";
import { useDismissOnOutsidePress } from "./popoverToggle";

export interface PopoverBoxProps<Name extends string> {
  name: Name;
  open: Name | null;
  onDismiss: (name: Name) => void;
  children: ReactNode;
}

export function PopoverBox<Name extends string>({ name, open, onDismiss, children }: PopoverBoxProps<Name>) {
  const box = useRef<HTMLDivElement>(null);
  useDismissOnOutsidePress(open === name, box, name, () => onDismiss(name));
  return <div ref={box}>{children}</div>;
}

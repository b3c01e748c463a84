// An icon button of a bar: its label is both its tooltip and its accessible name. A button that
// toggles a popover says so (`toggles`, see popoverToggle.ts) and whether it is open (`expanded`).

import type { ReactNode } from "react";
import { toggleMarker } from "./popoverToggle";

export interface ToolbarButtonProps {
  label: string;
  onClick?: () => void;
  type?: "button" | "submit";
  // Classes after "btn-toolbar".
  className?: string;
  disabled?: boolean;
  expanded?: boolean;
  toggles?: string;
  children: ReactNode;
}

export function ToolbarButton({ label, onClick, type = "button", className, disabled, expanded, toggles, children }: ToolbarButtonProps) {
  return (
    <button
      type={type}
      className={className === undefined ? "btn-toolbar" : `btn-toolbar ${className}`}
      title={label}
      aria-label={label}
      aria-expanded={expanded}
      disabled={disabled}
      onClick={onClick}
      {...(toggles === undefined ? undefined : toggleMarker(toggles))}
    >
      {children}
    </button>
  );
}

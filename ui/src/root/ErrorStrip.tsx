// The line under the toolbar while the active pane is in error.

import { CircleAlert } from "lucide-react";
import { errorStripText } from "./operations";

export function ErrorStrip({ error }: { error: string }) {
  return (
    <div
      role="alert"
      data-testid="error-strip"
      className="flex shrink-0 items-center gap-2 border-b border-danger/20 bg-danger/10 px-3 py-1.5 text-xs text-danger animate-fade-in"
    >
      <CircleAlert size={14} className="shrink-0" aria-hidden="true" />
      <span className="min-w-0 truncate">{errorStripText(error)}</span>
    </div>
  );
}

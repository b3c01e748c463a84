// The line under the panes: while the active pane is connected, "Live", its frame count and page
// URL on the left and the save control on the right; otherwise empty.

import type { ReactNode } from "react";
import { SteadyText } from "../shared";
import type { PaneSample } from "./polling";

export interface FooterProps {
  sample: PaneSample;
  saveControl: ReactNode;
}

export function Footer({ sample, saveControl }: FooterProps) {
  const live = sample.status === "connected";
  return (
    <footer
      className="flex h-9 shrink-0 items-center justify-between gap-3 border-t border-border bg-surface-alt px-3 text-[11px] text-text-dim"
      data-testid="footer"
    >
      {live ? (
        <div className="flex min-w-0 items-center gap-2" data-testid="footer-live">
          <span className="h-1.5 w-1.5 shrink-0 rounded-full bg-accent animate-pulse-subtle" aria-hidden="true" />
          <span className="font-medium text-accent">Live</span>
          <span>|</span>
          <SteadyText text={`${sample.frameCount} frames`} testId="footer-frames" />
          {sample.currentUrl !== "" && (
            <>
              <span>|</span>
              <span className="max-w-[320px] truncate font-mono" data-testid="footer-url" title={sample.currentUrl}>
                {sample.currentUrl}
              </span>
            </>
          )}
        </div>
      ) : (
        <span />
      )}
      {live && saveControl}
    </footer>
  );
}

// One pane of the browser mode: a header (status dot, label, frame counter, close button), a
// body with the placeholder or the canvas, and an error line. It owns the pane's PaneSession and
// publishes a PaneHandle through which the root drives it.

import { useCallback, useEffect, useRef } from "react";
import { SteadyText, type PaneHandle, type PaneStatus } from "../shared";
import { PaneCanvas } from "./PaneCanvas";
import type { PaneSession } from "./PaneSession";
import { makePaneHandle } from "./paneHandle";
import { paneLabel } from "./paneLabel";
import { usePaneSession, usePaneValue, useSampledPaneValue } from "./usePaneSession";

export interface BrowserPaneProps {
  paneId: string;
  isActive: boolean;
  onFocus: () => void;
  onClose: () => void;
  showClose: boolean;
  // Receives the pane's handle when the pane has a session and again whenever its status, URL or
  // error text change; null when the pane goes away.
  onHandle?: (paneId: string, handle: PaneHandle | null) => void;
}

const DOT_CLASS: Record<PaneStatus, string> = {
  connected: "bg-accent animate-pulse-subtle",
  connecting: "bg-warning",
  reconnecting: "bg-warning",
  error: "bg-danger",
  idle: "bg-text-dim/30",
};

// How often the frame counter shows the count: five times a second, as the root samples it. Each
// change is a repaint of its own (measured with four panes at 30 frames a second: a tenth of a
// core of WebKit's main thread when the counter followed every frame).
export const FRAME_COUNTER_INTERVAL_MS = 200;

function FrameCounter({ session }: { session: PaneSession | null }) {
  const frameCount = useSampledPaneValue(session, (s) => s.frameCount, 0, FRAME_COUNTER_INTERVAL_MS);
  return <SteadyText text={`${frameCount}f`} className="shrink-0 text-[10px] text-text-dim" />;
}

export function BrowserPane({ paneId, isActive, onFocus, onClose, showClose, onHandle }: BrowserPaneProps) {
  const session = usePaneSession(paneId);
  const status = usePaneValue(session, (s) => s.status, "idle");
  const error = usePaneValue(session, (s) => s.error, "");
  const currentUrl = usePaneValue(session, (s) => s.currentUrl, "");

  const publish = useRef(onHandle);
  publish.current = onHandle;

  // A fresh handle for each change of the slow state; the frame count and the request log are
  // read from the session whenever the root reads them.
  useEffect(() => {
    if (session) publish.current?.(paneId, makePaneHandle(session));
  }, [paneId, session, status, error, currentUrl]);

  useEffect(() => {
    if (!session) return;
    return () => publish.current?.(paneId, null);
  }, [paneId, session]);

  const connected = status === "connected";

  const onMouseEvent = useCallback(
    (type: string, x: number, y: number, button?: string, clickCount?: number, modifiers?: number) =>
      session?.sendMouseEvent(type, x, y, button, clickCount, modifiers),
    [session],
  );
  const onKeyEvent = useCallback(
    (type: string, key: string, code: string, text?: string, modifiers?: number) =>
      session?.sendKeyEvent(type, key, code, text, modifiers),
    [session],
  );
  const onScroll = useCallback(
    (x: number, y: number, deltaX: number, deltaY: number, modifiers?: number) =>
      session?.sendWheelEvent(x, y, deltaX, deltaY, modifiers),
    [session],
  );
  const onDisplayResize = useCallback(() => session?.displayResized(), [session]);

  return (
    <div
      className={`flex h-full min-h-0 w-full min-w-0 flex-col overflow-hidden rounded-lg ${
        isActive ? "ring-1 ring-accent/40" : ""
      }`}
      data-testid="browser-pane"
      data-pane-id={paneId}
      onMouseDown={() => onFocus()}
    >
      <div
        className={`flex shrink-0 items-center justify-between gap-2 px-2 py-1 text-[11px] ${
          isActive ? "bg-accent/10 text-accent" : "bg-surface-alt text-text-dim"
        }`}
      >
        <div className="flex min-w-0 items-center gap-2">
          <span
            className={`h-1.5 w-1.5 shrink-0 rounded-full ${DOT_CLASS[status]}`}
            data-testid="pane-status-dot"
            data-status={status}
          />
          <span className="truncate font-medium">{paneLabel(currentUrl, paneId)}</span>
        </div>
        <div className="flex shrink-0 items-center gap-2">
          {connected && <FrameCounter session={session} />}
          {showClose && (
            <button
              type="button"
              aria-label="Close pane"
              className="flex h-4 w-4 shrink-0 items-center justify-center rounded-sm text-text-dim hover:bg-danger/20 hover:text-danger"
              onClick={(e) => {
                e.stopPropagation();
                onClose();
              }}
            >
              <svg
                width="8"
                height="8"
                viewBox="0 0 24 24"
                fill="none"
                stroke="currentColor"
                strokeWidth="3"
                strokeLinecap="round"
                aria-hidden="true"
              >
                <line x1="18" y1="6" x2="6" y2="18" />
                <line x1="6" y1="6" x2="18" y2="18" />
              </svg>
            </button>
          )}
        </div>
      </div>
      <div className="min-h-0 flex-1 overflow-hidden">
        {status === "idle" || !session ? (
          <div className="flex h-full items-center justify-center bg-surface">
            <p className="text-xs text-text-dim">Enter a URL and press Launch</p>
          </div>
        ) : (
          <div className="h-full p-1">
            <PaneCanvas
              canvasRef={session.canvasRef}
              connected={connected}
              status={status}
              isActive={isActive}
              onMouseEvent={onMouseEvent}
              onKeyEvent={onKeyEvent}
              onScroll={onScroll}
              onDisplayResize={onDisplayResize}
            />
          </div>
        )}
      </div>
      {error !== "" && (
        <div className="shrink-0 truncate bg-danger/10 px-2 py-0.5 text-[10px] text-danger" role="alert">
          {error}
        </div>
      )}
    </div>
  );
}

// The view of a pane whose session is not idle: the canvas on which the session draws the remote
// page, the forwarding of mouse, wheel and keys over it (only while connected), and the
// connecting overlay.

import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type PointerEvent, type RefObject } from "react";
import type { PaneStatus } from "../shared";
import { modifierMask } from "./cdpCommand";
import { keyDownEvents, keyUpEvent } from "./keyInput";
import { buttonName, ClickCounts, heldButtonName, mapToFrame, type FramePoint } from "./pointerMapping";

export const INITIAL_CANVAS_WIDTH = 1280;
export const INITIAL_CANVAS_HEIGHT = 720;

export interface PaneCanvasProps {
  canvasRef: RefObject<HTMLCanvasElement | null>;
  connected: boolean;
  status: PaneStatus;
  // Whether this is the root's active pane: only the active pane takes the keyboard focus when
  // its connection opens.
  isActive: boolean;
  // `modifiers`: the modifier keys held during the event, as the DevTools mask (Alt 1, Ctrl 2,
  // Meta 4, Shift 8).
  onMouseEvent: (type: string, x: number, y: number, button?: string, clickCount?: number, modifiers?: number) => void;
  onKeyEvent: (type: string, key: string, code: string, text?: string, modifiers?: number) => void;
  onScroll: (x: number, y: number, deltaX: number, deltaY: number, modifiers?: number) => void;
  // The canvas's displayed size, or the device pixel ratio, may have changed.
  onDisplayResize?: () => void;
}

// A field of the interface (the URL field, a setting, a text area) has the keyboard: typing
// belongs there, never to a remote page.
export function isTypingInField(element: Element | null): boolean {
  if (!element) return false;
  if (element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement) return true;
  if (element instanceof HTMLSelectElement) return true;
  return element instanceof HTMLElement && element.isContentEditable;
}

function framePoint(canvas: HTMLCanvasElement | null, clientX: number, clientY: number): FramePoint {
  if (!canvas) return { x: 0, y: 0, inside: false };
  const box = canvas.getBoundingClientRect();
  return mapToFrame(clientX, clientY, box, canvas.width, canvas.height);
}

const SPINNER_PATH =
  "M12 2v4M12 18v4M4.93 4.93l2.83 2.83M16.24 16.24l2.83 2.83M2 12h4M18 12h4M4.93 19.07l2.83-2.83M16.24 7.76l2.83-2.83";

export function PaneCanvas({
  canvasRef,
  connected,
  status,
  isActive,
  onMouseEvent,
  onKeyEvent,
  onScroll,
  onDisplayResize,
}: PaneCanvasProps) {
  const containerRef = useRef<HTMLDivElement | null>(null);
  const [clicks] = useState(() => new ClickCounts());
  // Read by the wheel listener at each event, and by the focus rule.
  const latest = useRef({ connected, onScroll, isActive, onDisplayResize });
  latest.current = { connected, onScroll, isActive, onDisplayResize };

  // The wheel listener must be able to cancel the event, which a React wheel handler cannot.
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const onWheel = (e: WheelEvent) => {
      if (!latest.current.connected) return;
      e.preventDefault();
      e.stopPropagation();
      const p = framePoint(canvas, e.clientX, e.clientY);
      latest.current.onScroll(p.x, p.y, e.deltaX, e.deltaY, modifierMask(e));
    };
    canvas.addEventListener("wheel", onWheel, { passive: false });
    return () => canvas.removeEventListener("wheel", onWheel);
  }, [canvasRef]);

  // The session asks for frames at the canvas's displayed size in device pixels: it hears of
  // every change of the box (panes added or removed, the window resized) and of the pixel ratio
  // (the window moved to another screen, the zoom changed).
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const report = () => latest.current.onDisplayResize?.();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(report) : null;
    observer?.observe(canvas);
    let ratioQuery: MediaQueryList | null = null;
    const onRatio = () => {
      watchRatio();
      report();
    };
    const watchRatio = () => {
      ratioQuery?.removeEventListener("change", onRatio);
      ratioQuery = typeof window.matchMedia === "function" ? window.matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`) : null;
      ratioQuery?.addEventListener("change", onRatio);
    };
    watchRatio();
    return () => {
      observer?.disconnect();
      ratioQuery?.removeEventListener("change", onRatio);
    };
  }, [canvasRef]);

  // When the connection opens, the active pane takes the keyboard, unless the user is typing in
  // a field of the interface.
  useEffect(() => {
    if (!connected || !latest.current.isActive) return;
    if (isTypingInField(document.activeElement)) return;
    containerRef.current?.focus({ preventScroll: true });
  }, [connected]);

  // The canvas keeps the pointer from a press to its release: a drag that leaves the pane still
  // moves and ends in the remote page, at the frame's edge.
  const onPointerDown = (e: PointerEvent<HTMLCanvasElement>) => {
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      // A pointer that is already gone cannot be kept; its events come as they are.
    }
  };
  const onMouseDown = (e: MouseEvent<HTMLCanvasElement>) => {
    e.preventDefault();
    containerRef.current?.focus({ preventScroll: true });
    const p = framePoint(canvasRef.current, e.clientX, e.clientY);
    const button = buttonName(e.button);
    // A press on the black band around the picture presses nothing in the page.
    if (!p.inside) clicks.skipped(button);
    else onMouseEvent("mousePressed", p.x, p.y, button, clicks.pressed(button, e.detail), modifierMask(e));
  };
  const onMouseUp = (e: MouseEvent<HTMLCanvasElement>) => {
    e.preventDefault();
    const p = framePoint(canvasRef.current, e.clientX, e.clientY);
    const button = buttonName(e.button);
    onMouseEvent("mouseReleased", p.x, p.y, button, clicks.released(button), modifierMask(e));
  };
  const onMouseMove = (e: MouseEvent<HTMLCanvasElement>) => {
    const held = heldButtonName(e.buttons);
    const p = framePoint(canvasRef.current, e.clientX, e.clientY);
    // A drag goes on at the picture's edge; a hover outside the picture is not the page's.
    if (!p.inside && held === "none") return;
    onMouseEvent("mouseMoved", p.x, p.y, held === "none" ? undefined : held, undefined, modifierMask(e));
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    e.preventDefault();
    e.stopPropagation();
    for (const k of keyDownEvents(e.key, e.code, modifierMask(e))) {
      onKeyEvent(k.type, k.key, k.code, k.text, k.modifiers);
    }
  };
  const onKeyUp = (e: KeyboardEvent<HTMLDivElement>) => {
    e.preventDefault();
    e.stopPropagation();
    const k = keyUpEvent(e.key, e.code, modifierMask(e));
    onKeyEvent(k.type, k.key, k.code, undefined, k.modifiers);
  };

  const busy = status === "connecting" || status === "reconnecting";

  return (
    <div
      ref={containerRef}
      tabIndex={0}
      data-testid="pane-canvas"
      className={`relative flex h-full w-full items-center justify-center overflow-hidden rounded-lg border bg-black shadow-none outline-none transition-colors focus-visible:shadow-none ${
        connected ? "border-border-active" : "border-border"
      }`}
      onKeyDown={connected ? onKeyDown : undefined}
      onKeyUp={connected ? onKeyUp : undefined}
      onContextMenu={connected ? (e) => e.preventDefault() : undefined}
    >
      <canvas
        ref={canvasRef}
        width={INITIAL_CANVAS_WIDTH}
        height={INITIAL_CANVAS_HEIGHT}
        className="block h-full w-full object-scale-down"
        style={{ cursor: connected ? "default" : "not-allowed" }}
        onPointerDown={connected ? onPointerDown : undefined}
        onMouseDown={connected ? onMouseDown : undefined}
        onMouseUp={connected ? onMouseUp : undefined}
        onMouseMove={connected ? onMouseMove : undefined}
      />
      {busy && (
        <div className="animate-fade-in absolute inset-0 flex flex-col items-center justify-center bg-surface/90 backdrop-blur-sm no-compositing:bg-surface">
          <svg
            width="32"
            height="32"
            viewBox="0 0 24 24"
            fill="none"
            stroke="currentColor"
            strokeWidth="2"
            strokeLinecap="round"
            strokeLinejoin="round"
            className="animate-spin-slow text-accent"
            aria-hidden="true"
          >
            <path d={SPINNER_PATH} />
          </svg>
          <p className="mt-4 text-sm text-text-secondary">Connecting to remote browser...</p>
          <p className="mt-1 text-xs text-text-dim">This usually takes a few seconds</p>
        </div>
      )}
    </div>
  );
}

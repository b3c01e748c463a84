// The size at which a pane asks for its screencast, and the settling of size changes.
//
// A frame larger than the pane is shown scaled down, so its extra pixels cost the remote browser,
// the socket, the host and the web view for nothing: the pane asks for frames no larger than its
// canvas as displayed (the element's CSS box) in device pixels. The remote browser keeps the
// viewport's proportions within that bound and never enlarges a frame beyond the viewport.

export interface Size {
  width: number;
  height: number;
}

// How long the displayed size must stay the same before the screencast is restarted at it: a
// window being dragged larger, or panes being added one after the other, restart it once.
export const RESIZE_SETTLE_MS = 250;

// The canvas's displayed box in device pixels, rounded; null while it is not laid out.
export function displayedSize(box: Size, devicePixelRatio: number): Size | null {
  const ratio = Number.isFinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1;
  const width = Math.round(box.width * ratio);
  const height = Math.round(box.height * ratio);
  return width > 0 && height > 0 ? { width, height } : null;
}

export function sameSize(a: Size | null, b: Size | null): boolean {
  return a === b || (a !== null && b !== null && a.width === b.width && a.height === b.height);
}

// Runs `action` once `delayMs` have passed since the last trigger.
export class Debouncer {
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly delayMs: number,
    private readonly action: () => void,
  ) {}

  trigger(): void {
    this.cancel();
    this.timer = setTimeout(() => {
      this.timer = null;
      this.action();
    }, this.delayMs);
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  get pending(): boolean {
    return this.timer !== null;
  }
}

// Sampling the active pane. Frames arrive many times a second and each pane redraws itself for
// them; the root does not follow that. It copies the active pane's status, URL and frame count
// every 200 ms and hands on a sample only when one of them changed, so pane activity costs the
// root at most five redraws a second however fast frames arrive.

import type { PaneHandle, PaneStatus } from "../shared";

export const POLL_INTERVAL_MS = 200;

export interface PaneSample {
  status: PaneStatus;
  currentUrl: string;
  frameCount: number;
}

export const IDLE_SAMPLE: PaneSample = Object.freeze({ status: "idle", currentUrl: "", frameCount: 0 });

export function samplePane(handle: PaneHandle | undefined): PaneSample {
  if (!handle) return IDLE_SAMPLE;
  return { status: handle.status, currentUrl: handle.currentUrl, frameCount: handle.frameCount };
}

export function sameSample(a: PaneSample, b: PaneSample): boolean {
  return a.status === b.status && a.currentUrl === b.currentUrl && a.frameCount === b.frameCount;
}

export interface IntervalApi {
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

const pageIntervals: IntervalApi = {
  setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
  clearInterval: (handle) => globalThis.clearInterval(handle as ReturnType<typeof setInterval>),
};

// Reads the pane that `read` gives every POLL_INTERVAL_MS and calls `onChange` with the sample
// only when it differs from the last one handed on (starting from `initial`).
export class PaneSampler {
  private last: PaneSample;
  private timer: unknown = null;

  constructor(
    private readonly read: () => PaneHandle | undefined,
    private readonly onChange: (sample: PaneSample) => void,
    initial: PaneSample = IDLE_SAMPLE,
    private readonly clock: IntervalApi = pageIntervals,
  ) {
    this.last = initial;
  }

  start(): void {
    if (this.timer !== null) return;
    this.timer = this.clock.setInterval(() => this.tick(), POLL_INTERVAL_MS);
  }

  stop(): void {
    if (this.timer === null) return;
    this.clock.clearInterval(this.timer);
    this.timer = null;
  }

  get running(): boolean {
    return this.timer !== null;
  }

  tick(): void {
    const next = samplePane(this.read());
    if (sameSample(next, this.last)) return;
    this.last = next;
    this.onChange(next);
  }
}

// Times each screencast frame in the page, for the soak's account of the gaps between drawn
// frames. A benchmark build (`vite build --mode bench`) records, per pane, when each frame
// reached the page (its "browser:cdp" event) and when it was drawn on the canvas, once asked to
// (`window.__HARLOX_FRAME_TRACE__.start()`, so the other benchmarks of that build run without
// it), and hands the record over with take(); other builds record nothing (`frameTrace` is null).
//
// Frames carry no id into the page: each is numbered by its place among the pane's arrivals and
// keeps its JPEG's size, by which the soak matches it, in order, to the endpoint's record of the
// frames it sent. A draw is matched to its arrival by a key the drawer hands back (by default the
// image text itself, the very string the pane handed to its drawer; any object that travels with
// the frame will do); frames the drawer skipped are those older than a drawn one.

export interface FrameTrace {
  arrived(paneId: string, image: string, key?: unknown): void;
  drawn(key: unknown): void;
}

// Per pane, since the last take(): arrivals as [number, ms, JPEG bytes], draws as [number, ms].
export type FrameRecord = Record<string, { arrivals: Array<[number, number, number]>; draws: Array<[number, number]> }>;

export interface FrameTraceRecorder extends FrameTrace {
  start(): void;
  take(): FrameRecord;
}

declare global {
  interface Window {
    __HARLOX_FRAME_TRACE__?: FrameTraceRecorder;
  }
}

// Frames that arrived and are neither drawn nor passed over yet; the drawer holds a few at most
// (a pane without a canvas draws none: its texts are not kept longer than this).
const MAX_PENDING = 8;

// The size of the bytes a Base64 text holds.
export function base64Bytes(text: string): number {
  const padding = text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0;
  return Math.floor(((text.length - padding) * 3) / 4);
}

export function createFrameTrace(now: () => number = Date.now): FrameTraceRecorder {
  const panes = new Map<string, {
    count: number;
    pending: Array<{ key: unknown; number: number }>;
    arrivals: Array<[number, number, number]>;
    draws: Array<[number, number]>;
  }>();
  let recording = false;
  return {
    start() {
      recording = true;
    },
    arrived(paneId, image, key: unknown = image) {
      if (!recording) return;
      let pane = panes.get(paneId);
      if (!pane) {
        pane = { count: 0, pending: [], arrivals: [], draws: [] };
        panes.set(paneId, pane);
      }
      pane.count += 1;
      pane.arrivals.push([pane.count, now(), base64Bytes(image)]);
      pane.pending.push({ key, number: pane.count });
      if (pane.pending.length > MAX_PENDING) pane.pending.shift();
    },
    drawn(key) {
      if (!recording) return;
      const at = now();
      for (const pane of panes.values()) {
        const k = pane.pending.findIndex((p) => p.key === key);
        if (k < 0) continue;
        pane.draws.push([pane.pending[k].number, at]);
        pane.pending.splice(0, k + 1);
        return;
      }
    },
    take() {
      const out: FrameRecord = {};
      for (const [paneId, pane] of panes) {
        out[paneId] = { arrivals: pane.arrivals, draws: pane.draws };
        pane.arrivals = [];
        pane.draws = [];
      }
      return out;
    },
  };
}

function install(): FrameTrace {
  const trace = createFrameTrace();
  window.__HARLOX_FRAME_TRACE__ = trace;
  return trace;
}

export const frameTrace: FrameTrace | null = import.meta.env.MODE === "bench" ? install() : null;

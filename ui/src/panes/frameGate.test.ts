import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FrameGate, MAX_HELD_ACKS } from "./frameGate";

// A gate over a clock of our own: the page counts as behind until `behindUntil`.
function gate() {
  let now = 0;
  let behindUntil = -Infinity;
  const log: string[] = [];
  const g = new FrameGate({
    lag: {
      behind: (t) => t < behindUntil,
      get until() {
        return behindUntil;
      },
    },
    now: () => now,
    draw: (frame) => log.push(`draw ${frame.data}`),
    acknowledge: (sessionId) => log.push(`ack ${String(sessionId)}`),
  });
  return {
    g,
    log,
    lateUntil: (t: number) => (behindUntil = t),
    advance: (ms: number) => {
      now += ms;
      vi.advanceTimersByTime(ms);
    },
  };
}

const frame = (data: string) => ({ data, tag: null });

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("FrameGate", () => {
  it("draws and then acknowledges each frame at once while input is not behind", () => {
    const { g, log } = gate();
    g.arrived(frame("a"), { sessionId: 0 });
    g.arrived(frame("b"), null);
    expect(log).toEqual(["draw a", "ack 0", "draw b"]);
    expect(g.holding).toBe(false);
  });

  it("holds the newest frame and every acknowledgement while input is behind, then draws it and sends them in order", () => {
    const { g, log, lateUntil, advance } = gate();
    lateUntil(100);
    g.arrived(frame("a"), { sessionId: 1 });
    g.arrived(frame("b"), null);
    g.arrived(frame("c"), { sessionId: 3 });
    expect(log).toEqual([]);
    expect(g.holding).toBe(true);
    // More late input meanwhile: the frames wait longer.
    advance(60);
    lateUntil(160);
    advance(50);
    expect(log).toEqual([]);
    advance(51);
    expect(log).toEqual(["draw c", "ack 1", "ack 3"]);
    expect(g.holding).toBe(false);
  });

  it("drops the held frame for a newer one that comes once input has caught up, owing its acknowledgement first", () => {
    const { g, log, lateUntil, advance } = gate();
    lateUntil(100);
    g.arrived(frame("a"), { sessionId: 1 });
    advance(100);  // caught up, before the gate's own check
    g.arrived(frame("b"), { sessionId: 2 });
    expect(log).toEqual(["ack 1", "draw b", "ack 2"]);
    advance(100);
    expect(log).toHaveLength(3);
  });

  it("acknowledges a frame that never came to be drawn in turn with the ones held before it", () => {
    const { g, log, lateUntil, advance } = gate();
    g.skipped({ sessionId: 0 });
    expect(log).toEqual(["ack 0"]);
    lateUntil(100);
    g.arrived(frame("a"), { sessionId: 1 });
    g.skipped({ sessionId: 2 });
    g.arrived(frame("b"), { sessionId: 3 });
    g.skipped({ sessionId: 4 });
    expect(log).toEqual(["ack 0"]);
    advance(101);
    expect(log).toEqual(["ack 0", "draw b", "ack 1", "ack 2", "ack 3", "ack 4"]);
    expect(g.holding).toBe(false);
  });

  it("holds at most a few acknowledgements: beyond, the oldest goes at once", () => {
    const { g, log, lateUntil } = gate();
    lateUntil(1000);
    for (let i = 1; i <= MAX_HELD_ACKS + 2; i++) g.arrived(frame(String(i)), { sessionId: i });
    expect(log).toEqual(["ack 1", "ack 2"]);
  });

  it("on a new page sends the held acknowledgements without drawing; when the connection goes, neither", () => {
    const a = gate();
    a.lateUntil(100);
    a.g.arrived(frame("a"), { sessionId: 1 });
    a.g.forgetFrames();
    a.advance(500);
    expect(a.log).toEqual(["ack 1"]);

    const b = gate();
    b.lateUntil(100);
    b.g.arrived(frame("a"), { sessionId: 1 });
    b.g.clear();
    b.advance(500);
    expect(b.log).toEqual([]);
  });
});

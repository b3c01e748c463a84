import { afterEach, describe, expect, it, vi } from "vitest";
import { Debouncer, RESIZE_SETTLE_MS, displayedSize, sameSize } from "./screencastSize";

describe("displayedSize", () => {
  it.each([
    ["a pane at device pixel ratio 1", { width: 628, height: 395 }, 1, { width: 628, height: 395 }],
    ["the same pane at ratio 2", { width: 628, height: 395 }, 2, { width: 1256, height: 790 }],
    ["a fractional box and ratio, rounded", { width: 300.4, height: 200.6 }, 1.5, { width: 451, height: 301 }],
    ["an unusable ratio counts as 1", { width: 640, height: 360 }, 0, { width: 640, height: 360 }],
    ["a box not laid out", { width: 0, height: 0 }, 1, null],
    ["a box of no height", { width: 640, height: 0.2 }, 1, null],
  ])("%s", (_name, box, ratio, expected) => {
    expect(displayedSize(box, ratio)).toEqual(expected);
  });

  it("compares sizes by value", () => {
    expect(sameSize({ width: 1, height: 2 }, { width: 1, height: 2 })).toBe(true);
    expect(sameSize({ width: 1, height: 2 }, { width: 2, height: 2 })).toBe(false);
    expect(sameSize(null, { width: 1, height: 2 })).toBe(false);
    expect(sameSize(null, null)).toBe(true);
  });
});

describe("Debouncer", () => {
  afterEach(() => vi.useRealTimers());

  it("acts once, the settling time after the last of a burst of triggers", () => {
    vi.useFakeTimers();
    const action = vi.fn();
    const d = new Debouncer(RESIZE_SETTLE_MS, action);
    d.trigger();
    vi.advanceTimersByTime(RESIZE_SETTLE_MS - 1);
    d.trigger();
    vi.advanceTimersByTime(RESIZE_SETTLE_MS - 1);
    expect(action).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(action).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(10 * RESIZE_SETTLE_MS);
    expect(action).toHaveBeenCalledTimes(1);
    d.trigger();
    vi.advanceTimersByTime(RESIZE_SETTLE_MS);
    expect(action).toHaveBeenCalledTimes(2);
  });

  it("does not act once cancelled", () => {
    vi.useFakeTimers();
    const action = vi.fn();
    const d = new Debouncer(100, action);
    d.trigger();
    expect(d.pending).toBe(true);
    d.cancel();
    vi.advanceTimersByTime(1000);
    expect(action).not.toHaveBeenCalled();
    expect(d.pending).toBe(false);
  });
});

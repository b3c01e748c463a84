import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Throttle, steadyShape } from "./steadyText";

describe("steadyShape", () => {
  it.each([
    ["0f", "0f"],
    ["1234f", "0000f"],
    ["987 frames", "000 frames"],
    ["", ""],
  ])("%j stands in as %j", (text, shape) => {
    expect(steadyShape(text)).toBe(shape);
  });
});

describe("Throttle", () => {
  let now = 0;
  beforeEach(() => {
    vi.useFakeTimers();
    now = 0;
  });
  afterEach(() => vi.useRealTimers());
  const advance = (ms: number) => {
    now += ms;
    vi.advanceTimersByTime(ms);
  };

  it("acts at once after a quiet spell, then at most once an interval, with the last call carried out", () => {
    const action = vi.fn();
    const t = new Throttle(200, action, () => now);
    t.trigger();
    expect(action).toHaveBeenCalledTimes(1);
    // A burst inside the interval: one more action, when the interval is over.
    for (let i = 0; i < 10; i++) {
      advance(10);
      t.trigger();
    }
    expect(action).toHaveBeenCalledTimes(1);
    advance(99);
    expect(action).toHaveBeenCalledTimes(1);
    advance(1);
    expect(action).toHaveBeenCalledTimes(2);
    // Quiet for longer than the interval: the next call acts at once again.
    advance(500);
    t.trigger();
    expect(action).toHaveBeenCalledTimes(3);
  });

  it("does nothing more once cancelled", () => {
    const action = vi.fn();
    const t = new Throttle(200, action, () => now);
    t.trigger();
    advance(50);
    t.trigger();
    t.cancel();
    advance(1000);
    expect(action).toHaveBeenCalledTimes(1);
  });
});

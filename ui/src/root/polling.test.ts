import { describe, expect, it, vi } from "vitest";
import type { PaneHandle, PaneStatus } from "../shared";
import { IDLE_SAMPLE, POLL_INTERVAL_MS, PaneSampler, samplePane, type IntervalApi } from "./polling";

// A pane whose state the test sets; what a PaneHandle reads live from its session.
function pane(status: PaneStatus = "idle", currentUrl = "", frameCount = 0) {
  return { status, currentUrl, frameCount } as PaneHandle & { status: PaneStatus; currentUrl: string; frameCount: number };
}

function manualClock() {
  const timers = new Map<number, () => void>();
  let last = 0;
  const clock: IntervalApi = {
    setInterval: (fn, ms) => {
      expect(ms).toBe(POLL_INTERVAL_MS);
      timers.set(++last, fn);
      return last;
    },
    clearInterval: (handle) => {
      timers.delete(handle as number);
    },
  };
  return { clock, fire: () => [...timers.values()].forEach((fn) => fn()), count: () => timers.size };
}

describe("sampling the active pane", () => {
  it("copies status, URL and frame count; no pane reads as idle", () => {
    expect(samplePane(pane("connected", "https://a.test/", 12))).toEqual({ status: "connected", currentUrl: "https://a.test/", frameCount: 12 });
    expect(samplePane(undefined)).toEqual({ status: "idle", currentUrl: "", frameCount: 0 });
  });

  it("hands on a sample only when a value changed, however many frames came in between", () => {
    const { clock, fire } = manualClock();
    const p = pane();
    let current: PaneHandle | undefined = p;
    const onChange = vi.fn();
    const sampler = new PaneSampler(() => current, onChange, IDLE_SAMPLE, clock);
    sampler.start();

    fire();
    expect(onChange).not.toHaveBeenCalled();

    p.status = "connected";
    fire();
    fire();
    expect(onChange).toHaveBeenCalledTimes(1);

    // 30 frames arrive between two ticks: one change.
    p.frameCount += 30;
    fire();
    expect(onChange).toHaveBeenCalledTimes(2);
    expect(onChange).toHaveBeenLastCalledWith({ status: "connected", currentUrl: "", frameCount: 30 });

    p.currentUrl = "https://b.test/";
    fire();
    expect(onChange).toHaveBeenLastCalledWith({ status: "connected", currentUrl: "https://b.test/", frameCount: 30 });

    current = undefined;
    fire();
    fire();
    expect(onChange).toHaveBeenCalledTimes(4);
    expect(onChange).toHaveBeenLastCalledWith(IDLE_SAMPLE);
  });

  it("starts from the sample already shown, so a restarted sampler does not repeat it", () => {
    const { clock, fire } = manualClock();
    const onChange = vi.fn();
    const shown = { status: "connected" as const, currentUrl: "u", frameCount: 3 };
    new PaneSampler(() => pane("connected", "u", 3), onChange, shown, clock).start();
    fire();
    expect(onChange).not.toHaveBeenCalled();
  });

  it("keeps one timer while running and none after stop", () => {
    const { clock, count } = manualClock();
    const sampler = new PaneSampler(() => undefined, () => {}, IDLE_SAMPLE, clock);
    sampler.start();
    sampler.start();
    expect(count()).toBe(1);
    expect(sampler.running).toBe(true);
    sampler.stop();
    sampler.stop();
    expect(count()).toBe(0);
    expect(sampler.running).toBe(false);
  });
});

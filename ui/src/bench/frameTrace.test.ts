import { describe, expect, it } from "vitest";
import { base64Bytes, createFrameTrace, frameTrace } from "./frameTrace";

// Base64 of n bytes, each frame's text a different string.
const image = (bytes: number, fill = "A") => btoa(fill.repeat(bytes));

describe("base64Bytes", () => {
  it.each([0, 1, 2, 3, 4, 5, 100, 101, 102])("gives back the size of %i bytes", (n) => {
    expect(base64Bytes(image(n))).toBe(n);
  });
});

describe("createFrameTrace", () => {
  it("numbers each pane's arrivals, and matches each draw to its arrival by the image", () => {
    let clock = 1000;
    const trace = createFrameTrace(() => clock);
    trace.start();
    const a = [image(10, "a"), image(11, "b"), image(12, "c"), image(13, "d")];
    const b = image(20, "e");
    for (const text of a) {
      trace.arrived("p1", text);
      clock += 10;
    }
    trace.arrived("p2", b);
    clock = 2000;
    // The drawer skipped the first two of p1 (newer ones were waiting) and drew the third.
    trace.drawn(a[2]);
    trace.drawn(b);
    clock = 2050;
    trace.drawn(a[3]);
    expect(trace.take()).toEqual({
      p1: {
        arrivals: [[1, 1000, 10], [2, 1010, 11], [3, 1020, 12], [4, 1030, 13]],
        draws: [[3, 2000], [4, 2050]],
      },
      p2: { arrivals: [[1, 1040, 20]], draws: [[1, 2000]] },
    });
    // A skipped frame drawn late (never happens) or an unknown image are not counted; take() empties.
    trace.drawn(a[0]);
    trace.drawn(image(5, "z"));
    trace.arrived("p1", image(14, "f"));
    expect(trace.take()).toEqual({ p1: { arrivals: [[5, 2050, 14]], draws: [] }, p2: { arrivals: [], draws: [] } });
  });

  it("records nothing before start()", () => {
    const trace = createFrameTrace(() => 0);
    trace.arrived("p", image(3));
    trace.drawn(image(3));
    expect(trace.take()).toEqual({});
    trace.start();
    trace.arrived("p", image(3));
    expect(trace.take()).toEqual({ p: { arrivals: [[1, 0, 3]], draws: [] } });
  });

  it("keeps only the last few texts of a pane that draws nothing", () => {
    const trace = createFrameTrace(() => 0);
    trace.start();
    const texts = Array.from({ length: 20 }, (_, k) => image(40 + k));
    for (const text of texts) trace.arrived("p", text);
    trace.drawn(texts[5]);
    trace.drawn(texts[19]);
    expect(trace.take().p.draws).toEqual([[20, 0]]);
  });

  it("matches by the key given with the arrival when there is one", () => {
    const trace = createFrameTrace(() => 0);
    trace.start();
    const keys = [{}, {}];
    trace.arrived("p", image(3, "a"), keys[0]);
    trace.arrived("p", image(3, "a"), keys[1]);
    trace.drawn(keys[1]);
    expect(trace.take().p.draws).toEqual([[2, 0]]);
  });

  it("an equal image text in another string is the same frame", () => {
    const trace = createFrameTrace(() => 0);
    trace.start();
    trace.arrived("p", image(30, "q"));
    trace.drawn(image(30, "q"));
    expect(trace.take().p.draws).toEqual([[1, 0]]);
  });
});

describe("frameTrace", () => {
  it("records nothing outside the benchmark build", () => {
    expect(frameTrace).toBeNull();
    expect(window.__HARLOX_FRAME_TRACE__).toBeUndefined();
  });
});

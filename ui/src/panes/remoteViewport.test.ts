import { describe, expect, it } from "vitest";
import { mapToFrame } from "./pointerMapping";
import { frameToViewport, frameView, viewportOutdated } from "./remoteViewport";
import { displayedSize } from "./screencastSize";

// A frame as the remote browser makes it for a screencast bounded by `max`: the viewport's
// proportions, never larger than the viewport times its device pixel ratio.
function frameFor(viewport: { width: number; height: number }, max: { width: number; height: number }, remoteRatio = 1) {
  const scale = Math.min(max.width / (viewport.width * remoteRatio), max.height / (viewport.height * remoteRatio), 1) * remoteRatio;
  return { width: Math.round(viewport.width * scale), height: Math.round(viewport.height * scale) };
}

describe("from a pointer over the canvas to the remote viewport", () => {
  const binary = (frame: { width: number; height: number }) => ({ offsetTop: 0, pageScaleFactor: 1, deviceWidth: frame.width, deviceHeight: frame.height });
  it.each([
    // [name, canvas box (CSS px), device pixel ratio, remote viewport, remote ratio, metadata of the frame ("binary":
    //  the synthesized one, its own size; else Chromium's own), viewport read at the start, client point, expected]
    ["frame at the displayed size, ratio 1", { width: 640, height: 360 }, 1, { width: 1280, height: 720 }, 1, "binary", true, [100, 50], { x: 200, y: 100 }],
    ["ratio 2: the frame has the box's device pixels", { width: 640, height: 360 }, 2, { width: 1280, height: 720 }, 1, "binary", true, [100, 50], { x: 200, y: 100 }],
    ["ratio 2, a frame still smaller than the viewport", { width: 640, height: 360 }, 2, { width: 1920, height: 1080 }, 1, "binary", true, [100, 50], { x: 300, y: 150 }],
    ["letterboxed above and below: the picture's centre", { width: 400, height: 400 }, 1, { width: 1280, height: 720 }, 1, "binary", true, [200, 200], { x: 640, y: 360 }],
    ["letterboxed: a press in the band is held at the top edge", { width: 400, height: 400 }, 1, { width: 1280, height: 720 }, 1, "binary", true, [200, 10], { x: 640, y: 0 }],
    ["pillarboxed at ratio 2: the picture's centre", { width: 800, height: 300 }, 2, { width: 1280, height: 720 }, 1, "binary", true, [400, 150], { x: 640, y: 360 }],
    ["a drag beyond the bottom right corner ends on the viewport's last pixel", { width: 640, height: 360 }, 1, { width: 1280, height: 720 }, 1, "binary", true, [2000, 2000], { x: 1279, y: 719 }],
    ["a frame larger than the viewport (remote ratio 2), Chromium's metadata", { width: 1280, height: 720 }, 1, { width: 1280, height: 720 }, 2, "chromium", false, [100, 50], { x: 100, y: 50 }],
    ["a synthesized frame larger than the viewport (remote ratio 2)", { width: 1280, height: 720 }, 1, { width: 1280, height: 720 }, 2, "binary", true, [100, 50], { x: 100, y: 50 }],
    ["Chromium's metadata names the viewport, none read", { width: 300, height: 300 }, 1, { width: 780, height: 493 }, 1, "chromium", false, [150, 150], { x: 390, y: 247 }],
    ["a synthesized frame, the viewport read at the start", { width: 390, height: 300 }, 1, { width: 780, height: 493 }, 1, "binary", true, [195, 150], { x: 390, y: 247 }],
    ["the frame at the viewport's size, nothing read: frame pixels are the viewport's", { width: 1000, height: 600 }, 1, { width: 780, height: 493 }, 1, "binary", false, [110 + 100, 53.5 + 50], { x: 100, y: 50 }],
  ])("%s", (_name, box, ratio, viewport, remoteRatio, kind, read, [cx, cy], expected) => {
    const max = displayedSize(box, ratio)!;
    const frame = frameFor(viewport, max, remoteRatio);
    const metadata = kind === "binary" ? binary(frame) : { offsetTop: 0, pageScaleFactor: 1, deviceWidth: viewport.width, deviceHeight: viewport.height };
    const p = mapToFrame(cx, cy, { left: 0, top: 0, ...box }, frame.width, frame.height);
    const view = frameView({ ...frame, metadata }, read ? viewport : null);
    expect(frameToViewport(p.x, p.y, frame, view)).toEqual(expected);
  });

  it("takes Chromium's top offset off the position", () => {
    const frame = { width: 640, height: 400 };
    const view = frameView({ ...frame, metadata: { offsetTop: 56, deviceWidth: 1280, deviceHeight: 800 } }, null);
    expect(view).toEqual({ width: 1280, height: 800, offsetTop: 56 });
    expect(frameToViewport(100, 100, frame, view)).toEqual({ x: 200, y: 144 });
  });

  it("ignores metadata that is not a size", () => {
    const frame = { width: 640, height: 360 };
    expect(frameView({ ...frame, metadata: { deviceWidth: "1280", deviceHeight: 0 } }, { width: 1280, height: 720 })).toEqual({
      width: 1280,
      height: 720,
      offsetTop: 0,
    });
    expect(frameView({ ...frame, metadata: null }, null)).toEqual({ width: 640, height: 360, offsetTop: 0 });
  });
});

describe("viewportOutdated", () => {
  it.each([
    ["a frame of the viewport's proportions, rounded down", { width: 600, height: 337 }, false],
    ["rounded up", { width: 600, height: 338 }, false],
    ["at twice the size", { width: 2560, height: 1440 }, false],
    ["a tiny frame", { width: 3, height: 2 }, false],
    ["another proportion: the viewport has changed", { width: 600, height: 450 }, true],
  ])("%s", (_name, frame, outdated) => {
    expect(viewportOutdated(frame, { width: 1280, height: 720 })).toBe(outdated);
  });
});

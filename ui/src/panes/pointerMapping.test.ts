import { describe, expect, it } from "vitest";
import { buttonName, ClickCounts, heldButtonName, mapToFrame, pictureRect } from "./pointerMapping";

describe("mapToFrame", () => {
  it.each([
    // picture exactly as big as its box: x = round((cx - left) * W / width)
    ["1920x1080 shown in 960x540", { left: 0, top: 0, width: 960, height: 540 }, 1920, 1080, 100, 50, { x: 200, y: 100, inside: true }],
    ["box offset in the page", { left: 40, top: 30, width: 960, height: 540 }, 1920, 1080, 140, 80, { x: 200, y: 100, inside: true }],
    // not rounded: the session rounds once, in the remote viewport's pixels
    ["keeps fractions", { left: 0, top: 0, width: 640, height: 360 }, 1280, 720, 10.25, 10.5, { x: 20.5, y: 21, inside: true }],
    ["picture at its own size", { left: 0, top: 0, width: 1280, height: 720 }, 1280, 720, 640, 360, { x: 640, y: 360, inside: true }],
    // letterbox left and right: a wide box, the picture 800 wide centred (bands of 200)
    ["pillarbox: picture's left edge", { left: 0, top: 0, width: 1200, height: 450 }, 1280, 720, 200, 0, { x: 0, y: 0, inside: true }],
    ["pillarbox: picture's middle", { left: 0, top: 0, width: 1200, height: 450 }, 1280, 720, 600, 225, { x: 640, y: 360, inside: true }],
    ["pillarbox: in the left band", { left: 0, top: 0, width: 1200, height: 450 }, 1280, 720, 100, 100, { x: 0, y: 160, inside: false }],
    ["pillarbox: in the right band, held at the edge", { left: 0, top: 0, width: 1200, height: 450 }, 1280, 720, 1150, 100, { x: 1280, y: 160, inside: false }],
    // letterbox above and below: a tall box, the picture 400 x 225 centred (bands of 87.5)
    ["letterbox: picture's middle", { left: 10, top: 20, width: 400, height: 400 }, 1280, 720, 210, 220, { x: 640, y: 360, inside: true }],
    ["letterbox: in the top band", { left: 10, top: 20, width: 400, height: 400 }, 1280, 720, 210, 30, { x: 640, y: 0, inside: false }],
    // a box bigger than the picture: shown at its own size, centred, never enlarged
    ["bigger box", { left: 0, top: 0, width: 1000, height: 1000 }, 800, 600, 500, 500, { x: 400, y: 300, inside: true }],
    ["bigger box, outside", { left: 0, top: 0, width: 1000, height: 1000 }, 800, 600, 50, 500, { x: 0, y: 300, inside: false }],
    // degenerate sizes
    ["empty box", { left: 0, top: 0, width: 0, height: 0 }, 1280, 720, 5, 5, { x: 0, y: 0, inside: false }],
    ["empty canvas", { left: 0, top: 0, width: 100, height: 100 }, 0, 0, 5, 5, { x: 0, y: 0, inside: false }],
  ])("%s", (_name, box, w, h, cx, cy, expected) => {
    expect(mapToFrame(cx, cy, box, w, h)).toEqual(expected);
  });

  it("keeps the picture's proportions inside the box", () => {
    expect(pictureRect({ left: 0, top: 0, width: 1200, height: 450 }, 1280, 720)).toEqual({
      left: 200,
      top: 0,
      width: 800,
      height: 450,
    });
  });
});

describe("button names", () => {
  it.each([
    [0, "left"],
    [1, "middle"],
    [2, "right"],
    [3, "left"],
    [4, "left"],
  ])("button %i is %s", (button, name) => {
    expect(buttonName(button)).toBe(name);
  });

  it.each([
    [0, "none"],
    [1, "left"],
    [2, "right"],
    [4, "middle"],
    [3, "left"],
    [6, "right"],
  ])("buttons mask %i held during a move is %s", (mask, name) => {
    expect(heldButtonName(mask)).toBe(name);
  });
});

describe("ClickCounts", () => {
  // Each step on a button: a press with the web view's `detail` (sent, or on the band around the
  // picture and not sent), or a release; what is seen is the count each sent press and each
  // release carries.
  type Step = ["press", string, number | undefined] | ["band", string] | ["release", string];
  const run = (steps: Step[]) => {
    const clicks = new ClickCounts();
    const seen: string[] = [];
    for (const step of steps) {
      if (step[0] === "press") seen.push(`press ${step[1]} ${clicks.pressed(step[1], step[2])}`);
      else if (step[0] === "band") clicks.skipped(step[1]);
      else seen.push(`release ${step[1]} ${clicks.released(step[1])}`);
    }
    return seen;
  };

  it.each<[string, Step[], string[]]>([
    ["a single click", [["press", "left", 1], ["release", "left"]], ["press left 1", "release left 1"]],
    [
      "a double click",
      [["press", "left", 1], ["release", "left"], ["press", "left", 2], ["release", "left"]],
      ["press left 1", "release left 1", "press left 2", "release left 2"],
    ],
    [
      "a triple click",
      [["press", "left", 1], ["release", "left"], ["press", "left", 2], ["release", "left"], ["press", "left", 3], ["release", "left"]],
      ["press left 1", "release left 1", "press left 2", "release left 2", "press left 3", "release left 3"],
    ],
    [
      "a double click of the right and of the middle button",
      [["press", "right", 1], ["release", "right"], ["press", "right", 2], ["release", "right"], ["press", "middle", 2], ["release", "middle"]],
      ["press right 1", "release right 1", "press right 2", "release right 2", "press middle 2", "release middle 2"],
    ],
    [
      "each button's release carries its own press's count",
      [["press", "left", 2], ["press", "right", 1], ["release", "left"], ["release", "right"]],
      ["press left 2", "press right 1", "release left 2", "release right 1"],
    ],
    ["an engine that counts nothing (0, none) gives single clicks", [["press", "left", 0], ["release", "left"], ["press", "left", undefined]], ["press left 1", "release left 1", "press left 1"]],
    ["a release without a press counts 1", [["release", "left"]], ["release left 1"]],
    [
      "a release counts its press once: the next lone release counts 1",
      [["press", "left", 2], ["release", "left"], ["release", "left"]],
      ["press left 2", "release left 2", "release left 1"],
    ],
    [
      "the release of a press on the band, not sent, counts 1",
      [["press", "left", 2], ["band", "left"], ["release", "left"]],
      ["press left 2", "release left 1"],
    ],
  ])("%s", (_, steps, expected) => {
    expect(run(steps)).toEqual(expected);
  });
});

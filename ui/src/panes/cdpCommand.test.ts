import { describe, expect, it } from "vitest";
import { composeCdpCommand, keyEventParams, modifierMask, mouseEventParams, roundHalfUp, wheelEventParams } from "./cdpCommand";

describe("composeCdpCommand", () => {
  it("writes id, method and params in this order, compactly", () => {
    expect(composeCdpCommand(100001, "Page.enable", {})).toBe('{"id":100001,"method":"Page.enable","params":{}}');
    expect(composeCdpCommand(7, "Page.navigate", { url: "https://a.test/" })).toBe(
      '{"id":7,"method":"Page.navigate","params":{"url":"https://a.test/"}}',
    );
  });

  it("gives absent parameters as {} and leaves out absent members", () => {
    expect(composeCdpCommand(1, "Page.reload")).toBe('{"id":1,"method":"Page.reload","params":{}}');
    expect(composeCdpCommand(1, "Page.reload", null)).toBe('{"id":1,"method":"Page.reload","params":{}}');
    expect(composeCdpCommand(1, "X.y", { a: undefined, b: 1 })).toBe('{"id":1,"method":"X.y","params":{"b":1}}');
  });
});

describe("input parameters", () => {
  it.each([
    [2.5, 3],
    [-0.4, 0],
    [-0.5, 0],
    [-0.6, -1],
    [1.49, 1],
  ])("rounds %d to %d, halves upward", (value, expected) => {
    expect(roundHalfUp(value)).toBe(expected);
    expect(Object.is(roundHalfUp(value), -0)).toBe(false);
  });

  it("composes mouse presses with button, count and modifiers, in member order", () => {
    expect(JSON.stringify(mouseEventParams("mousePressed", 10.5, 20.2, "right", 1, 10))).toBe(
      '{"type":"mousePressed","x":11,"y":20,"button":"right","clickCount":1,"modifiers":10}',
    );
    expect(mouseEventParams("mouseReleased", 1, 2)).toEqual({
      type: "mouseReleased",
      x: 1,
      y: 2,
      button: "left",
      clickCount: 1,
      modifiers: 0,
    });
    expect(mouseEventParams("mousePressed", 1, 2, "", 0)).toMatchObject({ button: "left", clickCount: 1 });
  });

  it("sends a hover as a move without a button, and a drag with the held one", () => {
    expect(mouseEventParams("mouseMoved", 5, 6)).toEqual({
      type: "mouseMoved",
      x: 5,
      y: 6,
      button: "none",
      clickCount: 1,
      modifiers: 0,
    });
    expect(mouseEventParams("mouseMoved", 5, 6, "left")).toMatchObject({ button: "left" });
  });

  it("composes wheel turns with rounded deltas, the modifiers and no button", () => {
    expect(JSON.stringify(wheelEventParams(10.4, 20.6, 2.5, -0.4))).toBe(
      '{"type":"mouseWheel","x":10,"y":21,"deltaX":3,"deltaY":0,"modifiers":0}',
    );
    expect(wheelEventParams(0, 0, 0, 100, 2)).toMatchObject({ modifiers: 2 });
  });

  it("composes key events with both key codes, the text and the modifiers", () => {
    expect(JSON.stringify(keyEventParams("keyDown", "a", "KeyA", 65, "a"))).toBe(
      '{"type":"keyDown","key":"a","code":"KeyA","windowsVirtualKeyCode":65,"nativeVirtualKeyCode":65,"text":"a","modifiers":0}',
    );
    expect(JSON.stringify(keyEventParams("keyDown", "a", "KeyA", 65, undefined, 2))).toBe(
      '{"type":"keyDown","key":"a","code":"KeyA","windowsVirtualKeyCode":65,"nativeVirtualKeyCode":65,"modifiers":2}',
    );
    expect(keyEventParams("keyUp", "a", "KeyA", 65)).not.toHaveProperty("text");
    expect(keyEventParams("rawKeyDown", "Enter", "Enter", 13, "")).not.toHaveProperty("text");
    expect(keyEventParams("char", "b", "KeyB", 66)).toMatchObject({ text: "b" });
  });
});

describe("modifierMask", () => {
  const none = { altKey: false, ctrlKey: false, metaKey: false, shiftKey: false };
  it.each([
    [{}, 0],
    [{ altKey: true }, 1],
    [{ ctrlKey: true }, 2],
    [{ metaKey: true }, 4],
    [{ shiftKey: true }, 8],
    [{ ctrlKey: true, shiftKey: true }, 10],
    [{ altKey: true, ctrlKey: true, metaKey: true, shiftKey: true }, 15],
  ])("%j gives %d", (held, mask) => {
    expect(modifierMask({ ...none, ...held })).toBe(mask);
  });
});

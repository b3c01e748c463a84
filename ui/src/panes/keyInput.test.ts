import { describe, expect, it } from "vitest";
import { keyDownEvents, keyUpEvent } from "./keyInput";

const ALT = 1;
const CTRL = 2;
const META = 4;
const SHIFT = 8;

describe("keyDownEvents", () => {
  it.each([
    // one character: one keyDown that carries it (Chromium types it from that one event)
    ["a", "KeyA", [{ type: "keyDown", key: "a", code: "KeyA", text: "a", modifiers: 0 }]],
    ["H", "KeyH", [{ type: "keyDown", key: "H", code: "KeyH", text: "H", modifiers: 0 }]],
    [" ", "Space", [{ type: "keyDown", key: " ", code: "Space", text: " ", modifiers: 0 }]],
    ["(", "Digit9", [{ type: "keyDown", key: "(", code: "Digit9", text: "(", modifiers: 0 }]],
    // Enter types "\r", which submits forms and breaks lines
    ["Enter", "Enter", [{ type: "keyDown", key: "Enter", code: "Enter", text: "\r", modifiers: 0 }]],
    ["Enter", "NumpadEnter", [{ type: "keyDown", key: "Enter", code: "NumpadEnter", text: "\r", modifiers: 0 }]],
    // editing and movement keys: raw, without text
    ["Backspace", "Backspace", [{ type: "rawKeyDown", key: "Backspace", code: "Backspace", modifiers: 0 }]],
    ["Tab", "Tab", [{ type: "rawKeyDown", key: "Tab", code: "Tab", modifiers: 0 }]],
    ["ArrowLeft", "ArrowLeft", [{ type: "rawKeyDown", key: "ArrowLeft", code: "ArrowLeft", modifiers: 0 }]],
    ["Escape", "Escape", [{ type: "rawKeyDown", key: "Escape", code: "Escape", modifiers: 0 }]],
    ["PageDown", "PageDown", [{ type: "rawKeyDown", key: "PageDown", code: "PageDown", modifiers: 0 }]],
    // other named keys: keyDown without text
    ["Shift", "ShiftLeft", [{ type: "keyDown", key: "Shift", code: "ShiftLeft", modifiers: 0 }]],
    ["F5", "F5", [{ type: "keyDown", key: "F5", code: "F5", modifiers: 0 }]],
    ["Dead", "Quote", [{ type: "keyDown", key: "Dead", code: "Quote", modifiers: 0 }]],
  ])("%j (%s)", (key, code, expected) => {
    expect(keyDownEvents(key, code)).toEqual(expected);
  });

  it.each([
    // Ctrl, Alt or Meta make a shortcut: the key goes with its modifiers and types nothing
    ["a", "KeyA", CTRL, [{ type: "keyDown", key: "a", code: "KeyA", modifiers: CTRL }]],
    ["c", "KeyC", CTRL, [{ type: "keyDown", key: "c", code: "KeyC", modifiers: CTRL }]],
    ["A", "KeyA", CTRL | SHIFT, [{ type: "keyDown", key: "A", code: "KeyA", modifiers: CTRL | SHIFT }]],
    ["f", "KeyF", ALT, [{ type: "keyDown", key: "f", code: "KeyF", modifiers: ALT }]],
    ["v", "KeyV", META, [{ type: "keyDown", key: "v", code: "KeyV", modifiers: META }]],
    [" ", "Space", CTRL, [{ type: "keyDown", key: " ", code: "Space", modifiers: CTRL }]],
    ["Enter", "Enter", CTRL, [{ type: "keyDown", key: "Enter", code: "Enter", modifiers: CTRL }]],
    // Shift alone types the shifted character
    ["A", "KeyA", SHIFT, [{ type: "keyDown", key: "A", code: "KeyA", text: "A", modifiers: SHIFT }]],
    ["!", "Digit1", SHIFT, [{ type: "keyDown", key: "!", code: "Digit1", text: "!", modifiers: SHIFT }]],
    ["Enter", "Enter", SHIFT, [{ type: "keyDown", key: "Enter", code: "Enter", text: "\r", modifiers: SHIFT }]],
    // editing keys and modifier keys keep their form and carry the mask
    ["Backspace", "Backspace", CTRL, [{ type: "rawKeyDown", key: "Backspace", code: "Backspace", modifiers: CTRL }]],
    ["ArrowLeft", "ArrowLeft", SHIFT, [{ type: "rawKeyDown", key: "ArrowLeft", code: "ArrowLeft", modifiers: SHIFT }]],
    ["Control", "ControlLeft", CTRL, [{ type: "keyDown", key: "Control", code: "ControlLeft", modifiers: CTRL }]],
  ])("%j (%s) with the modifiers %d", (key, code, modifiers, expected) => {
    expect(keyDownEvents(key, code, modifiers)).toEqual(expected);
  });

  it("never sends a separate char event, so nothing is typed twice", () => {
    for (const key of ["a", "Z", "!", '"', "#", "(", " ", "Enter", "Backspace"]) {
      expect(keyDownEvents(key, "").map((e) => e.type)).not.toContain("char");
    }
  });

  it("releases without text, with the modifiers still held", () => {
    expect(keyUpEvent("a", "KeyA")).toEqual({ type: "keyUp", key: "a", code: "KeyA", modifiers: 0 });
    expect(keyUpEvent("a", "KeyA", CTRL)).toEqual({ type: "keyUp", key: "a", code: "KeyA", modifiers: CTRL });
  });
});

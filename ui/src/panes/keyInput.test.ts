import { describe, expect, it } from "vitest";
import { keyDownEvents, keyUpEvent } from "./keyInput";

describe("keyDownEvents", () => {
  it.each([
    // one character: one keyDown that carries it (Chromium types it from that one event)
    ["a", "KeyA", [{ type: "keyDown", key: "a", code: "KeyA", text: "a" }]],
    ["H", "KeyH", [{ type: "keyDown", key: "H", code: "KeyH", text: "H" }]],
    [" ", "Space", [{ type: "keyDown", key: " ", code: "Space", text: " " }]],
    ["(", "Digit9", [{ type: "keyDown", key: "(", code: "Digit9", text: "(" }]],
    // Enter types "\r", which submits forms and breaks lines
    ["Enter", "Enter", [{ type: "keyDown", key: "Enter", code: "Enter", text: "\r" }]],
    ["Enter", "NumpadEnter", [{ type: "keyDown", key: "Enter", code: "NumpadEnter", text: "\r" }]],
    // editing and movement keys: raw, without text
    ["Backspace", "Backspace", [{ type: "rawKeyDown", key: "Backspace", code: "Backspace" }]],
    ["Tab", "Tab", [{ type: "rawKeyDown", key: "Tab", code: "Tab" }]],
    ["ArrowLeft", "ArrowLeft", [{ type: "rawKeyDown", key: "ArrowLeft", code: "ArrowLeft" }]],
    ["Escape", "Escape", [{ type: "rawKeyDown", key: "Escape", code: "Escape" }]],
    ["PageDown", "PageDown", [{ type: "rawKeyDown", key: "PageDown", code: "PageDown" }]],
    // other named keys: keyDown without text
    ["Shift", "ShiftLeft", [{ type: "keyDown", key: "Shift", code: "ShiftLeft" }]],
    ["F5", "F5", [{ type: "keyDown", key: "F5", code: "F5" }]],
    ["Dead", "Quote", [{ type: "keyDown", key: "Dead", code: "Quote" }]],
  ])("%j (%s)", (key, code, expected) => {
    expect(keyDownEvents(key, code)).toEqual(expected);
  });

  it("never sends a separate char event, so nothing is typed twice", () => {
    for (const key of ["a", "Z", "!", '"', "#", "(", " ", "Enter", "Backspace"]) {
      expect(keyDownEvents(key, "").map((e) => e.type)).not.toContain("char");
    }
  });

  it("releases without text", () => {
    expect(keyUpEvent("a", "KeyA")).toEqual({ type: "keyUp", key: "a", code: "KeyA" });
  });
});

import { describe, expect, it } from "vitest";
import { keyCodeFor } from "./keyCodes";

describe("keyCodeFor", () => {
  it.each([
    // letters and digits: the upper-case character's code
    ["a", "KeyA", 65],
    ["A", "KeyA", 65],
    ["z", "KeyZ", 90],
    ["1", "Digit1", 49],
    ["0", "Numpad0", 48],
    [" ", "Space", 32],
    // punctuation of the unshifted keys
    [";", "Semicolon", 186],
    ["=", "Equal", 187],
    [",", "Comma", 188],
    ["-", "Minus", 189],
    [".", "Period", 190],
    ["/", "Slash", 191],
    ["`", "Backquote", 192],
    ["[", "BracketLeft", 219],
    ["\\", "Backslash", 220],
    ["]", "BracketRight", 221],
    ["'", "Quote", 222],
    // characters typed with Shift: the code of the key that types them, never a movement key's
    ["!", "Digit1", 49],
    ['"', "Quote", 222],
    ["#", "Digit3", 51],
    ["$", "Digit4", 52],
    ["%", "Digit5", 53],
    ["&", "Digit7", 55],
    ["(", "Digit9", 57],
    [")", "Digit0", 48],
    ["*", "Digit8", 56],
    ["+", "Equal", 187],
    ["{", "BracketLeft", 219],
    ["}", "BracketRight", 221],
    ["|", "Backslash", 220],
    ["~", "Backquote", 192],
    ["_", "Minus", 189],
    [":", "Semicolon", 186],
    ["?", "Slash", 191],
    ["<", "Comma", 188],
    [">", "Period", 190],
    ["@", "Digit2", 50],
    ["^", "Digit6", 54],
    // other characters: the upper-case form's first unit
    ["é", "KeyE", 201],
    ["ß", "Minus", 83],
    // named keys
    ["Enter", "Enter", 13],
    ["Tab", "Tab", 9],
    ["Backspace", "Backspace", 8],
    ["Escape", "Escape", 27],
    ["Delete", "Delete", 46],
    ["ArrowUp", "ArrowUp", 38],
    ["ArrowDown", "ArrowDown", 40],
    ["ArrowLeft", "ArrowLeft", 37],
    ["ArrowRight", "ArrowRight", 39],
    ["Home", "Home", 36],
    ["End", "End", 35],
    ["PageUp", "PageUp", 33],
    ["PageDown", "PageDown", 34],
    ["Shift", "ShiftLeft", 16],
    ["Control", "ControlRight", 17],
    ["Alt", "AltLeft", 18],
    ["Meta", "MetaLeft", 91],
    ["F1", "F1", 112],
    ["F12", "F12", 123],
    ["Insert", "Insert", 45],
    ["CapsLock", "CapsLock", 20],
    ["NumLock", "NumLock", 144],
    ["ScrollLock", "ScrollLock", 145],
    // unknown names: a "Key" code gives its letter, anything else 0
    ["Unidentified", "KeyE", 69],
    ["Dead", "Quote", 0],
    ["ContextMenu", "ContextMenu", 0],
    ["F13", "F13", 0],
    ["constructor", "", 0],
  ])("%j (%s) gives %i", (key, code, expected) => {
    expect(keyCodeFor(key, code)).toBe(expected);
  });

  it("never gives a printable character the code of an editing or movement key", () => {
    const movement = new Set([8, 9, 13, 27, 33, 34, 35, 36, 37, 38, 39, 40, 45, 46]);
    for (let c = 0x20; c < 0x7f; c++) {
      const key = String.fromCharCode(c);
      expect(movement.has(keyCodeFor(key, "")), `${key} -> ${keyCodeFor(key, "")}`).toBe(false);
    }
  });
});

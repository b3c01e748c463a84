// Which key events a key press or release over a connected pane forwards to the remote page.

import { MODIFIER_ALT, MODIFIER_CTRL, MODIFIER_META } from "./cdpCommand";

export interface ForwardedKey {
  type: "keyDown" | "rawKeyDown" | "char" | "keyUp";
  key: string;
  code: string;
  text?: string;
  // The modifier keys held, as the DevTools mask (Alt 1, Ctrl 2, Meta 4, Shift 8).
  modifiers: number;
}

// With one of these held a key is a shortcut (Ctrl+A, Alt+F, ...), never typing.
const SHORTCUT_MODIFIERS = MODIFIER_ALT | MODIFIER_CTRL | MODIFIER_META;

// Editing and movement keys: forwarded as a raw key press, so that the remote page performs the
// key's own action and types nothing.
export const RAW_KEYS: ReadonlySet<string> = new Set([
  "Tab",
  "Backspace",
  "Enter",
  "Escape",
  "ArrowUp",
  "ArrowDown",
  "ArrowLeft",
  "ArrowRight",
  "Delete",
  "Home",
  "End",
  "PageUp",
  "PageDown",
]);

// The events for one key press (also for each repeat of a held key).
//
// - A key that types one character: one "keyDown" that carries the character as its text. Chromium
//   makes both the page's keydown and its keypress (the typing) of that one event, so a further
//   "char" event would type the character a second time.
// - Enter: a "keyDown" with the text "\r". Chromium inserts a line break and submits a form from
//   the keypress of "\r"; a raw key press alone does neither.
// - The other editing and movement keys: "rawKeyDown" without text.
// - Any other named key (Shift, F5, ...): "keyDown" without text, which types nothing.
// - With Ctrl, Alt or Meta held, no key carries text: the remote page takes the key with its
//   modifiers as a shortcut (Ctrl+A selects all) and types nothing (Alt+A would type "a").
//   Shift alone keeps the text (it makes the capitals).
export function keyDownEvents(key: string, code: string, modifiers = 0): ForwardedKey[] {
  if (RAW_KEYS.has(key) && key !== "Enter") return [{ type: "rawKeyDown", key, code, modifiers }];
  const text = key === "Enter" ? "\r" : key.length === 1 ? key : undefined;
  const shortcut = (modifiers & SHORTCUT_MODIFIERS) !== 0;
  if (text === undefined || shortcut) return [{ type: "keyDown", key, code, modifiers }];
  return [{ type: "keyDown", key, code, text, modifiers }];
}

export function keyUpEvent(key: string, code: string, modifiers = 0): ForwardedKey {
  return { type: "keyUp", key, code, modifiers };
}

// Which key events a key press or release over a connected pane forwards to the remote page.

export interface ForwardedKey {
  type: "keyDown" | "rawKeyDown" | "char" | "keyUp";
  key: string;
  code: string;
  text?: string;
}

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
export function keyDownEvents(key: string, code: string): ForwardedKey[] {
  if (key === "Enter") return [{ type: "keyDown", key, code, text: "\r" }];
  if (RAW_KEYS.has(key)) return [{ type: "rawKeyDown", key, code }];
  if (key.length === 1) return [{ type: "keyDown", key, code, text: key }];
  return [{ type: "keyDown", key, code }];
}

export function keyUpEvent(key: string, code: string): ForwardedKey {
  return { type: "keyUp", key, code };
}

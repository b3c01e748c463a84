// The Windows virtual key code sent with every key event, from the keyboard event's key name and
// physical key code.

// Punctuation keys of a US keyboard, by the character each one types without Shift.
const PUNCTUATION: Readonly<Record<string, number>> = {
  ";": 186,
  "=": 187,
  ",": 188,
  "-": 189,
  ".": 190,
  "/": 191,
  "`": 192,
  "[": 219,
  "\\": 220,
  "]": 221,
  "'": 222,
};

// The characters typed with Shift on a US keyboard, by the code of the key that types them. Without
// this table their own character codes would be sent, and several of those are the codes of
// movement keys ("(" is 40, the Down arrow; "#" is 35, End; "!" is 33, Page Up), which the remote
// page's editing then performs before it inserts the character.
const SHIFTED: Readonly<Record<string, number>> = {
  "!": 49,
  "@": 50,
  "#": 51,
  $: 52,
  "%": 53,
  "^": 54,
  "&": 55,
  "*": 56,
  "(": 57,
  ")": 48,
  _: 189,
  "+": 187,
  "{": 219,
  "}": 221,
  "|": 220,
  ":": 186,
  '"': 222,
  "<": 188,
  ">": 190,
  "?": 191,
  "~": 192,
};

const NAMED: Readonly<Record<string, number>> = {
  Enter: 13,
  Tab: 9,
  Backspace: 8,
  Escape: 27,
  Delete: 46,
  ArrowUp: 38,
  ArrowDown: 40,
  ArrowLeft: 37,
  ArrowRight: 39,
  Home: 36,
  End: 35,
  PageUp: 33,
  PageDown: 34,
  Shift: 16,
  Control: 17,
  Alt: 18,
  Meta: 91,
  Insert: 45,
  CapsLock: 20,
  NumLock: 144,
  ScrollLock: 145,
  F1: 112,
  F2: 113,
  F3: 114,
  F4: 115,
  F5: 116,
  F6: 117,
  F7: 118,
  F8: 119,
  F9: 120,
  F10: 121,
  F11: 122,
  F12: 123,
};

export function keyCodeFor(key: string, code: string): number {
  if (key.length === 1) {
    const u = key.toUpperCase().charCodeAt(0);
    if ((u >= 65 && u <= 90) || (u >= 48 && u <= 57)) return u;
    if (key === " ") return 32;
    const punctuation = PUNCTUATION[key] ?? SHIFTED[key];
    if (punctuation !== undefined) return punctuation;
    return u;
  }
  const named = Object.hasOwn(NAMED, key) ? NAMED[key] : undefined;
  if (named !== undefined) return named;
  if (code.startsWith("Key") && code.length >= 4) return code.charCodeAt(3);
  return 0;
}

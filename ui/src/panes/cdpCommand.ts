// Composition of the DevTools commands that a pane sends: the command text itself and the
// parameters of the input events. Pure functions, shared by the session and its tests.

export type CdpParams = Record<string, unknown>;

// One command as the wire text: compact JSON with `id`, `method` and `params` in this order.
// Members whose value is undefined are left out; no parameters at all give {}.
export function composeCdpCommand(id: number, method: string, params?: CdpParams | null): string {
  return JSON.stringify({ id, method, params: params ?? {} });
}

// Nearest integer, halves upward (2.5 -> 3, -0.5 -> 0). JSON writes -0 as 0.
export function roundHalfUp(value: number): number {
  const n = Math.round(value);
  return n === 0 ? 0 : n;
}

// The modifier keys held during an input event, as the DevTools bit mask `modifiers`.
export const MODIFIER_ALT = 1;
export const MODIFIER_CTRL = 2;
export const MODIFIER_META = 4;
export const MODIFIER_SHIFT = 8;

export interface ModifierState {
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

export function modifierMask(e: ModifierState): number {
  return (
    (e.altKey ? MODIFIER_ALT : 0) |
    (e.ctrlKey ? MODIFIER_CTRL : 0) |
    (e.metaKey ? MODIFIER_META : 0) |
    (e.shiftKey ? MODIFIER_SHIFT : 0)
  );
}

export type MouseButtonName = "left" | "middle" | "right" | "none";

// Parameters of Input.dispatchMouseEvent for a press, a release or a move.
//
// A move carries the button that is held during it ("left" while dragging with the left button)
// and "none" when no button is held: a move sent with "left" is a left-button drag to the remote
// page (its mousemove events report `buttons` 1), which a plain hover must not be.
// `modifiers` is the mask of the modifier keys held (a Shift+click extends a selection).
export function mouseEventParams(
  type: string,
  x: number,
  y: number,
  button?: string,
  clickCount?: number,
  modifiers = 0,
): CdpParams {
  const fallback = type === "mouseMoved" ? "none" : "left";
  return {
    type,
    x: roundHalfUp(x),
    y: roundHalfUp(y),
    button: button ? button : fallback,
    clickCount: clickCount ? clickCount : 1,
    modifiers,
  };
}

// Parameters of Input.dispatchMouseEvent for a wheel turn; the deltas are passed on as the
// web view reports them (their unit is not converted), rounded to integers.
export function wheelEventParams(x: number, y: number, deltaX: number, deltaY: number, modifiers = 0): CdpParams {
  return {
    type: "mouseWheel",
    x: roundHalfUp(x),
    y: roundHalfUp(y),
    deltaX: roundHalfUp(deltaX),
    deltaY: roundHalfUp(deltaY),
    modifiers,
  };
}

// Parameters of Input.dispatchKeyEvent. `keyCode` is keyCodeFor(key, code), sent both as the
// Windows and as the native virtual key code. `text` goes with the event when given; a "char"
// event without text carries its key as text. `modifiers` is the mask of the modifier keys held:
// with it the remote page takes Ctrl+A, Ctrl+Backspace or Shift+ArrowLeft as the shortcuts they are.
export function keyEventParams(
  type: string,
  key: string,
  code: string,
  keyCode: number,
  text?: string,
  modifiers = 0,
): CdpParams {
  const params: CdpParams = {
    type,
    key,
    code,
    windowsVirtualKeyCode: keyCode,
    nativeVirtualKeyCode: keyCode,
  };
  if (text) params.text = text;
  else if (type === "char") params.text = key;
  params.modifiers = modifiers;
  return params;
}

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

export type MouseButtonName = "left" | "middle" | "right" | "none";

// Parameters of Input.dispatchMouseEvent for a press, a release or a move.
//
// A move carries the button that is held during it ("left" while dragging with the left button)
// and "none" when no button is held: a move sent with "left" is a left-button drag to the remote
// page (its mousemove events report `buttons` 1), which a plain hover must not be.
export function mouseEventParams(
  type: string,
  x: number,
  y: number,
  button?: string,
  clickCount?: number,
): CdpParams {
  const fallback = type === "mouseMoved" ? "none" : "left";
  return {
    type,
    x: roundHalfUp(x),
    y: roundHalfUp(y),
    button: button ? button : fallback,
    clickCount: clickCount ? clickCount : 1,
  };
}

// Parameters of Input.dispatchMouseEvent for a wheel turn; the deltas are passed on as the
// web view reports them (their unit is not converted), rounded to integers.
export function wheelEventParams(x: number, y: number, deltaX: number, deltaY: number): CdpParams {
  return {
    type: "mouseWheel",
    x: roundHalfUp(x),
    y: roundHalfUp(y),
    deltaX: roundHalfUp(deltaX),
    deltaY: roundHalfUp(deltaY),
  };
}

// Parameters of Input.dispatchKeyEvent. `keyCode` is keyCodeFor(key, code), sent both as the
// Windows and as the native virtual key code. `text` goes with the event when given; a "char"
// event without text carries its key as text. No modifier state is sent.
export function keyEventParams(type: string, key: string, code: string, keyCode: number, text?: string): CdpParams {
  const params: CdpParams = {
    type,
    key,
    code,
    windowsVirtualKeyCode: keyCode,
    nativeVirtualKeyCode: keyCode,
  };
  if (text) params.text = text;
  else if (type === "char") params.text = key;
  return params;
}

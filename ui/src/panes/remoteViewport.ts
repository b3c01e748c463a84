// From the pixels of the frame on a pane's canvas to the remote viewport's CSS pixels, in which
// Input.dispatchMouseEvent takes its position.
//
// A frame may be smaller than the viewport (the pane asks for frames at its displayed size) or
// larger (a remote device pixel ratio above 1). What a frame covers comes from its metadata when
// that names the viewport: Chromium's own Page.screencastFrame gives the viewport's size in CSS
// pixels as `deviceWidth` and `deviceHeight`, beside an image of another size. The frames that the
// host synthesizes from the service's binary frames carry the image's own size there instead; for
// them the viewport that the pane read when it started the screencast tells the scale.

import type { Size } from "./screencastSize";

// One shown frame: its image size and what its metadata says.
export interface ShownFrame {
  width: number;
  height: number;
  metadata: unknown;
}

// The remote viewport that a frame shows, in CSS pixels; the page's content starts `offsetTop`
// pixels below the frame's top (Chromium's top controls; 0 elsewhere).
export interface FrameView {
  width: number;
  height: number;
  offsetTop: number;
}

function positive(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? value : null;
}

export function frameView(frame: ShownFrame, readViewport: Size | null): FrameView {
  const meta =
    frame.metadata !== null && typeof frame.metadata === "object" ? (frame.metadata as Record<string, unknown>) : {};
  const offsetTop = typeof meta.offsetTop === "number" && Number.isFinite(meta.offsetTop) ? meta.offsetTop : 0;
  const deviceWidth = positive(meta.deviceWidth);
  const deviceHeight = positive(meta.deviceHeight);
  if (deviceWidth !== null && deviceHeight !== null && (deviceWidth !== frame.width || deviceHeight !== frame.height)) {
    return { width: deviceWidth, height: deviceHeight, offsetTop };
  }
  if (readViewport) return { width: readViewport.width, height: readViewport.height, offsetTop };
  return { width: frame.width, height: frame.height, offsetTop };
}

// A point of the frame (not rounded) as a point of the viewport: rounded to the nearest pixel
// and held within the viewport, so that a drag beyond the picture's edge ends on the last pixel.
export function frameToViewport(x: number, y: number, frame: Size, view: FrameView): { x: number; y: number } {
  if (!(frame.width > 0 && frame.height > 0)) return { x: 0, y: 0 };
  const vx = Math.round((x * view.width) / frame.width);
  const vy = Math.round((y * view.height) / frame.height - view.offsetTop);
  const maxX = Math.max(0, Math.ceil(view.width) - 1);
  const maxY = Math.max(0, Math.ceil(view.height - view.offsetTop) - 1);
  return { x: Math.min(Math.max(vx, 0), maxX), y: Math.min(Math.max(vy, 0), maxY) };
}

// Whether a frame drawn against the viewport read earlier no longer has that viewport's
// proportions (beyond the remote browser's rounding of each side): the viewport has changed and
// must be read again.
export function viewportOutdated(frame: Size, readViewport: Size): boolean {
  const expectedHeight = (frame.width * readViewport.height) / readViewport.width;
  const expectedWidth = (frame.height * readViewport.width) / readViewport.height;
  return Math.abs(frame.height - expectedHeight) > 1.5 && Math.abs(frame.width - expectedWidth) > 1.5;
}

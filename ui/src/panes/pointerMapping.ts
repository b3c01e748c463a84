// From a pointer position over the pane's canvas to the pixels of the frame shown on it, and the
// buttons and click counts of the presses there.
//
// The canvas element fills the pane body and shows its picture centred, at its pixel size or
// scaled down to fit while keeping its proportions (CSS object-fit: scale-down); the black pane
// shows around it. The picture may therefore be smaller than the element in one or both
// directions, and only its own rectangle maps to frame pixels.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface FramePoint {
  x: number;
  y: number;
  // Whether the pointer is over the picture itself rather than the letterbox around it.
  inside: boolean;
}

// The rectangle of the picture inside the element's box, in client coordinates.
export function pictureRect(box: Box, pixelWidth: number, pixelHeight: number): Box {
  const scale = Math.min(box.width / pixelWidth, box.height / pixelHeight, 1);
  const width = pixelWidth * scale;
  const height = pixelHeight * scale;
  return {
    left: box.left + (box.width - width) / 2,
    top: box.top + (box.height - height) / 2,
    width,
    height,
  };
}

// Frame position of a client position: x = (cx - left) * W / width over the picture's
// rectangle, and likewise y; held within the frame (0 to W, 0 to H). Not rounded: the frame may
// be smaller than the remote viewport, and the position is rounded once, in viewport pixels.
export function mapToFrame(
  clientX: number,
  clientY: number,
  box: Box,
  pixelWidth: number,
  pixelHeight: number,
): FramePoint {
  if (!(pixelWidth > 0 && pixelHeight > 0 && box.width > 0 && box.height > 0)) {
    return { x: 0, y: 0, inside: false };
  }
  const pic = pictureRect(box, pixelWidth, pixelHeight);
  const dx = clientX - pic.left;
  const dy = clientY - pic.top;
  const inside = dx >= 0 && dy >= 0 && dx <= pic.width && dy <= pic.height;
  const x = (dx * pixelWidth) / pic.width;
  const y = (dy * pixelHeight) / pic.height;
  return {
    x: Math.min(Math.max(x, 0), pixelWidth),
    y: Math.min(Math.max(y, 0), pixelHeight),
    inside,
  };
}

// The name of a pressed or released mouse button: 2 is "right", 1 "middle", any other number
// (0, and the back and forward buttons) "left".
export function buttonName(button: number): "left" | "middle" | "right" {
  if (button === 2) return "right";
  if (button === 1) return "middle";
  return "left";
}

// The button held during a pointer move, from the event's `buttons` mask: "none" for a hover.
export function heldButtonName(buttons: number): "left" | "middle" | "right" | "none" {
  if (buttons & 1) return "left";
  if (buttons & 2) return "right";
  if (buttons & 4) return "middle";
  return "none";
}

// The click count of each press sent to the remote page, and of its release.
//
// A press carries the count the web view gives its mousedown (`detail`: 2 for the second press of
// a double-click, 3 for a triple), so that the remote page makes the same double-click of it (a
// word selected, dblclick); 0 or none counts as 1. The release carries the count of the press it
// ends, as a mouse's release does, kept per button from that press: the web view's own count on
// the mouseup is not the one the remote page's press had (its press may have fallen on the band
// around the picture and not been sent at all).
export class ClickCounts {
  private readonly counts = new Map<string, number>();

  // A press of `button` that goes to the remote page: its count.
  pressed(button: string, detail: number | undefined): number {
    const count = detail !== undefined && detail >= 1 ? Math.floor(detail) : 1;
    this.counts.set(button, count);
    return count;
  }

  // A press the remote page does not get (on the band around the picture): its release ends no
  // press there, and counts 1.
  skipped(button: string): void {
    this.counts.delete(button);
  }

  // The release of `button`: the count of its press, or 1 when none was sent.
  released(button: string): number {
    const count = this.counts.get(button) ?? 1;
    this.counts.delete(button);
    return count;
  }
}

// Draws a pane's screencast frames on its canvas, outside React.
//
// Frames are decoded one at a time, without blocking the page, and drawn as soon as each is
// decoded. While one decodes, at most `maxWaiting` newer frames wait their turn; when more
// arrive the oldest waiting one is dropped, so neither encoded nor decoded frames pile up behind
// a slow decoder and the newest frame is always among those drawn. Frames are drawn in the order they came, so an older
// picture never replaces a newer one. A frame counts once it is on the canvas.

import { frameTrace } from "../bench";

export interface DecodedFrame {
  width: number;
  height: number;
  source: CanvasImageSource;
  // Lets the decoded pixels go once drawn or dropped.
  close(): void;
}

export type FrameDecoder = (base64Jpeg: string) => Promise<DecodedFrame>;

type Context2D = CanvasRenderingContext2D;

// Decodes through an image element from a data URL, drawn once its load event comes. Measured in
// the window (WebKitGTK, whole-window CPU for one 1280 x 720 JPEG, decoded and drawn): about
// 11 ms this way; about 15 ms when waiting for decode() instead, which also uploads the image to
// the GPU compositor first; about 41 ms for createImageBitmap of a Blob; more still for an image
// from a blob URL. The load does not block the page.
export const decodeFrame: FrameDecoder = (base64) =>
  new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () =>
      resolve({
        width: image.naturalWidth,
        height: image.naturalHeight,
        source: image,
        close: () => {
          image.onload = null;
          image.onerror = null;
          // Lets the web view drop the decoded pixels once drawn.
          image.removeAttribute("src");
        },
      });
    image.onerror = () => reject(new Error("the frame image did not decode"));
    image.src = `data:image/jpeg;base64,${base64}`;
  });

export class FrameDrawer {
  private waiting: string[] = [];
  private decoding = false;
  // Bumped by reset(): a frame decoded for an earlier epoch is dropped, not drawn.
  private epoch = 0;
  private closed = false;
  private canvas: HTMLCanvasElement | null = null;
  private context: Context2D | null = null;

  constructor(
    private readonly target: () => HTMLCanvasElement | null,
    private readonly onDrawn: () => void,
    private readonly decode: FrameDecoder = decodeFrame,
    // Frames come in bursts when the page was busy for a moment; a few may wait (each a Base64
    // text, and a decode takes a few milliseconds), beyond that the oldest goes.
    private readonly maxWaiting = 4,
  ) {}

  // Takes one frame's Base64 JPEG. Without a canvas (or a 2D context) nothing is decoded.
  submit(base64: string): void {
    if (this.closed || !this.contextOf(this.target())) return;
    this.waiting.push(base64);
    if (this.waiting.length > this.maxWaiting) this.waiting.shift();
    this.pump();
  }

  // Forgets the frames not yet drawn (a new connection or page).
  reset(): void {
    this.epoch++;
    this.waiting = [];
  }

  // Clears the whole canvas, if one is shown.
  clear(): void {
    const canvas = this.target();
    const context = this.contextOf(canvas);
    if (canvas && context) context.clearRect(0, 0, canvas.width, canvas.height);
  }

  close(): void {
    this.closed = true;
    this.reset();
    this.canvas = null;
    this.context = null;
  }

  private pump(): void {
    if (this.decoding || this.closed) return;
    const next = this.waiting.shift();
    if (next === undefined) return;
    this.decoding = true;
    const epoch = this.epoch;
    this.decode(next)
      .then(
        (frame) => {
          if (epoch === this.epoch && !this.closed) this.draw(frame, next);
          else frame.close();
        },
        () => {
          // A frame that does not decode is dropped without a report.
        },
      )
      .finally(() => {
        this.decoding = false;
        this.pump();
      });
  }

  private draw(frame: DecodedFrame, image: string): void {
    const canvas = this.target();
    const context = this.contextOf(canvas);
    if (!canvas || !context) {
      frame.close();
      return;
    }
    try {
      // A new size clears the canvas; the frame covers it at once.
      if (canvas.width !== frame.width || canvas.height !== frame.height) {
        canvas.width = frame.width;
        canvas.height = frame.height;
      }
      context.drawImage(frame.source, 0, 0);
    } catch {
      frame.close();
      return;
    }
    frame.close();
    this.onDrawn();
    frameTrace?.drawn(image);
  }

  private contextOf(canvas: HTMLCanvasElement | null): Context2D | null {
    if (!canvas) return null;
    if (canvas !== this.canvas) {
      this.canvas = canvas;
      let context: Context2D | null;
      try {
        // Opaque: the frames cover the whole canvas, which spares the compositor a blend. A canvas
        // in memory rather than on the GPU: without a GPU (software OpenGL) an accelerated canvas
        // costs the window about twice the CPU per frame drawn.
        context = canvas.getContext("2d", { alpha: false, willReadFrequently: true });
      } catch {
        context = null;
      }
      this.context = context;
    }
    return this.context;
  }
}

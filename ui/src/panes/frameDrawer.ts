// Draws a pane's screencast frames on its canvas, outside React.
//
// Frames are decoded without blocking the page and drawn as soon as each is decoded. While one
// decodes, only the newest frame that came meanwhile waits: an older waiting one is dropped, so
// no frame waits behind more than one decode and the newest frame is always among those drawn.
// Frames are drawn in the order they came, so an older picture never replaces a newer one. A frame
// counts once it is on the canvas.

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

// What the drawer tells of each frame it has put on the canvas.
export interface DrawnFrame {
  width: number;
  height: number;
  // What came with the frame (its metadata).
  tag: unknown;
}

interface Waiting {
  base64: string;
  tag: unknown;
}

export class FrameDrawer {
  private waiting: Waiting | null = null;
  private decoding = false;
  // Bumped by reset(): a frame decoded for an earlier epoch is dropped, not drawn.
  private epoch = 0;
  private closed = false;
  private canvas: HTMLCanvasElement | null = null;
  private context: Context2D | null = null;

  constructor(
    private readonly target: () => HTMLCanvasElement | null,
    private readonly onDrawn: (frame: DrawnFrame) => void,
    private readonly decode: FrameDecoder = decodeFrame,
  ) {}

  // Takes one frame's Base64 JPEG and what goes with it. Without a canvas (or a 2D context)
  // nothing is decoded.
  submit(base64: string, tag?: unknown): void {
    if (this.closed || !this.contextOf(this.target())) return;
    // A frame that waited for the decoder and is now outdated goes.
    this.waiting = { base64, tag };
    this.pump();
  }

  // Forgets the frames not yet drawn (a new connection or page).
  reset(): void {
    this.epoch++;
    this.waiting = null;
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
    const next = this.waiting;
    if (next === null) return;
    this.waiting = null;
    this.decoding = true;
    const epoch = this.epoch;
    this.decode(next.base64)
      .then(
        (frame) => {
          if (epoch === this.epoch && !this.closed) this.draw(frame, next.tag);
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

  private draw(frame: DecodedFrame, tag: unknown): void {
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
    this.onDrawn({ width: frame.width, height: frame.height, tag });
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

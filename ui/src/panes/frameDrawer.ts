// Draws a pane's screencast frames on its canvas, outside React.
//
// Frames are decoded one at a time, without blocking the page (createImageBitmap where the web
// view has it, else an image element), and drawn as soon as each is decoded. While one decodes,
// at most `maxWaiting` newer frames wait their turn; when more arrive the oldest waiting one is
// dropped, so neither encoded nor decoded frames pile up behind a slow decoder and the newest
// frame is always among those drawn. Frames are drawn in the order they came, so an older
// picture never replaces a newer one. A frame counts once it is on the canvas.

export interface DecodedFrame {
  width: number;
  height: number;
  source: CanvasImageSource;
  // Frees the decoded pixels (an ImageBitmap's memory) once drawn or dropped.
  close(): void;
}

export type FrameDecoder = (base64Jpeg: string) => Promise<DecodedFrame>;

type Context2D = CanvasRenderingContext2D;

// Base64 to bytes: the engine's own decoder where there is one.
function base64Bytes(base64: string): Uint8Array<ArrayBuffer> {
  const native = (Uint8Array as unknown as { fromBase64?: (s: string) => Uint8Array<ArrayBuffer> }).fromBase64;
  if (native) return native(base64);
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

async function decodeToBitmap(base64: string): Promise<DecodedFrame> {
  const bitmap = await createImageBitmap(new Blob([base64Bytes(base64)], { type: "image/jpeg" }));
  return { width: bitmap.width, height: bitmap.height, source: bitmap, close: () => bitmap.close() };
}

function decodeToImage(base64: string): Promise<DecodedFrame> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () =>
      resolve({
        width: image.naturalWidth,
        height: image.naturalHeight,
        source: image,
        close: () => {
          image.onload = null;
          image.onerror = null;
        },
      });
    image.onerror = () => reject(new Error("the frame image did not decode"));
    image.src = `data:image/jpeg;base64,${base64}`;
  });
}

export const decodeFrame: FrameDecoder = (base64) =>
  typeof createImageBitmap === "function" ? decodeToBitmap(base64) : decodeToImage(base64);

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
    private readonly maxWaiting = 2,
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
          if (epoch === this.epoch && !this.closed) this.draw(frame);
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

  private draw(frame: DecodedFrame): void {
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
  }

  private contextOf(canvas: HTMLCanvasElement | null): Context2D | null {
    if (!canvas) return null;
    if (canvas !== this.canvas) {
      this.canvas = canvas;
      let context: Context2D | null = null;
      try {
        // Opaque: the frames cover the whole canvas, which spares the compositor a blend.
        context = canvas.getContext("2d", { alpha: false });
      } catch {
        context = null;
      }
      this.context = context;
    }
    return this.context;
  }
}

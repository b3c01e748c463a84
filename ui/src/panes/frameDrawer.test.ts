import { afterEach, describe, expect, it, vi } from "vitest";
import { FrameDrawer, type DecodedFrame } from "./frameDrawer";

// A decoder whose frames finish when the test says so.
function controlledDecoder() {
  const jobs: Array<{ data: string; resolve: (f: DecodedFrame) => void; reject: (e: Error) => void }> = [];
  const closed: string[] = [];
  const decode = (data: string) =>
    new Promise<DecodedFrame>((resolve, reject) => {
      jobs.push({ data, resolve, reject });
    });
  const frame = (data: string, width = 1280, height = 720): DecodedFrame => ({
    width,
    height,
    source: { data } as unknown as CanvasImageSource,
    close: () => closed.push(data),
  });
  return { jobs, closed, decode, frame };
}

function fakeCanvas(width = 1280, height = 720) {
  const drawn: string[] = [];
  const context = {
    drawImage: vi.fn((source: { data: string }) => drawn.push(source.data)),
    clearRect: vi.fn(),
  };
  const canvas = {
    width,
    height,
    getContext: vi.fn(() => context),
  } as unknown as HTMLCanvasElement;
  return { canvas, context, drawn };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => vi.restoreAllMocks());

describe("FrameDrawer", () => {
  it("draws each frame at the origin and counts it once drawn", async () => {
    const d = controlledDecoder();
    const { canvas, context, drawn } = fakeCanvas();
    const onDrawn = vi.fn();
    const drawer = new FrameDrawer(() => canvas, onDrawn, d.decode);
    drawer.submit("A");
    expect(onDrawn).not.toHaveBeenCalled();
    d.jobs[0].resolve(d.frame("A"));
    await settle();
    expect(drawn).toEqual(["A"]);
    expect(context.drawImage).toHaveBeenCalledWith(expect.anything(), 0, 0);
    expect(onDrawn).toHaveBeenCalledTimes(1);
    expect(d.closed).toEqual(["A"]);
  });

  it("decodes one frame at a time and keeps only the newest waiting, so none waits behind more than one decode", async () => {
    const d = controlledDecoder();
    const { canvas, drawn } = fakeCanvas();
    const onDrawn = vi.fn();
    const drawer = new FrameDrawer(() => canvas, onDrawn, d.decode);
    for (const f of ["A", "B", "C", "D"]) drawer.submit(f);
    expect(d.jobs.map((j) => j.data)).toEqual(["A"]);
    d.jobs[0].resolve(d.frame("A"));
    await settle();
    // B and C were outdated by D while A decoded.
    expect(d.jobs.map((j) => j.data)).toEqual(["A", "D"]);
    drawer.submit("E");
    d.jobs[1].resolve(d.frame("D"));
    await settle();
    d.jobs[2].resolve(d.frame("E"));
    await settle();
    expect(drawn).toEqual(["A", "D", "E"]);
    expect(onDrawn).toHaveBeenCalledTimes(3);
  });

  it("tells the size and the metadata of each frame it drew", async () => {
    const d = controlledDecoder();
    const { canvas } = fakeCanvas();
    const onDrawn = vi.fn();
    const drawer = new FrameDrawer(() => canvas, onDrawn, d.decode);
    const metadata = { deviceWidth: 1280, deviceHeight: 720 };
    drawer.submit("A", metadata);
    d.jobs[0].resolve(d.frame("A", 640, 360));
    await settle();
    expect(onDrawn).toHaveBeenCalledWith({ width: 640, height: 360, tag: metadata });
  });

  it("resizes the canvas to a frame of another size before drawing it", async () => {
    const d = controlledDecoder();
    const { canvas } = fakeCanvas();
    const drawer = new FrameDrawer(() => canvas, () => {}, d.decode);
    drawer.submit("A");
    d.jobs[0].resolve(d.frame("A", 800, 600));
    await settle();
    expect([canvas.width, canvas.height]).toEqual([800, 600]);
  });

  it("neither decodes nor counts without a canvas or a 2D context", async () => {
    const d = controlledDecoder();
    const onDrawn = vi.fn();
    new FrameDrawer(() => null, onDrawn, d.decode).submit("A");
    const noContext = { width: 1, height: 1, getContext: () => null } as unknown as HTMLCanvasElement;
    new FrameDrawer(() => noContext, onDrawn, d.decode).submit("B");
    await settle();
    expect(d.jobs).toHaveLength(0);
    expect(onDrawn).not.toHaveBeenCalled();
  });

  it("does not count a frame whose canvas went away while it decoded", async () => {
    const d = controlledDecoder();
    const { canvas } = fakeCanvas();
    let target: HTMLCanvasElement | null = canvas;
    const onDrawn = vi.fn();
    const drawer = new FrameDrawer(() => target, onDrawn, d.decode);
    drawer.submit("A");
    target = null;
    d.jobs[0].resolve(d.frame("A"));
    await settle();
    expect(onDrawn).not.toHaveBeenCalled();
    expect(d.closed).toEqual(["A"]);
  });

  it("drops a frame that does not decode and goes on with the next", async () => {
    const d = controlledDecoder();
    const { canvas, drawn } = fakeCanvas();
    const onDrawn = vi.fn();
    const drawer = new FrameDrawer(() => canvas, onDrawn, d.decode);
    drawer.submit("bad");
    drawer.submit("B");
    d.jobs[0].reject(new Error("corrupt"));
    await settle();
    d.jobs[1].resolve(d.frame("B"));
    await settle();
    expect(drawn).toEqual(["B"]);
    expect(onDrawn).toHaveBeenCalledTimes(1);
  });

  it("after reset draws nothing decoded for before it", async () => {
    const d = controlledDecoder();
    const { canvas, drawn } = fakeCanvas();
    const drawer = new FrameDrawer(() => canvas, () => {}, d.decode);
    drawer.submit("old");
    drawer.submit("waiting");
    drawer.reset();
    drawer.submit("new");
    d.jobs[0].resolve(d.frame("old"));
    await settle();
    d.jobs[1].resolve(d.frame("new"));
    await settle();
    expect(drawn).toEqual(["new"]);
    expect(d.closed).toContain("old");
  });

  it("after close draws and decodes nothing more, and frees what comes back", async () => {
    const d = controlledDecoder();
    const { canvas, drawn } = fakeCanvas();
    const drawer = new FrameDrawer(() => canvas, () => {}, d.decode);
    drawer.submit("A");
    drawer.submit("B");
    drawer.close();
    drawer.submit("C");
    d.jobs[0].resolve(d.frame("A"));
    await settle();
    expect(d.jobs).toHaveLength(1);
    expect(drawn).toEqual([]);
    expect(d.closed).toEqual(["A"]);
  });

  it("clears the whole canvas", () => {
    const { canvas, context } = fakeCanvas(640, 480);
    new FrameDrawer(() => canvas, () => {}).clear();
    expect(context.clearRect).toHaveBeenCalledWith(0, 0, 640, 480);
  });
});

import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBridge, FakeRemote, flushPromises } from "../testing";
import type { PaneHandle } from "../shared";
import { BrowserPane } from "./BrowserPane";

const PANE = "9f3c1e22-aaaa-4bbb-8ccc-dddddddddddd";

let remote: FakeRemote;
let handles: Array<PaneHandle | null>;
let drawImage: ReturnType<typeof vi.fn>;

const latest = () => handles[handles.length - 1];

function renderPane(props: Partial<Parameters<typeof BrowserPane>[0]> = {}) {
  const onFocus = vi.fn();
  const onClose = vi.fn();
  const view = render(
    <BrowserPane
      paneId={PANE}
      isActive
      onFocus={onFocus}
      onClose={onClose}
      showClose={false}
      onHandle={(id, handle) => {
        expect(id).toBe(PANE);
        handles.push(handle);
      }}
      {...props}
    />,
  );
  return { ...view, onFocus, onClose };
}

async function settle() {
  await act(async () => {
    await flushPromises();
  });
}

async function connectPane(props: Partial<Parameters<typeof BrowserPane>[0]> = {}) {
  const view = renderPane(props);
  await settle();
  await act(async () => {
    await latest()!.connect("key-1", {});
  });
  await settle();
  return view;
}

const canvasEl = () => screen.getByTestId("pane-canvas").querySelector("canvas")!;
const container = () => screen.getByTestId("pane-canvas");

function placeCanvas(box: { left: number; top: number; width: number; height: number }) {
  vi.spyOn(canvasEl(), "getBoundingClientRect").mockReturnValue({
    ...box,
    right: box.left + box.width,
    bottom: box.top + box.height,
    x: box.left,
    y: box.top,
    toJSON: () => box,
  });
}

beforeEach(() => {
  handles = [];
  remote = new FakeRemote(PANE).install();
  drawImage = vi.fn();
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(
    () => ({ drawImage, clearRect: vi.fn() }) as unknown as CanvasRenderingContext2D,
  );
  // jsdom loads no images: a frame image loads as soon as it is given its data.
  vi.spyOn(HTMLImageElement.prototype, "src", "set").mockImplementation(function (this: HTMLImageElement) {
    queueMicrotask(() => {
      this.onload?.(new Event("load"));
    });
  });
  vi.spyOn(HTMLImageElement.prototype, "naturalWidth", "get").mockReturnValue(1280);
  vi.spyOn(HTMLImageElement.prototype, "naturalHeight", "get").mockReturnValue(720);
});

afterEach(() => {
  cleanup();
  FakeBridge.uninstall();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("BrowserPane while idle", () => {
  it("shows the placeholder, the id label and a dim dot, without counter or close button", async () => {
    renderPane();
    await settle();
    expect(screen.getByText("Enter a URL and press Launch")).toBeTruthy();
    expect(screen.getByText("Pane 9f3c")).toBeTruthy();
    expect(screen.getByTestId("pane-status-dot").className).toContain("bg-text-dim/30");
    expect(screen.queryByText(/^\d+f$/)).toBeNull();
    expect(screen.queryByRole("button", { name: "Close pane" })).toBeNull();
    expect(screen.queryByTestId("pane-canvas")).toBeNull();
  });

  it("marks the active pane in its header", async () => {
    const { container: root, rerender } = renderPane({ isActive: true });
    expect(root.querySelector(".bg-accent\\/10")).toBeTruthy();
    rerender(<BrowserPane paneId={PANE} isActive={false} onFocus={() => {}} onClose={() => {}} showClose={false} />);
    expect(root.querySelector(".bg-surface-alt")).toBeTruthy();
  });

  it("makes the pane active first, then closes it", async () => {
    const order: string[] = [];
    renderPane({ showClose: true, onFocus: () => order.push("focus"), onClose: () => order.push("close") });
    const close = screen.getByRole("button", { name: "Close pane" });
    fireEvent.mouseDown(close);
    fireEvent.click(close);
    expect(order).toEqual(["focus", "close"]);
  });
});

describe("BrowserPane's handle", () => {
  it("is published once the session exists and again when the status changes; its counts are live", async () => {
    renderPane();
    await settle();
    expect(latest()?.status).toBe("idle");
    const first = latest();
    await act(async () => {
      await first!.connect("key-1", {});
    });
    await settle();
    expect(latest()).not.toBe(first);
    expect(latest()?.status).toBe("connected");
    // An older handle reads the same session.
    expect(first?.status).toBe("connected");

    remote.bridge.calls.length = 0;
    const published = handles.length;
    await act(async () => {
      remote.emitCdp({ method: "Page.screencastFrame", params: { data: "/w==", sessionId: 0 } });
      await flushPromises();
    });
    expect(latest()?.frameCount).toBe(1);
    // A frame is no reason to publish a new handle.
    expect(handles.length).toBe(published);
  });

  it("drives back, forward, reload and stop through the history and page commands", async () => {
    remote.answers["Page.getNavigationHistory"] = () => ({
      result: { currentIndex: 1, entries: [{ id: 1 }, { id: 2 }, { id: 3 }] },
    });
    await connectPane();
    remote.bridge.calls.length = 0;
    await act(async () => {
      latest()!.goBack();
      latest()!.goForward();
      latest()!.reload();
      latest()!.stop();
      latest()!.sendCdp("Page.bringToFront");
      await flushPromises();
    });
    const m = remote.sent();
    expect(m.filter((c) => c.method === "Page.navigateToHistoryEntry").map((c) => c.params.entryId).sort()).toEqual([1, 3]);
    expect(m.map((c) => c.method)).toEqual(
      expect.arrayContaining(["Page.reload", "Page.stopLoading", "Page.bringToFront"]),
    );
  });

  it("is withdrawn, and the session ends, when the pane goes away", async () => {
    const { unmount } = renderPane();
    await settle();
    expect(remote.bridge.listenerCount()).toBe(2);
    unmount();
    expect(latest()).toBeNull();
    expect(remote.bridge.listenerCount()).toBe(0);
  });

  it("starts a pane that is shown again with a new session: idle, ids from 100001", async () => {
    const first = renderPane();
    await settle();
    await act(async () => {
      await latest()!.connect("k", {});
    });
    first.unmount();
    remote.bridge.calls.length = 0;
    renderPane();
    await settle();
    expect(latest()?.status).toBe("idle");
    await act(async () => {
      await latest()!.connect("k", {});
    });
    expect(remote.sent()[0]).toEqual({ id: 100001, method: "Page.enable", params: {} });
  });

  it("under StrictMode's double mount keeps exactly one live session", async () => {
    render(
      <StrictMode>
        <BrowserPane paneId={PANE} isActive onFocus={() => {}} onClose={() => {}} showClose={false} onHandle={(_, h) => handles.push(h)} />
      </StrictMode>,
    );
    await settle();
    expect(remote.bridge.listenerCount()).toBe(2);
    await act(async () => {
      await latest()!.connect("k", {});
    });
    expect(latest()?.status).toBe("connected");
  });
});

describe("BrowserPane while connecting and connected", () => {
  it("shows the overlay while connecting and the counter once connected", async () => {
    let open!: (id: string) => void;
    remote.bridge.on("connect_browser", () => new Promise<string>((resolve) => (open = resolve)));
    renderPane();
    await settle();
    let done!: Promise<boolean>;
    act(() => {
      done = latest()!.connect("k", {});
    });
    await settle();
    expect(screen.getByText("Connecting to remote browser...")).toBeTruthy();
    expect(screen.getByText("This usually takes a few seconds")).toBeTruthy();
    expect(screen.getByTestId("pane-status-dot").className).toContain("bg-warning");
    expect(canvasEl().width).toBe(1280);
    expect(canvasEl().height).toBe(720);
    expect(canvasEl().style.cursor).toBe("not-allowed");
    await act(async () => {
      open("sid");
      await done;
    });
    await settle();
    expect(screen.queryByText("Connecting to remote browser...")).toBeNull();
    expect(screen.getByText("0f")).toBeTruthy();
    expect(canvasEl().style.cursor).toBe("default");
    expect(screen.getByTestId("pane-status-dot").className).toContain("animate-pulse-subtle");

    await act(async () => {
      remote.emitCdp({ method: "Page.screencastFrame", params: { data: "/w==", sessionId: 0 } });
      await flushPromises();
    });
    // The counter follows within its sampling interval.
    expect(await screen.findByText("1f")).toBeTruthy();
    expect(drawImage).toHaveBeenCalledTimes(1);
  });

  it("shows a burst of frames in a few steps, ending at the count drawn", async () => {
    await connectPane();
    const counter = await screen.findByText("0f");
    const shown: string[] = [];
    const watch = new MutationObserver(() => shown.push(counter.textContent));
    watch.observe(counter, { subtree: true, characterData: true, childList: true });
    for (let i = 0; i < 30; i++) {
      await act(async () => {
        remote.emitCdp({ method: "Page.screencastFrame", params: { data: "/w==", sessionId: 0 } });
        await flushPromises();
      });
    }
    expect(await screen.findByText("30f", undefined, { timeout: 1000 })).toBeTruthy();
    watch.disconnect();
    // Thirty frames drawn within far less than a second: the counter changed at most a few times.
    expect(shown.length).toBeLessThanOrEqual(3);
    expect(shown.at(-1)).toBe("30f");
    expect(latest()!.frameCount).toBe(30);
  });

  it("labels the pane with the host and port of its page", async () => {
    await connectPane();
    act(() => remote.emitCdp({ method: "Page.frameNavigated", params: { frame: { url: "https://shop.test:8443/cart" } } }));
    expect(screen.getByText("shop.test:8443")).toBeTruthy();
  });

  it("shows a failed navigation in the error line while the dot stays connected", async () => {
    remote.answers["Page.navigate"] = () => ({ error: { message: "Cannot navigate to invalid URL" } });
    await connectPane();
    await act(async () => {
      await latest()!.navigate("x");
    });
    expect(screen.getByRole("alert").textContent).toBe("Cannot navigate to invalid URL");
    expect(screen.getByTestId("pane-status-dot").getAttribute("data-status")).toBe("connected");
  });

  it("hides the counter and the overlay's cursor rules while reconnecting, and shows the overlay", async () => {
    await connectPane();
    act(() => remote.emitStatus(false, "Reconnecting..."));
    expect(screen.queryByText(/^\d+f$/)).toBeNull();
    expect(screen.getByText("Connecting to remote browser...")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toBe("Reconnecting...");
  });
});

describe("PaneCanvas input", () => {
  it("forwards a press and release in frame pixels with the modifiers held, and focuses the pane", async () => {
    await connectPane();
    placeCanvas({ left: 0, top: 0, width: 640, height: 360 });
    remote.bridge.calls.length = 0;
    await act(async () => {
      fireEvent.mouseDown(canvasEl(), { clientX: 100, clientY: 50, button: 2 });
      fireEvent.mouseUp(canvasEl(), { clientX: 100, clientY: 50, button: 2 });
      fireEvent.mouseDown(canvasEl(), { clientX: 100, clientY: 50, button: 0, shiftKey: true });
      fireEvent.mouseMove(canvasEl(), { clientX: 110, clientY: 50, buttons: 1, shiftKey: true, ctrlKey: true });
      fireEvent.mouseUp(canvasEl(), { clientX: 110, clientY: 50, button: 0, altKey: true });
      await flushPromises();
    });
    expect(remote.sent().map((m) => m.params)).toEqual([
      { type: "mousePressed", x: 200, y: 100, button: "right", clickCount: 1, modifiers: 0 },
      { type: "mouseReleased", x: 200, y: 100, button: "right", clickCount: 1, modifiers: 0 },
      { type: "mousePressed", x: 200, y: 100, button: "left", clickCount: 1, modifiers: 8 },
      { type: "mouseMoved", x: 220, y: 100, button: "left", clickCount: 1, modifiers: 10 },
      { type: "mouseReleased", x: 220, y: 100, button: "left", clickCount: 1, modifiers: 1 },
    ]);
    expect(document.activeElement).toBe(container());
  });

  it("keeps the pointer from a press to its release, so a drag that leaves the pane ends in the page", async () => {
    await connectPane();
    placeCanvas({ left: 0, top: 0, width: 640, height: 360 });
    const capture = vi.fn();
    canvasEl().setPointerCapture = capture;
    remote.bridge.calls.length = 0;
    await act(async () => {
      fireEvent.pointerDown(canvasEl(), { pointerId: 7, button: 0 });
      fireEvent.mouseDown(canvasEl(), { clientX: 100, clientY: 50, button: 0 });
      // The release, taken by the canvas, far to the right of and above the pane.
      fireEvent.mouseUp(canvasEl(), { clientX: 2000, clientY: -40, button: 0 });
      await flushPromises();
    });
    expect(capture).toHaveBeenCalledWith(7);
    expect(remote.sent().map((m) => m.params)).toEqual([
      { type: "mousePressed", x: 200, y: 100, button: "left", clickCount: 1, modifiers: 0 },
      { type: "mouseReleased", x: 1279, y: 0, button: "left", clickCount: 1, modifiers: 0 },
    ]);
  });

  it("sends a hover without a button and a drag with the held one", async () => {
    await connectPane();
    placeCanvas({ left: 0, top: 0, width: 1280, height: 720 });
    remote.bridge.calls.length = 0;
    await act(async () => {
      fireEvent.mouseMove(canvasEl(), { clientX: 10, clientY: 10, buttons: 0 });
      await flushPromises();
      fireEvent.mouseMove(canvasEl(), { clientX: 20, clientY: 20, buttons: 1 });
      await flushPromises();
    });
    expect(remote.sent().map((m) => m.params.button)).toEqual(["none", "left"]);
  });

  it("presses nothing on the band around the picture", async () => {
    await connectPane();
    // A 1200 x 450 box shows the 1280 x 720 picture 800 wide, with 200 px bands left and right.
    placeCanvas({ left: 0, top: 0, width: 1200, height: 450 });
    remote.bridge.calls.length = 0;
    await act(async () => {
      fireEvent.mouseDown(canvasEl(), { clientX: 100, clientY: 100, button: 0 });
      fireEvent.mouseMove(canvasEl(), { clientX: 100, clientY: 100, buttons: 0 });
      fireEvent.mouseDown(canvasEl(), { clientX: 600, clientY: 225, button: 0 });
      await flushPromises();
    });
    expect(remote.sent().map((m) => m.params)).toEqual([
      { type: "mousePressed", x: 640, y: 360, button: "left", clickCount: 1, modifiers: 0 },
    ]);
  });

  it.each([
    [0, "left"],
    [1, "middle"],
    [2, "right"],
  ])("sends a single, double and triple click of button %i with the count of each press, its release with its press's", async (button, name) => {
    await connectPane();
    placeCanvas({ left: 0, top: 0, width: 640, height: 360 });
    remote.bridge.calls.length = 0;
    await act(async () => {
      // A single click, then a double and a triple one: the web view counts each press in its
      // `detail`. The release's own count is not the one sent.
      for (const presses of [[1], [1, 2], [1, 2, 3]]) {
        for (const detail of presses) {
          fireEvent.mouseDown(canvasEl(), { clientX: 100, clientY: 50, button, detail });
          fireEvent.mouseUp(canvasEl(), { clientX: 100, clientY: 50, button, detail: 0 });
        }
      }
      await flushPromises();
    });
    const counts = [1, 1, 2, 1, 2, 3];
    expect(remote.sent().map((m) => m.params)).toEqual(
      counts.flatMap((clickCount) => [
        { type: "mousePressed", x: 200, y: 100, button: name, clickCount, modifiers: 0 },
        { type: "mouseReleased", x: 200, y: 100, button: name, clickCount, modifiers: 0 },
      ]),
    );
  });

  it("keeps each button's count until its release; moves and the wheel go on as before", async () => {
    await connectPane();
    placeCanvas({ left: 0, top: 0, width: 1280, height: 720 });
    remote.bridge.calls.length = 0;
    await act(async () => {
      // The second press of a double click, held and dragged (a selection by words), with a right
      // press and release in between; then a hover and a wheel turn.
      fireEvent.mouseDown(canvasEl(), { clientX: 10, clientY: 10, button: 0, detail: 2 });
      await flushPromises();
      fireEvent.mouseMove(canvasEl(), { clientX: 30, clientY: 10, buttons: 1 });
      await flushPromises();
      fireEvent.mouseDown(canvasEl(), { clientX: 30, clientY: 10, button: 2, detail: 1 });
      fireEvent.mouseUp(canvasEl(), { clientX: 30, clientY: 10, button: 2, detail: 1 });
      fireEvent.mouseUp(canvasEl(), { clientX: 40, clientY: 10, button: 0, detail: 1 });
      fireEvent.mouseMove(canvasEl(), { clientX: 50, clientY: 10, buttons: 0 });
      canvasEl().dispatchEvent(new WheelEvent("wheel", { clientX: 50, clientY: 10, deltaY: 100, bubbles: true, cancelable: true }));
      await flushPromises();
    });
    expect(remote.sent().map((m) => m.params)).toEqual([
      { type: "mousePressed", x: 10, y: 10, button: "left", clickCount: 2, modifiers: 0 },
      { type: "mouseMoved", x: 30, y: 10, button: "left", clickCount: 1, modifiers: 0 },
      { type: "mousePressed", x: 30, y: 10, button: "right", clickCount: 1, modifiers: 0 },
      { type: "mouseReleased", x: 30, y: 10, button: "right", clickCount: 1, modifiers: 0 },
      { type: "mouseReleased", x: 40, y: 10, button: "left", clickCount: 2, modifiers: 0 },
      { type: "mouseMoved", x: 50, y: 10, button: "none", clickCount: 1, modifiers: 0 },
      { type: "mouseWheel", x: 50, y: 10, deltaX: 0, deltaY: 100, modifiers: 0 },
    ]);
  });

  it("releases a press that fell on the band around the picture with a count of 1", async () => {
    await connectPane();
    // A 1200 x 450 box shows the 1280 x 720 picture 800 wide, with 200 px bands left and right.
    placeCanvas({ left: 0, top: 0, width: 1200, height: 450 });
    remote.bridge.calls.length = 0;
    await act(async () => {
      // The second press of a double click held down in the picture, dragged out onto the band
      // and released there; a double click's second press on the band, released in the picture.
      fireEvent.mouseDown(canvasEl(), { clientX: 600, clientY: 225, button: 0, detail: 2 });
      fireEvent.mouseUp(canvasEl(), { clientX: 100, clientY: 225, button: 0, detail: 2 });
      fireEvent.mouseDown(canvasEl(), { clientX: 100, clientY: 225, button: 0, detail: 2 });
      fireEvent.mouseUp(canvasEl(), { clientX: 600, clientY: 225, button: 0, detail: 2 });
      await flushPromises();
    });
    expect(remote.sent().map((m) => m.params)).toEqual([
      { type: "mousePressed", x: 640, y: 360, button: "left", clickCount: 2, modifiers: 0 },
      { type: "mouseReleased", x: 0, y: 360, button: "left", clickCount: 2, modifiers: 0 },
      { type: "mouseReleased", x: 640, y: 360, button: "left", clickCount: 1, modifiers: 0 },
    ]);
  });

  it("turns the wheel with rounded deltas and keeps it from scrolling the interface", async () => {
    await connectPane();
    placeCanvas({ left: 0, top: 0, width: 1280, height: 720 });
    remote.bridge.calls.length = 0;
    const outer = vi.fn();
    document.addEventListener("wheel", outer);
    const wheel = new WheelEvent("wheel", {
      clientX: 5,
      clientY: 6,
      deltaX: 2.5,
      deltaY: -0.4,
      ctrlKey: true,
      bubbles: true,
      cancelable: true,
    });
    await act(async () => {
      canvasEl().dispatchEvent(wheel);
      await flushPromises();
    });
    document.removeEventListener("wheel", outer);
    expect(wheel.defaultPrevented).toBe(true);
    expect(outer).not.toHaveBeenCalled();
    expect(remote.sent()[0].params).toEqual({ type: "mouseWheel", x: 5, y: 6, deltaX: 3, deltaY: 0, modifiers: 2 });
  });

  it("types characters once, Enter as a carriage return, editing keys raw, shortcuts without text", async () => {
    await connectPane();
    remote.bridge.calls.length = 0;
    await act(async () => {
      for (const [key, code, held] of [
        ["H", "KeyH", { shiftKey: true }],
        ["!", "Digit1", { shiftKey: true }],
        ["Backspace", "Backspace", {}],
        ["Enter", "Enter", {}],
        ["Shift", "ShiftLeft", {}],
        ["a", "KeyA", { ctrlKey: true }],
        ["f", "KeyF", { altKey: true }],
        ["c", "KeyC", { metaKey: true }],
      ] as const) {
        fireEvent.keyDown(container(), { key, code, ...held });
        fireEvent.keyUp(container(), { key, code, ...held });
        await flushPromises();
      }
    });
    expect(
      remote.sent().map((m) => [m.params.type, m.params.key, m.params.text, m.params.windowsVirtualKeyCode, m.params.modifiers]),
    ).toEqual([
      ["keyDown", "H", "H", 72, 8],
      ["keyUp", "H", undefined, 72, 8],
      ["keyDown", "!", "!", 49, 8],
      ["keyUp", "!", undefined, 49, 8],
      ["rawKeyDown", "Backspace", undefined, 8, 0],
      ["keyUp", "Backspace", undefined, 8, 0],
      ["keyDown", "Enter", "\r", 13, 0],
      ["keyUp", "Enter", undefined, 13, 0],
      ["keyDown", "Shift", undefined, 16, 0],
      ["keyUp", "Shift", undefined, 16, 0],
      ["keyDown", "a", undefined, 65, 2],
      ["keyUp", "a", undefined, 65, 2],
      ["keyDown", "f", undefined, 70, 1],
      ["keyUp", "f", undefined, 70, 1],
      ["keyDown", "c", undefined, 67, 4],
      ["keyUp", "c", undefined, 67, 4],
    ]);
  });

  it("keeps keys and the context menu from the interface while connected", async () => {
    await connectPane();
    const outer = vi.fn();
    document.addEventListener("keydown", outer);
    const tab = fireEvent.keyDown(container(), { key: "Tab", code: "Tab" });
    const menu = fireEvent.contextMenu(canvasEl());
    document.removeEventListener("keydown", outer);
    expect(tab).toBe(false);
    expect(menu).toBe(false);
    expect(outer).not.toHaveBeenCalled();
  });

  it("forwards nothing and leaves the context menu alone in the error state", async () => {
    remote.bridge.on("connect_browser", () => {
      throw "WebSocket connection failed: HTTP error: 401 Unauthorized";
    });
    await connectPane();
    expect(screen.getByRole("alert").textContent).toBe("WebSocket connection failed: HTTP error: 401 Unauthorized");
    placeCanvas({ left: 0, top: 0, width: 1280, height: 720 });
    remote.bridge.calls.length = 0;
    const wheel = new WheelEvent("wheel", { clientX: 5, clientY: 6, deltaY: 10, bubbles: true, cancelable: true });
    await act(async () => {
      fireEvent.mouseDown(canvasEl(), { clientX: 1, clientY: 1 });
      fireEvent.mouseMove(canvasEl(), { clientX: 2, clientY: 2 });
      fireEvent.keyDown(container(), { key: "a", code: "KeyA" });
      canvasEl().dispatchEvent(wheel);
      await flushPromises();
    });
    expect(remote.bridge.callsOf("send_cdp")).toEqual([]);
    expect(wheel.defaultPrevented).toBe(false);
    expect(fireEvent.contextMenu(canvasEl())).toBe(true);
    expect(canvasEl().style.cursor).toBe("not-allowed");
  });
});

describe("PaneCanvas at the displayed size", () => {
  // jsdom has no ResizeObserver: this one reports when the test says so.
  function fakeResizeObserver() {
    const observed: Element[] = [];
    let report: (() => void) | null = null;
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(callback: () => void) {
          report = callback;
        }
        observe(target: Element) {
          observed.push(target);
        }
        disconnect() {
          observed.length = 0;
        }
      },
    );
    return { observed, report: () => report?.() };
  }

  afterEach(() => vi.unstubAllGlobals());

  it("restarts the screencast at the canvas's new size once a resize has settled", async () => {
    const observer = fakeResizeObserver();
    await connectPane();
    expect(observer.observed).toEqual([canvasEl()]);
    vi.useFakeTimers();
    remote.bridge.calls.length = 0;
    placeCanvas({ left: 0, top: 0, width: 628, height: 395 });
    await act(async () => {
      observer.report();
      await vi.advanceTimersByTimeAsync(300);
    });
    expect(remote.sent().map((m) => [m.method, m.params])).toEqual([
      ["Page.stopScreencast", {}],
      ["Page.startScreencast", { format: "jpeg", quality: 60, maxWidth: 628, maxHeight: 395, everyNthFrame: 1 }],
    ]);
  });

  it("sends a press on a frame smaller than the remote viewport in the viewport's pixels", async () => {
    remote.answers["Runtime.evaluate"] = () => ({ result: { result: { type: "string", value: '{"w":1280,"h":720}' } } });
    vi.spyOn(HTMLImageElement.prototype, "naturalWidth", "get").mockReturnValue(640);
    vi.spyOn(HTMLImageElement.prototype, "naturalHeight", "get").mockReturnValue(360);
    await connectPane();
    await act(async () => {
      remote.emitCdp({ method: "Page.screencastFrame", params: { data: "/w==", sessionId: 0, metadata: { offsetTop: 0, pageScaleFactor: 1, deviceWidth: 640, deviceHeight: 360 } } });
      await flushPromises();
    });
    expect([canvasEl().width, canvasEl().height]).toEqual([640, 360]);
    placeCanvas({ left: 0, top: 0, width: 640, height: 360 });
    remote.bridge.calls.length = 0;
    await act(async () => {
      fireEvent.mouseDown(canvasEl(), { clientX: 100, clientY: 50, button: 0 });
      await flushPromises();
    });
    expect(remote.sent().map((m) => m.params)).toEqual([
      { type: "mousePressed", x: 200, y: 100, button: "left", clickCount: 1, modifiers: 0 },
    ]);
  });
});

describe("keyboard focus when the connection opens", () => {
  it("goes to the active pane", async () => {
    await connectPane({ isActive: true });
    expect(document.activeElement).toBe(container());
  });

  it("does not go to an inactive pane", async () => {
    await connectPane({ isActive: false });
    expect(document.activeElement).not.toBe(container());
  });

  it("stays in a field of the interface that has it", async () => {
    const field = document.createElement("input");
    document.body.appendChild(field);
    field.focus();
    await connectPane({ isActive: true });
    expect(document.activeElement).toBe(field);
    field.remove();
  });
});

describe("leaving", () => {
  it("removes the wheel listener with the canvas and leaves no timer", async () => {
    vi.useFakeTimers();
    delete remote.answers["Runtime.evaluate"];
    const { unmount } = renderPane();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    act(() => {
      void latest()!.connect("k", {});
    });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    const canvas = canvasEl();
    const removed = vi.spyOn(canvas, "removeEventListener");
    expect(vi.getTimerCount()).toBeGreaterThan(0);
    unmount();
    expect(removed).toHaveBeenCalledWith("wheel", expect.any(Function));
    expect(vi.getTimerCount()).toBe(0);
    expect(remote.bridge.listenerCount()).toBe(0);
  });
});

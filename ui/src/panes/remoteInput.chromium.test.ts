// @vitest-environment node
//
// What the pane's input does in a real Chromium: the endpoint emulator in browser mode (headless
// Chromium behind a TLS WebSocket) and the local test pages. A PaneSession talks to it through a
// page bridge that plays the native side over a WebSocket of its own, and the key and pointer
// events are the ones the pane's canvas produces (keyDownEvents, the mouse event rules); the
// remote page's fields are then read back. Skipped where Chromium is not installed (except in CI).

import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { setBridge, type HostEvent, type PageBridge } from "../bridge";
import { keyDownEvents, keyUpEvent } from "./keyInput";
import { PaneSession } from "./PaneSession";
import { ClickCounts } from "./pointerMapping";

// Node modules, loaded by name so the interface's type check needs no Node typings; the parts
// the test uses are typed here.
const load = <T>(specifier: string): Promise<T> => import(/* @vite-ignore */ specifier) as Promise<T>;

interface NodeFs {
  existsSync(path: string): boolean;
  readFileSync(path: string): unknown;
}
interface Emulator {
  host: string;
  caFile: string;
  stop(): Promise<void>;
}
interface PagesServer {
  url(page: string): string;
  stop(): Promise<void>;
}
// A client socket of the `ws` package.
interface NodeSocket {
  readonly readyState: number;
  once(event: "open", listener: () => void): void;
  once(event: "error", listener: (e: Error) => void): void;
  on(event: "message", listener: (data: { toString(encoding: "utf8"): string }) => void): void;
  send(data: string, callback: (e?: Error) => void): void;
  close(): void;
}
type NodeSocketClass = new (url: string, options: { ca: unknown; perMessageDeflate: boolean }) => NodeSocket;

const supportDir = new URL("../../../tests/support/", import.meta.url);
const fs = await load<NodeFs>("node:fs");
const chromiumThere: boolean = fs.existsSync("/usr/bin/chromium");
// CI installs Chromium: there the test runs, and fails loudly if it cannot.
const runIt = chromiumThere || Boolean((globalThis as { process?: { env?: Record<string, string | undefined> } }).process?.env?.CI);

const PANE = "ground-truth-pane";

// The native side of the pane commands, over a WebSocket to the endpoint.
class WsBridge implements PageBridge {
  private ws: NodeSocket | null = null;
  private readonly listeners = new Map<number, { event: string; handler: (e: HostEvent<unknown>) => void }>();
  private lastListener = 0;
  // Ids of input commands written and not yet answered by the remote browser.
  readonly unanswered = new Set<number>();

  constructor(
    private readonly WebSocket: NodeSocketClass,
    private readonly host: string,
    private readonly ca: unknown,
  ) {}

  async invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    const paneId = args.paneId as string;
    switch (cmd) {
      case "connect_browser": {
        const query = new URLSearchParams({ token: String(args.apiKey), browser: String(args.browser), stealth: String(args.stealth), record: "true" });
        const ws = new this.WebSocket(`wss://${this.host}/v1/browser?${query}`, { ca: this.ca, perMessageDeflate: false });
        await new Promise((resolve, reject) => {
          ws.once("open", () => resolve(undefined));
          ws.once("error", (e: Error) => reject(`WebSocket connection failed: ${e.message}`));
        });
        ws.on("message", (data) => {
          const raw = data.toString("utf8");
          const id = /^\{"id":(\d+)/.exec(raw)?.[1];
          if (id) this.unanswered.delete(Number(id));
          this.emit("browser:cdp", { pane_id: paneId, raw });
        });
        this.ws = ws;
        this.emit("browser:status", { pane_id: paneId, connected: true, error: null, session_id: "s-1" });
        return "s-1";
      }
      case "send_cdp": {
        const ws = this.ws;
        if (!ws || ws.readyState !== 1) throw "Not connected";
        const message = JSON.parse(args.message as string) as { id: number; method: string };
        if (String(message.method).startsWith("Input.")) this.unanswered.add(message.id);
        await new Promise<void>((resolve, reject) =>
          ws.send(args.message as string, (e?: Error) => (e ? reject(`Send failed: ${e.message}`) : resolve())),
        );
        return null;
      }
      case "disconnect_browser":
        this.ws?.close();
        this.ws = null;
        return null;
      default:
        throw `unknown command ${cmd}`;
    }
  }

  async listen<T>(event: string, handler: (e: HostEvent<T>) => void) {
    const id = ++this.lastListener;
    this.listeners.set(id, { event, handler: handler as (e: HostEvent<unknown>) => void });
    return () => {
      this.listeners.delete(id);
    };
  }

  private emit(event: string, payload: unknown) {
    for (const [id, l] of this.listeners) if (l.event === event) l.handler({ event, id, payload });
  }
}

// The physical key that types a character on a US keyboard, as the web view reports it.
const SHIFTED_CODES: Record<string, string> = {
  "!": "Digit1", "@": "Digit2", "#": "Digit3", $: "Digit4", "%": "Digit5", "^": "Digit6", "&": "Digit7",
  "*": "Digit8", "(": "Digit9", ")": "Digit0", '"': "Quote", "'": "Quote", ",": "Comma", ".": "Period",
  "?": "Slash", "/": "Slash", ":": "Semicolon", ";": "Semicolon", "-": "Minus", "_": "Minus",
};
function codeOf(ch: string): string {
  if (/^[a-z]$/i.test(ch)) return `Key${ch.toUpperCase()}`;
  if (/^\d$/.test(ch)) return `Digit${ch}`;
  if (ch === " ") return "Space";
  return SHIFTED_CODES[ch] ?? "";
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

const ALT = 1;
const CTRL = 2;
const META = 4;
const SHIFT = 8;

describe.skipIf(!runIt)("pane input in a real Chromium", { timeout: 30_000 }, () => {
  let emu: Emulator;
  let pages: PagesServer;
  let bridge: WsBridge;
  let session: PaneSession;

  const evaluate = async (expression: string): Promise<unknown> => {
    const reply = (await session.sendCdpAsync("Runtime.evaluate", { expression, returnByValue: true, awaitPromise: true })) as
      | { exceptionDetails?: unknown; result?: { value?: unknown } }
      | undefined;
    if (reply?.exceptionDetails) throw new Error(JSON.stringify(reply.exceptionDetails));
    return reply?.result?.value;
  };

  // Waits until the remote browser has handled every input event sent so far.
  const settled = async () => {
    for (let i = 0; i < 500; i++) {
      await session.whenInputSent();
      if (bridge.unanswered.size === 0) return;
      await sleep(10);
    }
    throw new Error(`input still unanswered: ${[...bridge.unanswered].join(", ")}`);
  };

  // A key press and release, as the canvas forwards them, with the modifier mask the web view
  // reports for them.
  const press = (key: string, code = codeOf(key), modifiers = /^[A-Z]$/.test(key) ? SHIFT : 0) => {
    for (const k of keyDownEvents(key, code, modifiers)) session.sendKeyEvent(k.type, k.key, k.code, k.text, k.modifiers);
    const up = keyUpEvent(key, code, modifiers);
    session.sendKeyEvent(up.type, up.key, up.code, up.text, up.modifiers);
  };
  // A key pressed while a modifier key is held: the modifier's own press, the key, its release.
  const chord = (modifier: "Control" | "Alt" | "Meta", mask: number, key: string) => {
    const code = `${modifier}Left`;
    for (const k of keyDownEvents(modifier, code, mask)) session.sendKeyEvent(k.type, k.key, k.code, k.text, k.modifiers);
    press(key, codeOf(key), mask);
    const up = keyUpEvent(modifier, code, 0);
    session.sendKeyEvent(up.type, up.key, up.code, up.text, up.modifiers);
  };
  const type = (text: string) => {
    for (const ch of text) press(ch);
  };

  const open = async (page: string, setup = "") => {
    await session.navigate(pages.url(page));
    for (let i = 0; i < 200; i++) {
      const ready = await evaluate(`document.readyState === "complete" && location.pathname === "/${page}"`).catch(() => false);
      if (ready) break;
      await sleep(25);
    }
    if (setup) await evaluate(setup);
  };

  // The centre of an element in viewport pixels, which are the frame's pixels.
  const centre = async (selector: string) =>
    (await evaluate(`(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()`)) as { x: number; y: number };

  const click = async (selector: string) => {
    const { x, y } = await centre(selector);
    session.sendMouseEvent("mousePressed", x, y, "left", 1);
    session.sendMouseEvent("mouseReleased", x, y, "left", 1);
    await settled();
  };

  // Left clicks at a point, counted as the canvas counts them: each press with the `detail` the
  // web view gives it, each release with its press's count.
  const clicksAt = ({ x, y }: { x: number; y: number }, details: number[]) => {
    const counts = new ClickCounts();
    for (const detail of details) {
      session.sendMouseEvent("mousePressed", x, y, "left", counts.pressed("left", detail));
      session.sendMouseEvent("mouseReleased", x, y, "left", counts.released("left"));
    }
  };
  const selectedText = () => evaluate("getSelection().toString()");

  // The form page with a clean name field that has the keyboard, and a count of submissions.
  const formPage = () =>
    open(
      "form.html",
      `window.__submitted = 0;
       document.getElementById("form").addEventListener("submit", () => window.__submitted++);
       document.getElementById("name").value = ""; true`,
    );
  const nameValue = () => evaluate('document.getElementById("name").value');

  beforeAll(async () => {
    const { startEmulator } = await load<{ startEmulator(options: { mode: string }): Promise<Emulator> }>(
      new URL("emulator.mjs", supportDir).href,
    );
    const { startPagesServer } = await load<{ startPagesServer(): Promise<PagesServer> }>(new URL("pages-server.mjs", supportDir).href);
    const { createRequire } = await load<{ createRequire(url: string): (id: string) => unknown }>("node:module");
    const WebSocket = createRequire(new URL("emulator.mjs", supportDir).href)("ws") as NodeSocketClass;
    emu = await startEmulator({ mode: "browser" });
    pages = await startPagesServer();
    bridge = new WsBridge(WebSocket, emu.host, fs.readFileSync(emu.caFile));
    setBridge(bridge);
    session = new PaneSession(PANE);
    // The canvas is not drawn on here; input needs only that one is shown.
    session.canvasRef.current = {
      width: 0,
      height: 0,
      getContext: () => null,
      getBoundingClientRect: () => ({ left: 0, top: 0, width: 0, height: 0 }),
    } as unknown as HTMLCanvasElement;
    await session.connect("ground-truth");
    expect(session.getSnapshot().status).toBe("connected");
  }, 60_000);

  afterAll(async () => {
    session?.teardown();
    await session?.disconnect();
    setBridge(null);
    await pages?.stop();
    await emu?.stop();
  }, 30_000);

  beforeEach(async () => {
    await formPage();
    await click("#name");
  }, 20_000);

  it("types capitals and symbols exactly once each", async () => {
    const text = `He said "Hi" #1 (ok)! $5 & 50% @home`;
    type(text);
    await settled();
    expect(await nameValue()).toBe(text);
  });

  it("takes Ctrl+A as select all, types nothing for Ctrl, Alt or Meta shortcuts, and capitals with Shift", async () => {
    type("abc");
    chord("Control", CTRL, "a");
    type("X");
    await settled();
    expect(await nameValue()).toBe("X");

    chord("Control", CTRL, "c");
    chord("Alt", ALT, "b");
    chord("Meta", META, "d");
    press("H", "KeyH", SHIFT);
    press("!", "Digit1", SHIFT);
    await settled();
    expect(await nameValue()).toBe("XH!");
  });

  it("types symbols whose character codes are movement keys without moving the caret", async () => {
    type("xy");
    press("ArrowLeft");
    type(`(#$!%&"`);
    await settled();
    expect(await nameValue()).toBe(`x(#$!%&"y`);
  });

  it("deletes with Backspace", async () => {
    type("abc");
    press("Backspace");
    press("Backspace");
    type("Z");
    await settled();
    expect(await nameValue()).toBe("aZ");
  });

  it("submits the form with Enter, and breaks the line in a text area", async () => {
    type("go");
    press("Enter");
    await settled();
    expect(await evaluate("window.__submitted")).toBe(1);

    await click("#notes");
    type("one");
    press("Enter");
    type("two");
    await settled();
    expect(await evaluate('document.getElementById("notes").value')).toBe("one\ntwo");
  });

  it("clicks a button of the page", async () => {
    await click("#go");
    expect(await evaluate('document.getElementById("out").textContent')).toBe("clicked");
  });

  it("hovers without a button and drags with the left one", async () => {
    // Chromium may merge consecutive moves into one mousemove of the page.
    await evaluate(`window.__moves = [];
      for (const type of ["mousemove", "mousedown", "mouseup"])
        document.addEventListener(type, (e) => window.__moves.push(type === "mousemove" ? e.buttons : type)); true`);
    // A hover, as the canvas forwards it: moves without a button.
    session.sendMouseEvent("mouseMoved", 30, 30);
    session.sendMouseEvent("mouseMoved", 40, 40);
    // A drag: press, move with the held button, release, then hover again.
    session.sendMouseEvent("mousePressed", 40, 40, "left", 1);
    session.sendMouseEvent("mouseMoved", 60, 40, "left");
    session.sendMouseEvent("mouseReleased", 60, 40, "left", 1);
    session.sendMouseEvent("mouseMoved", 70, 40);
    await settled();
    const moves = (await evaluate("window.__moves")) as Array<number | string>;
    const down = moves.indexOf("mousedown");
    const up = moves.indexOf("mouseup");
    expect(down).toBeGreaterThan(0);
    expect(up).toBeGreaterThan(down + 1);
    expect(moves.slice(0, down).every((b) => b === 0)).toBe(true);
    expect(moves.slice(down + 1, up).every((b) => b === 1)).toBe(true);
    expect(moves.slice(up + 1)).toEqual([0]);
  });

  it("selects the word under a double click and fires dblclick; a triple click selects the paragraph", async () => {
    await open("words.html");
    const word = await centre("#middle");
    clicksAt(word, [1, 2]);
    await settled();
    expect(await selectedText()).toBe("charlie");
    expect(await evaluate("window.__seen")).toEqual({ downs: [1, 2], clicks: [1, 2], dblclicks: 1 });

    clicksAt(word, [1, 2, 3]);
    await settled();
    expect(await selectedText()).toBe("alpha bravo charlie delta echo");
    expect(await evaluate("window.__seen.dblclicks")).toBe(2);
  });

  it("scrolls the page with the wheel", async () => {
    await open("tall.html");
    session.sendWheelEvent(100, 100, 0, 400);
    await settled();
    let y = 0;
    for (let i = 0; i < 100 && y === 0; i++) {
      y = (await evaluate("window.scrollY")) as number;
      if (y === 0) await sleep(20);
    }
    expect(y).toBeGreaterThan(0);
  });

  // The events exactly as first designed, sent as they are: each gives a wrong result. This is why
  // the canvas and the key codes differ from them.
  describe("the unmended events", () => {
    const sendRaw = (params: Record<string, unknown>) => session.sendCdp("Input.dispatchKeyEvent", params);
    const sendMouse = (params: Record<string, unknown>) => session.sendCdp("Input.dispatchMouseEvent", params);
    const literal = async (key: string, code: string, keyCode: number) => {
      const base = { key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode };
      await sendRaw({ type: "keyDown", ...base, text: key });
      await sendRaw({ type: "char", ...base, text: key });
      await sendRaw({ type: "keyUp", ...base });
    };
    const wait = async (probe: () => Promise<unknown>, expected: unknown) => {
      let value: unknown;
      for (let i = 0; i < 100; i++) {
        value = await probe();
        if (JSON.stringify(value) === JSON.stringify(expected)) break;
        await sleep(20);
      }
      return value;
    };

    it('"keyDown" with text followed by "char" types the character twice', async () => {
      await literal("a", "KeyA", 65);
      expect(await wait(nameValue, "aa")).toBe("aa");
    });

    it("a symbol sent with its own character code as key code moves the caret first", async () => {
      await literal("x", "KeyX", 88);
      await literal("y", "KeyY", 89);
      await sendRaw({ type: "rawKeyDown", key: "Home", code: "Home", windowsVirtualKeyCode: 36, nativeVirtualKeyCode: 36 });
      // "#" is 35, the code of End: the caret jumps to the end and the "#" goes in there, not at
      // the start where the caret was.
      await literal("#", "Digit3", 35);
      expect(await wait(nameValue, "xxyy#")).toBe("xxyy#");
    });

    it("Ctrl+A without its modifiers types an a; Alt+A with its text types it despite the modifier", async () => {
      const base = { key: "a", code: "KeyA", windowsVirtualKeyCode: 65, nativeVirtualKeyCode: 65 };
      await literal("x", "KeyX", 88);
      await sendRaw({ type: "keyDown", ...base, text: "a" });
      await sendRaw({ type: "keyUp", ...base });
      expect(await wait(nameValue, "xxa")).toBe("xxa");
      await sendRaw({ type: "keyDown", ...base, text: "a", modifiers: ALT });
      await sendRaw({ type: "keyUp", ...base, modifiers: ALT });
      expect(await wait(nameValue, "xxaa")).toBe("xxaa");
    });

    it("Enter as a raw key press alone submits nothing", async () => {
      await sendRaw({ type: "rawKeyDown", key: "Enter", code: "Enter", windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13 });
      await sendRaw({ type: "keyUp", key: "Enter", code: "Enter", windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13 });
      await sleep(300);
      expect(await evaluate("window.__submitted")).toBe(0);
    });

    it("a double click whose presses are each counted 1 is two single clicks: no word selected, no dblclick", async () => {
      await open("words.html");
      const { x, y } = await centre("#middle");
      for (let i = 0; i < 2; i++) {
        await sendMouse({ type: "mousePressed", x, y, button: "left", clickCount: 1 });
        await sendMouse({ type: "mouseReleased", x, y, button: "left", clickCount: 1 });
      }
      await sleep(300);
      expect(await evaluate("window.__seen")).toEqual({ downs: [1, 1], clicks: [1, 1], dblclicks: 0 });
      expect(await selectedText()).toBe("");
    });

    it('a move sent with button "left" is a left-button drag to the page', async () => {
      await evaluate(`window.__buttons = []; document.addEventListener("mousemove", (e) => window.__buttons.push(e.buttons)); true`);
      await session.sendCdp("Input.dispatchMouseEvent", { type: "mouseMoved", x: 20, y: 20, button: "left", clickCount: 1 });
      expect(await wait(() => evaluate("window.__buttons"), [1])).toEqual([1]);
    });
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBridge, FakeRemote, flushPromises, type Answer } from "../testing";
import type { DecodedFrame } from "./frameDrawer";
import { InputLag } from "./inputLag";
import { PaneSession } from "./PaneSession";

const PANE = "pane-1";

let remote: FakeRemote;
let bridge: FakeBridge;
let sessions: PaneSession[];
let answers: Record<string, Answer>;

const emitCdp = (message: unknown, paneId = PANE) => remote.emitCdp(message, paneId);
const emitStatus = (connected: boolean, error: string | null = null, paneId = PANE) =>
  remote.emitStatus(connected, error, paneId);
const sent = () => remote.sent();
const methods = () => remote.methods();
const flush = () => flushPromises();

function newSession(options?: ConstructorParameters<typeof PaneSession>[1]) {
  const s = new PaneSession(PANE, options);
  sessions.push(s);
  return s;
}

beforeEach(() => {
  sessions = [];
  remote = new FakeRemote(PANE).install();
  bridge = remote.bridge;
  answers = remote.answers;
});

afterEach(() => {
  for (const s of sessions) s.teardown();
  FakeBridge.uninstall();
  vi.useRealTimers();
});

async function connected(options?: ConstructorParameters<typeof PaneSession>[1]) {
  const s = newSession(options);
  await s.connect("key-1");
  await flush();
  bridge.calls.length = 0;
  return s;
}

describe("connecting", () => {
  it("opens the session, then enables the domains, reads the viewport and starts the screencast, in order", async () => {
    const s = newSession();
    bridge.on("connect_browser", () => {
      // The subscriptions are in place before the browser is opened.
      expect(bridge.listenerCount("browser:cdp")).toBe(1);
      expect(bridge.listenerCount("browser:status")).toBe(1);
      return "sid-1";
    });
    await s.connect("key-1");

    expect(bridge.calls.map((c) => c.cmd)).toEqual(["connect_browser", "send_cdp", "send_cdp", "send_cdp", "send_cdp"]);
    expect(bridge.calls[0].args).toEqual({ paneId: PANE, apiKey: "key-1", browser: "chrome-h", stealth: 2, country: null });
    expect(bridge.callsOf("send_cdp").map((c) => c.args.message)).toEqual([
      '{"id":100001,"method":"Page.enable","params":{}}',
      '{"id":100002,"method":"Network.enable","params":{}}',
      '{"id":100003,"method":"Runtime.evaluate","params":{"expression":"JSON.stringify({w:window.innerWidth,h:window.innerHeight})","returnByValue":true}}',
      '{"id":100004,"method":"Page.startScreencast","params":{"format":"jpeg","quality":60,"maxWidth":1024,"maxHeight":768,"everyNthFrame":1}}',
    ]);
    expect(bridge.callsOf("send_cdp").every((c) => c.args.paneId === PANE)).toBe(true);
    expect(s.getSnapshot()).toMatchObject({ status: "connected", error: "", sessionId: "sid-1" });
  });

  it.each([
    [{ browser: "firefox", stealth: 3, country: "us" }, { browser: "firefox", stealth: 3, country: "us" }],
    [{ browser: "", stealth: 0, country: "" }, { browser: "chrome-h", stealth: 2, country: null }],
    [{}, { browser: "chrome-h", stealth: 2, country: null }],
  ])("passes the options %j as %j", async (options, expected) => {
    const s = newSession();
    await s.connect("k", options);
    expect(bridge.callsOf("connect_browser")[0].args).toEqual({ paneId: PANE, apiKey: "k", ...expected });
  });

  it("shows connecting, with an empty log and count, until the browser is open", async () => {
    let open!: (id: string) => void;
    bridge.on("connect_browser", () => new Promise<string>((resolve) => (open = resolve)));
    const s = newSession();
    const seen: string[] = [];
    s.subscribe(() => seen.push(s.getSnapshot().status));
    const done = s.connect("k");
    expect(s.getSnapshot()).toMatchObject({ status: "connecting", error: "", frameCount: 0, networkEvents: [] });
    await flush();
    open("sid");
    await done;
    expect(seen[0]).toBe("connecting");
    expect(s.getSnapshot().status).toBe("connected");
  });

  it("ends in error with the host's text when the browser does not open, and sends nothing", async () => {
    bridge.on("connect_browser", () => {
      throw "WebSocket connection failed: HTTP error: 401 Unauthorized";
    });
    const s = newSession();
    await s.connect("bad");
    expect(s.getSnapshot()).toMatchObject({
      status: "error",
      error: "WebSocket connection failed: HTTP error: 401 Unauthorized",
    });
    expect(sent()).toEqual([]);
  });

  it("starts the screencast at 1280 x 720 when the viewport query gets no reply in 10 s", async () => {
    vi.useFakeTimers();
    delete answers["Runtime.evaluate"];
    const s = newSession();
    const done = s.connect("k");
    await vi.advanceTimersByTimeAsync(0);
    expect(methods()).toEqual(["Page.enable", "Network.enable", "Runtime.evaluate"]);
    await vi.advanceTimersByTimeAsync(9_999);
    expect(methods()).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(sent()[3]).toMatchObject({ method: "Page.startScreencast", params: { maxWidth: 1280, maxHeight: 720 } });
  });

  it.each([
    ["an error reply", () => ({ error: { code: -32000, message: "boom" } })],
    ["a value that is not JSON", () => ({ result: { result: { value: "{nope" } } })],
    ["a zero size", () => ({ result: { result: { value: '{"w":0,"h":0}' } } })],
  ])("falls back to 1280 x 720 on %s", async (_name, answer) => {
    answers["Runtime.evaluate"] = answer;
    const s = newSession();
    await s.connect("k");
    expect(sent()[3].params).toMatchObject({ maxWidth: 1280, maxHeight: 720 });
  });

  it("waits up to 2.5 s for the subscriptions, then connects regardless", async () => {
    vi.useFakeTimers();
    bridge.listen = () => new Promise(() => {});
    const s = newSession();
    void s.connect("k");
    await vi.advanceTimersByTimeAsync(2_499);
    expect(bridge.callsOf("connect_browser")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.callsOf("connect_browser")).toHaveLength(1);
  });

  it("counts ids on across disconnect and a new connect", async () => {
    const s = await connected();
    await s.disconnect();
    await s.connect("k");
    expect(sent().map((m) => m.id)).toEqual([100005, 100006, 100007, 100008]);
  });
});

describe("awaited commands", () => {
  it("complete with the result of the reply that carries their id", async () => {
    const s = await connected();
    answers["Browser.getVersion"] = () => ({ result: { product: "Chrome/1" } });
    await expect(s.sendCdpAsync("Browser.getVersion")).resolves.toEqual({ product: "Chrome/1" });
  });

  it("fail with the remote error's message", async () => {
    const s = await connected();
    answers["Page.navigate"] = () => ({ error: { code: -32000, message: "Cannot navigate to invalid URL" } });
    await expect(s.sendCdpAsync("Page.navigate", { url: "x" })).rejects.toThrow("Cannot navigate to invalid URL");
  });

  it("fail with 'CDP command timeout' after 10 s without a reply, and ignore a late reply", async () => {
    vi.useFakeTimers();
    const s = await connected();
    const result = s.sendCdpAsync("Page.captureScreenshot");
    const outcome = result.then(
      () => "resolved",
      (e: Error) => e.message,
    );
    await vi.advanceTimersByTimeAsync(9_999);
    const id = sent()[0].id;
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBe("CDP command timeout");
    emitCdp({ id, result: { data: "late" } });
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each(["Pane not found", "Not connected", "Send failed: broken pipe"])(
    "fail at once with 'Not connected' when the host answers %s",
    async (hostError) => {
      vi.useFakeTimers();
      const s = newSession();
      bridge.on("send_cdp", () => {
        throw hostError;
      });
      await expect(s.sendCdpAsync("Page.navigate", { url: "https://a.test/" })).rejects.toThrow("Not connected");
      expect(vi.getTimerCount()).toBe(0);
    },
  );

  it("never cross panes: a reply under another pane's id is not theirs", async () => {
    vi.useFakeTimers();
    const s = await connected();
    const result = s.sendCdpAsync("Page.captureScreenshot").catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(0);
    emitCdp({ id: sent()[0].id, result: { data: "x" } }, "pane-2");
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await result).toBe("CDP command timeout");
  });

  it("fire-and-forget commands complete with their id and drop the host's refusal", async () => {
    const s = newSession();
    bridge.on("send_cdp", () => {
      throw "Pane not found";
    });
    await expect(s.sendCdp("Page.reload")).resolves.toBe(100001);
    await expect(s.sendCdp("Page.reload", {})).resolves.toBe(100002);
  });
});

describe("status reports", () => {
  it.each([
    ["connected", [[true, null]], "connected", ""],
    ["reconnecting", [[true, null], [false, "Reconnecting..."]], "reconnecting", "Reconnecting..."],
    ["reconnected", [[true, null], [false, "Reconnecting..."], [true, null]], "connected", ""],
    ["lost", [[true, null], [false, "Reconnecting..."], [false, "Connection closed"]], "error", "Connection closed"],
    ["closed without retry", [[true, null], [false, "Connection closed"]], "error", "Connection closed"],
    ["not connected without a reason", [[false, "Connection closed"], [false, null]], "idle", "Connection closed"],
    ["an empty reason", [[true, null], [false, ""]], "idle", ""],
  ] as const)("%s", async (_name, reports, status, error) => {
    const s = await connected();
    for (const [c, e] of reports) emitStatus(c, e);
    expect(s.getSnapshot()).toMatchObject({ status, error });
  });

  it("ignores the reports and messages of other panes", async () => {
    const s = await connected();
    const before = s.getSnapshot();
    emitStatus(false, "Connection closed", "pane-2");
    emitCdp({ method: "Page.frameNavigated", params: { frame: { id: "1", url: "https://other.test/" } } }, "pane-2");
    expect(s.getSnapshot()).toBe(before);
  });
});

describe("events", () => {
  function frameSession() {
    const drawn: string[] = [];
    const decodeFrame = (data: string): Promise<DecodedFrame> =>
      Promise.resolve({ width: 1280, height: 720, source: {} as CanvasImageSource, close: () => {} }).then((f) => {
        drawn.push(data);
        return f;
      });
    return { drawn, decodeFrame };
  }
  const fakeCanvas = () =>
    ({
      width: 1280,
      height: 720,
      getContext: () => ({ drawImage: () => {}, clearRect: () => {} }),
    }) as unknown as HTMLCanvasElement;

  it("acknowledges a synthesized frame with sessionId 0 and counts it once drawn", async () => {
    const f = frameSession();
    const s = await connected({ decodeFrame: f.decodeFrame });
    s.canvasRef.current = fakeCanvas();
    emitCdp(
      '{"method":"Page.screencastFrame","params":{"data":"/w==","sessionId":0,"metadata":{"offsetTop":0,"pageScaleFactor":1,"deviceWidth":1280,"deviceHeight":720}}}',
    );
    expect(bridge.callsOf("send_cdp").map((c) => c.args.message)).toEqual([
      '{"id":100005,"method":"Page.screencastFrameAck","params":{"sessionId":0}}',
    ]);
    await flush();
    expect(s.getSnapshot().frameCount).toBe(1);
  });

  it.each([
    ["without sessionId: drawn, not acknowledged", { data: "AAAA" }, 1, 0],
    ["with an empty image: neither", { data: "", sessionId: 3 }, 0, 0],
    ["without an image: neither", { sessionId: 3 }, 0, 0],
    ["with a session id of its own: acknowledged with it", { data: "AAAA", sessionId: 7 }, 1, 1],
  ])("a frame %s", async (_name, params, drawn, acks) => {
    const f = frameSession();
    const s = await connected({ decodeFrame: f.decodeFrame });
    s.canvasRef.current = fakeCanvas();
    emitCdp({ method: "Page.screencastFrame", params });
    await flush();
    expect(s.getSnapshot().frameCount).toBe(drawn);
    expect(sent().filter((m) => m.method === "Page.screencastFrameAck")).toHaveLength(acks);
    if (acks) expect(sent()[0].params).toEqual({ sessionId: (params as { sessionId: number }).sessionId });
  });

  it("holds frames and their acknowledgements while the page is behind with input, then draws the newest", async () => {
    vi.useFakeTimers();
    const lag = new InputLag();
    let now = 0;
    const f = frameSession();
    const s = newSession({ decodeFrame: f.decodeFrame, inputLag: lag, clock: () => now });
    const opening = s.connect("key-1");
    await vi.advanceTimersByTimeAsync(0);
    await opening;
    s.canvasRef.current = fakeCanvas();
    bridge.calls.length = 0;
    lag.handled(0, 50);
    for (const data of ["AAAA", "BBBB", "CCCC"]) emitCdp({ method: "Page.screencastFrame", params: { data, sessionId: 4 } });
    await vi.advanceTimersByTimeAsync(0);
    expect(f.drawn).toEqual([]);
    expect(methods()).toEqual([]);
    now = 200;
    await vi.advanceTimersByTimeAsync(200);
    expect(f.drawn).toEqual(["CCCC"]);
    expect(s.getSnapshot().frameCount).toBe(1);
    expect(sent().filter((m) => m.method === "Page.screencastFrameAck")).toEqual(
      [100005, 100006, 100007].map((id) => ({ id, method: "Page.screencastFrameAck", params: { sessionId: 4 } })),
    );
  });

  it("acknowledges the stand-in of a frame a newer one outdated on the way, in turn, and neither draws nor counts it", async () => {
    const f = frameSession();
    const s = await connected({ decodeFrame: f.decodeFrame });
    s.canvasRef.current = fakeCanvas();
    const standIn = (sessionId?: number) =>
      bridge.emit("browser:cdp", {
        pane_id: PANE,
        raw: JSON.stringify({ method: "Page.screencastFrame", params: { data: "", ...(sessionId === undefined ? {} : { sessionId }) } }),
        superseded: true,
      });
    standIn(5);
    standIn(6);
    standIn();  // a frame without a session id owes nothing
    emitCdp({ method: "Page.screencastFrame", params: { data: "CCCC", sessionId: 7 } });
    bridge.emit("browser:cdp", { pane_id: "pane-2", raw: '{"method":"Page.screencastFrame","params":{"sessionId":9}}', superseded: true });
    await flush();
    expect(sent().filter((m) => m.method === "Page.screencastFrameAck").map((m) => m.params)).toEqual([
      { sessionId: 5 },
      { sessionId: 6 },
      { sessionId: 7 },
    ]);
    expect(f.drawn).toEqual(["CCCC"]);
    expect(s.getSnapshot().frameCount).toBe(1);
  });

  it("acknowledges but neither draws nor counts a frame while no canvas is shown", async () => {
    const f = frameSession();
    const s = await connected({ decodeFrame: f.decodeFrame });
    emitCdp({ method: "Page.screencastFrame", params: { data: "AAAA", sessionId: 0 } });
    await flush();
    expect(f.drawn).toEqual([]);
    expect(s.getSnapshot().frameCount).toBe(0);
    expect(methods()).toEqual(["Page.screencastFrameAck"]);
  });

  it("follows the top frame's URL, not a child frame's", async () => {
    const s = await connected();
    emitCdp({ method: "Page.frameNavigated", params: { frame: { id: "top", url: "https://a.test/x" } } });
    emitCdp({ method: "Page.frameNavigated", params: { frame: { id: "ad", parentId: "top", url: "https://ads.test/" } } });
    expect(s.getSnapshot().currentUrl).toBe("https://a.test/x");
    emitCdp({ method: "Page.frameNavigated", params: { frame: { id: "top" } } });
    expect(s.getSnapshot().currentUrl).toBe("");
  });

  it("logs requests and their responses", async () => {
    const s = await connected({ now: () => 42 });
    emitCdp({ method: "Network.requestWillBeSent", params: { request: { url: "https://a.test/" }, type: "Document" } });
    emitCdp({ method: "Network.requestWillBeSent", params: { request: { url: "https://a.test/" } } });
    emitCdp({ method: "Network.responseReceived", params: { response: { url: "https://a.test/", status: 200 } } });
    expect(s.getSnapshot().networkEvents).toEqual([
      { url: "https://a.test/", resourceType: "Document", status: "complete", statusCode: 200, timestamp: 42 },
      { url: "https://a.test/", resourceType: "Other", status: "complete", statusCode: 200, timestamp: 42 },
    ]);
  });

  it.each(["not json", "", "[1,2]", "null", '{"id":"100001"}', '{"method":42}'])("ignores the message %j", async (raw) => {
    const s = await connected();
    const before = s.getSnapshot();
    emitCdp(raw);
    expect(s.getSnapshot()).toBe(before);
  });
});

describe("operations", () => {
  it.each([
    ["example.com", "https://example.com"],
    ["http://a.test/", "http://a.test/"],
    ["HTTPS://A.test/", "HTTPS://A.test/"],
    ["Http://a.test/", "Http://a.test/"],
    ["ftp://a.test/", "https://ftp://a.test/"],
    ["javascript:alert(1)", "https://javascript:alert(1)"],
  ])("navigate %s loads %s", async (url, expected) => {
    answers["Page.navigate"] = () => ({ result: { frameId: "1" } });
    const s = await connected();
    await s.navigate(url);
    expect(sent()).toEqual([{ id: 100005, method: "Page.navigate", params: { url: expected } }]);
  });

  it("navigate clears the frame count and the log, and keeps the status on failure", async () => {
    const s = await connected({ now: () => 1 });
    emitCdp({ method: "Network.requestWillBeSent", params: { request: { url: "https://a.test/" } } });
    answers["Page.navigate"] = () => ({ error: { message: "Cannot navigate to invalid URL" } });
    await s.navigate("bad url");
    expect(s.getSnapshot()).toMatchObject({
      status: "connected",
      error: "Cannot navigate to invalid URL",
      frameCount: 0,
      networkEvents: [],
    });
  });

  it("a failed connect followed by a navigation ends in error with 'Not connected'", async () => {
    bridge.on("connect_browser", () => {
      throw "WebSocket connection failed: IO error: could not resolve to any address";
    });
    bridge.on("send_cdp", () => {
      throw "Pane not found";
    });
    const s = newSession();
    await s.connect("k");
    await s.navigate("example.com");
    expect(s.getSnapshot()).toMatchObject({ status: "error", error: "Not connected" });
  });

  it("disconnect resets the pane but keeps the error text and the log", async () => {
    const s = await connected({ now: () => 1 });
    emitCdp({ method: "Page.frameNavigated", params: { frame: { url: "https://a.test/" } } });
    emitCdp({ method: "Network.requestWillBeSent", params: { request: { url: "https://a.test/" } } });
    emitStatus(false, "Reconnecting...");
    await s.disconnect();
    expect(bridge.callsOf("disconnect_browser")).toEqual([{ cmd: "disconnect_browser", args: { paneId: PANE } }]);
    expect(s.getSnapshot()).toMatchObject({
      status: "idle",
      sessionId: "",
      currentUrl: "",
      frameCount: 0,
      error: "Reconnecting...",
    });
    expect(s.getSnapshot().networkEvents).toHaveLength(1);
  });

  describe("the host's report of the socket the user closed", () => {
    // When the closing report arrives: while disconnect_browser is answered, or after it.
    it.each(["during", "after"] as const)("arriving %s the disconnect leaves the pane idle, its error line untouched", async (when) => {
      const s = await connected();
      if (when === "during") {
        bridge.on("disconnect_browser", () => {
          emitStatus(false, "Connection closed");
          return null;
        });
      }
      await s.disconnect();
      if (when === "after") emitStatus(false, "Connection closed");
      expect(s.getSnapshot()).toMatchObject({ status: "idle", error: "" });
      // Any late report of the old socket, a retry's included, changes nothing either.
      emitStatus(false, "Reconnecting...");
      emitStatus(false, null);
      expect(s.getSnapshot()).toMatchObject({ status: "idle", error: "" });
    });

    it("is an error again once the next connect has started", async () => {
      const s = await connected();
      await s.disconnect();
      emitStatus(false, "Connection closed");
      await s.connect("key-1");
      expect(s.getSnapshot().status).toBe("connected");
      emitStatus(false, "Connection closed");
      expect(s.getSnapshot()).toMatchObject({ status: "error", error: "Connection closed" });
    });

    it("a stop while the browser opens stays idle through the host's reports of the connection it then closes", async () => {
      let open!: (id: string) => void;
      bridge.on("connect_browser", () => new Promise<string>((resolve) => (open = resolve)));
      const s = newSession();
      const done = s.connect("k");
      await flush();
      await s.disconnect();
      emitStatus(true);
      open("sid");
      await done;
      emitStatus(false, "Connection closed");
      expect(s.getSnapshot()).toMatchObject({ status: "idle", error: "" });
    });
  });

  it("disconnect ignores the host's failure", async () => {
    bridge.on("disconnect_browser", () => {
      throw "whatever";
    });
    const s = await connected();
    await expect(s.disconnect()).resolves.toBeUndefined();
    expect(s.getSnapshot().status).toBe("idle");
  });

  it("extracts the page's text, markup and links", async () => {
    const content = { text: "Hi", html: "<html></html>", links: ["https://a.test/"] };
    const s = await connected();
    answers["Runtime.evaluate"] = () => ({ result: { result: { type: "string", value: JSON.stringify(content) } } });
    await expect(s.extractContent()).resolves.toEqual(content);
    const params = sent()[0].params;
    expect(params.returnByValue).toBe(true);
    expect(params.expression).toContain('querySelectorAll("a[href]")');
  });

  it.each([
    ["a value that is not text", { type: "object", value: { text: "a", html: "b", links: [] } }],
    ["links that are not texts", { type: "string", value: '{"text":"a","html":"b","links":[{"x":1}]}' }],
    ["a text that is a number", { type: "string", value: '{"text":1,"html":"b","links":[]}' }],
    ["an empty value", { type: "string", value: "" }],
    ["no value", { type: "undefined" }],
  ])("extraction of %s fails with null", async (_name, remote) => {
    const s = await connected();
    answers["Runtime.evaluate"] = () => ({ result: { result: remote } });
    await expect(s.extractContent()).resolves.toBeNull();
  });

  it("extraction and screenshot fail with null when the remote answers an error", async () => {
    const s = await connected();
    answers["Runtime.evaluate"] = () => ({ error: { message: "Execution context was destroyed." } });
    answers["Page.captureScreenshot"] = () => ({ error: { message: "nope" } });
    await expect(s.extractContent()).resolves.toBeNull();
    await expect(s.screenshot()).resolves.toBeNull();
  });

  it("takes a PNG screenshot", async () => {
    const s = await connected();
    answers["Page.captureScreenshot"] = (p) => ({ result: { data: p.format === "png" ? "iVBORw0KGgo=" : "" } });
    await expect(s.screenshot()).resolves.toBe("iVBORw0KGgo=");
  });

  it("reload and stop send their commands without waiting", async () => {
    const s = await connected();
    s.reload();
    s.stop();
    await flush();
    expect(sent()).toEqual([
      { id: 100005, method: "Page.reload", params: {} },
      { id: 100006, method: "Page.stopLoading", params: {} },
    ]);
  });
});

describe("back and forward", () => {
  const history = {
    currentIndex: 1,
    entries: [
      { id: 3, url: "https://a.test/a", title: "A" },
      { id: 5, url: "https://a.test/b", title: "B" },
      { id: 9, url: "https://a.test/c", title: "C" },
    ],
  };

  it.each([
    ["back goes to the entry before", "goBack", history, 3],
    ["forward goes to the entry after", "goForward", history, 9],
    ["back from the first entry does nothing", "goBack", { ...history, currentIndex: 0 }, null],
    ["forward from the last entry does nothing", "goForward", { ...history, currentIndex: 2 }, null],
  ] as const)("%s", async (_name, op, reply, entryId) => {
    answers["Page.getNavigationHistory"] = () => ({ result: reply });
    const s = await connected();
    await s[op]();
    const expected: unknown[] = [{ id: 100005, method: "Page.getNavigationHistory", params: {} }];
    if (entryId !== null) expected.push({ id: 100006, method: "Page.navigateToHistoryEntry", params: { entryId } });
    expect(sent()).toEqual(expected);
  });

  it("sends nothing more when the history cannot be read", async () => {
    answers["Page.getNavigationHistory"] = () => ({ error: { message: "'Page.getNavigationHistory' wasn't found" } });
    const s = await connected();
    await expect(s.goBack()).resolves.toBeUndefined();
    expect(methods()).toEqual(["Page.getNavigationHistory"]);
  });

  it("never sends the Page.goBack or Page.goForward that the protocol lacks", async () => {
    answers["Page.getNavigationHistory"] = () => ({ result: history });
    const s = await connected();
    await s.goBack();
    await s.goForward();
    expect(methods()).not.toContain("Page.goBack");
    expect(methods()).not.toContain("Page.goForward");
  });
});

describe("a connect that the pane gave up while the browser was opening", () => {
  function slowOpen() {
    let open!: (id: string) => void;
    bridge.on("connect_browser", () => new Promise<string>((resolve) => (open = resolve)));
    return (id = "sid") => open(id);
  }

  it("closes the browser at once when the pane was torn down, and sends nothing else", async () => {
    const open = slowOpen();
    const s = newSession();
    const done = s.connect("k");
    await flush();
    s.teardown();
    open();
    await done;
    await flush();
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["connect_browser", "disconnect_browser"]);
  });

  it("closes the browser at once when the pane was disconnected, and stays idle", async () => {
    const open = slowOpen();
    const s = newSession();
    const done = s.connect("k");
    await flush();
    await s.disconnect();
    // The host reports the connection it opened before it answers.
    emitStatus(true);
    open();
    await done;
    await flush();
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["connect_browser", "disconnect_browser", "disconnect_browser"]);
    expect(s.getSnapshot().status).toBe("idle");
  });

  it("opens nothing when given up before the subscriptions were in place", async () => {
    vi.useFakeTimers();
    bridge.listen = () => new Promise(() => {});
    const s = newSession();
    const done = s.connect("k");
    await vi.advanceTimersByTimeAsync(100);
    s.teardown();
    await vi.advanceTimersByTimeAsync(5_000);
    await done;
    expect(bridge.calls).toEqual([]);
  });
});

describe("one connect at a time", () => {
  type Held = { resolve(value: unknown): void; reject(error: unknown): void };
  let unanswered: Held[] = [];
  // Holds every call of `cmd` until the test answers it, in the order of the calls.
  function held(cmd: string) {
    const calls: Held[] = [];
    bridge.on(cmd, () => new Promise((resolve, reject) => {
      calls.push({ resolve, reject });
      unanswered.push({ resolve, reject });
    }));
    return calls;
  }

  // A call left unanswered would hold up every later connect of the same pane id (the teardown
  // comes first, for the close it may ask for).
  afterEach(() => {
    for (const s of sessions) s.teardown();
    for (const call of unanswered) call.reject("the test is over");
    unanswered = [];
  });

  it.each([
    ["while the browser opens", "connect_browser"],
    ["while the page is being enabled", "send_cdp"],
  ])("a second connect %s does nothing", async (_, heldCmd) => {
    const calls = held(heldCmd);
    const s = newSession();
    const first = s.connect("k");
    await flush();
    expect(calls).toHaveLength(1);
    expect(await s.connect("k")).toBe(false);
    calls[0].resolve(heldCmd === "connect_browser" ? "sid" : null);
    bridge.on("connect_browser", "sid-2").on("send_cdp", (args: Record<string, unknown>) => remote.answer(args));
    expect(await first).toBe(true);
    expect(bridge.callsOf("connect_browser")).toHaveLength(1);
    expect(methods()).toEqual(["Page.enable", "Network.enable", "Runtime.evaluate", "Page.startScreencast"]);
    // Once the first has finished, a connect is a connect again.
    expect(await s.connect("k")).toBe(true);
    expect(bridge.callsOf("connect_browser")).toHaveLength(2);
  });

  // Stopped while its browser opens and launched again: the new connect asks the host only once the
  // earlier connect has answered, and the connection that answered too late has been closed (the
  // host would otherwise let whichever answers last own the pane). The reports of that earlier
  // connection do not touch the new one.
  it.each(["opens", "fails"] as const)("a connect after a stop waits until the connection given up %s and is closed", async (outcome) => {
    const opens = held("connect_browser");
    const closes = held("disconnect_browser");
    const s = newSession();
    const a = s.connect("k");
    await flush();
    const stop = s.disconnect();
    await flush();
    const b = s.connect("k");
    await flush();
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["connect_browser", "disconnect_browser"]);

    closes[0].resolve(null);
    await stop;
    if (outcome === "opens") {
      emitStatus(true);
      opens[0].resolve("sid-a");
      await flush();
      // The late connection is closed; its closing report is no error of the new connect.
      expect(bridge.calls.map((c) => c.cmd)).toEqual(["connect_browser", "disconnect_browser", "disconnect_browser"]);
      emitStatus(false, "Connection closed");
      expect(s.getSnapshot()).toMatchObject({ status: "connecting", error: "" });
      closes[1].resolve(null);
    } else {
      opens[0].reject("WebSocket connection failed: timed out");
    }
    await flush();
    expect(bridge.callsOf("connect_browser")).toHaveLength(2);
    expect(s.getSnapshot()).toMatchObject({ status: "connecting", error: "" });

    emitStatus(true);
    opens[1].resolve("sid-b");
    expect(await b).toBe(true);
    expect(await a).toBe(false);
    expect(s.getSnapshot()).toMatchObject({ status: "connected", error: "", sessionId: "sid-b" });
    expect(bridge.callsOf("disconnect_browser")).toHaveLength(outcome === "opens" ? 2 : 1);
    expect(methods()).toEqual(["Page.enable", "Network.enable", "Runtime.evaluate", "Page.startScreencast"]);
  });

  it("a pane shown again waits for the connection its closed frame left opening", async () => {
    const opens = held("connect_browser");
    const old = newSession();
    void old.connect("k");
    await flush();
    old.teardown();
    const s = newSession();
    await flush();
    // The earlier session's connection is no concern of the new session, its closing report
    // neither.
    emitStatus(false, "Connection closed");
    expect(s.getSnapshot()).toMatchObject({ status: "idle", error: "" });
    const b = s.connect("k");
    await flush();
    expect(bridge.callsOf("connect_browser")).toHaveLength(1);
    opens[0].resolve("sid-old");
    await flush();
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["connect_browser", "disconnect_browser", "connect_browser"]);
    opens[1].resolve("sid-new");
    expect(await b).toBe(true);
    expect(s.getSnapshot()).toMatchObject({ status: "connected", sessionId: "sid-new" });
  });
});

describe("automatic reconnection", () => {
  it("enables the domains and starts the screencast again once the host has reopened the socket", async () => {
    const s = await connected();
    emitStatus(false, "Reconnecting...");
    expect(s.getSnapshot().status).toBe("reconnecting");
    emitStatus(true);
    expect(s.getSnapshot()).toMatchObject({ status: "connected", error: "" });
    await flush();
    expect(sent()).toEqual([
      { id: 100005, method: "Page.enable", params: {} },
      { id: 100006, method: "Network.enable", params: {} },
      expect.objectContaining({ id: 100007, method: "Runtime.evaluate" }),
      {
        id: 100008,
        method: "Page.startScreencast",
        params: { format: "jpeg", quality: 60, maxWidth: 1024, maxHeight: 768, everyNthFrame: 1 },
      },
    ]);
  });

  it("does not restart the screencast for the report of a connect", async () => {
    let open!: (id: string) => void;
    bridge.on("connect_browser", () => new Promise<string>((resolve) => (open = resolve)));
    const s = newSession();
    const done = s.connect("k");
    await flush();
    emitStatus(true);
    open("sid");
    await done;
    expect(methods()).toEqual(["Page.enable", "Network.enable", "Runtime.evaluate", "Page.startScreencast"]);
  });
});

describe("input", () => {
  it("sends mouse events in frame pixels only while a canvas is shown", async () => {
    const s = await connected();
    s.sendMouseEvent("mousePressed", 10, 20, "left", 1);
    await flush();
    expect(sent()).toEqual([]);
    s.canvasRef.current = document.createElement("canvas");
    s.sendMouseEvent("mousePressed", 10.5, 20.4, "right", 1, 8);
    s.sendMouseEvent("mouseMoved", 11, 21);
    await flush();
    expect(sent().map((m) => m.params)).toEqual([
      { type: "mousePressed", x: 11, y: 20, button: "right", clickCount: 1, modifiers: 8 },
      { type: "mouseMoved", x: 11, y: 21, button: "none", clickCount: 1, modifiers: 0 },
    ]);
  });

  it("sends key events with their key code and the modifiers held, whatever the status", async () => {
    const s = newSession();
    s.sendKeyEvent("keyDown", "(", "Digit9", "(", 8);
    s.sendKeyEvent("keyUp", "(", "Digit9");
    s.sendKeyEvent("keyDown", "a", "KeyA", undefined, 2);
    await flush();
    expect(bridge.callsOf("send_cdp").map((c) => c.args.message)).toEqual([
      '{"id":100001,"method":"Input.dispatchKeyEvent","params":{"type":"keyDown","key":"(","code":"Digit9","windowsVirtualKeyCode":57,"nativeVirtualKeyCode":57,"text":"(","modifiers":8}}',
      '{"id":100002,"method":"Input.dispatchKeyEvent","params":{"type":"keyUp","key":"(","code":"Digit9","windowsVirtualKeyCode":57,"nativeVirtualKeyCode":57,"modifiers":0}}',
      '{"id":100003,"method":"Input.dispatchKeyEvent","params":{"type":"keyDown","key":"a","code":"KeyA","windowsVirtualKeyCode":65,"nativeVirtualKeyCode":65,"modifiers":2}}',
    ]);
  });

  it("hands over each input event after the host has written the one before", async () => {
    const s = newSession();
    const release: Array<() => void> = [];
    bridge.on("send_cdp", () => new Promise<null>((resolve) => release.push(() => resolve(null))));
    s.sendKeyEvent("keyDown", "a", "KeyA", "a");
    s.sendKeyEvent("keyUp", "a", "KeyA");
    s.sendWheelEvent(1, 2, 2.5, -0.4, 2);
    await flush();
    expect(methods()).toEqual(["Input.dispatchKeyEvent"]);
    release[0]();
    await flush();
    release[1]();
    await flush();
    expect(sent().map((m) => m.params.type)).toEqual(["keyDown", "keyUp", "mouseWheel"]);
    expect(sent()[2].params).toEqual({ type: "mouseWheel", x: 1, y: 2, deltaX: 3, deltaY: 0, modifiers: 2 });
  });
});

describe("screencast size", () => {
  // A canvas laid out in a box of the given CSS size, on which frames are drawn.
  function layoutCanvas(width: number, height: number) {
    const box = { left: 0, top: 0, width, height };
    const canvas = {
      width: 1280,
      height: 720,
      getBoundingClientRect: () => ({ ...box }),
      getContext: () => ({ drawImage: () => {}, clearRect: () => {} }),
    };
    return {
      canvas: canvas as unknown as HTMLCanvasElement,
      resize(w: number, h: number) {
        box.width = w;
        box.height = h;
      },
    };
  }
  const decodeAt =
    (width: number, height: number) =>
    (): Promise<DecodedFrame> =>
      Promise.resolve({ width, height, source: {} as CanvasImageSource, close: () => {} });
  const screencasts = () =>
    sent()
      .filter((m) => m.method === "Page.startScreencast" || m.method === "Page.stopScreencast")
      .map((m) => (m.method === "Page.stopScreencast" ? "stop" : `${m.params.maxWidth as number}x${m.params.maxHeight as number}`));

  it.each([
    ["at device pixel ratio 1", 1, "628x395"],
    ["at device pixel ratio 2", 2, "1256x790"],
  ])("asks for frames at the canvas's displayed size %s", async (_name, ratio, expected) => {
    const s = newSession({ devicePixelRatio: () => ratio });
    s.canvasRef.current = layoutCanvas(628, 395).canvas;
    await s.connect("k");
    expect(screencasts()).toEqual([expected]);
  });

  it("restarts the screencast once the canvas's size has settled: stop, then start at the new size", async () => {
    vi.useFakeTimers();
    const s = newSession({ devicePixelRatio: () => 1 });
    const layout = layoutCanvas(1264, 790);
    s.canvasRef.current = layout.canvas;
    await s.connect("k");
    await vi.advanceTimersByTimeAsync(0);
    // A second pane takes half the width, in a few steps of the layout.
    for (const width of [900, 700, 628]) {
      layout.resize(width, 790);
      s.displayResized();
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(screencasts()).toEqual(["1264x790"]);
    await vi.advanceTimersByTimeAsync(150);
    expect(screencasts()).toEqual(["1264x790", "stop", "628x790"]);
    // A report without a change of size restarts nothing.
    s.displayResized();
    await vi.advanceTimersByTimeAsync(1000);
    expect(screencasts()).toEqual(["1264x790", "stop", "628x790"]);
  });

  it("restarts nothing until the screencast runs, while reconnecting, or once disconnected; a reconnect asks for the size then", async () => {
    vi.useFakeTimers();
    const s = newSession({ devicePixelRatio: () => 1 });
    const layout = layoutCanvas(800, 450);
    s.canvasRef.current = layout.canvas;
    s.displayResized();
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent()).toEqual([]);
    await s.connect("k");
    await vi.advanceTimersByTimeAsync(0);

    emitStatus(false, "Reconnecting...");
    layout.resize(400, 450);
    s.displayResized();
    await vi.advanceTimersByTimeAsync(1000);
    expect(screencasts()).toEqual(["800x450"]);
    emitStatus(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(screencasts()).toEqual(["800x450", "400x450"]);

    await s.disconnect();
    layout.resize(200, 450);
    s.displayResized();
    await vi.advanceTimersByTimeAsync(1000);
    expect(screencasts()).toEqual(["800x450", "400x450"]);
  });

  it("is not restarted by a resize that settles after the teardown", async () => {
    vi.useFakeTimers();
    const s = newSession({ devicePixelRatio: () => 1 });
    const layout = layoutCanvas(800, 450);
    s.canvasRef.current = layout.canvas;
    await s.connect("k");
    layout.resize(400, 450);
    s.displayResized();
    s.teardown();
    await vi.advanceTimersByTimeAsync(1000);
    expect(screencasts()).toEqual(["800x450"]);
  });

  it.each([
    // [name, metadata of the drawn frame, image size, press in frame pixels, expected in the viewport (1024 x 768 as read)]
    ["a synthesized frame at half the viewport", { offsetTop: 0, pageScaleFactor: 1, deviceWidth: 512, deviceHeight: 384 }, [512, 384], [100.25, 50], [201, 100]],
    ["Chromium's own frame, its metadata naming the viewport", { offsetTop: 0, pageScaleFactor: 1, deviceWidth: 1024, deviceHeight: 768 }, [512, 384], [100.25, 50], [201, 100]],
    ["a frame at the viewport's size", { offsetTop: 0, pageScaleFactor: 1, deviceWidth: 1024, deviceHeight: 768 }, [1024, 768], [100.5, 50], [101, 50]],
    ["a frame without metadata", undefined, [512, 384], [10, 20], [20, 40]],
  ])("sends presses and wheel turns in the remote viewport's pixels: %s", async (_name, metadata, [w, h], [x, y], [vx, vy]) => {
    const s = newSession({ devicePixelRatio: () => 1, decodeFrame: decodeAt(w, h) });
    s.canvasRef.current = layoutCanvas(w, h).canvas;
    await s.connect("k");
    await flush();
    bridge.calls.length = 0;
    emitCdp({ method: "Page.screencastFrame", params: { data: "AAAA", metadata } });
    await flush();
    expect(s.getSnapshot().frameCount).toBe(1);
    s.sendMouseEvent("mousePressed", x, y, "left", 1);
    s.sendWheelEvent(x, y, 0, 100);
    await flush();
    expect(sent().map((m) => [m.params.type, m.params.x, m.params.y])).toEqual([
      ["mousePressed", vx, vy],
      ["mouseWheel", vx, vy],
    ]);
  });

  it("reads the viewport again when a synthesized frame's proportions are no longer the viewport's, once per frame size", async () => {
    let viewport = '{"w":1024,"h":768}';
    answers["Runtime.evaluate"] = () => ({ result: { result: { type: "string", value: viewport } } });
    const s = newSession({ devicePixelRatio: () => 1, decodeFrame: decodeAt(400, 400) });
    s.canvasRef.current = layoutCanvas(400, 400).canvas;
    await s.connect("k");
    await flush();
    bridge.calls.length = 0;
    // The remote viewport has become square.
    viewport = '{"w":800,"h":800}';
    const frame = { method: "Page.screencastFrame", params: { data: "AAAA", metadata: { deviceWidth: 400, deviceHeight: 400 } } };
    emitCdp(frame);
    await flush();
    emitCdp(frame);
    await flush();
    expect(methods()).toEqual(["Runtime.evaluate"]);
    s.sendMouseEvent("mousePressed", 100, 300, "left", 1);
    await flush();
    expect(sent()[1].params).toMatchObject({ x: 200, y: 600 });
  });
});

describe("teardown", () => {
  it("leaves no subscription, timer or waiting command behind", async () => {
    vi.useFakeTimers();
    delete answers["Runtime.evaluate"];
    const s = newSession();
    void s.connect("k");
    await vi.advanceTimersByTimeAsync(0);
    const waiting = s.sendCdpAsync("Page.captureScreenshot").catch((e: Error) => e.message);
    expect(vi.getTimerCount()).toBeGreaterThan(0);
    expect(bridge.listenerCount()).toBe(2);

    s.teardown();
    expect(bridge.listenerCount()).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
    expect(await waiting).toBe("Not connected");
    await vi.advanceTimersByTimeAsync(20_000);
    expect(methods()).not.toContain("Page.startScreencast");
    // The open connection is closed with the pane.
    expect(bridge.callsOf("disconnect_browser")).toHaveLength(1);
  });

  it("ends subscriptions that settle only after the teardown", async () => {
    const pending: Array<() => void> = [];
    const realListen = bridge.listen.bind(bridge);
    bridge.listen = ((event: string, handler: never) =>
      new Promise((resolve) => pending.push(() => resolve(realListen(event, handler)))));
    const s = newSession();
    s.teardown();
    pending.shift()?.();
    await flush();
    pending.shift()?.();
    await flush();
    expect(bridge.listenerCount()).toBe(0);
    expect(s.isListening).toBe(false);
  });

  it("ignores every event afterwards", async () => {
    const s = await connected();
    const seen = vi.fn();
    s.subscribe(seen);
    s.teardown();
    emitStatus(false, "Connection closed");
    emitCdp({ method: "Page.frameNavigated", params: { frame: { url: "https://a.test/" } } });
    expect(seen).not.toHaveBeenCalled();
  });

  it("sends nothing more through an old handle, but can still disconnect", async () => {
    const s = await connected();
    s.teardown();
    await s.sendCdp("Page.reload");
    s.reload();
    await s.goBack();
    s.sendKeyEvent("keyDown", "a", "KeyA", "a");
    await flush();
    expect(remote.bridge.callsOf("send_cdp")).toEqual([]);
    await s.disconnect();
    expect(remote.bridge.callsOf("disconnect_browser")).toHaveLength(2);
  });

  it("does not close a pane that the root already disconnected, nor an idle one", async () => {
    const s = await connected();
    await s.disconnect();
    s.teardown();
    newSession().teardown();
    expect(bridge.callsOf("disconnect_browser")).toHaveLength(1);
  });
});

// The controller of one pane's remote browser session, outside React.
//
// It opens the session through the host, enables the page and network domains and starts the
// screencast; sends DevTools commands (fire-and-forget, or awaiting the reply with the same id);
// takes its pane's DevTools traffic and connection reports from the host events; draws and
// acknowledges the screencast frames; follows the top frame's URL; and keeps a short request
// log. Views read its state through subscribe/getSnapshot (useSyncExternalStore).

import {
  connectBrowser,
  disconnectBrowser,
  errorText,
  onCdpEvent,
  onStatusEvent,
  sendCdpMessage,
  type CdpEventPayload,
  type StatusEventPayload,
} from "../bridge";
import { frameTrace } from "../bench";
import type { ConnectOptions, ExtractedContent, NetworkEvent, PaneStatus } from "../shared";
import { composeCdpCommand, keyEventParams, mouseEventParams, wheelEventParams, type CdpParams } from "./cdpCommand";
import { FrameDrawer, type DrawnFrame, type FrameDecoder } from "./frameDrawer";
import { FrameGate } from "./frameGate";
import { parseFrameMessage } from "./frameMessage";
import { hostCallsSettled, trackHostCall } from "./hostCalls";
import { pageInputLag, type InputLag } from "./inputLag";
import { InputQueue } from "./inputQueue";
import { keyCodeFor } from "./keyCodes";
import {
  EXTRACT_EXPRESSION,
  VIEWPORT_EXPRESSION,
  evaluatedValue,
  neighbourEntryId,
  parseExtractedContent,
  parseViewport,
  screenshotData,
  viewportOf,
} from "./remoteValues";
import { frameToViewport, frameView, viewportOutdated, type ShownFrame } from "./remoteViewport";
import { logRequest, logResponse } from "./requestLog";
import { Debouncer, RESIZE_SETTLE_MS, displayedSize, sameSize, type Size } from "./screencastSize";

export const FIRST_COMMAND_ID = 100001;
export const CDP_TIMEOUT_MS = 10_000;
// How long a connect waits for the event subscriptions before it goes on regardless.
export const LISTEN_WAIT_MS = 2_500;

export const TIMEOUT_TEXT = "CDP command timeout";
export const NOT_CONNECTED_TEXT = "Not connected";
export const RECONNECTING_TEXT = "Reconnecting...";

export interface PaneState {
  status: PaneStatus;
  error: string;
  sessionId: string;
  currentUrl: string;
  frameCount: number;
  networkEvents: readonly NetworkEvent[];
}

export interface PaneSessionOptions {
  // Decodes one frame's Base64 JPEG (tests give their own).
  decodeFrame?: FrameDecoder;
  // The wall clock of the request log.
  now?: () => number;
  // The web view's device pixel ratio at the moment (tests give their own).
  devicePixelRatio?: () => number;
  // How late the page takes the user's input, and the clock of input events (the page's).
  inputLag?: InputLag;
  clock?: () => number;
}

interface Pending {
  resolve(result: unknown): void;
  reject(error: Error): void;
  timer: ReturnType<typeof setTimeout>;
}

// One call of connect, from its start until a later connect, a disconnect or the teardown.
interface Attempt {
  // Set by disconnect and teardown: the pane no longer wants this connection.
  cancelled: boolean;
  // connect_browser has been invoked for it: from then on a connected report is this attempt's.
  invoked: boolean;
  // The host has reported or answered its connection: from then on a report of a lost connection
  // is about this one (before, it can only be about a connection the pane gave up).
  opened: boolean;
  // The connect has finished: opened with its sequence run, failed, or given up.
  ended: boolean;
}

const INITIAL_STATE: PaneState = Object.freeze({
  status: "idle",
  error: "",
  sessionId: "",
  currentUrl: "",
  frameCount: 0,
  networkEvents: Object.freeze([]),
});

function record(value: unknown): Record<string, unknown> | null {
  return value !== null && typeof value === "object" && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : null;
}

export class PaneSession {
  readonly paneId: string;
  // The pane's canvas while the pane shows one; filled by the canvas view.
  readonly canvasRef: { current: HTMLCanvasElement | null } = { current: null };

  private state: PaneState = INITIAL_STATE;
  private readonly listeners = new Set<() => void>();
  private lastId = FIRST_COMMAND_ID - 1;
  private readonly pending = new Map<number, Pending>();
  private listening = false;
  private tornDown = false;
  private unsubscribers: Array<() => void> = [];
  private listeningWaiters = new Set<() => void>();
  private attempt: Attempt | null = null;
  // Set by the pane's own disconnect until the next connect: the host's report of the socket the
  // user closed is not an error.
  private stopped = false;
  private readonly drawer: FrameDrawer;
  // Frames give way to the user's input while the page is behind with it.
  private readonly gate: FrameGate;
  private readonly input: InputQueue;
  private readonly now: () => number;
  private readonly pixelRatio: () => number;

  // The remote viewport in CSS pixels as last read; null until a read succeeds.
  private viewport: Size | null = null;
  private viewportReading: Promise<void> | null = null;
  // The frame size for which the viewport was last read again because of it.
  private viewportCheckedFor = "";
  // The frame on the canvas: pointer positions map through it to the remote viewport.
  private shown: ShownFrame | null = null;
  // The screencast that runs: the connection it was asked for and its maximum size. Cleared when
  // the remote browser has none (before a connect, after a disconnect, while reconnecting).
  private stream: { attempt: Attempt; size: Size } | null = null;
  // Bumped whenever `stream` is set or cleared, so a restart under way notices.
  private streamEpoch = 0;
  private readonly resizeSettle: Debouncer;
  private restarts: Promise<void> = Promise.resolve();

  constructor(paneId: string, options: PaneSessionOptions = {}) {
    this.paneId = paneId;
    this.now = options.now ?? Date.now;
    this.pixelRatio = options.devicePixelRatio ?? (() => (typeof window === "undefined" ? 1 : window.devicePixelRatio));
    this.drawer = new FrameDrawer(
      () => this.canvasRef.current,
      (frame) => this.frameDrawn(frame),
      options.decodeFrame,
    );
    this.gate = new FrameGate({
      lag: options.inputLag ?? pageInputLag,
      now: options.clock ?? (() => performance.now()),
      draw: (frame) => this.drawer.submit(frame.data, frame.tag),
      acknowledge: (sessionId) => void this.sendCdp("Page.screencastFrameAck", { sessionId }),
    });
    this.resizeSettle = new Debouncer(RESIZE_SETTLE_MS, () => {
      this.restarts = this.restarts.then(() => this.restartScreencast());
    });
    this.input = new InputQueue((event) => this.sendCdp(event.method, event.params));
    void this.subscribeToHost();
  }

  // ---- state for the views ------------------------------------------------------------------

  getSnapshot = (): PaneState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  get isListening(): boolean {
    return this.listening;
  }

  get isTornDown(): boolean {
    return this.tornDown;
  }

  private update(patch: Partial<PaneState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  // ---- subscriptions ------------------------------------------------------------------------

  private async subscribeToHost(): Promise<void> {
    let endCdp: (() => void) | null = null;
    try {
      endCdp = await onCdpEvent((p) => this.handleCdpEvent(p));
      const endStatus = await onStatusEvent((p) => this.handleStatusEvent(p));
      if (this.tornDown) {
        endCdp();
        endStatus();
        return;
      }
      this.unsubscribers = [endCdp, endStatus];
      this.listening = true;
      for (const wake of [...this.listeningWaiters]) wake();
    } catch {
      // Without the host events a connect still goes ahead after its wait; it sees no replies.
      endCdp?.();
    }
  }

  // Resolves once both subscriptions are in place, or after LISTEN_WAIT_MS, or at teardown.
  private waitForListening(): Promise<void> {
    if (this.listening || this.tornDown) return Promise.resolve();
    return new Promise((resolve) => {
      const wake = () => {
        clearTimeout(timer);
        this.listeningWaiters.delete(wake);
        resolve();
      };
      const timer = setTimeout(wake, LISTEN_WAIT_MS);
      this.listeningWaiters.add(wake);
    });
  }

  // Ends the subscriptions, the timers and the drawing; the session ignores every later event.
  // A connection that is still open, or still opening, is closed unless a disconnect was already
  // asked for.
  teardown(): void {
    if (this.tornDown) return;
    this.tornDown = true;
    this.listening = false;
    for (const end of this.unsubscribers) end();
    this.unsubscribers = [];
    for (const wake of [...this.listeningWaiters]) wake();
    const attempt = this.attempt;
    if (attempt && !attempt.cancelled) {
      attempt.cancelled = true;
      // Opened (or opening: connect closes it when it answers).
      if (this.state.status !== "connecting") void this.closeOnHost();
    }
    for (const [id, entry] of this.pending) {
      clearTimeout(entry.timer);
      this.pending.delete(id);
      entry.reject(new Error(NOT_CONNECTED_TEXT));
    }
    this.input.close();
    this.gate.clear();
    this.drawer.close();
    this.resizeSettle.cancel();
    this.setStream(null);
    this.listeners.clear();
  }

  // ---- commands -----------------------------------------------------------------------------

  private nextId(): number {
    this.lastId += 1;
    return this.lastId;
  }

  // Sends one command without waiting for the remote reply; completes with its id once the host
  // has taken or refused it. A refusal is dropped. A torn-down session sends nothing: its pane id
  // may already belong to a new session of the same pane, which counts its ids from the start.
  async sendCdp(method: string, params?: CdpParams | null): Promise<number> {
    const id = this.nextId();
    if (this.tornDown) return id;
    try {
      await sendCdpMessage(this.paneId, composeCdpCommand(id, method, params));
    } catch {
      // Fire-and-forget: nothing to report.
    }
    return id;
  }

  // Sends one command and completes with the `result` of the reply that carries its id. Fails
  // with "Not connected" when the host refuses the command, "CDP command timeout" when no reply
  // comes in time, or the remote error's message.
  sendCdpAsync(method: string, params?: CdpParams | null, timeoutMs = CDP_TIMEOUT_MS): Promise<unknown> {
    const id = this.nextId();
    return new Promise((resolve, reject) => {
      if (this.tornDown) {
        reject(new Error(NOT_CONNECTED_TEXT));
        return;
      }
      const timer = setTimeout(() => {
        if (this.pending.delete(id)) reject(new Error(TIMEOUT_TEXT));
      }, timeoutMs);
      this.pending.set(id, { resolve, reject, timer });
      sendCdpMessage(this.paneId, composeCdpCommand(id, method, params)).catch(() => {
        const entry = this.pending.get(id);
        if (!entry) return;
        clearTimeout(entry.timer);
        this.pending.delete(id);
        reject(new Error(NOT_CONNECTED_TEXT));
      });
    });
  }

  // ---- host events --------------------------------------------------------------------------

  private handleCdpEvent(payload: CdpEventPayload): void {
    if (this.tornDown || payload.pane_id !== this.paneId) return;
    if (payload.superseded === true) this.frameSuperseded(payload.raw);
    else this.handleCdpMessage(payload.raw);
  }

  // A frame that a newer one outdated before the page took it: owed its acknowledgement, in
  // turn with the others, and nothing else.
  private frameSuperseded(raw: string): void {
    let message: Record<string, unknown> | null;
    try {
      message = record(JSON.parse(raw));
    } catch {
      return;
    }
    const params = record(message?.params);
    if (message?.method !== "Page.screencastFrame" || !params || !("sessionId" in params)) return;
    this.gate.skipped({ sessionId: params.sessionId });
  }

  // One DevTools message of this pane: a reply to an awaited command, or an event.
  private handleCdpMessage(raw: string): void {
    if (this.tornDown) return;
    let parsed: unknown = parseFrameMessage(raw);
    if (parsed === null) {
      try {
        parsed = JSON.parse(raw);
      } catch {
        return;
      }
    }
    const message = record(parsed);
    if (!message) return;

    if (typeof message.id === "number") {
      const entry = this.pending.get(message.id);
      if (entry) {
        this.pending.delete(message.id);
        clearTimeout(entry.timer);
        const error = record(message.error);
        // eslint-disable-next-line @typescript-eslint/no-base-to-string -- a message that is not a text (never seen) is shown as String() writes it
        if (error) entry.reject(new Error(typeof error.message === "string" ? error.message : String(error.message ?? "")));
        else entry.resolve(message.result);
        return;
      }
    }

    const params = record(message.params);
    switch (message.method) {
      case "Page.screencastFrame": {
        const data = params && typeof params.data === "string" ? params.data : "";
        if (data === "") return;
        // The frame's metadata travels with it to the canvas (where input is mapped through it)
        // and, in a benchmark build, is the key by which its draw is matched to its arrival.
        const metadata: unknown = params?.metadata;
        frameTrace?.arrived(this.paneId, data, metadata);
        this.gate.arrived({ data, tag: metadata }, params && "sessionId" in params ? { sessionId: params.sessionId } : null);
        return;
      }
      case "Page.frameNavigated": {
        const frame = record(params?.frame);
        if (frame && frame.parentId === undefined) {
          this.update({ currentUrl: typeof frame.url === "string" ? frame.url : "" });
        }
        return;
      }
      case "Network.requestWillBeSent": {
        const log = logRequest(this.state.networkEvents, params, this.now());
        if (log !== this.state.networkEvents) this.update({ networkEvents: log });
        return;
      }
      case "Network.responseReceived": {
        const log = logResponse(this.state.networkEvents, params);
        if (log !== this.state.networkEvents) this.update({ networkEvents: log });
        return;
      }
      default:
        return;
    }
  }

  private handleStatusEvent(payload: StatusEventPayload): void {
    if (this.tornDown || payload.pane_id !== this.paneId) return;
    const attempt = this.attempt;
    if (payload.connected) {
      // A report for a connection that the pane gave up (disconnected while it was opening, or
      // never asked for, or opened by an earlier connect before this one asked for its own)
      // leaves it as it is.
      if (!attempt || attempt.cancelled || !attempt.invoked) return;
      attempt.opened = true;
      const reopened = this.state.status === "reconnecting";
      this.update({ status: "connected", error: "" });
      // The host reopened a lost socket: the new remote browser has no domains enabled and no
      // screencast until they are asked for again.
      if (reopened) void this.startStreaming(attempt);
      return;
    }
    // A deliberate disconnect is not an error: the host's closing report for that socket (which
    // may come before or after `disconnect` completes) leaves the pane idle, with its error line
    // as it was.
    if (this.stopped) return;
    // Nor is the closing report of a connection given up before this connect (or before this
    // session, by the pane's earlier one): until the host has reported or answered the new
    // connection, a lost connection cannot be the new one.
    if (!attempt || !attempt.opened) return;
    const error = payload.error ?? "";
    // The socket is lost, and its screencast with it.
    this.setStream(null);
    this.gate.clear();
    if (error === RECONNECTING_TEXT) this.update({ status: "reconnecting", error });
    else if (error !== "") this.update({ status: "error", error });
    else this.update({ status: "idle" });
  }

  // ---- operations ---------------------------------------------------------------------------

  // Opens the pane's remote browser and starts its screencast. Never fails: a failure ends in
  // status "error" with its text. One connect at a time: while one is under way (and not given
  // up by a disconnect), another does nothing. Completes with true when this call opened the
  // pane's connection and ran the whole sequence, so that the page may be used.
  async connect(apiKey: string, options: ConnectOptions = {}): Promise<boolean> {
    if (this.tornDown) return false;
    const current = this.attempt;
    if (current && !current.cancelled && !current.ended) return false;
    const attempt: Attempt = { cancelled: false, invoked: false, opened: false, ended: false };
    this.attempt = attempt;
    this.stopped = false;
    this.gate.clear();
    this.drawer.reset();
    this.shown = null;
    this.setStream(null);
    this.update({ status: "connecting", error: "", networkEvents: [], frameCount: 0 });
    try {
      return await this.open(attempt, apiKey, options);
    } finally {
      attempt.ended = true;
    }
  }

  private owns(attempt: Attempt): boolean {
    return attempt === this.attempt && !attempt.cancelled && !this.tornDown;
  }

  private async open(attempt: Attempt, apiKey: string, options: ConnectOptions): Promise<boolean> {
    await this.waitForListening();
    // Disconnected or closed while waiting: nothing has been opened.
    if (!this.owns(attempt)) return false;
    // A connection the pane gave up may still be opening or closing: this one waits until the
    // host has answered for it, so that it cannot be replaced or closed by it.
    await hostCallsSettled(this.paneId);
    if (!this.owns(attempt)) return false;

    attempt.invoked = true;
    // Later connects of the pane wait for this call, and for the close of what it opened too late.
    let settled!: () => void;
    trackHostCall(this.paneId, new Promise<void>((resolve) => (settled = resolve)));
    let sessionId: string;
    try {
      sessionId = await connectBrowser({
        paneId: this.paneId,
        apiKey,
        browser: options.browser ? options.browser : "chrome-h",
        stealth: options.stealth ? options.stealth : 2,
        country: options.country ? options.country : null,
      });
    } catch (e) {
      settled();
      if (this.owns(attempt)) this.update({ status: "error", error: errorText(e) });
      return false;
    }
    if (!this.owns(attempt)) {
      // Closed or disconnected while the browser was opening: close it again at once.
      await this.closeOnHost();
      settled();
      return false;
    }
    settled();
    attempt.opened = true;
    this.update({ status: "connected", sessionId: typeof sessionId === "string" ? sessionId : "" });
    await this.startStreaming(attempt);
    return this.owns(attempt);
  }

  // Asks the host to close the pane's connection; a failure is dropped. A connect that starts
  // meanwhile waits for the answer.
  private async closeOnHost(): Promise<void> {
    const call = disconnectBrowser(this.paneId);
    trackHostCall(this.paneId, call);
    try {
      await call;
    } catch {
      // Nothing is left to close, or the host is gone: either way the pane is reset.
    }
  }

  // Enables the page and network domains, reads the remote viewport and starts the screencast at
  // the pane's displayed size; each step waits for the host to take the previous one.
  private async startStreaming(attempt: Attempt): Promise<void> {
    const live = () => this.owns(attempt);
    this.setStream(null);
    await this.sendCdp("Page.enable", {});
    if (!live()) return;
    await this.sendCdp("Network.enable", {});
    if (!live()) return;
    const viewport = (await this.readViewport()) ?? parseViewport(undefined);
    if (!live()) return;
    // Without a canvas laid out, the frames come at the viewport's size.
    await this.startScreencast(attempt, this.displaySize() ?? viewport);
  }

  // Reads the remote viewport (window.innerWidth and innerHeight) and keeps it; null when the read
  // fails (the remote browser then keeps the one read before, if any).
  private async readViewport(): Promise<Size | null> {
    try {
      const reply = await this.sendCdpAsync("Runtime.evaluate", { expression: VIEWPORT_EXPRESSION, returnByValue: true });
      const viewport = viewportOf(evaluatedValue(reply));
      if (viewport) this.viewport = viewport;
      return viewport;
    } catch {
      return null;
    }
  }

  private async startScreencast(attempt: Attempt, size: Size): Promise<void> {
    this.setStream({ attempt, size });
    await this.sendCdp("Page.startScreencast", {
      format: "jpeg",
      quality: 60,
      maxWidth: size.width,
      maxHeight: size.height,
      everyNthFrame: 1,
    });
  }

  private setStream(stream: { attempt: Attempt; size: Size } | null): void {
    this.stream = stream;
    this.streamEpoch++;
  }

  // The pane's canvas as displayed, in device pixels; null without a laid-out canvas.
  private displaySize(): Size | null {
    const canvas = this.canvasRef.current;
    if (!canvas) return null;
    const box = canvas.getBoundingClientRect();
    return displayedSize({ width: box.width, height: box.height }, this.pixelRatio());
  }

  // The view reports that the canvas's displayed size (or the device pixel ratio) may have
  // changed: once it has settled, the screencast is restarted at the new size.
  displayResized(): void {
    if (this.tornDown) return;
    this.resizeSettle.trigger();
  }

  // The remote browser takes a new size only with a new screencast (it refuses to start one
  // while one runs): stop, then start at the size the canvas now has.
  private async restartScreencast(): Promise<void> {
    const stream = this.stream;
    if (!stream || !this.owns(stream.attempt) || this.state.status !== "connected") return;
    const size = this.displaySize();
    if (!size || sameSize(size, stream.size)) return;
    const epoch = this.streamEpoch;
    const current = () => this.owns(stream.attempt) && this.streamEpoch === epoch;
    await this.sendCdp("Page.stopScreencast", {});
    if (!current()) return;
    await this.startScreencast(stream.attempt, size);
  }

  // A frame is on the canvas: pointer positions now map through it. A binary frame carries only
  // its own size; when its proportions are not the viewport's as read, the viewport has changed.
  private frameDrawn(frame: DrawnFrame): void {
    this.shown = { width: frame.width, height: frame.height, metadata: frame.tag };
    frameTrace?.drawn(frame.tag);
    this.update({ frameCount: this.state.frameCount + 1 });
    const view = frameView(this.shown, null);
    const namesViewport = view.width !== frame.width || view.height !== frame.height;
    if (namesViewport || this.viewportReading || !this.stream) return;
    if (this.viewport && !viewportOutdated(frame, this.viewport)) return;
    const key = `${frame.width}x${frame.height}`;
    if (key === this.viewportCheckedFor) return;
    this.viewportCheckedFor = key;
    this.viewportReading = this.readViewport().then(() => {
      this.viewportReading = null;
    });
  }

  // A frame position (not rounded) as a position of the remote viewport.
  private toViewport(x: number, y: number): { x: number; y: number } {
    const shown = this.shown;
    if (shown) return frameToViewport(x, y, shown, frameView(shown, this.viewport));
    // Nothing drawn yet: frame pixels are taken as the viewport's, held within the canvas.
    const canvas = this.canvasRef.current;
    if (!canvas || !(canvas.width > 0 && canvas.height > 0)) return { x, y };
    return frameToViewport(x, y, canvas, { width: canvas.width, height: canvas.height, offsetTop: 0 });
  }

  // Closes the pane's remote browser and resets the pane. Never fails. The pane stays idle until
  // the next connect, whatever the host then reports about the socket it closed.
  async disconnect(): Promise<void> {
    const attempt = this.attempt;
    if (attempt) attempt.cancelled = true;
    this.stopped = true;
    await this.closeOnHost();
    // A connect made meanwhile owns the pane's state.
    if (this.attempt !== attempt) return;
    this.gate.clear();
    this.drawer.reset();
    this.setStream(null);
    this.update({ status: "idle", sessionId: "", currentUrl: "", frameCount: 0 });
  }

  // Loads a URL in the remote page; "https://" is put in front of anything that is not an
  // http or https URL. A failure sets the error text and leaves the status.
  async navigate(url: string): Promise<void> {
    const target = /^https?:\/\//i.test(url) ? url : `https://${url}`;
    this.gate.forgetFrames();
    this.drawer.reset();
    this.drawer.clear();
    this.update({ frameCount: 0, networkEvents: [] });
    try {
      await this.sendCdpAsync("Page.navigate", { url: target });
    } catch (e) {
      if (!this.tornDown) this.update({ error: errorText(e) });
    }
  }

  // Back and forward move through the remote page's history: the entry next to the current one,
  // nothing when there is none. Nothing waits for them and failures are dropped.
  goBack(): Promise<void> {
    return this.historyStep(-1);
  }

  goForward(): Promise<void> {
    return this.historyStep(1);
  }

  private async historyStep(delta: -1 | 1): Promise<void> {
    try {
      const history = await this.sendCdpAsync("Page.getNavigationHistory", {});
      const entryId = neighbourEntryId(history, delta);
      if (entryId !== null && !this.tornDown) await this.sendCdp("Page.navigateToHistoryEntry", { entryId });
    } catch {
      // Like every toolbar command: no report.
    }
  }

  reload(): void {
    void this.sendCdp("Page.reload", {});
  }

  stop(): void {
    void this.sendCdp("Page.stopLoading", {});
  }

  // Mouse input at a position of the frame on the canvas (not rounded), sent in the remote
  // viewport's pixels; only while the pane shows its canvas. `modifiers` is the DevTools mask of
  // the modifier keys held (Alt 1, Ctrl 2, Meta 4, Shift 8).
  sendMouseEvent(type: string, x: number, y: number, button?: string, clickCount?: number, modifiers = 0): void {
    if (!this.canvasRef.current) return;
    const p = this.toViewport(x, y);
    this.input.push({
      method: "Input.dispatchMouseEvent",
      params: mouseEventParams(type, p.x, p.y, button, clickCount, modifiers),
    });
  }

  sendKeyEvent(type: string, key: string, code: string, text?: string, modifiers = 0): void {
    this.input.push({
      method: "Input.dispatchKeyEvent",
      params: keyEventParams(type, key, code, keyCodeFor(key, code), text, modifiers),
    });
  }

  // Resolves once the input sent so far has been handed to the host.
  whenInputSent(): Promise<void> {
    return this.input.whenIdle();
  }

  // A wheel turn at a frame position, sent in the remote viewport's pixels, in the order of the
  // other input.
  sendWheelEvent(x: number, y: number, deltaX: number, deltaY: number, modifiers = 0): void {
    const p = this.toViewport(x, y);
    this.input.push({ method: "Input.dispatchMouseEvent", params: wheelEventParams(p.x, p.y, deltaX, deltaY, modifiers) });
  }

  // The page's text, markup and links, or null on any failure.
  async extractContent(): Promise<ExtractedContent | null> {
    try {
      const reply = await this.sendCdpAsync("Runtime.evaluate", {
        expression: EXTRACT_EXPRESSION,
        returnByValue: true,
      });
      return parseExtractedContent(evaluatedValue(reply));
    } catch {
      return null;
    }
  }

  // A PNG of the remote page as Base64, or null on any failure.
  async screenshot(): Promise<string | null> {
    try {
      return screenshotData(await this.sendCdpAsync("Page.captureScreenshot", { format: "png" }));
    } catch {
      return null;
    }
  }
}

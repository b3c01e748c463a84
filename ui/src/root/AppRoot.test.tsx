// The root with the real areas under it, the page bridge faked at its boundary (a scripted remote
// browser behind send_cdp), page timers faked so the 200 ms sampling is stepped by the test.

import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBridge, FakeRemote, flushPromises } from "../testing";
import { notify } from "../notifications";
import type { Collection } from "../shared";
import { AppRoot } from "./AppRoot";
import { rootRenderCount } from "./renderCount";

const KEY = "hx-root-key";
let remote: FakeRemote;
let downloads: Array<{ name: string; href: string }>;
let docListeners: Map<string, number>;

// Lets the bridge's promise chains and React's updates run.
async function settle(rounds = 3) {
  for (let i = 0; i < rounds; i++) {
    await act(async () => {
      await flushPromises(30);
    });
  }
}

async function tick(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
  await settle(1);
}

function commands(paneId?: string) {
  return remote.bridge
    .callsOf("send_cdp")
    .filter((c) => paneId === undefined || c.args.paneId === paneId)
    .map((c) => JSON.parse(c.args.message as string) as { id: number; method: string; params: Record<string, unknown> });
}
const methods = (paneId?: string) => commands(paneId).map((c) => c.method);
const paneIds = () => screen.queryAllByTestId("browser-pane").map((p) => p.getAttribute("data-pane-id")!);
const toasts = () => Array.from(document.querySelectorAll("[role=status] [data-type]")).map((t) => t.textContent);

async function renderRoot(rememberedKey: string | null = KEY) {
  remote.bridge.on("get_api_key", rememberedKey);
  const view = render(<AppRoot />);
  await settle();
  return view;
}

// Launches the active pane from the toolbar and lets the connection come up.
async function launch(url?: string) {
  if (url !== undefined) fireEvent.change(screen.getByLabelText("URL"), { target: { value: url } });
  fireEvent.click(screen.getByRole("button", { name: "Launch" }));
  await settle();
}

function frame(paneId: string) {
  remote.emitCdp({ method: "Page.screencastFrame", params: { data: "/9j/4AAQ", sessionId: 1 } }, paneId);
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  localStorage.clear();
  remote = new FakeRemote("unused").install();
  remote.bridge.on("delete_api_key", null);
  remote.bridge.on("disconnect_browser", null);
  remote.answers["Runtime.evaluate"] = (params) =>
    String(params.expression).includes("innerWidth")
      ? { result: { result: { type: "string", value: '{"w":1280,"h":720}' } } }
      : { result: { result: { type: "string", value: JSON.stringify({ text: "t".repeat(2560), html: "<p>t</p>", links: ["https://a.test/"] }) } } };
  remote.answers["Page.navigate"] = () => ({ result: { frameId: "f" } });
  window.__HARLOX_CONFIG__ = { apiUrl: "https://api.test" };
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => new Response(JSON.stringify({ data: { credits: 123456 } }), { status: 200 })),
  );
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(
    () => ({ drawImage: () => {}, clearRect: () => {} }) as unknown as CanvasRenderingContext2D,
  );
  // jsdom loads no images: a frame image loads as soon as it is given its data.
  vi.spyOn(HTMLImageElement.prototype, "src", "set").mockImplementation(function (this: HTMLImageElement) {
    queueMicrotask(() => {
      this.onload?.(new Event("load"));
    });
  });
  vi.spyOn(HTMLImageElement.prototype, "naturalWidth", "get").mockReturnValue(1280);
  vi.spyOn(HTMLImageElement.prototype, "naturalHeight", "get").mockReturnValue(720);
  downloads = [];
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
    downloads.push({ name: this.download, href: this.href });
  });
  // Document listeners added and not removed, by event name.
  docListeners = new Map();
  const add = document.addEventListener.bind(document);
  const remove = document.removeEventListener.bind(document);
  vi.spyOn(document, "addEventListener").mockImplementation((type: string, ...rest: unknown[]) => {
    docListeners.set(type, (docListeners.get(type) ?? 0) + 1);
    return add(type, ...(rest as [EventListener]));
  });
  vi.spyOn(document, "removeEventListener").mockImplementation((type: string, ...rest: unknown[]) => {
    docListeners.set(type, (docListeners.get(type) ?? 0) - 1);
    return remove(type, ...(rest as [EventListener]));
  });
});

afterEach(() => {
  cleanup();
  FakeBridge.uninstall();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  delete window.__HARLOX_CONFIG__;
});

describe("the key and the main layout", () => {
  it("shows only the key screen until there is a key, and drops notifications meanwhile", async () => {
    await renderRoot(null);
    expect(screen.getByTestId("api-key-screen")).toBeTruthy();
    expect(screen.queryByTestId("collections-sidebar")).toBeNull();
    expect(screen.queryAllByTestId("browser-pane")).toHaveLength(0);
    act(() => notify("nobody hears this"));
    expect(toasts()).toEqual([]);
  });

  it("goes straight to the main layout with a remembered key: sidebar with the balance, toolbar, welcome view", async () => {
    await renderRoot();
    expect(screen.queryByTestId("api-key-screen")).toBeNull();
    const sidebar = screen.getByTestId("collections-sidebar");
    expect(within(sidebar).getByTestId("balance").textContent).toBe("Balance$12.35");
    expect(screen.getByRole("button", { name: "Launch" })).toBeTruthy();
    const welcome = screen.getByTestId("welcome-view");
    expect(welcome.textContent).toContain("Ready to scrape the web");
    expect(welcome.textContent).toContain("Enter a URL above and press Launch to start an unblocked remote browser session");
    expect(welcome.textContent).toContain("EnterNavigate");
    expect(welcome.textContent).toContain("EscStop");
    // The pane is there (it keeps its subscriptions) but invisible and lets the pointer through.
    expect(paneIds()).toHaveLength(1);
    expect(screen.getByTestId("pane-area").className).toContain("invisible");
    expect(screen.getByTestId("pane-area").className).toContain("pointer-events-none");
    expect(screen.queryByTestId("pane-tabs")).toBeNull();
    expect(screen.queryByTestId("footer-live")).toBeNull();
  });
});

describe("launching a pane", () => {
  it("with nothing stored connects with chrome-h, stealth 2 and no country, then loads the URL", async () => {
    await renderRoot();
    const [pane] = paneIds();
    await launch("example.org/page");
    expect(remote.bridge.callsOf("connect_browser").map((c) => c.args)).toEqual([
      { paneId: pane, apiKey: KEY, browser: "chrome-h", stealth: 2, country: null },
    ]);
    expect(methods(pane)).toEqual(["Page.enable", "Network.enable", "Runtime.evaluate", "Page.startScreencast", "Page.navigate"]);
    expect(commands(pane)[4].params).toEqual({ url: "https://example.org/page" });

    // The welcome view gives way to the pane; the tab bar shows only "Add pane" and the count.
    expect(screen.queryByTestId("welcome-view")).toBeNull();
    expect(screen.getByTestId("pane-area").className).not.toContain("invisible");
    const tabs = screen.getByTestId("pane-tabs");
    expect(within(tabs).queryAllByRole("tab")).toHaveLength(0);
    expect(within(tabs).getByRole("button", { name: "Add pane" })).toBeTruthy();
    expect(within(tabs).getByTestId("pane-count").textContent).toBe("1 pane");

    // The footer follows at the next sample.
    remote.emitCdp({ method: "Page.frameNavigated", params: { frame: { id: "f", url: "https://example.org/page" } } }, pane);
    frame(pane);
    await tick(200);
    expect(screen.getByTestId("footer-live").textContent).toBe("Live|1 frames|https://example.org/page");
    expect(screen.getByTestId("save-control")).toBeTruthy();
  });

  it("uses the stored settings: stealth \"3\" as the number 3, and the country", async () => {
    localStorage.setItem("harlox-browser-setting-stealth", "3");
    localStorage.setItem("harlox-browser-setting-country", "DE");
    localStorage.setItem("harlox-browser-setting-browser", "firefox");
    await renderRoot();
    await launch();
    expect(remote.bridge.callsOf("connect_browser")[0].args).toMatchObject({ browser: "firefox", stealth: 3, country: "DE" });
    expect(commands().at(-1)).toMatchObject({ method: "Page.navigate", params: { url: "https://example.com" } });
  });

  it("a second press of Launch before the toolbar's sample shows the first opens nothing more", async () => {
    let open: (id: string) => void = () => {};
    remote.bridge.on("connect_browser", () => new Promise<string>((resolve) => (open = resolve)));
    await renderRoot();
    const [pane] = paneIds();
    await launch("a.test");
    // No sample has been taken since: the toolbar still offers Launch, and Enter launches too.
    await launch();
    fireEvent.submit(screen.getByLabelText("URL").closest("form")!);
    await settle();
    expect(remote.bridge.callsOf("connect_browser")).toHaveLength(1);
    open("sid");
    await settle();
    expect(methods(pane)).toEqual(["Page.enable", "Network.enable", "Runtime.evaluate", "Page.startScreencast", "Page.navigate"]);
    // Also once the pane is connected, until the sample shows it.
    expect(screen.getByRole("button", { name: "Launch" })).toBeTruthy();
    await launch();
    expect(remote.bridge.callsOf("connect_browser")).toHaveLength(1);
    expect(methods(pane)).toHaveLength(5);
  });

  it("shows a refused connection's own text in the error strip, and sends nothing for the pane", async () => {
    remote.bridge.on("connect_browser", () => Promise.reject("WebSocket connection failed: HTTP 401"));
    await renderRoot();
    await launch();
    await tick(200);
    expect(screen.getByTestId("error-strip").textContent).toBe("WebSocket connection failed: HTTP 401");
    expect(remote.bridge.callsOf("send_cdp")).toHaveLength(0);
    expect(screen.getByRole("button", { name: "Launch" })).toBeTruthy();
  });
});

describe("panes and tabs", () => {
  it("adds panes up to four in their arrangements; then \"Add pane\" is disabled", async () => {
    await renderRoot();
    const add = () => fireEvent.click(screen.getByRole("button", { name: "Add pane" }));
    const layout = () => screen.getByTestId("pane-area").getAttribute("data-layout");
    expect(layout()).toBe("single");
    // "Add pane" is in the tab bar, which a single idle pane does not show: launch first.
    await launch();
    add();
    expect(layout()).toBe("columns");
    expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual(["1", "2"]);
    expect(screen.getAllByRole("tab")[1].getAttribute("aria-selected")).toBe("true");
    add();
    expect(layout()).toBe("grid");
    add();
    expect(paneIds()).toHaveLength(4);
    expect(screen.getByTestId("pane-count").textContent).toBe("4 panes");
    const button = screen.getByRole<HTMLButtonElement>("button", { name: "Add pane" });
    expect(button.disabled).toBe(true);
    // Only one pane has been launched: the others show their placeholder, with close buttons.
    expect(screen.getAllByText("Enter a URL and press Launch")).toHaveLength(3);
    expect(screen.getAllByRole("button", { name: "Close pane" })).toHaveLength(4);
  });

  it("makes a pane active by its tab or a press inside it; the toolbar follows the active pane", async () => {
    await renderRoot();
    await launch();
    await tick(200);
    expect(screen.getByRole("button", { name: "Extract" })).toBeTruthy();
    // The new pane is active and idle: the toolbar offers Launch again at once, without waiting
    // for the next sample.
    fireEvent.click(screen.getByRole("button", { name: "Add pane" }));
    await settle();
    expect(screen.getByRole("button", { name: "Launch" })).toBeTruthy();
    fireEvent.click(screen.getAllByRole("tab")[0]);
    await settle();
    expect(screen.getByRole("button", { name: "Extract" })).toBeTruthy();
    fireEvent.mouseDown(screen.getAllByTestId("browser-pane")[1]);
    await settle();
    expect(screen.getByRole("button", { name: "Launch" })).toBeTruthy();
    expect(screen.getAllByRole("tab")[1].getAttribute("aria-selected")).toBe("true");
  });

  it("moves a pane by dropping its tab on another, without restarting any session", async () => {
    await renderRoot();
    await launch();
    fireEvent.click(screen.getByRole("button", { name: "Add pane" }));
    fireEvent.click(screen.getByRole("button", { name: "Add pane" }));
    await settle();
    const [a, b, c] = paneIds();
    const nodes = screen.getAllByTestId("browser-pane");
    const data = new Map<string, string>();
    const transfer = {
      get types() {
        return [...data.keys()];
      },
      setData: (type: string, value: string) => data.set(type, value),
      getData: (type: string) => data.get(type) ?? "",
      effectAllowed: "",
      dropEffect: "",
    };
    const drag = (from: number, to: number) => {
      data.clear();
      const tabs = screen.getAllByRole("tab");
      fireEvent.dragStart(tabs[from], { dataTransfer: transfer });
      fireEvent.dragOver(tabs[to], { dataTransfer: transfer });
      fireEvent.drop(tabs[to], { dataTransfer: transfer });
    };
    drag(0, 2);
    expect(paneIds()).toEqual([b, c, a]);
    drag(2, 0);
    expect(paneIds()).toEqual([a, b, c]);
    drag(1, 1);
    expect(paneIds()).toEqual([a, b, c]);
    // A drop of something that is not a tab changes nothing.
    data.clear();
    data.set("text/plain", a);
    fireEvent.drop(screen.getAllByRole("tab")[2], { dataTransfer: transfer });
    expect(paneIds()).toEqual([a, b, c]);

    // The same elements, moved: the first pane's session is still the one that connected.
    expect(screen.getAllByTestId("browser-pane")).toEqual(nodes);
    expect(remote.bridge.callsOf("connect_browser")).toHaveLength(1);
    expect(remote.bridge.callsOf("disconnect_browser")).toHaveLength(0);
  });

  it("closes panes: a pane in use is disconnected first; the first pane takes over when the active one goes", async () => {
    await renderRoot();
    await launch();
    fireEvent.click(screen.getByRole("button", { name: "Add pane" }));
    fireEvent.click(screen.getByRole("button", { name: "Add pane" }));
    await settle();
    const [a, b, c] = paneIds();
    // Closing the idle pane C (the press on its button makes it active first): nothing to
    // disconnect, and the first pane becomes active.
    const close = (i: number) => {
      const button = within(screen.getAllByTestId("browser-pane")[i]).getByRole("button", { name: "Close pane" });
      fireEvent.mouseDown(button);
      fireEvent.click(button);
    };
    fireEvent.click(screen.getAllByRole("tab")[1]);
    close(2);
    await settle();
    expect(paneIds()).toEqual([a, b]);
    expect(remote.bridge.callsOf("disconnect_browser")).toHaveLength(0);
    expect(screen.getAllByRole("tab").map((t) => t.getAttribute("aria-selected"))).toEqual(["true", "false"]);
    void c;
    // Closing the connected pane A (the press makes it active first) disconnects it.
    close(0);
    await settle();
    expect(paneIds()).toEqual([b]);
    expect(remote.bridge.callsOf("disconnect_browser").map((x) => x.args)).toEqual([{ paneId: a }]);
    // One idle pane again: the welcome view is back and the close button is gone.
    expect(screen.getByTestId("welcome-view")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Close pane" })).toBeNull();
  });

  it("leaves no remote session when a pane is closed while its connection is still opening", async () => {
    let open: (id: string) => void = () => {};
    remote.bridge.on("connect_browser", () => new Promise<string>((resolve) => (open = resolve)));
    await renderRoot();
    fireEvent.click(screen.getByRole("button", { name: "Launch" }));
    await settle();
    const [a] = paneIds();
    expect(remote.bridge.callsOf("connect_browser")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Add pane" }));
    await settle();
    const closeA = within(screen.getAllByTestId("browser-pane")[0]).getByRole("button", { name: "Close pane" });
    fireEvent.mouseDown(closeA);
    fireEvent.click(closeA);
    await settle();
    expect(paneIds()).not.toContain(a);
    // Closing disconnected it at once; when the remote session arrives anyway, it is closed again.
    const closes = () => remote.bridge.callsOf("disconnect_browser").filter((x) => x.args.paneId === a).length;
    expect(closes()).toBe(1);
    open("late-session");
    await settle();
    expect(closes()).toBe(2);
    // Nothing at all was sent for that pane: no domains, no screencast, no navigation.
    expect(commands(a)).toEqual([]);
  });
});

describe("sampling the active pane", () => {
  it("redraws the root at most once per 200 ms however many frames arrive, and not at all while nothing changes", async () => {
    await renderRoot();
    await launch();
    const [pane] = paneIds();
    await tick(400);
    const quiet = rootRenderCount();
    await tick(1000);
    expect(rootRenderCount()).toBe(quiet);

    // 60 frames a second for a second: 5 samples, each with a new count.
    const start = rootRenderCount();
    for (let step = 0; step < 5; step++) {
      for (let i = 0; i < 12; i++) frame(pane);
      await settle(1);
      await tick(200);
    }
    const redraws = rootRenderCount() - start;
    expect(redraws).toBeGreaterThan(0);
    expect(redraws).toBeLessThanOrEqual(5);
    // The footer shows the count the pane has drawn (a burst drops the frames a decode cannot
    // keep up with).
    const drawn = screen.getByText(/^\d+f$/).textContent.slice(0, -1);
    expect(Number(drawn)).toBeGreaterThanOrEqual(5);
    expect(screen.getByTestId("footer-frames").textContent).toBe(`${drawn} frames`);
  });
});

describe("modes and logout", () => {
  it("switching to API mode disconnects every pane in use, also one in error; back in browser mode they return idle with their ids", async () => {
    await renderRoot();
    await launch();
    fireEvent.click(screen.getByRole("button", { name: "Add pane" }));
    await settle();
    const [a, b] = paneIds();
    // The second pane fails to connect.
    remote.bridge.on("connect_browser", () => Promise.reject("WebSocket connection failed: refused"));
    await launch();
    await tick(200);
    expect(screen.getByTestId("error-strip")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "API" }));
    await settle();
    expect(localStorage.getItem("harlox-app-mode")).toBe("api");
    expect(remote.bridge.callsOf("disconnect_browser").map((x) => x.args.paneId).sort()).toEqual([a, b].sort());
    expect(paneIds()).toEqual([]);
    expect(screen.getByTestId("api-mode-panel")).toBeTruthy();
    expect(screen.queryByTestId("pane-tabs")).toBeNull();
    expect(screen.queryByTestId("error-strip")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Browser" }));
    await settle();
    expect(localStorage.getItem("harlox-app-mode")).toBe("browser");
    expect(paneIds()).toEqual([a, b]);
    expect(screen.getAllByTestId("pane-status-dot").map((d) => d.getAttribute("data-status"))).toEqual(["idle", "idle"]);
  });

  it("starts in the stored mode", async () => {
    localStorage.setItem("harlox-app-mode", "api");
    await renderRoot();
    expect(screen.getByTestId("api-mode-panel")).toBeTruthy();
    expect(screen.getByText("Harlox API")).toBeTruthy();
  });

  it("logout disconnects every pane, forgets the key before the key screen shows, and keeps the panes' ids", async () => {
    const order: string[] = [];
    remote.bridge.on("disconnect_browser", () => (order.push("disconnect"), null));
    remote.bridge.on("delete_api_key", () => (order.push("forget"), null));
    await renderRoot();
    await launch();
    fireEvent.click(screen.getByRole("button", { name: "Add pane" }));
    await settle();
    const ids = paneIds();
    remote.bridge.on("get_api_key", () => (order.push("lookup"), null));
    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    await settle();
    expect(screen.getByTestId("api-key-screen")).toBeTruthy();
    // Both panes, idle or not; the key is gone before the screen looks for one.
    expect(order).toEqual(["disconnect", "disconnect", "forget", "lookup"]);

    // Signing in again shows the same panes, idle.
    fireEvent.change(screen.getByLabelText("Harlox API Key"), { target: { value: "hx-other" } });
    fireEvent.submit(screen.getByLabelText("Harlox API Key").closest("form")!);
    await settle();
    expect(paneIds()).toEqual(ids);
    expect(screen.getAllByTestId("pane-status-dot").map((d) => d.getAttribute("data-status"))).toEqual(["idle", "idle"]);
  });

  it.each([
    ["signing out", "Sign out"],
    ["switching to API mode", "API"],
  ])("%s while a pane connects closes the session when the connection arrives, and sends nothing on it", async (_, button) => {
    let open: (id: string) => void = () => {};
    remote.bridge.on("connect_browser", () => new Promise<string>((resolve) => (open = resolve)));
    await renderRoot();
    const [a] = paneIds();
    await launch();
    remote.bridge.on("get_api_key", null);
    fireEvent.click(screen.getByRole("button", { name: button }));
    await settle();
    expect(paneIds()).toEqual([]);
    const closes = () => remote.bridge.callsOf("disconnect_browser").filter((x) => x.args.paneId === a).length;
    expect(closes()).toBe(1);
    open("late");
    await settle();
    expect(closes()).toBe(2);
    expect(commands(a)).toEqual([]);
  });
});

describe("the toolbar's commands", () => {
  async function connected() {
    await renderRoot();
    await launch();
    await tick(200);
    return paneIds()[0];
  }

  it("back and forward step through the page history; reload reloads", async () => {
    remote.answers["Page.getNavigationHistory"] = () => ({
      result: { currentIndex: 1, entries: [{ id: 7, url: "a" }, { id: 8, url: "b" }, { id: 9, url: "c" }] },
    });
    const pane = await connected();
    const start = commands(pane).length;
    fireEvent.click(screen.getByRole("button", { name: "Go back" }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Go forward" }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Reload page" }));
    await settle();
    expect(commands(pane).slice(start).map((c) => [c.method, c.params])).toEqual([
      ["Page.getNavigationHistory", {}],
      ["Page.navigateToHistoryEntry", { entryId: 7 }],
      ["Page.getNavigationHistory", {}],
      ["Page.navigateToHistoryEntry", { entryId: 9 }],
      ["Page.reload", {}],
    ]);
  });

  it("extracts into the panel with a notification, and reports a failed extraction", async () => {
    await connected();
    fireEvent.click(screen.getByRole("button", { name: "Extract" }));
    await settle();
    expect(toasts()).toEqual(["Extracted 1 links and 3KB text"]);
    expect(screen.getByTestId("extraction-panel").textContent).toContain("ttttt");

    remote.answers["Runtime.evaluate"] = () => ({ error: { message: "Execution context was destroyed" } });
    fireEvent.click(screen.getByRole("button", { name: "Extract" }));
    await settle();
    expect(toasts().at(-1)).toBe("Extraction failed. Try again.");
  });

  it("saves a screenshot as a PNG download", async () => {
    remote.answers["Page.captureScreenshot"] = () => ({ result: { data: "iVBORw0KGgo=" } });
    vi.setSystemTime(new Date(1765958400123));
    await connected();
    fireEvent.click(screen.getByRole("button", { name: "Screenshot" }));
    await settle();
    expect(downloads).toEqual([{ name: `harlox-screenshot-${Date.now()}.png`, href: "data:image/png;base64,iVBORw0KGgo=" }]);
    expect(downloads[0].name).toMatch(/^harlox-screenshot-1765958400\d{3}\.png$/);
    expect(toasts()).toEqual(["Screenshot saved"]);
  });

  it("Esc stops the page from loading, but not while typing in a field", async () => {
    const pane = await connected();
    const start = commands(pane).length;
    const url = screen.getByLabelText("URL");
    url.focus();
    fireEvent.keyDown(url, { key: "Escape" });
    fireEvent.keyDown(document.body, { key: "Escape" });
    await settle();
    expect(methods(pane).slice(start)).toEqual(["Page.stopLoading"]);
  });
});

describe("saving and collections", () => {
  it("saves the page into a new Collection 1 when there is none, and names it on the button afterwards", async () => {
    remote.answers["Page.captureScreenshot"] = () => ({ result: { data: "iVBORw0KGgo=" } });
    const pane = (await (async () => {
      await renderRoot();
      await launch();
      return paneIds()[0];
    })());
    remote.emitCdp({ method: "Page.frameNavigated", params: { frame: { id: "f", url: "https://shop.test/a/b" } } }, pane);
    await tick(200);
    fireEvent.click(screen.getByRole("button", { name: /^Save$/ }));
    await settle();
    expect(toasts()).toEqual(['Saved to "collection"']);
    expect(screen.getByTestId("save-control").textContent).toBe('Save to "Collection 1"');
    const stored = JSON.parse(localStorage.getItem("harlox-browser-collections")!) as Collection[];
    expect(stored).toHaveLength(1);
    expect(stored[0].name).toBe("Collection 1");
    expect(stored[0].items[0]).toMatchObject({ url: "https://shop.test/a/b", title: "shop.test", links: ["https://a.test/"], screenshot: "iVBORw0KGgo=" });
  });

  it("selecting an item fills the panel, and navigates only while the pane is connected", async () => {
    localStorage.setItem(
      "harlox-browser-collections",
      JSON.stringify([
        {
          id: "c1",
          name: "Research",
          createdAt: 1,
          items: [{ url: "https://item.test/", title: "item.test", text: "saved words", html: "<b>x</b>", links: [], id: "i1", timestamp: 2 }],
        },
      ]),
    );
    await renderRoot();
    fireEvent.click(screen.getByText("Research"));
    await settle();
    fireEvent.click(screen.getByText("item.test"));
    await settle();
    expect(screen.getByTestId("extraction-panel").textContent).toContain("saved words");
    expect(methods()).not.toContain("Page.navigate");

    await launch();
    await tick(200);
    const before = commands().length;
    fireEvent.click(screen.getByText("item.test"));
    await settle();
    expect(commands().slice(before)).toEqual([expect.objectContaining({ method: "Page.navigate", params: { url: "https://item.test/" } })]);
  });
});

describe("leaving the page", () => {
  it("leaves no timer, host subscription or document listener behind", async () => {
    const view = await renderRoot();
    await launch();
    fireEvent.click(screen.getByRole("button", { name: "Add pane" }));
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    await settle();
    act(() => notify("one"));
    expect(vi.getTimerCount()).toBeGreaterThan(0);
    expect(remote.bridge.listenerCount()).toBeGreaterThan(0);
    view.unmount();
    await settle();
    // jsdom's own zero-delay work (focus moves the selection) may still wait; every timer of the
    // interface has a delay.
    await act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(vi.getTimerCount()).toBe(0);
    expect(remote.bridge.listenerCount()).toBe(0);
    for (const [type, count] of docListeners) expect([type, count]).toEqual([type, 0]);
  });
});

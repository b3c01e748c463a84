import { describe, expect, it, vi } from "vitest";
import type { ConnectOptions, ExtractedContent, PaneHandle, PaneStatus } from "../shared";
import {
  EXTRACTION_FAILED_TEXT,
  SCREENSHOT_FAILED_TEXT,
  SCREENSHOT_SAVED_TEXT,
  connectOptions,
  errorStripText,
  extractFromPane,
  extractedText,
  launchPane,
  screenshotOfPane,
  screenshotFileName,
} from "./operations";

const content = (textLength: number, links: number): ExtractedContent => ({
  text: "x".repeat(textLength),
  html: "<p></p>",
  links: Array.from({ length: links }, (_, i) => `https://l.test/${i}`),
});

// A pane handle in status `from` whose connect ends in the status `outcome`, telling whether it
// opened the pane (by default exactly when it ends connected).
function fakePane(outcome: PaneStatus, over: Partial<PaneHandle> = {}, from: PaneStatus = "idle", opened = outcome === "connected") {
  const calls: string[] = [];
  let status: PaneStatus = from;
  const handle = {
    get status() {
      return status;
    },
    connect: vi.fn(async (apiKey: string, options: ConnectOptions) => {
      calls.push(`connect ${apiKey} ${JSON.stringify(options)}`);
      status = outcome;
      return opened;
    }),
    navigate: vi.fn(async (url: string) => {
      calls.push(`navigate ${url}`);
    }),
    ...over,
  } as unknown as PaneHandle;
  return { handle, calls };
}

describe("texts of the root", () => {
  it.each([
    [2560, 12, "Extracted 12 links and 3KB text"],
    [1535, 0, "Extracted 0 links and 1KB text"],
    [1536, 1, "Extracted 1 links and 2KB text"],
    [0, 3, "Extracted 3 links and 0KB text"],
    [511, 0, "Extracted 0 links and 0KB text"],
    [512, 0, "Extracted 0 links and 1KB text"],
  ])("%i characters and %i links: %j", (length, links, text) => {
    expect(extractedText(content(length, links))).toBe(text);
  });

  it("names the screenshot after the time in milliseconds", () => {
    expect(screenshotFileName(1765958400123)).toBe("harlox-screenshot-1765958400123.png");
  });

  it("shows the pane's error, or a general text when it has none", () => {
    expect(errorStripText("WebSocket connection failed: refused")).toBe("WebSocket connection failed: refused");
    expect(errorStripText("")).toBe("Connection error");
  });
});

describe("launching the active pane", () => {
  it.each([
    [{ browser: "chrome-h", stealth: 2, country: "" }, { browser: "chrome-h", stealth: 2 }],
    [{ browser: "firefox", stealth: 3, country: "DE" }, { browser: "firefox", stealth: 3, country: "DE" }],
  ])("passes the settings %j as %j", (settings, options) => {
    expect(connectOptions(settings)).toEqual(options);
  });

  it("connects, then loads the URL", async () => {
    const { handle, calls } = fakePane("connected");
    await launchPane(handle, "k", { browser: "chrome-h", stealth: 2, country: "" }, "example.com");
    expect(calls).toEqual(['connect k {"browser":"chrome-h","stealth":2}', "navigate example.com"]);
  });

  it.each<PaneStatus>(["error", "idle", "connecting"])(
    "does not load the URL when the connection ends %s (its error text stays; nothing is sent for the pane)",
    async (outcome) => {
      const { handle, calls } = fakePane(outcome);
      await launchPane(handle, "k", { browser: "chrome-h", stealth: 2, country: "" }, "https://a.test/");
      expect(calls).toHaveLength(1);
      expect(handle.navigate).not.toHaveBeenCalled();
    },
  );

  it.each<PaneStatus>(["connecting", "connected", "reconnecting"])(
    "leaves a pane that is already %s alone (a second press before the sample shows the first)",
    async (from) => {
      const { handle, calls } = fakePane("connected", {}, from);
      await launchPane(handle, "k", { browser: "chrome-h", stealth: 2, country: "" }, "https://a.test/");
      expect(calls).toEqual([]);
    },
  );

  it("launches a pane in error again", async () => {
    const { handle, calls } = fakePane("connected", {}, "error");
    await launchPane(handle, "k", { browser: "chrome-h", stealth: 2, country: "" }, "a.test");
    expect(calls).toEqual(['connect k {"browser":"chrome-h","stealth":2}', "navigate a.test"]);
  });

  it("does not load the URL when its connect did not open the pane, though another connect did", async () => {
    // Stopped while opening and launched again: the pane shows the newer connection.
    const { handle, calls } = fakePane("connected", {}, "idle", false);
    await launchPane(handle, "k", { browser: "chrome-h", stealth: 2, country: "" }, "https://a.test/");
    expect(calls).toHaveLength(1);
    expect(handle.navigate).not.toHaveBeenCalled();
  });

  it("loads nothing for an empty URL", async () => {
    const { handle } = fakePane("connected");
    await launchPane(handle, "k", { browser: "chrome-h", stealth: 2, country: "" }, "");
    expect(handle.navigate).not.toHaveBeenCalled();
  });
});

describe("extraction", () => {
  it("reports what the pane gave", async () => {
    const notify = vi.fn();
    const got = content(2048, 2);
    const handle = { extractContent: async () => got } as unknown as PaneHandle;
    expect(await extractFromPane(handle, notify)).toBe(got);
    expect(notify).toHaveBeenCalledWith("Extracted 2 links and 2KB text");
  });

  it.each([
    ["no pane", undefined],
    ["nothing from the page", { extractContent: async () => null }],
    ["a failure", { extractContent: async () => Promise.reject(new Error("gone")) }],
  ])("fails with %s", async (_, handle) => {
    const notify = vi.fn();
    expect(await extractFromPane(handle as PaneHandle | undefined, notify)).toBeNull();
    expect(notify).toHaveBeenCalledWith(EXTRACTION_FAILED_TEXT, "error");
    expect(EXTRACTION_FAILED_TEXT).toBe("Extraction failed. Try again.");
  });
});

describe("screenshot", () => {
  it("saves the PNG as a download named after the time", async () => {
    const notify = vi.fn();
    const download = vi.fn();
    const handle = { screenshot: async () => "iVBORw0KGgo=" } as unknown as PaneHandle;
    expect(await screenshotOfPane(handle, { notify, download, now: () => 42 })).toBe(true);
    expect(download).toHaveBeenCalledWith("harlox-screenshot-42.png", "iVBORw0KGgo=", "image/png");
    expect(notify).toHaveBeenCalledWith(SCREENSHOT_SAVED_TEXT);
    expect(SCREENSHOT_SAVED_TEXT).toBe("Screenshot saved");
  });

  it.each([
    ["no pane", undefined],
    ["nothing from the page", { screenshot: async () => null }],
    ["an empty image", { screenshot: async () => "" }],
    ["a failure", { screenshot: async () => Promise.reject(new Error("gone")) }],
  ])("fails with %s and saves nothing", async (_, handle) => {
    const notify = vi.fn();
    const download = vi.fn();
    expect(await screenshotOfPane(handle as PaneHandle | undefined, { notify, download })).toBe(false);
    expect(download).not.toHaveBeenCalled();
    expect(notify).toHaveBeenCalledWith(SCREENSHOT_FAILED_TEXT, "error");
    expect(SCREENSHOT_FAILED_TEXT).toBe("Screenshot failed");
  });

  it("reports a download that saved nothing as a failure, never as saved", async () => {
    const notify = vi.fn();
    const download = vi.fn(async () => Promise.reject("could not save the download: Not a directory"));
    const handle = { screenshot: async () => "iVBORw0KGgo=" } as unknown as PaneHandle;
    expect(await screenshotOfPane(handle, { notify, download })).toBe(false);
    expect(notify.mock.calls).toEqual([[SCREENSHOT_FAILED_TEXT, "error"]]);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBridge } from "../testing";
import { downloadBase64, downloadBlob, downloadFailedText } from "./download";

// What happened, in order: the bridge's calls and the link's clicks.
let events: string[];

beforeEach(() => {
  events = [];
  vi.stubGlobal("URL", Object.assign(Object.create(URL), {
    createObjectURL: () => "blob:harlox://localhost/1",
    revokeObjectURL: (url: string) => events.push(`revoke ${url}`),
  }));
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
    events.push(`click ${this.getAttribute("href")!.slice(0, 30)} as ${this.download}`);
  });
});

afterEach(() => {
  FakeBridge.uninstall();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("downloads", () => {
  it.each([
    ["a blob", () => downloadBlob("a.json", "{}", "application/json"), "blob:harlox://localhost/1"],
    ["Base64 data", () => downloadBase64("a.png", "iVBOR", "image/png"), "data:image/png;base64,iVBOR"],
  ])("of %s ask the window about the link's address before the click and complete once it is saved", async (_, start, href) => {
    let saved!: (path: string) => void;
    const bridge = new FakeBridge()
      .on("download_outcome", (args: Record<string, unknown>) => {
        events.push(`ask ${String(args.url)}`);
        return new Promise((resolve) => (saved = resolve));
      })
      .install();
    let done = false;
    const download = start().then(() => (done = true));
    await Promise.resolve();
    expect(events[0]).toBe(`ask ${href}`);
    expect(events[1]).toMatch(/^click (blob|data):.* as a\.(json|png)$/);
    expect(bridge.callsOf("download_outcome")).toHaveLength(1);
    await Promise.resolve();
    expect(done).toBe(false);
    saved("/home/u/Downloads/a");
    await download;
    expect(done).toBe(true);
  });

  it("fails with the window's reason when nothing was saved", async () => {
    new FakeBridge().on("download_outcome", () => Promise.reject("could not save the download: Not a directory")).install();
    await expect(downloadBlob("a.json", "{}", "application/json")).rejects.toBe("could not save the download: Not a directory");
    // The object address went right after the click, not at the end of the download.
    expect(events).toEqual(["click blob:harlox://localhost/1 as a.json", "revoke blob:harlox://localhost/1"]);
    expect(downloadFailedText("a.json")).toBe('Could not save "a.json"');
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import type { NetworkEvent } from "../shared";
import { ExtractionPanel, type ExtractionPanelProps } from "./ExtractionPanel";

vi.mock("../collections/download", async (original) => ({
  ...(await original<typeof import("../collections/download")>()),
  downloadBlob: vi.fn(async () => {}),
  downloadBase64: vi.fn(async () => {}),
}));
import { downloadBlob } from "../collections";
vi.mock("../notifications/notify", () => ({ notify: vi.fn() }));
import { notify } from "../notifications";

const writeText = vi.fn<(text: string) => Promise<void>>();

beforeEach(() => {
  vi.clearAllMocks();
  writeText.mockResolvedValue(undefined);
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
  document.body.style.cursor = "";
  document.body.style.userSelect = "";
});

const base: ExtractionPanelProps = {
  extractedText: "Hello  world\nline two",
  extractedHtml: "<script>alert(1)</script><b>bold</b>",
  extractedLinks: ["https://a.test/", "https://b.test/"],
  networkEvents: [],
  visible: true,
  onClose: () => {},
};

const panel = (over: Partial<ExtractionPanelProps> = {}) => <ExtractionPanel {...base} {...over} />;
const tab = (name: RegExp) => screen.getByRole("tab", { name });
const panelHeight = () => screen.getByTestId("extraction-panel").style.height;

describe("ExtractionPanel tabs", () => {
  it("shows the text, the HTML as literal text, and numbered links; badges count only above zero", () => {
    const { rerender } = render(panel());
    expect(screen.getByTestId("extraction-body").textContent).toBe("Hello  world\nline two");
    expect(within(tab(/Links/)).getByTestId("badge-links").textContent).toBe("2");
    expect(within(tab(/Network/)).queryByTestId("badge-network")).toBeNull();

    fireEvent.click(tab(/HTML/));
    expect(screen.getByTestId("extraction-body").textContent).toBe("<script>alert(1)</script><b>bold</b>");
    expect(screen.getByTestId("extraction-body").querySelector("b, script")).toBeNull();

    fireEvent.click(tab(/Links/));
    expect(screen.getAllByTestId("link-row").map((r) => r.textContent)).toEqual(["1https://a.test/", "2https://b.test/"]);

    rerender(panel({ extractedText: "", extractedHtml: "", extractedLinks: [] }));
    expect(screen.getByText("No links extracted yet.")).toBeTruthy();
    expect(screen.queryByTestId("badge-links")).toBeNull();
    fireEvent.click(tab(/Text/));
    expect(screen.getByText("No text extracted yet. Click Extract in the toolbar.")).toBeTruthy();
    fireEvent.click(tab(/HTML/));
    expect(screen.getByText("No HTML extracted yet. Click Extract in the toolbar.")).toBeTruthy();
  });

  it("lists at most 50 requests, newest first, with counters over all of them; no copy or download there", () => {
    const events: NetworkEvent[] = Array.from({ length: 200 }, (_, i) => ({
      url: `https://x.test/${i}`,
      resourceType: "Script",
      status: i < 100 ? "complete" : "loading",
      statusCode: i === 199 ? undefined : i === 198 ? 404 : 200,
      timestamp: i,
    }));
    events[198].status = "complete";
    render(panel({ networkEvents: events }));
    expect(screen.getByTestId("badge-network").textContent).toBe("200");
    fireEvent.click(tab(/Network/));
    expect(screen.getByTestId("network-counts").textContent).toBe("101 complete99 loading");
    const rows = screen.getAllByTestId("network-row");
    expect(rows).toHaveLength(50);
    expect(within(rows[0]).getByTestId("network-code").textContent).toBe("...");
    expect(rows[0].textContent).toContain("https://x.test/199");
    expect(rows[0].className).toContain("bg-transparent");
    expect(within(rows[1]).getByTestId("network-code").textContent).toBe("404");
    expect(within(rows[1]).getByTestId("network-dot").className).toContain("bg-success");
    expect(screen.queryByText("Copy")).toBeNull();
    expect(screen.queryByTitle(/Download as/)).toBeNull();
  });

  it("renders nothing while hidden and keeps its tab and height for the next showing", () => {
    const { rerender } = render(panel());
    fireEvent.click(tab(/Links/));
    fireEvent.mouseDown(screen.getByTestId("resize-handle"), { clientY: 500 });
    fireEvent.mouseMove(document, { clientY: 450 });
    fireEvent.mouseUp(document);
    rerender(panel({ visible: false }));
    expect(screen.queryByTestId("extraction-panel")).toBeNull();
    rerender(panel({ visible: true }));
    expect(tab(/Links/).getAttribute("aria-selected")).toBe("true");
    expect(panelHeight()).toBe("306px");
  });

  it("closes through the root", () => {
    const onClose = vi.fn();
    render(panel({ onClose }));
    fireEvent.click(screen.getByTitle("Close panel"));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe("ExtractionPanel copy and download", () => {
  it("says Copied! for 1,500 ms after a successful write, across tab changes", async () => {
    vi.useFakeTimers();
    render(panel());
    fireEvent.click(tab(/Links/));
    await act(async () => {
      fireEvent.click(screen.getByText("Copy"));
    });
    expect(writeText).toHaveBeenCalledWith("https://a.test/\nhttps://b.test/");
    expect(screen.getByText("Copied!")).toBeTruthy();
    fireEvent.click(tab(/Text/));
    expect(screen.getByText("Copied!")).toBeTruthy();
    act(() => {
      vi.advanceTimersByTime(1499);
    });
    expect(screen.getByText("Copied!")).toBeTruthy();
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(screen.getByText("Copy")).toBeTruthy();
  });

  it("clears the flag when the first of two copies' timers runs out", async () => {
    vi.useFakeTimers();
    render(panel());
    await act(async () => fireEvent.click(screen.getByText("Copy")));
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    await act(async () => fireEvent.click(screen.getByText("Copied!")));
    act(() => {
      vi.advanceTimersByTime(500);
    });
    expect(screen.getByText("Copy")).toBeTruthy();
  });

  it("keeps reading Copy when the clipboard refuses, and writes empty text too", async () => {
    writeText.mockRejectedValue(new Error("denied"));
    render(panel({ extractedLinks: [] }));
    fireEvent.click(tab(/Links/));
    await act(async () => fireEvent.click(screen.getByText("Copy")));
    expect(writeText).toHaveBeenCalledWith("");
    expect(screen.getByText("Copy")).toBeTruthy();
  });

  it("downloads under the tab's name and type; empty text downloads nothing, empty links an empty array", () => {
    vi.spyOn(Date, "now").mockReturnValue(1700000000123);
    const { rerender } = render(panel());
    expect(screen.getByTitle("Download as .txt")).toBeTruthy();
    fireEvent.click(screen.getByTitle("Download as .txt"));
    expect(downloadBlob).toHaveBeenLastCalledWith("extract-1700000000123.txt", base.extractedText, "text/plain");
    fireEvent.click(tab(/HTML/));
    fireEvent.click(screen.getByTitle("Download as .html"));
    expect(downloadBlob).toHaveBeenLastCalledWith("extract-1700000000123.html", base.extractedHtml, "text/html");

    rerender(panel({ extractedText: "", extractedHtml: "", extractedLinks: [] }));
    fireEvent.click(screen.getByTitle("Download as .html"));
    fireEvent.click(tab(/Text/));
    fireEvent.click(screen.getByTitle("Download as .txt"));
    expect(downloadBlob).toHaveBeenCalledTimes(2);
    fireEvent.click(tab(/Links/));
    fireEvent.click(screen.getByTitle("Download as .json"));
    expect(downloadBlob).toHaveBeenLastCalledWith("links-1700000000123.json", "[]", "application/json");
    expect(notify).not.toHaveBeenCalled();
  });

  it("reports a download that saved nothing", async () => {
    vi.spyOn(Date, "now").mockReturnValue(1700000000123);
    vi.mocked(downloadBlob).mockRejectedValueOnce("could not save the download: Not a directory");
    render(panel());
    await act(async () => fireEvent.click(screen.getByTitle("Download as .txt")));
    expect(vi.mocked(notify).mock.calls).toEqual([['Could not save "extract-1700000000123.txt"', "error"]]);
  });
});

describe("ExtractionPanel with a result of many megabytes", () => {
  it("draws the first 200,000 characters and says so; Copy and Download take all of it", async () => {
    const text = "t".repeat(5_000_000);
    const html = "<p>" + "h".repeat(3_000_000) + "</p>";
    render(panel({ extractedText: text, extractedHtml: html }));
    const body = () => screen.getByTestId("extraction-body");
    expect(body().querySelector("pre")?.textContent).toHaveLength(200_000);
    expect(screen.getByTestId("cut-note").textContent).toBe(
      "Showing the first 200,000 of 5,000,000 characters. Copy or Download takes all of them.",
    );
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy" })));
    expect(writeText).toHaveBeenCalledWith(text);
    fireEvent.click(screen.getByRole("button", { name: "Download as .txt" }));
    expect(vi.mocked(downloadBlob).mock.calls[0][1]).toBe(text);

    fireEvent.click(tab(/HTML/));
    expect(body().querySelector("pre")?.textContent).toBe(html.slice(0, 200_000));
    expect(screen.getByTestId("cut-note").textContent).toMatch(/^Showing the first 200,000 of 3,000,007 characters/);
  });

  it("lists the first 2,000 links and says so; Copy takes every link", async () => {
    const links = Array.from({ length: 5000 }, (_, i) => `https://l.test/${i}`);
    render(panel({ extractedLinks: links }));
    fireEvent.click(tab(/Links/));
    expect(screen.getAllByTestId("link-row")).toHaveLength(2000);
    expect(within(tab(/Links/)).getByTestId("badge-links").textContent).toBe("5000");
    expect(screen.getByTestId("cut-note").textContent).toBe(
      "Showing the first 2,000 of 5,000 links. Copy or Download takes all of them.",
    );
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy" })));
    expect(writeText).toHaveBeenCalledWith(links.join("\n"));
  });
});

describe("ExtractionPanel resize", () => {
  it("follows the pointer upward and downward within 120 and 600, then lets go of the page", () => {
    render(panel());
    expect(panelHeight()).toBe("256px");
    const handle = screen.getByTestId("resize-handle");
    const press = fireEvent.mouseDown(handle, { clientY: 700 });
    expect(press).toBe(false); // the default action is suppressed
    expect(document.body.style.cursor).toBe("row-resize");
    expect(document.body.style.userSelect).toBe("none");
    expect(document.body.style.getPropertyValue("-webkit-user-select")).toBe("none");
    fireEvent.mouseMove(document, { clientY: 600 });
    expect(panelHeight()).toBe("356px");
    fireEvent.mouseMove(document, { clientY: -5000 });
    expect(panelHeight()).toBe("600px");
    fireEvent.mouseMove(document, { clientY: 5000 });
    expect(panelHeight()).toBe("120px");
    fireEvent.mouseUp(document);
    expect(document.body.style.cursor).toBe("");
    expect(document.body.style.userSelect).toBe("");
    expect(document.body.style.getPropertyValue("-webkit-user-select")).toBe("");
    fireEvent.mouseMove(document, { clientY: 0 });
    expect(panelHeight()).toBe("120px");

    // A new drag starts from the height shown.
    fireEvent.mouseDown(handle, { clientY: 400 });
    fireEvent.mouseMove(document, { clientY: 390 });
    expect(panelHeight()).toBe("130px");
    fireEvent.mouseUp(document);
  });

  it("leaves no listener or page style behind when it goes mid-drag", () => {
    const removed = vi.spyOn(document, "removeEventListener");
    const { unmount } = render(panel());
    fireEvent.mouseDown(screen.getByTestId("resize-handle"), { clientY: 300 });
    unmount();
    expect(removed.mock.calls.map((c) => c[0]).sort()).toEqual(["mousemove", "mouseup"]);
    expect(document.body.style.cursor).toBe("");
  });
});

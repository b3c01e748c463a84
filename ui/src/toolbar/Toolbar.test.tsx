import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { PaneStatus } from "../shared";
import { Toolbar, type ToolbarProps } from "./Toolbar";

afterEach(cleanup);

function props(overrides: Partial<ToolbarProps> = {}): ToolbarProps {
  return {
    mode: "browser",
    status: "idle",
    currentUrl: "",
    extracting: false,
    onNavigate: vi.fn(),
    onConnect: vi.fn(),
    onDisconnect: vi.fn(),
    onExtract: vi.fn(),
    onScreenshot: vi.fn(),
    onGoBack: vi.fn(),
    onGoForward: vi.fn(),
    onReload: vi.fn(),
    onSettingsClick: vi.fn(),
    onActionsClick: vi.fn(),
    ...overrides,
  };
}

const url = () => screen.getByLabelText<HTMLInputElement>("URL");
const byTitle = (title: string) => screen.queryByTitle<HTMLButtonElement>(title);
const titles = () => [...document.querySelectorAll("[title]")].map((e) => e.getAttribute("title"));

function submitUrl(text: string) {
  fireEvent.change(url(), { target: { value: text } });
  fireEvent.submit(url().form as HTMLFormElement);
}

describe("Toolbar", () => {
  it("in API mode shows only the title and the Settings button", () => {
    const p = props({ mode: "api", status: "connected" });
    render(<Toolbar {...p} />);
    expect(screen.getByText("Harlox API")).toBeTruthy();
    expect(titles()).toEqual(["Settings"]);
    expect(screen.queryByLabelText("URL")).toBeNull();
    fireEvent.click(byTitle("Settings")!);
    expect(p.onSettingsClick).toHaveBeenCalledTimes(1);
    expect(document.querySelector("[data-drag-region]")).not.toBeNull();
  });

  it.each<[PaneStatus, string, string[]]>([
    ["idle", "Disconnected", ["Launch remote browser session", "AI Actions", "Settings"]],
    ["error", "Disconnected", ["Launch remote browser session", "AI Actions", "Settings"]],
    ["connecting", "Connecting...", ["Launch remote browser session", "AI Actions", "Settings"]],
    ["reconnecting", "Connecting...", ["Launch remote browser session", "AI Actions", "Settings"]],
    [
      "connected",
      "Connected",
      [
        "Go back",
        "Go forward",
        "Reload page",
        "Navigate",
        "Extract page content",
        "Screenshot",
        "Disconnect",
        "AI Actions",
        "Settings",
      ],
    ],
  ])("with status %s shows the dot %j and the controls in order", (status, dot, controls) => {
    render(<Toolbar {...props({ status })} />);
    expect(titles()).toEqual([dot, ...controls]);
    const spinner = screen.queryByTestId("url-spinner");
    const connecting = status === "connecting" || status === "reconnecting";
    expect(spinner !== null).toBe(connecting);
    const launch = byTitle("Launch remote browser session");
    if (launch) {
      expect(launch.textContent).toBe(connecting ? "Connecting..." : "Launch");
      expect(launch.disabled).toBe(connecting);
    }
  });

  it("colours the status dot by the status", () => {
    const { rerender } = render(<Toolbar {...props({ status: "connected" })} />);
    expect(screen.getByTestId("status-dot").className).toContain("bg-success");
    rerender(<Toolbar {...props({ status: "reconnecting" })} />);
    expect(screen.getByTestId("status-dot").className).toContain("bg-amber-400");
    rerender(<Toolbar {...props({ status: "error" })} />);
    expect(screen.getByTestId("status-dot").className).toContain("bg-text-dim/50");
  });

  it("calls the root for each connected control; Extract is disabled while extracting", () => {
    const p = props({ status: "connected" });
    const { rerender } = render(<Toolbar {...p} />);
    const calls: [string, keyof ToolbarProps][] = [
      ["Go back", "onGoBack"],
      ["Go forward", "onGoForward"],
      ["Reload page", "onReload"],
      ["Extract page content", "onExtract"],
      ["Screenshot", "onScreenshot"],
      ["Disconnect", "onDisconnect"],
      ["AI Actions", "onActionsClick"],
      ["Settings", "onSettingsClick"],
    ];
    for (const [title, callback] of calls) {
      fireEvent.click(byTitle(title)!);
      expect(p[callback], title).toHaveBeenCalledTimes(1);
    }
    expect(byTitle("Extract page content")!.textContent).toBe("Extract");
    expect(byTitle("Disconnect")!.textContent).toBe("Stop");
    rerender(<Toolbar {...p} extracting />);
    expect(byTitle("Extract page content")!.disabled).toBe(true);
    expect(byTitle("Extract page content")!.textContent).toBe("Extracting");
  });

  it("starts with the default address and its padlock; a launch passes the text as typed", () => {
    const p = props();
    render(<Toolbar {...p} />);
    expect(url().value).toBe("https://example.com");
    expect(url().placeholder).toBe("Enter URL...");
    expect(screen.getByTestId("url-secure")).toBeTruthy();
    fireEvent.click(byTitle("Launch remote browser session")!);
    expect(p.onConnect).toHaveBeenCalledExactlyOnceWith("https://example.com");
    fireEvent.change(url(), { target: { value: "http://plain.test" } });
    expect(screen.getByTestId("url-plain")).toBeTruthy();
    fireEvent.change(url(), { target: { value: "HTTPS://upper.test" } });
    expect(screen.getByTestId("url-plain")).toBeTruthy();
  });

  it("does nothing for spaces, and launches nothing more while connecting", () => {
    const p = props();
    const { rerender } = render(<Toolbar {...p} />);
    submitUrl("   ");
    expect(p.onConnect).not.toHaveBeenCalled();
    submitUrl("site.test");
    expect(p.onConnect).toHaveBeenCalledExactlyOnceWith("site.test");
    rerender(<Toolbar {...p} status="connecting" />);
    submitUrl("site.test");
    expect(p.onConnect).toHaveBeenCalledTimes(1);
  });

  it("navigates with the trimmed text while connected", () => {
    const p = props({ status: "connected" });
    render(<Toolbar {...p} />);
    submitUrl("  other.test/page ");
    expect(p.onNavigate).toHaveBeenCalledExactlyOnceWith("other.test/page");
    expect(p.onConnect).not.toHaveBeenCalled();
  });

  it("keeps a launched name until the pane reports the launched address, then follows the page", () => {
    const p = props();
    const { rerender } = render(<Toolbar {...p} />);
    submitUrl("news.test");
    rerender(<Toolbar {...p} status="connecting" currentUrl="about:blank" />);
    expect(url().value).toBe("news.test");
    rerender(<Toolbar {...p} status="connected" currentUrl="https://news.test/" />);
    expect(url().value).toBe("https://news.test/");
    rerender(<Toolbar {...p} status="connected" currentUrl="https://elsewhere.test/" />);
    expect(url().value).toBe("https://elsewhere.test/");
  });

  it("does not copy a page URL that changes while the field has the focus, even after it loses it", () => {
    const p = props({ status: "connected", currentUrl: "https://a.test/" });
    const { rerender } = render(<Toolbar {...p} />);
    expect(url().value).toBe("https://a.test/");
    fireEvent.focus(url());
    fireEvent.change(url(), { target: { value: "b.te" } });
    rerender(<Toolbar {...p} currentUrl="https://a.test/2" />);
    expect(url().value).toBe("b.te");
    fireEvent.blur(url());
    expect(url().value).toBe("b.te");
    rerender(<Toolbar {...p} currentUrl="https://a.test/3" />);
    expect(url().value).toBe("https://a.test/3");
  });

  it("selects the whole text when the field gains the focus", () => {
    render(<Toolbar {...props()} />);
    url().focus();
    expect([url().selectionStart, url().selectionEnd]).toEqual([0, "https://example.com".length]);
  });

  it("a click that gives the field the focus leaves the whole text selected; a later click places the caret", () => {
    render(<Toolbar {...props()} />);
    const all = [0, "https://example.com".length];
    const selection = () => [url().selectionStart, url().selectionEnd];
    // A press and the focus it gives; what the engine's press did to the selection (WebKitGTK
    // keeps the focus's selection and collapses it on the release, others put the caret at the
    // press); the release, whose default action is kept back when it returns false.
    const click = (pressed?: [number, number]) => {
      fireEvent.mouseDown(url(), { button: 0 });
      url().focus();
      if (pressed) url().setSelectionRange(...pressed);
      return fireEvent.mouseUp(url(), { button: 0 });
    };
    expect(click()).toBe(false);
    expect(selection()).toEqual(all);
    url().blur();
    expect(click([11, 11])).toBe(false);
    expect(selection()).toEqual(all);
    // In the focused field a click is the engine's.
    expect(click([8, 8])).toBe(true);
    expect(selection()).toEqual([8, 8]);
    // A drag that gives the focus keeps what it dragged out.
    url().blur();
    click([8, 15]);
    expect(selection()).toEqual([8, 15]);
  });

  it("collapses the whole text a first click selected on a double-click's second press, and keeps it from its release", () => {
    render(<Toolbar {...props()} />);
    const end = "https://example.com".length;
    const selection = () => [url().selectionStart, url().selectionEnd];
    // The first click, into the field without the focus, selects the whole text.
    fireEvent.mouseDown(url(), { button: 0, detail: 1 });
    url().focus();
    fireEvent.mouseUp(url(), { button: 0, detail: 1 });
    expect(selection()).toEqual([0, end]);
    // The second press finds nothing selected when the engine's default action (its word
    // selection, which jsdom does not make) comes, and the release leaves that to the engine.
    expect(fireEvent.mouseDown(url(), { button: 0, detail: 2 })).toBe(true);
    expect(selection()).toEqual([end, end]);
    expect(fireEvent.mouseUp(url(), { button: 0, detail: 2 })).toBe(true);
    expect(selection()).toEqual([end, end]);
  });

  it.each<[string, number, number, [number, number], [number, number]]>([
    ["a single press leaves the selection", 0, 1, [8, 15], [8, 15]],
    ["a double-click's second press collapses it", 0, 2, [0, 19], [19, 19]],
    ["a triple click's third press collapses the word the second selected", 0, 3, [8, 15], [15, 15]],
    ["a press of another button leaves it", 2, 2, [0, 19], [0, 19]],
  ])("in the focused field %s", (_, button, detail, before, after) => {
    render(<Toolbar {...props()} />);
    url().focus();
    url().setSelectionRange(...before);
    fireEvent.mouseDown(url(), { button, detail });
    expect([url().selectionStart, url().selectionEnd]).toEqual(after);
  });

  it.each([
    ["a launch", "idle", "news.test", "https://news.test/"],
    ["a navigation", "connected", "https://a.test/next", "https://a.test/next"],
  ] as const)("after Enter has made %s the field follows the page, though it keeps the focus", (_, status, typed, arrived) => {
    const p = props({ status, currentUrl: status === "connected" ? "https://a.test/" : "" });
    const { rerender } = render(<Toolbar {...p} />);
    url().focus();
    submitUrl(typed);
    expect(document.activeElement).toBe(url());
    rerender(<Toolbar {...p} status="connected" currentUrl={arrived} />);
    expect(url().value).toBe(arrived);
    // A link followed in the page.
    rerender(<Toolbar {...p} status="connected" currentUrl="https://news.test/story" />);
    expect(url().value).toBe("https://news.test/story");
    // Typing again is editing again: the page no longer overwrites the field.
    fireEvent.change(url(), { target: { value: "other" } });
    rerender(<Toolbar {...p} status="connected" currentUrl="https://news.test/more" />);
    expect(url().value).toBe("other");
  });

  it("marks the Settings and AI actions buttons as the toggles of their popovers", () => {
    render(<Toolbar {...props({ settingsOpen: true })} />);
    expect(byTitle("Settings")!.getAttribute("data-toggles")).toBe("settings");
    expect(byTitle("Settings")!.getAttribute("aria-expanded")).toBe("true");
    expect(byTitle("AI Actions")!.getAttribute("data-toggles")).toBe("actions");
    expect(byTitle("AI Actions")!.getAttribute("aria-expanded")).toBe("false");
  });
});

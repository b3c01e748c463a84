import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { McpSetupDialog } from "./McpSetupDialog";

// The configuration as the dialog shows and copies it, for VS Code and for the other clients.
interface ServerEntry {
  command: string;
  args: string[];
  env: Record<string, string>;
}
type VsCodeConfig = { mcp: { servers: Record<string, ServerEntry> } };
type ClientConfig = { mcpServers: Record<string, ServerEntry> };

const writeText = vi.fn<(text: string) => Promise<void>>();
const KEY = "sk-secret-key-0123456789";
let userAgent: string;

beforeEach(() => {
  vi.clearAllMocks();
  writeText.mockResolvedValue(undefined);
  Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
  userAgent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15";
  vi.spyOn(navigator, "userAgent", "get").mockImplementation(() => userAgent);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const pressed = (name: string) => screen.getByRole("button", { name: new RegExp(name) }).getAttribute("aria-pressed");

describe("McpSetupDialog", () => {
  it("opens on Claude Desktop and the guessed system; a Windows web view shows the Windows location whole in the steps", () => {
    userAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64)";
    render(<McpSetupDialog visible onClose={() => {}} apiKey={KEY} />);
    expect(pressed("Claude Desktop")).toBe("true");
    expect(pressed("Windows")).toBe("true");
    expect(screen.getByTestId("mcp-location").textContent).toBe("%APPDATA%\\Claude\\claude_desktop_config.json");
    expect(screen.getByTestId("mcp-steps").textContent).toBe(
      "Steps: 1. Copy the config above. 2. Paste it into %APPDATA%\\Claude\\claude_desktop_config.json. 3. Restart your AI client. 4. Ask it to navigate to any URL and it will launch Harlox Browser automatically.",
    );
    expect(screen.getByTestId("mcp-hint").textContent).toBe(
      "Optional env vars: HARLOX_BROWSER (default: chrome-h) and HARLOX_STEALTH (default: 2, range 1-3) can be added to the env block to customize the browser backend and stealth level.",
    );
  });

  it("follows the choice of client and system at once; the shown text never holds the key or its length", () => {
    const { rerender } = render(<McpSetupDialog visible onClose={() => {}} apiKey={KEY} />);
    fireEvent.click(screen.getByRole("button", { name: /Cursor/ }));
    expect(screen.getByTestId("mcp-location").textContent).toBe(".cursor/mcp.json (in your project root)");
    expect(screen.getByTestId("mcp-steps").textContent).toContain("Paste it into mcp.json (in your project root). 3.");
    fireEvent.click(screen.getByRole("button", { name: /VS Code/ }));
    const shown = screen.getByTestId("mcp-config").textContent;
    expect((JSON.parse(shown) as VsCodeConfig).mcp.servers["harlox-browser"].command).toBe("/usr/bin/harlox-browser");
    expect(shown).not.toContain(KEY);
    rerender(<McpSetupDialog visible onClose={() => {}} apiKey="k" />);
    expect(screen.getByTestId("mcp-config").textContent).toBe(shown);
    expect(document.body.textContent).not.toContain(KEY);
  });

  it("copies the whole configuration with the key; Copied for 2,000 ms from the first click", () => {
    vi.useFakeTimers();
    render(<McpSetupDialog visible onClose={() => {}} apiKey={KEY} />);
    fireEvent.click(screen.getByRole("button", { name: "Windows" }));
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    expect(writeText).toHaveBeenCalledTimes(1);
    const copied = JSON.parse(writeText.mock.calls[0][0]) as ClientConfig;
    expect(copied.mcpServers["harlox-browser"]).toEqual({
      command: "C:\\Program Files\\Harlox Browser\\harlox-browser.exe",
      args: ["--mcp"],
      env: { HARLOX_API_KEY: KEY },
    });
    expect(screen.getByRole("button", { name: "Copied" })).toBeTruthy();
    act(() => {
      vi.advanceTimersByTime(1500);
    });
    fireEvent.click(screen.getByRole("button", { name: "Copied" }));
    expect(writeText).toHaveBeenCalledTimes(2);
    act(() => {
      vi.advanceTimersByTime(499);
    });
    expect(screen.getByRole("button", { name: "Copied" })).toBeTruthy();
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(screen.getByRole("button", { name: "Copy" })).toBeTruthy();
  });

  it("says Copied even when the clipboard refuses", async () => {
    writeText.mockRejectedValue(new Error("denied"));
    render(<McpSetupDialog visible onClose={() => {}} apiKey={KEY} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy" })));
    expect(screen.getByRole("button", { name: "Copied" })).toBeTruthy();
  });

  it("keeps its choices while hidden, closes only through its button, and drops its timer when it goes", () => {
    vi.useFakeTimers();
    const onClose = vi.fn();
    const { rerender, unmount } = render(<McpSetupDialog visible onClose={onClose} apiKey={KEY} />);
    fireEvent.click(screen.getByRole("button", { name: /Windsurf/ }));
    fireEvent.click(screen.getByTestId("mcp-backdrop"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByLabelText("Close"));
    expect(onClose).toHaveBeenCalledTimes(1);
    rerender(<McpSetupDialog visible={false} onClose={onClose} apiKey={KEY} />);
    expect(screen.queryByRole("dialog")).toBeNull();
    rerender(<McpSetupDialog visible onClose={onClose} apiKey={KEY} />);
    expect(pressed("Windsurf")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { FakeBridge } from "../testing";
import { ApiKeyScreen, LOOKUP_GRACE_MS } from "./ApiKeyScreen";
import { SECRET_WAIT_MS } from "./rememberedKey";

const INVALID = "Invalid API key. Check your key at https://harlox.io/account.";

let bridge: FakeBridge;
const fetchMock = vi.fn();

beforeEach(() => {
  bridge = new FakeBridge().install();
  vi.stubGlobal("fetch", fetchMock);
  window.__HARLOX_CONFIG__ = { apiUrl: "https://api.test" };
});
afterEach(() => {
  cleanup();
  FakeBridge.uninstall();
  vi.unstubAllGlobals();
  fetchMock.mockReset();
  delete window.__HARLOX_CONFIG__;
});

const field = () => screen.getByLabelText<HTMLInputElement>("Harlox API Key");
const connect = () => screen.getByRole<HTMLButtonElement>("button", { name: /Connect|Verifying/ });

async function renderScreen() {
  const onReady = vi.fn();
  render(<ApiKeyScreen onReady={onReady} />);
  // The remembered-key lookup has settled (none here unless the test set one).
  await waitFor(() => expect(bridge.callsOf("get_api_key")).not.toHaveLength(0));
  await act(async () => {});
  return onReady;
}

function submit(text: string) {
  fireEvent.change(field(), { target: { value: text } });
  fireEvent.submit(field().form as HTMLFormElement);
}

describe("ApiKeyScreen", () => {
  it("hands a remembered key over at once without asking the service", async () => {
    bridge.on("get_api_key", "hx-remembered");
    const onReady = await renderScreen();
    expect(onReady).toHaveBeenCalledExactlyOnceWith("hx-remembered");
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("shows the screen, its texts and a focused password field when nothing is remembered", async () => {
    const onReady = await renderScreen();
    expect(onReady).not.toHaveBeenCalled();
    expect(screen.getByRole("heading", { name: "Harlox Browser" })).toBeTruthy();
    expect(screen.getByText("The unblocked scraping browser. Connect to remote browsers in the cloud.")).toBeTruthy();
    expect(field().type).toBe("password");
    expect(document.activeElement).toBe(field());
    expect(connect().textContent).toBe("Connect");
    expect(screen.getByText("Secure connection to harlox.io")).toBeTruthy();
    const link = screen.getByRole("link", { name: "harlox.io" });
    expect(link.parentElement?.textContent).toBe("Get your API key at harlox.io");
    expect(link.getAttribute("rel")).toContain("noopener");
    // The window opens no second window: the site goes to the desktop's browser.
    fireEvent.click(link);
    expect(bridge.callsOf("plugin:opener|open_url").map((c) => c.args)).toEqual([{ url: "https://harlox.io" }]);
  });

  it("asks for a key when the field holds only spaces", async () => {
    const onReady = await renderScreen();
    submit("   ");
    expect(screen.getByRole("alert").textContent).toBe("Please enter your API key");
    expect(field().value).toBe("   ");
    expect(fetchMock).not.toHaveBeenCalled();
    expect(onReady).not.toHaveBeenCalled();
  });

  it("accepts a key the service knows: checked, remembered and handed over without the spaces", async () => {
    let answer!: (r: Response) => void;
    fetchMock.mockReturnValue(new Promise<Response>((r) => (answer = r)));
    const onReady = await renderScreen();
    submit("  hx-good  ");
    expect(connect().disabled).toBe(true);
    expect(connect().textContent).toBe("Verifying...");
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(url).toBe("https://api.test/data/credits");
    expect(new Headers(init.headers).get("authorization")).toBe("Bearer hx-good");

    await act(async () => answer(new Response("anything at all", { status: 200 })));
    await waitFor(() => expect(onReady).toHaveBeenCalledExactlyOnceWith("hx-good"));
    expect(bridge.callsOf("set_api_key").map((c) => c.args)).toEqual([{ key: "hx-good" }]);
  });

  it.each([401, 403, 500])("refuses a key the service answers with %d, and remembers nothing", async (status) => {
    fetchMock.mockResolvedValue(new Response('{"error":"no"}', { status }));
    const onReady = await renderScreen();
    submit("hx-bad");
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(INVALID));
    expect(connect().disabled).toBe(false);
    expect(connect().textContent).toBe("Connect");
    expect(onReady).not.toHaveBeenCalled();
    expect(bridge.callsOf("set_api_key")).toHaveLength(0);

    // The user corrects the key; the error goes as the new check starts.
    fetchMock.mockResolvedValue(new Response("{}", { status: 200 }));
    submit("hx-better");
    await waitFor(() => expect(onReady).toHaveBeenCalledWith("hx-better"));
  });

  it("accepts and remembers the key unchecked when the service cannot be reached", async () => {
    fetchMock.mockRejectedValue(new TypeError("Load failed"));
    const onReady = await renderScreen();
    submit("hx-offline");
    await waitFor(() => expect(onReady).toHaveBeenCalledExactlyOnceWith("hx-offline"));
    expect(bridge.callsOf("set_api_key").map((c) => c.args)).toEqual([{ key: "hx-offline" }]);
  });

  it("still opens this run when the secret store cannot keep the key", async () => {
    fetchMock.mockResolvedValue(new Response("{}", { status: 200 }));
    bridge.on("set_api_key", () => {
      throw "could not store the API key in the secret store: locked";
    });
    const onReady = await renderScreen();
    submit("hx-key");
    await waitFor(() => expect(onReady).toHaveBeenCalledWith("hx-key"));
  });

  it("shows the screen when the secret store cannot be read", async () => {
    bridge.on("get_api_key", () => {
      throw "could not read the API key in the secret store: no service";
    });
    const onReady = await renderScreen();
    expect(onReady).not.toHaveBeenCalled();
    expect(screen.getByTestId("api-key-screen").className).toContain("animate-fade-in");
  });

  it("stays transparent while a slow secret store answers, for at most the grace time, and leaves no timer", async () => {
    vi.useFakeTimers();
    // Answered only at the end, so that the secret store is free for the tests that follow.
    let answer!: (key: null) => void;
    const slow = new Promise<null>((r) => (answer = r));
    try {
      bridge.on("get_api_key", () => slow);
      const { unmount } = render(<ApiKeyScreen onReady={vi.fn()} />);
      expect(screen.getByTestId("api-key-screen").className).toContain("opacity-0");
      act(() => {
        vi.advanceTimersByTime(LOOKUP_GRACE_MS - 1);
      });
      expect(screen.getByTestId("api-key-screen").className).toContain("opacity-0");
      act(() => {
        vi.advanceTimersByTime(1);
      });
      expect(screen.getByTestId("api-key-screen").className).toContain("animate-fade-in");
      expect(document.activeElement).toBe(field());
      unmount();
      // (The page's own selection event after the focus.)
      act(() => {
        vi.advanceTimersByTime(0);
      });
      expect(vi.getTimerCount()).toBe(0);
      // A screen that leaves while the store is still looking leaves no timer behind.
      render(<ApiKeyScreen onReady={vi.fn()} />);
      expect(vi.getTimerCount()).toBe(1);
      cleanup();
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      answer(null);
      vi.useRealTimers();
    }
  });

  it("hands the key over soon when the secret store takes the key and never answers", async () => {
    fetchMock.mockResolvedValue(new Response("{}", { status: 200 }));
    let answer!: (v: null) => void;
    bridge.on("set_api_key", () => new Promise<null>((r) => (answer = r)));
    const onReady = await renderScreen();
    vi.useFakeTimers();
    try {
      submit("hx-stuck");
      await act(async () => vi.advanceTimersByTimeAsync(SECRET_WAIT_MS - 10));
      expect(bridge.callsOf("set_api_key").map((c) => c.args)).toEqual([{ key: "hx-stuck" }]);
      expect(onReady).not.toHaveBeenCalled();
      expect(connect().textContent).toBe("Verifying...");
      await act(async () => vi.advanceTimersByTimeAsync(10));
      expect(onReady).toHaveBeenCalledExactlyOnceWith("hx-stuck");
    } finally {
      answer(null);
      vi.useRealTimers();
    }
  });

  it("calls nothing after it has left the page", async () => {
    let answer!: (r: Response) => void;
    fetchMock.mockReturnValue(new Promise<Response>((r) => (answer = r)));
    const onReady = vi.fn();
    const { unmount } = render(<ApiKeyScreen onReady={onReady} />);
    await act(async () => {});
    submit("hx-late");
    unmount();
    await act(async () => answer(new Response("{}", { status: 200 })));
    expect(onReady).not.toHaveBeenCalled();
    expect(bridge.callsOf("set_api_key")).toHaveLength(0);
  });
});

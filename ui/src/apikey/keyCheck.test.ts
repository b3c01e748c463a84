import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CREDITS_TIMEOUT_MS } from "../api";
import { checkApiKey, type KeyCheck } from "./keyCheck";

const fetchMock = vi.fn();
beforeEach(() => {
  vi.stubGlobal("fetch", fetchMock);
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  fetchMock.mockReset();
});

describe("checkApiKey", () => {
  it.each<[string, () => Promise<Response>, KeyCheck]>([
    ["a success status", () => Promise.resolve(new Response("not even JSON", { status: 200 })), "valid"],
    ["a refusal", () => Promise.resolve(new Response("{}", { status: 401 })), "refused"],
    ["a server error", () => Promise.resolve(new Response("<html>500</html>", { status: 500 })), "refused"],
    ["a network failure", () => Promise.reject(new TypeError("Load failed")), "unreachable"],
  ])("%s gives %s", async (_, answer, outcome) => {
    fetchMock.mockImplementation(answer);
    expect(await checkApiKey("hx-k")).toBe(outcome);
  });

  it("a service that never answers leaves the key unchecked once the time limit is up, and ends the request", async () => {
    let signal!: AbortSignal;
    fetchMock.mockImplementation(
      (_url: string, init: RequestInit) =>
        new Promise((_, reject) => {
          signal = init.signal as AbortSignal;
          signal.addEventListener("abort", () => reject(signal.reason));
        }),
    );
    let outcome: KeyCheck | undefined;
    void checkApiKey("hx-k").then((o) => (outcome = o));
    await vi.advanceTimersByTimeAsync(CREDITS_TIMEOUT_MS - 1);
    expect(outcome).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(outcome).toBe("unreachable");
    expect(signal.aborted).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CREDITS_TIMEOUT_MS, creditsFromReply } from "../api";
import { BALANCE_REFRESH_MS, fetchCreditBalance, formatDollars, pollCreditBalance, type CreditBalance } from "./balance";

describe("formatDollars", () => {
  it.each([
    [123_456, "$12.35"],
    [0, "$0.00"],
    [12_345_678_900, "$1,234,567.89"],
    [5_000, "$0.50"],
    [15_000, "$1.50"],
    [10_000, "$1.00"],
    [99, "$0.01"],
    [49, "$0.00"],
    // Half a cent goes away from zero.
    [50, "$0.01"],
    [150, "$0.02"],
    [250, "$0.03"],
    [1_005_050, "$100.51"],
    [9_999_950, "$1,000.00"],
    [10_000_000_000, "$1,000,000.00"],
    [-15_000, "-$1.50"],
    [-40, "$0.00"],
    [12.5, "$0.00"],
  ])("%d credits are %s", (credits, text) => {
    expect(formatDollars(credits)).toBe(text);
  });

  it("agrees with the en-US currency form on whole cents", () => {
    const usd = new Intl.NumberFormat("en-US", { style: "currency", currency: "USD" });
    for (const credits of [100, 1_234_500, 987_654_300, 100_000_000_000]) {
      expect(formatDollars(credits)).toBe(usd.format(credits / 10_000));
    }
  });
});

describe("creditsFromReply", () => {
  it.each<[unknown, number | null]>([
    [{ data: { credits: 123456 } }, 123456],
    [{ data: { credits: 0 } }, 0],
    [{ data: { credits: "5000" } }, 5000],
    [{ data: { credits: 1.5 } }, 1.5],
    // Not a balance: the shown one stays.
    [{ data: {} }, null],
    [{ data: { credits: null } }, null],
    [{ data: { credits: "" } }, null],
    [{ data: { credits: "lots" } }, null],
    [{ data: { credits: { value: 1 } } }, null],
    [{ data: { credits: [1] } }, null],
    [{ data: { credits: true } }, null],
    [{ data: null }, null],
    [{ credits: 5 }, null],
    [null, null],
    ["text", null],
    [[{ data: { credits: 1 } }], null],
  ])("%j gives %j", (body, credits) => {
    expect(creditsFromReply(body)).toBe(credits);
  });
});

function reply(status: number, body: string) {
  return new Response(body, { status, headers: { "content-type": "application/json" } });
}

describe("fetchCreditBalance", () => {
  const fetchMock = vi.fn();
  beforeEach(() => {
    vi.stubGlobal("fetch", fetchMock);
    window.__HARLOX_CONFIG__ = { apiUrl: "https://api.test:8443/" };
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    fetchMock.mockReset();
    delete window.__HARLOX_CONFIG__;
  });

  it("asks GET /data/credits of the configured address with only the bearer key", async () => {
    fetchMock.mockResolvedValue(reply(200, '{"data":{"credits":123456}}'));
    expect(await fetchCreditBalance("hx-key")).toEqual({ credits: 123456, dollars: "$12.35" });
    expect(fetchMock).toHaveBeenCalledTimes(1);
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(url).toBe("https://api.test:8443/data/credits");
    expect(init.method).toBe("GET");
    expect(init.body).toBeUndefined();
    expect([...new Headers(init.headers).entries()]).toEqual([["authorization", "Bearer hx-key"]]);
  });

  it.each([
    ["a refused key", () => reply(401, '{"error":"unauthorized"}')],
    ["a server error", () => reply(500, "oops")],
    ["a body that is not JSON", () => reply(200, "<html>")],
    ["a body without credits", () => reply(200, '{"data":{}}')],
    ["credits that are not a number", () => reply(200, '{"data":{"credits":"NaN"}}')],
  ])("gives nothing for %s", async (_, answer) => {
    fetchMock.mockResolvedValue(answer());
    expect(await fetchCreditBalance("k")).toBeNull();
  });

  it("gives nothing when the request fails", async () => {
    fetchMock.mockRejectedValue(new TypeError("Load failed"));
    expect(await fetchCreditBalance("k")).toBeNull();
  });

  it.each([
    ["never answers", () => new Promise<Response>(() => {})],
    ["stops in the middle of its body", (signal: AbortSignal) => Promise.resolve(new Response(stalledBody(signal), { status: 200 }))],
  ])("gives nothing when the service %s, once the time limit is up, and ends the request", async (_, answer) => {
    vi.useFakeTimers();
    try {
      let signal!: AbortSignal;
      fetchMock.mockImplementation((_url: string, init: RequestInit) => {
        signal = init.signal as AbortSignal;
        return Promise.race([answer(signal), aborted(signal)]);
      });
      let outcome: CreditBalance | null | undefined;
      void fetchCreditBalance("k").then((b) => (outcome = b));
      await vi.advanceTimersByTimeAsync(CREDITS_TIMEOUT_MS - 1);
      expect(outcome).toBeUndefined();
      expect(signal.aborted).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(outcome).toBeNull();
      expect(signal.aborted).toBe(true);
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });
});

// What fetch does with its signal: rejects once it is aborted.
function aborted(signal: AbortSignal): Promise<never> {
  return new Promise((_, reject) => signal.addEventListener("abort", () => reject(signal.reason)));
}

// A body whose first bytes arrive and whose rest never does; aborting the request ends it.
function stalledBody(signal: AbortSignal): ReadableStream<Uint8Array> {
  return new ReadableStream({
    start(controller) {
      controller.enqueue(new TextEncoder().encode('{"data":{"credits":'));
      signal.addEventListener("abort", () => controller.error(signal.reason));
    },
  });
}

describe("pollCreditBalance", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // A fake service: each call of `fetchBalance` waits until the test settles it.
  function service() {
    const calls: { key: string; settle: (b: CreditBalance | null) => void }[] = [];
    const fetchBalance = (key: string) =>
      new Promise<CreditBalance | null>((settle) => {
        calls.push({ key, settle });
      });
    return { calls, fetchBalance };
  }
  const balance = (credits: number): CreditBalance => ({ credits, dollars: formatDollars(credits) });

  it("asks nothing without a key", () => {
    const { calls, fetchBalance } = service();
    const stop = pollCreditBalance(null, vi.fn(), fetchBalance);
    vi.advanceTimersByTime(BALANCE_REFRESH_MS * 3);
    expect(calls).toHaveLength(0);
    expect(vi.getTimerCount()).toBe(0);
    stop();
  });

  it("refreshes at once and every 300,000 ms, and stops with its stop function", async () => {
    const { calls, fetchBalance } = service();
    const seen: CreditBalance[] = [];
    const stop = pollCreditBalance("k1", (b) => seen.push(b), fetchBalance);
    expect(calls.map((c) => c.key)).toEqual(["k1"]);
    vi.advanceTimersByTime(BALANCE_REFRESH_MS - 1);
    expect(calls).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(calls).toHaveLength(2);
    vi.advanceTimersByTime(BALANCE_REFRESH_MS);
    expect(calls).toHaveLength(3);

    calls[0].settle(balance(10_000));
    calls[1].settle(null);
    await vi.runOnlyPendingTimersAsync();
    expect(seen).toEqual([balance(10_000)]);

    stop();
    expect(vi.getTimerCount()).toBe(0);
    // A reply still on its way when the key went away is dropped.
    calls[2].settle(balance(99_990_000));
    await Promise.resolve();
    expect(seen).toEqual([balance(10_000)]);
  });

  it("lets the last reply of overlapping refreshes for one key win", async () => {
    const { calls, fetchBalance } = service();
    const seen: CreditBalance[] = [];
    pollCreditBalance("k1", (b) => seen.push(b), fetchBalance);
    vi.advanceTimersByTime(BALANCE_REFRESH_MS);
    calls[1].settle(balance(20_000));
    await Promise.resolve();
    calls[0].settle(balance(10_000));
    await Promise.resolve();
    expect(seen.at(-1)).toEqual(balance(10_000));
  });
});

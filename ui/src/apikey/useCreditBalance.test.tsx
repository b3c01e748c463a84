import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { BALANCE_REFRESH_MS } from "./balance";
import { useCreditBalance } from "./useCreditBalance";

function Shown({ apiKey }: { apiKey: string | null }) {
  const { credits, dollars } = useCreditBalance(apiKey);
  return <p>{`${credits ?? "none"} ${dollars ?? "none"}`}</p>;
}

// The service's balance per key; a key it does not know is refused.
const balances = new Map<string, unknown>();
const fetchMock = vi.fn(async (_url: string, init: RequestInit) => {
  const key = new Headers(init.headers).get("authorization")!.replace("Bearer ", "");
  if (!balances.has(key)) return new Response("{}", { status: 401 });
  return new Response(JSON.stringify(balances.get(key)), { status: 200 });
});

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal("fetch", fetchMock);
  balances.clear();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  fetchMock.mockClear();
});

const settle = () => act(async () => {});
const text = () => screen.getByRole("paragraph").textContent;

describe("useCreditBalance", () => {
  it("follows the key: nothing without one, a refresh at once and every five minutes with one", async () => {
    balances.set("k1", { data: { credits: 123456 } });
    const { rerender, unmount } = render(<Shown apiKey={null} />);
    await settle();
    expect(fetchMock).not.toHaveBeenCalled();
    expect(text()).toBe("none none");

    rerender(<Shown apiKey="k1" />);
    await settle();
    expect(text()).toBe("123456 $12.35");
    expect(fetchMock).toHaveBeenCalledTimes(1);

    balances.set("k1", { data: { credits: 5000 } });
    await act(async () => vi.advanceTimersByTime(BALANCE_REFRESH_MS));
    expect(text()).toBe("5000 $0.50");
    expect(fetchMock).toHaveBeenCalledTimes(2);

    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("keeps the last balance through a failed refresh, a reply without credits, and a logout", async () => {
    balances.set("k1", { data: { credits: 15000 } });
    const { rerender } = render(<Shown apiKey="k1" />);
    await settle();
    expect(text()).toBe("15000 $1.50");

    balances.set("k1", { data: {} });
    await act(async () => vi.advanceTimersByTime(BALANCE_REFRESH_MS));
    expect(text()).toBe("15000 $1.50");
    balances.set("k1", { data: { credits: "many" } });
    await act(async () => vi.advanceTimersByTime(BALANCE_REFRESH_MS));
    expect(text()).toBe("15000 $1.50");

    rerender(<Shown apiKey={null} />);
    await settle();
    expect(text()).toBe("15000 $1.50");
    expect(vi.getTimerCount()).toBe(0);

    // The next key refused: still the last values; then one the service knows.
    rerender(<Shown apiKey="k2" />);
    await settle();
    expect(text()).toBe("15000 $1.50");
    balances.set("k3", { data: { credits: 0 } });
    rerender(<Shown apiKey="k3" />);
    await settle();
    expect(text()).toBe("0 $0.00");
    // One timer, the current key's.
    expect(vi.getTimerCount()).toBe(1);
  });
});

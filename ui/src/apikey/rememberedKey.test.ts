import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RememberedKey, type SecretOperations } from "./rememberedKey";

// A secret store whose every call waits until the test settles it.
class HeldStore implements SecretOperations {
  readonly started: string[] = [];
  private readonly held: Array<{ resolve: (v: unknown) => void; reject: (e: unknown) => void }> = [];
  private call(name: string): Promise<never> {
    this.started.push(name);
    return new Promise((resolve, reject) => this.held.push({ resolve: resolve as (v: unknown) => void, reject }));
  }
  load = () => this.call("load") as Promise<string | null>;
  store = (key: string) => this.call(`store ${key}`);
  forget = () => this.call("forget");
  settle(index: number, value: unknown = null) {
    this.held[index].resolve(value);
  }
  fail(index: number, error: unknown) {
    this.held[index].reject(error);
  }
}

const WAIT = 2000;
let store: HeldStore;
let key: RememberedKey;

beforeEach(() => {
  vi.useFakeTimers();
  store = new HeldStore();
  key = new RememberedKey(store, WAIT);
});
afterEach(() => {
  vi.useRealTimers();
});

// Whether a promise has settled, after the microtasks run.
async function settled(p: Promise<unknown>): Promise<boolean> {
  let done = false;
  p.then(
    () => (done = true),
    () => (done = true),
  );
  await vi.advanceTimersByTimeAsync(0);
  return done;
}

describe("RememberedKey", () => {
  it("runs one operation at a time, in the order asked: a lookup never overtakes a removal", async () => {
    void key.remember("hx-1");
    void key.forget();
    const lookup = key.load();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.started).toEqual(["store hx-1"]);
    store.settle(0);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.started).toEqual(["store hx-1", "forget"]);
    store.settle(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.started).toEqual(["store hx-1", "forget", "load"]);
    store.settle(2, null);
    expect(await lookup).toBeNull();
  });

  it("a failed operation does not stop the ones after it; a lookup that fails rejects", async () => {
    const stored = key.remember("hx-1");
    const lookup = key.load();
    await vi.advanceTimersByTimeAsync(0);
    store.fail(0, "could not store the API key in the secret store: no service");
    expect(await settled(stored)).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.started).toEqual(["store hx-1", "load"]);
    store.fail(1, "could not read the API key in the secret store: no service");
    await expect(lookup).rejects.toBe("could not read the API key in the secret store: no service");
  });

  it.each([
    ["remember", (k: RememberedKey) => k.remember("hx-stuck")],
    ["forget", (k: RememberedKey) => k.forget()],
  ])("%s waits for a store that never answers only for a while; the call goes on behind it", async (_, run) => {
    const waiting = run(key);
    await vi.advanceTimersByTimeAsync(WAIT - 1);
    expect(await settled(waiting)).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await settled(waiting)).toBe(true);
    // The next operation still waits for the stuck one: the order holds.
    void key.load();
    await vi.advanceTimersByTimeAsync(WAIT * 5);
    expect(store.started).toHaveLength(1);
    store.settle(0);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.started.at(-1)).toBe("load");
    expect(vi.getTimerCount()).toBe(0);
  });

  it("completes as soon as the store answers, and leaves no timer", async () => {
    const stored = key.remember("hx-quick");
    await vi.advanceTimersByTimeAsync(0);
    store.settle(0);
    expect(await settled(stored)).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
  });
});

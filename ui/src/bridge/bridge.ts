// The page bridge: the one way the interface reaches the native side. The window shell injects
// `window.__HARLOX__` ({ invoke, listen }) before the page's script runs; tests install a fake
// with `setBridge`. Components never call the raw bridge: they use the typed commands of host.ts.

export type Unlisten = () => Promise<void> | void;

export interface HostEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export interface PageBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen<T>(event: string, handler: (event: HostEvent<T>) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __HARLOX__?: PageBridge;
  }
}

let installed: PageBridge | null = null;

// Tests (and nothing else) put a fake in place; null goes back to the window's own.
export function setBridge(bridge: PageBridge | null): void {
  installed = bridge;
}

// Whether the page runs in the window (or a test has put a fake in place).
export function hasBridge(): boolean {
  return Boolean(installed ?? window.__HARLOX__);
}

function bridge(): PageBridge {
  const b = installed ?? window.__HARLOX__;
  if (!b) throw new Error("The native bridge is not available");
  return b;
}

// Rejections carry the host's error text as a plain string; anything else is turned into one.
export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

export async function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return (await bridge().invoke(cmd, args ?? {})) as T;
  } catch (e) {
    throw errorText(e);
  }
}

// Subscribes `handler` to a host event and gives the operation that ends the subscription.
// The returned function may be called before the subscription has settled: the subscription is
// then ended as soon as it is in place, and the handler never runs.
export function subscribe<T>(event: string, handler: (payload: T) => void): () => void {
  let ended = false;
  let unlisten: Unlisten | null = null;
  const settled = (async () => {
    try {
      const u = await bridge().listen<T>(event, (e) => {
        if (!ended) handler(e.payload);
      });
      if (ended) await u();
      else unlisten = u;
    } catch {
      // No bridge, or the shell refused: nothing to end later.
    }
  })();
  void settled;
  return () => {
    if (ended) return;
    ended = true;
    const u = unlisten;
    unlisten = null;
    if (u) void Promise.resolve(u()).catch(() => {});
  };
}

// The same as `subscribe`, but completes once the subscription is in place (or has failed, in
// which case the promise rejects with the host's text).
export async function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const u = await bridge().listen<T>(event, (e) => handler(e.payload));
  let done = false;
  return () => {
    if (done) return;
    done = true;
    void Promise.resolve(u()).catch(() => {});
  };
}

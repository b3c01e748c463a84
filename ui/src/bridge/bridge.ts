// The page bridge: the one way the interface reaches the native side. The window shell injects
// `window.__HARLOX__` ({ invoke, listen }) before the page's script runs; tests install a fake
// with `setBridge`. Only host.ts imports this module: the rest of the interface uses its typed
// commands.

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
    // eslint-disable-next-line @typescript-eslint/only-throw-error -- callers take the host's text as it is, a plain string
    throw errorText(e);
  }
}

// Subscribes `handler` to a host event. Completes, once the subscription is in place, with the
// operation that ends it (or rejects with the host's text when it failed).
export async function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const u = await bridge().listen<T>(event, (e) => handler(e.payload));
  let done = false;
  return () => {
    if (done) return;
    done = true;
    void Promise.resolve(u()).catch(() => {});
  };
}

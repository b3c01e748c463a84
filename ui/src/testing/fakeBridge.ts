// A stand-in for the window's bridge in tests: records every call, answers through handlers the
// test sets, and delivers host events with `emit`.

import { setBridge, type HostEvent, type PageBridge } from "../bridge";

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

export class FakeBridge implements PageBridge {
  readonly calls: RecordedCall[] = [];
  private handlers = new Map<string, Handler>();
  private listeners = new Map<number, { event: string; handler: (e: HostEvent<unknown>) => void }>();
  private lastId = 0;

  // The answer to a command: a value, or a function of the arguments that returns one, returns a
  // promise, or throws the host's error text. Commands without a handler answer null.
  on(cmd: string, handler: unknown): this {
    this.handlers.set(cmd, typeof handler === "function" ? (handler as Handler) : () => handler);
    return this;
  }

  async invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.calls.push({ cmd, args });
    const handler = this.handlers.get(cmd);
    return handler ? await handler(args) : null;
  }

  async listen<T>(event: string, handler: (event: HostEvent<T>) => void) {
    const id = ++this.lastId;
    this.listeners.set(id, { event, handler: handler as (e: HostEvent<unknown>) => void });
    return () => {
      this.listeners.delete(id);
    };
  }

  // Delivers one host event to every listener of it.
  emit(event: string, payload: unknown): void {
    for (const [id, entry] of [...this.listeners]) {
      if (entry.event === event) entry.handler({ event, id, payload });
    }
  }

  listenerCount(event?: string): number {
    return [...this.listeners.values()].filter((l) => event === undefined || l.event === event).length;
  }

  callsOf(cmd: string): RecordedCall[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  install(): this {
    setBridge(this);
    return this;
  }

  static uninstall(): void {
    setBridge(null);
  }
}

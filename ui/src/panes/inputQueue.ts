// Sends a pane's input events one after another.
//
// The host runs every command call as its own task, so two calls made without waiting for each
// other may reach the remote browser in either order: a key's press and release, or two typed
// characters, could swap. Input therefore waits for the host to have written the previous event
// before it hands over the next. Pointer moves that are still waiting when a newer move comes are
// replaced by it (only while the host lags behind), so a burst of moves never builds a backlog.

import type { CdpParams } from "./cdpCommand";

export interface InputEvent {
  method: string;
  params: CdpParams;
}

// `send` writes one event (taking its command id at that moment) and settles once the host has
// answered; its failures are dropped.
export class InputQueue {
  private queue: InputEvent[] = [];
  private sending = false;
  private closed = false;
  private idleWaiters: Array<() => void> = [];

  constructor(private readonly send: (event: InputEvent) => Promise<unknown>) {}

  push(event: InputEvent): void {
    if (this.closed) return;
    const last = this.queue[this.queue.length - 1];
    if (last && isMove(last) && isMove(event)) this.queue[this.queue.length - 1] = event;
    else this.queue.push(event);
    void this.pump();
  }

  // Drops what has not been sent; nothing is sent afterwards.
  close(): void {
    this.closed = true;
    this.queue = [];
    this.wakeIdle();
  }

  // Resolves once every event pushed so far has been handed to the host (or dropped).
  whenIdle(): Promise<void> {
    if (!this.sending && this.queue.length === 0) return Promise.resolve();
    return new Promise((resolve) => this.idleWaiters.push(resolve));
  }

  private wakeIdle(): void {
    const waiters = this.idleWaiters;
    this.idleWaiters = [];
    for (const wake of waiters) wake();
  }

  get pending(): number {
    return this.queue.length;
  }

  private async pump(): Promise<void> {
    if (this.sending) return;
    this.sending = true;
    try {
      for (let event = this.queue.shift(); event && !this.closed; event = this.queue.shift()) {
        try {
          await this.send(event);
        } catch {
          // Input whose command the host refused is dropped, like every fire-and-forget command.
        }
      }
    } finally {
      this.sending = false;
      this.wakeIdle();
    }
  }
}

function isMove(event: InputEvent): boolean {
  return event.method === "Input.dispatchMouseEvent" && event.params.type === "mouseMoved";
}

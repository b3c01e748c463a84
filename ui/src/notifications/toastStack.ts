// The rules of the notification stack, without React: at most five shown (a new one pushes out
// the oldest), each removed 3,000 ms after it arrived unless closed earlier, and every timer
// cancelled when the stack is closed.

import type { Notification } from "./notify";

export const MAX_TOASTS = 5;
export const TOAST_DURATION_MS = 3000;

export interface TimerApi {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const pageTimers: TimerApi = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export class ToastStack {
  private list: Notification[] = [];
  private readonly timers = new Map<string, unknown>();
  private closed = false;

  constructor(
    private readonly onChange: (list: readonly Notification[]) => void,
    private readonly clock: TimerApi = pageTimers,
  ) {}

  get items(): readonly Notification[] {
    return this.list;
  }

  // Keeps the last four already shown and appends the new one. A record that falls off the stack
  // keeps its timer, which then finds nothing to remove.
  add(notification: Notification): void {
    if (this.closed) return;
    this.list = [...this.list.slice(-(MAX_TOASTS - 1)), notification];
    const timer = this.clock.setTimeout(() => {
      this.timers.delete(notification.id);
      this.drop(notification.id);
    }, TOAST_DURATION_MS);
    this.timers.set(notification.id, timer);
    this.onChange(this.list);
  }

  // The close button: removes the record now and forgets its timer.
  dismiss(id: string): void {
    const timer = this.timers.get(id);
    if (timer !== undefined) {
      this.clock.clearTimeout(timer);
      this.timers.delete(id);
    }
    this.drop(id);
  }

  // Stops accepting records and cancels every timer.
  close(): void {
    this.closed = true;
    for (const timer of this.timers.values()) this.clock.clearTimeout(timer);
    this.timers.clear();
  }

  pendingTimers(): number {
    return this.timers.size;
  }

  private drop(id: string): void {
    if (this.closed) return;
    const next = this.list.filter((n) => n.id !== id);
    if (next.length === this.list.length) return;
    this.list = next;
    this.onChange(this.list);
  }
}

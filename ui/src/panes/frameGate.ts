// Between a pane's frame messages and its drawing: frames give way to the user's input.
//
// Normally each frame goes to the drawer and is acknowledged at once (the acknowledgement follows
// the start of its drawing). While the page is behind with input (inputLag.ts), frames are held
// instead: the newest waits, the ones it replaces are dropped, and their acknowledgements wait
// too, so a remote browser that sends its next frames only for acknowledged ones (Chromium allows
// three unacknowledged) sends fewer. The page's main thread is then free for the keys. Once input
// has caught up, the newest frame is drawn and every held acknowledgement sent, in order.

import type { InputLag } from "./inputLag";

export interface HeldFrame {
  data: string;
  tag: unknown;
}

export interface FrameGateHooks {
  // How late the page takes input, on the clock `now`.
  lag: Pick<InputLag, "behind" | "until">;
  now(): number;
  draw(frame: HeldFrame): void;
  acknowledge(sessionId: unknown): void;
}

// Acknowledgements held at most; beyond, the oldest goes at once. More than any remote browser
// needs to slow down, and a bound for one that does not.
export const MAX_HELD_ACKS = 8;

type Ack = { sessionId: unknown };

export class FrameGate {
  private held: HeldFrame | null = null;
  private acks: Ack[] = [];
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly hooks: FrameGateHooks) {}

  // One frame message: its image and metadata, and its acknowledgement (null for a frame that
  // carries no sessionId and is not acknowledged).
  arrived(frame: HeldFrame, ack: Ack | null): void {
    if (!this.behind()) {
      // A newer frame than the one held: that one is dropped, its acknowledgement sent first.
      this.held = null;
      this.sendHeldAcks();
      this.hooks.draw(frame);
      if (ack) this.hooks.acknowledge(ack.sessionId);
      return;
    }
    this.held = frame;
    if (ack) {
      this.acks.push(ack);
      if (this.acks.length > MAX_HELD_ACKS) this.hooks.acknowledge(this.acks.shift()!.sessionId);
    }
    this.wake();
  }

  // A frame that never came to be drawn (a newer one took its place on the way): only its
  // acknowledgement, after the ones held before it.
  skipped(ack: Ack): void {
    if (!this.behind() && this.acks.length === 0) {
      this.hooks.acknowledge(ack.sessionId);
      return;
    }
    this.acks.push(ack);
    if (this.acks.length > MAX_HELD_ACKS) this.hooks.acknowledge(this.acks.shift()!.sessionId);
    this.wake();
  }

  // Whether a frame or an acknowledgement is held.
  get holding(): boolean {
    return this.held !== null || this.acks.length > 0;
  }

  // The frames held are of a page no longer shown (a navigation): they are not drawn, but their
  // acknowledgements are still owed to the connection.
  forgetFrames(): void {
    this.held = null;
    this.sendHeldAcks();
    this.cancelTimer();
  }

  // The connection is gone or replaced: nothing held is drawn or acknowledged.
  clear(): void {
    this.held = null;
    this.acks = [];
    this.cancelTimer();
  }

  private behind(): boolean {
    return this.hooks.lag.behind(this.hooks.now());
  }

  private wake(): void {
    if (this.timer !== null) return;
    const wait = Math.max(0, this.hooks.lag.until - this.hooks.now());
    this.timer = setTimeout(() => {
      this.timer = null;
      if (this.behind()) this.wake();
      else this.release();
    }, wait + 1);
  }

  private release(): void {
    const frame = this.held;
    this.held = null;
    if (frame) this.hooks.draw(frame);
    this.sendHeldAcks();
  }

  private sendHeldAcks(): void {
    const acks = this.acks;
    this.acks = [];
    for (const ack of acks) this.hooks.acknowledge(ack.sessionId);
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

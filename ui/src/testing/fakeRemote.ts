// Test fixture: the fake page bridge with a scripted remote browser behind send_cdp. Each
// DevTools command is answered from `answers` (by method: a function of the parameters that
// gives { result } or { error }, or undefined for silence) through a browser:cdp event.

import { FakeBridge } from "./fakeBridge";

export interface SentCommand {
  id: number;
  method: string;
  params: Record<string, unknown>;
}

export type Answer = (params: Record<string, unknown>) => unknown;

export class FakeRemote {
  readonly bridge = new FakeBridge();
  answers: Record<string, Answer> = {
    "Runtime.evaluate": () => ({ result: { result: { type: "string", value: '{"w":1024,"h":768}' } } }),
  };

  constructor(readonly paneId: string) {
    this.bridge.on("connect_browser", () => "3f1c2b7e-0000-4000-8000-000000000001");
    this.bridge.on("send_cdp", (args: Record<string, unknown>) => this.answer(args));
  }

  install(): this {
    this.bridge.install();
    return this;
  }

  // The default send_cdp behaviour, for tests that wrap it.
  answer(args: Record<string, unknown>): null {
    const message = JSON.parse(args.message as string) as SentCommand;
    const answer = this.answers[message.method];
    if (answer) {
      const reply = answer(message.params);
      if (reply !== undefined) queueMicrotask(() => this.emitCdp({ id: message.id, ...(reply as object) }, args.paneId as string));
    }
    return null;
  }

  emitCdp(message: unknown, paneId = this.paneId): void {
    this.bridge.emit("browser:cdp", {
      pane_id: paneId,
      raw: typeof message === "string" ? message : JSON.stringify(message),
    });
  }

  emitStatus(connected: boolean, error: string | null = null, paneId = this.paneId): void {
    this.bridge.emit("browser:status", { pane_id: paneId, connected, error, session_id: null });
  }

  sent(): SentCommand[] {
    return this.bridge.callsOf("send_cdp").map((c) => JSON.parse(c.args.message as string) as SentCommand);
  }

  methods(): string[] {
    return this.sent().map((m) => m.method);
  }
}

// Lets pending promise chains run (the fake bridge answers in microtasks).
export async function flushPromises(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}

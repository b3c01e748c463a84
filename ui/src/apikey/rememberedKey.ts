// The remembered API key in the desktop's secret store, as the interface uses it.
//
// The store is outside the window and may be slow or stuck: a keyring daemon that takes calls and
// never answers keeps each one for about 50 s before the desktop gives up, and a locked keyring
// may put up its own password prompt that nobody answers. So:
// - Nobody waits on it for long: storing and removing the key wait at most SECRET_WAIT_MS, then
//   the interface goes on while the call finishes (or fails) in the background. Failures are
//   not reported: without a store the key simply is not remembered.
// - The operations run one at a time, in the order they were asked for. A key stored just before
//   a logout is removed after it is stored, and the key screen that follows a logout looks for a
//   remembered key only once the removal is done: a signed-out key never comes back.

import { forgetApiKey, loadApiKey, storeApiKey } from "../bridge";

export const SECRET_WAIT_MS = 2_000;

export interface SecretOperations {
  load(): Promise<string | null>;
  store(key: string): Promise<unknown>;
  forget(): Promise<unknown>;
}

const hostOperations: SecretOperations = { load: loadApiKey, store: storeApiKey, forget: forgetApiKey };

export class RememberedKey {
  private queue: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly ops: SecretOperations = hostOperations,
    private readonly waitMs: number = SECRET_WAIT_MS,
  ) {}

  // The remembered key, or null; rejects when the store cannot be read.
  load(): Promise<string | null> {
    return this.inOrder(() => this.ops.load());
  }

  // Remembers the key. Completes when it is stored, when storing failed, or after the wait.
  remember(key: string): Promise<void> {
    return this.briefly(this.inOrder(() => this.ops.store(key)));
  }

  // Removes the remembered key. Completes when it is removed, when that failed, or after the wait.
  forget(): Promise<void> {
    return this.briefly(this.inOrder(() => this.ops.forget()));
  }

  private inOrder<T>(operation: () => Promise<T>): Promise<T> {
    const run = this.queue.then(operation, operation);
    this.queue = run.catch(() => {});
    return run;
  }

  private briefly(operation: Promise<unknown>): Promise<void> {
    return new Promise((resolve) => {
      const timer = setTimeout(resolve, this.waitMs);
      const done = () => {
        clearTimeout(timer);
        resolve();
      };
      operation.then(done, done);
    });
  }
}

// The one the interface uses.
export const rememberedKey = new RememberedKey();

// The connect_browser and disconnect_browser calls of each pane id that the host has not answered
// yet, across the pane's sessions (a pane shown again gets a new session under the same id).
//
// The host serves a pane's calls in the order they reach its registry lock, and connect_browser
// takes the lock only once its socket is open. A connect that starts while an earlier call of the
// same pane is still out could therefore be overtaken: the earlier connection, answering late,
// would replace the newer one in the registry, or the close of the earlier one would close the
// newer one. So a connect first waits until every earlier call of its pane has settled.

const unsettled = new Map<string, Set<Promise<void>>>();

// Keeps `call` (with whatever follows it) as unsettled for `paneId` until it settles either way.
export function trackHostCall(paneId: string, call: Promise<unknown>): void {
  const settled = call.then(
    () => {},
    () => {},
  );
  let calls = unsettled.get(paneId);
  if (!calls) {
    calls = new Set();
    unsettled.set(paneId, calls);
  }
  calls.add(settled);
  void settled.then(() => {
    calls.delete(settled);
    if (calls.size === 0 && unsettled.get(paneId) === calls) unsettled.delete(paneId);
  });
}

// Resolves once no call of `paneId` is out, including calls tracked while it waits.
export async function hostCallsSettled(paneId: string): Promise<void> {
  for (;;) {
    const calls = unsettled.get(paneId);
    if (!calls || calls.size === 0) return;
    await Promise.all([...calls]);
  }
}

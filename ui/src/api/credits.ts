// The service's credit balance: the one request that both checks a key and reads the balance,
// and the reading of its reply.

import { apiFetch } from "./rest";

export const CREDITS_PATH = "/data/credits";

// How long the key check or a balance refresh waits for the service, its answer's body included.
// After that it counts as no answer at all: the check then accepts the key unchecked and the
// balance stays as it was. A service that never answers must not keep the key screen verifying
// for ever, nor leave one open request behind every refresh (the web view holds few connections
// to one host, and the panels' requests would queue behind them).
export const CREDITS_TIMEOUT_MS = 10_000;

// GET /data/credits with the key as a bearer token; no other header and no body.
export function requestCredits(apiKey: string, signal?: AbortSignal): Promise<Response> {
  return apiFetch(CREDITS_PATH, apiKey, signal ? { method: "GET", signal } : { method: "GET" });
}

// Runs `work` with a signal that aborts it (the request and the reading of its body) after
// `timeoutMs`; the outcome is the work's, or the abort's rejection.
export async function withDeadline<T>(work: (signal: AbortSignal) => Promise<T>, timeoutMs = CREDITS_TIMEOUT_MS): Promise<T> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(new DOMException("The service did not answer in time", "TimeoutError")), timeoutMs);
  try {
    return await work(controller.signal);
  } finally {
    clearTimeout(timer);
  }
}

// The credits of a reply body ({"data": {"credits": ...}}), or null when the body does not
// carry them as a number. A decimal text is taken as the number it writes; anything else (a
// missing member, null, an object, an empty or non-numeric text) is not a balance at all, so
// the caller keeps what it showed before rather than showing a made-up figure.
export function creditsFromReply(body: unknown): number | null {
  if (typeof body !== "object" || body === null) return null;
  const data = (body as { data?: unknown }).data;
  if (typeof data !== "object" || data === null) return null;
  const credits = (data as { credits?: unknown }).credits;
  if (typeof credits === "number") return Number.isFinite(credits) ? credits : null;
  if (typeof credits === "string" && /^\s*-?\d+(\.\d+)?\s*$/.test(credits)) return Number(credits);
  return null;
}

// The pane's short log of network requests, fed by Network.requestWillBeSent and
// Network.responseReceived. Every function returns a new list and leaves its input as it was.

import type { NetworkEvent } from "../shared";

export const REQUEST_LOG_LIMIT = 200;

function record(value: unknown): Record<string, unknown> | null {
  return value !== null && typeof value === "object" && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : null;
}

function text(value: unknown, fallback: string): string {
  return typeof value === "string" ? value : fallback;
}

// The log after a Network.requestWillBeSent event: a new "loading" entry at the end, keeping at
// most the last `limit` entries. Events without a `request` leave the log as it is.
export function logRequest(
  log: readonly NetworkEvent[],
  params: unknown,
  now: number,
  limit = REQUEST_LOG_LIMIT,
): readonly NetworkEvent[] {
  const p = record(params);
  const request = p && record(p.request);
  if (!p || !request) return log;
  const entry: NetworkEvent = {
    url: text(request.url, ""),
    resourceType: text(p.type, "Other"),
    status: "loading",
    timestamp: now,
  };
  const kept = log.length >= limit ? log.slice(log.length - limit + 1) : log;
  return [...kept, entry];
}

// The log after a Network.responseReceived event: every "loading" entry with the response's URL
// becomes "complete" with the response's HTTP status. Entries are matched by URL alone.
export function logResponse(log: readonly NetworkEvent[], params: unknown): readonly NetworkEvent[] {
  const p = record(params);
  const response = p && record(p.response);
  if (!p || !response) return log;
  const url = text(response.url, "");
  const statusCode = typeof response.status === "number" ? response.status : undefined;
  if (!log.some((e) => e.url === url && e.status === "loading")) return log;
  return log.map((e) => {
    if (e.url !== url || e.status !== "loading") return e;
    const done: NetworkEvent = { url: e.url, resourceType: e.resourceType, status: "complete", timestamp: e.timestamp };
    if (statusCode !== undefined) done.statusCode = statusCode;
    return done;
  });
}

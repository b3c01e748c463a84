// The service's credit balance: the one request that both checks a key and reads the balance,
// and the reading of its reply.

import { apiFetch } from "./rest";

export const CREDITS_PATH = "/data/credits";

// GET /data/credits with the key as a bearer token; no other header and no body.
export function requestCredits(apiKey: string): Promise<Response> {
  return apiFetch(CREDITS_PATH, apiKey, { method: "GET" });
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

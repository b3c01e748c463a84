// Checking a typed key against the service: a success status accepts it, any other status
// refuses it, and a request that gets no reply at all (no network, the service unreachable, or no
// answer within CREDITS_TIMEOUT_MS) accepts it unchecked, so an outage never locks the user out.

import { requestCredits, withDeadline } from "../api";
import { ACCOUNT_PAGE } from "./service";

export type KeyCheck = "valid" | "refused" | "unreachable";

export const EMPTY_KEY_MESSAGE = "Please enter your API key";
export const INVALID_KEY_MESSAGE = `Invalid API key. Check your key at ${ACCOUNT_PAGE}.`;

export async function checkApiKey(apiKey: string): Promise<KeyCheck> {
  let res: Response;
  try {
    res = await withDeadline((signal) => requestCredits(apiKey, signal));
  } catch {
    return "unreachable";
  }
  return res.ok ? "valid" : "refused";
}

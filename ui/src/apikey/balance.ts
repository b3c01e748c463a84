// The credit balance: 10,000 credits make one US dollar, refreshed every five minutes while
// there is a key.

import { creditsFromReply, requestCredits, withDeadline } from "../api";

export const BALANCE_REFRESH_MS = 300_000;
export const CREDITS_PER_DOLLAR = 10_000;

export interface CreditBalance {
  credits: number | null;
  dollars: string | null;
}

export const NO_BALANCE: CreditBalance = { credits: null, dollars: null };

// US dollars in the en-US form with exactly two decimals: "$12.35", "$0.00", "$1,234,567.89",
// "-$1.50". Rounded half away from zero on whole cents (100 credits): worked in integers, so a
// half cent is never lost to the binary form of the division.
export function formatDollars(credits: number): string {
  const cents = Math.round(Math.abs(credits) / (CREDITS_PER_DOLLAR / 100));
  const whole = Math.floor(cents / 100);
  const fraction = cents - whole * 100;
  const grouped = BigInt(whole)
    .toString()
    .replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  const sign = credits < 0 && cents > 0 ? "-" : "";
  return `${sign}$${grouped}.${String(fraction).padStart(2, "0")}`;
}

// One refresh: the balance on a success reply with credits, else null (a refused key, a body
// that is not JSON or carries no number, a failed request, no whole answer within
// CREDITS_TIMEOUT_MS), which leaves the shown balance as it was.
export async function fetchCreditBalance(apiKey: string): Promise<CreditBalance | null> {
  try {
    return await withDeadline(async (signal) => {
      const res = await requestCredits(apiKey, signal);
      if (!res.ok) return null;
      const credits = creditsFromReply(await res.json());
      if (credits === null) return null;
      return { credits, dollars: formatDollars(credits) };
    });
  } catch {
    return null;
  }
}

export interface TimerApi {
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

const pageTimers: TimerApi = {
  setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
  clearInterval: (handle) => globalThis.clearInterval(handle as ReturnType<typeof setInterval>),
};

// Follows one key: a refresh at once, then one every five minutes, each success handed to
// `onBalance`. Without a key nothing is asked. The returned function stops it; a reply that
// arrives afterwards (a slow refresh for the key before a logout or a change of key) is dropped,
// so one account's balance never shows under another key.
export function pollCreditBalance(
  apiKey: string | null,
  onBalance: (balance: CreditBalance) => void,
  fetchBalance: (apiKey: string) => Promise<CreditBalance | null> = fetchCreditBalance,
  timers: TimerApi = pageTimers,
): () => void {
  if (!apiKey) return () => {};
  let stopped = false;
  const refresh = () => {
    fetchBalance(apiKey).then(
      (balance) => {
        if (!stopped && balance) onBalance(balance);
      },
      () => {},
    );
  };
  refresh();
  const timer = timers.setInterval(refresh, BALANCE_REFRESH_MS);
  return () => {
    stopped = true;
    timers.clearInterval(timer);
  };
}

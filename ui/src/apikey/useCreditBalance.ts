// The root's credit balance for its current key. The values stay across a change of key (and a
// logout) until a refresh for the new key succeeds.

import { useEffect, useState } from "react";
import { NO_BALANCE, pollCreditBalance, type CreditBalance } from "./balance";

export function useCreditBalance(apiKey: string | null): CreditBalance {
  const [balance, setBalance] = useState<CreditBalance>(NO_BALANCE);
  useEffect(() => pollCreditBalance(apiKey, setBalance), [apiKey]);
  return balance;
}

// A local storage for tests with a quota in characters (keys and values, as engines count it).

export class MemoryStorage {
  readonly data = new Map<string, string>();
  writes = 0;

  constructor(public quota = Infinity) {}

  getItem(key: string): string | null {
    return this.data.has(key) ? (this.data.get(key) as string) : null;
  }

  setItem(key: string, value: string): void {
    let used = key.length + value.length;
    for (const [k, v] of this.data) if (k !== key) used += k.length + v.length;
    if (used > this.quota) throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    this.writes++;
    this.data.set(key, value);
  }
}

// Ids "id-1", "id-2", ... and a clock that advances by one millisecond per call.
export function sequence(prefix = "id-") {
  let n = 0;
  return () => `${prefix}${++n}`;
}

export function clock(start = 1_700_000_000_000) {
  let t = start;
  return () => t++;
}

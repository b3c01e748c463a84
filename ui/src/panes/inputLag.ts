// Whether the page is behind with the user's input.
//
// WebKit hands the page one key at a time and sends the next only once the page has taken the one
// before, through the same queue as the scripts that bring the panes' frames; mouse buttons go
// through a queue of their own. A page that spends its time on frames therefore takes keys late,
// one per frame or so, and a click can overtake the keys typed before it. The page sees how late
// it is: an input event carries the moment it was made (its timeStamp, on the page's clock). When
// a key or a button comes late, the panes' frames give way for a while (see frameGate.ts).

// An input event handled this much after it was made means the page is behind.
export const LATE_INPUT_MS = 30;
// How long the frames give way after a late input event.
export const GIVE_WAY_MS = 100;

export class InputLag {
  private behindUntil = -Infinity;

  // An input event made at `madeAt` has been handled at `now`.
  handled(madeAt: number, now: number): void {
    if (now - madeAt > LATE_INPUT_MS) this.behindUntil = Math.max(this.behindUntil, now + GIVE_WAY_MS);
  }

  behind(now: number): boolean {
    return now < this.behindUntil;
  }

  // The moment the page stops counting as behind, unless later input is late too.
  get until(): number {
    return this.behindUntil;
  }
}

// The page's one record, which every pane reads.
export const pageInputLag = new InputLag();

const WATCHED = ["keydown", "keyup", "mousedown", "mouseup"] as const;

// Notes how late each key and button event reaches `target`, before anything else handles it.
// Returns the operation that stops it.
export function watchInputLag(
  target: EventTarget,
  lag: InputLag = pageInputLag,
  now: () => number = () => performance.now(),
): () => void {
  const note = (event: Event) => lag.handled(event.timeStamp, now());
  for (const type of WATCHED) target.addEventListener(type, note, true);
  return () => {
    for (const type of WATCHED) target.removeEventListener(type, note, true);
  };
}

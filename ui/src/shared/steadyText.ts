// A short text that changes many times a second (a running count) costs the page a layout of the
// whole interface at every change when it sits in the flow of the flex boxes around it: measured
// in the window, about 7 ms of WebKit's main thread per change, against under 1 ms for the same
// text in a box placed out of the flow. SteadyText therefore shows the text in an absolutely
// placed box over a hidden stand-in of the same shape, which alone takes space in the flow. The
// stand-in has every digit replaced by a zero and the digits are drawn at one width
// (tabular-nums), so it changes, and the layout with it, only when the number of digits does.

export function steadyShape(text: string): string {
  return text.replace(/[0-9]/g, "0");
}

// Calls `action` at once, then at most once every `intervalMs`: a call that comes sooner is
// carried out when the interval has passed (only the last one, once).
export class Throttle {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private last = -Infinity;

  constructor(
    private readonly intervalMs: number,
    private readonly action: () => void,
    private readonly now: () => number = () => performance.now(),
  ) {}

  trigger(): void {
    if (this.timer !== null) return;
    const wait = this.last + this.intervalMs - this.now();
    if (wait <= 0) {
      this.run();
      return;
    }
    this.timer = setTimeout(() => {
      this.timer = null;
      this.run();
    }, wait);
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private run(): void {
    this.last = this.now();
    this.action();
  }
}

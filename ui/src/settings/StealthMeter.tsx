// Three bars of rising height; the first `level` are filled.

export interface StealthMeterProps {
  level: number;
  active: boolean;
}

export const STEALTH_BARS = [1, 2, 3] as const;

// Bar n is 6 + 3n px high: 9, 12 and 15 px.
export function barHeight(n: number): number {
  return 6 + 3 * n;
}

export function StealthMeter({ level, active }: StealthMeterProps) {
  return (
    <span className="flex items-end gap-[2px]" aria-hidden="true" data-testid="stealth-meter">
      {STEALTH_BARS.map((n) => {
        const filled = n <= level;
        const colour = filled ? (active ? "bg-accent" : "bg-text-dim") : "bg-border";
        return (
          <span
            key={n}
            data-bar={n}
            data-filled={filled ? "true" : "false"}
            className={`block w-[4px] rounded-sm ${colour}`}
            style={{ height: `${barHeight(n)}px` }}
          />
        );
      })}
    </span>
  );
}

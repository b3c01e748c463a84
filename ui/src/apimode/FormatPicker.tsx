// The return-format picker both the API mode and the actions card show: a row of buttons, the
// chosen one pressed. The two differ only in the heading and how closely the buttons sit.

import { formatLabel, returnFormats, type ReturnFormat } from "./modes";

export interface FormatPickerProps {
  label: string;
  value: ReturnFormat;
  onChange: (format: ReturnFormat) => void;
  // "compact" for the narrow actions card, "roomy" for the API mode's full-width form.
  spacing: "compact" | "roomy";
}

// Whole class names, so that the style sheet's scan of the sources finds them.
const gridClass = { compact: "grid grid-cols-4 gap-1", roomy: "grid grid-cols-4 gap-1.5" } as const;
const buttonPadding = { compact: "px-2 py-1", roomy: "px-2 py-1.5" } as const;

export function FormatPicker({ label, value, onChange, spacing }: FormatPickerProps) {
  return (
    <div>
      <span className="settings-label">{label}</span>
      <div className={gridClass[spacing]}>
        {returnFormats.map((f) => (
          <button
            key={f}
            type="button"
            aria-pressed={value === f}
            onClick={() => onChange(f)}
            className={`rounded-md border ${buttonPadding[spacing]} text-xs ${
              value === f ? "border-accent bg-accent/10 text-accent" : "border-border text-text-secondary hover:border-border-active"
            }`}
          >
            {formatLabel(f)}
          </button>
        ))}
      </div>
    </div>
  );
}

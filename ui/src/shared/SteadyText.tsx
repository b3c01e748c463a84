// A text that changes often, shown without laying out the interface again at each change (see
// steadyText.ts). The element reads as the text itself: its text content is the text alone (the
// stand-in is the content of a pseudo-element).

import { steadyShape } from "./steadyText";

export interface SteadyTextProps {
  text: string;
  className?: string;
  testId?: string;
}

export function SteadyText({ text, className = "", testId }: SteadyTextProps) {
  return (
    <span
      className={`relative inline-block whitespace-nowrap tabular-nums before:invisible before:content-[attr(data-shape)] ${className}`}
      data-shape={steadyShape(text)}
      data-testid={testId}
    >
      <span className="absolute right-0 top-0">{text}</span>
    </span>
  );
}

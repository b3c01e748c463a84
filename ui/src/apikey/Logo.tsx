// The product emblem: a rounded window frame around an "H". Drawn on a 512-unit grid inside the
// square 34..478, as one outline filled with the even-odd rule.

import { useId } from "react";

export interface LogoProps {
  size?: number;
  className?: string;
  bare?: boolean;
}

// Outer frame, the frame's inner edge (a hole), then the "H" inside the hole.
export const EMBLEM_PATH =
  "M130 34H382A96 96 0 0 1 478 130V382A96 96 0 0 1 382 478H130A96 96 0 0 1 34 382V130A96 96 0 0 1 130 34Z" +
  "M146 96A50 50 0 0 0 96 146V366A50 50 0 0 0 146 416H366A50 50 0 0 0 416 366V146A50 50 0 0 0 366 96Z" +
  "M160 150H214V228H298V150H352V362H298V284H214V362H160Z";

export function Logo({ size = 24, className = "", bare = false }: LogoProps) {
  const clipId = `harlox-logo-clip-${useId().replace(/[^A-Za-z0-9_-]/g, "")}`;
  if (bare) {
    return (
      <svg
        xmlns="http://www.w3.org/2000/svg"
        viewBox="34 34 444 444"
        width={size}
        height={size}
        className={className}
        aria-hidden="true"
      >
        <path d={EMBLEM_PATH} fill="currentColor" fillRule="evenodd" />
      </svg>
    );
  }
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      viewBox="0 0 512 512"
      width={size}
      height={size}
      className={className}
      aria-hidden="true"
    >
      <defs>
        <clipPath id={clipId}>
          <rect x="34" y="34" width="444" height="444" />
        </clipPath>
      </defs>
      <rect width="512" height="512" rx="40" fill="#000" />
      <path d={EMBLEM_PATH} fill="#65CC54" fillRule="evenodd" clipPath={`url(#${clipId})`} />
    </svg>
  );
}

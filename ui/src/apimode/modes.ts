// The service operations the API mode offers, and the return formats both panels offer.

export const apiModes = [
  { value: "scrape", label: "Scrape" },
  { value: "crawl", label: "Crawl" },
  { value: "search", label: "Search" },
  { value: "links", label: "Links" },
  { value: "screenshot", label: "Screenshot" },
  { value: "transform", label: "Transform" },
] as const;

export type ApiMode = (typeof apiModes)[number]["value"];

export function apiModeLabel(mode: ApiMode): string {
  return apiModes.find((m) => m.value === mode)?.label ?? mode;
}

export const returnFormats = ["markdown", "html", "text", "raw"] as const;

export type ReturnFormat = (typeof returnFormats)[number];

// A format as its button shows it: the first letter in capitals.
export function formatLabel(format: string): string {
  return format.charAt(0).toUpperCase() + format.slice(1);
}

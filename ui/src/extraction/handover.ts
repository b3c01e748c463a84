// The root's confirmation when a panel hands over a result.

import type { ExtractedContent } from "../shared";

export function resultReadyText(content: ExtractedContent): string {
  return `Scrape complete: ${content.links.length} links extracted`;
}

// One scrape on the service for the actions panel.

import { apiFetch } from "../api";
import type { ExtractedContent } from "../shared";
import { parseScrapeResult } from "./steps";

// Sends the body to /v1/scrape. Rejects with "API error <status>: <first 200 characters of the
// body>" on a failure status, and with the failure's own error on a network failure or a body
// that is not JSON.
export async function runScrape(apiKey: string, body: Record<string, unknown>): Promise<ExtractedContent> {
  const response = await apiFetch("/v1/scrape", apiKey, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  if (!response.ok) {
    const text = await response.text();
    throw new Error(`API error ${response.status}: ${text.slice(0, 200)}`);
  }
  return parseScrapeResult(JSON.parse(await response.text()));
}

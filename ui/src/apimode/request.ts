// One run of the API mode on the service.

import { apiFetch } from "../api";

// A failure status: the notification reads "API error: <status> <first 200 characters>".
export class ApiStatusError extends Error {
  constructor(
    readonly status: number,
    readonly bodyText: string,
  ) {
    super(`API error: ${status} ${bodyText.slice(0, 200)}`);
  }
}

// POSTs to /v1/<mode>: a JSON body, or a multipart form whose content type the web view sets.
// Gives the parsed JSON answer. Rejects with `ApiStatusError` on a failure status, and with the
// failure itself on a network failure or an answer that is not JSON.
export async function postApiMode(apiKey: string, mode: string, body: Record<string, unknown> | FormData): Promise<unknown> {
  const init: RequestInit =
    body instanceof FormData
      ? { method: "POST", body }
      : { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) };
  const response = await apiFetch(`/v1/${mode}`, apiKey, init);
  if (!response.ok) {
    let text: string;
    try {
      text = await response.text();
    } catch {
      text = "Request failed";
    }
    throw new ApiStatusError(response.status, text);
  }
  return JSON.parse(await response.text());
}

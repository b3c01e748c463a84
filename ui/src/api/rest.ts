// The service REST API: its base address and authorised requests.
//
// The base address is a setting of the native side (the build's value, or its HARLOX_API_URL
// override), which hands it to the page with the bridge; a page without the bridge (the
// development server) uses the build's default.

declare global {
  interface Window {
    __HARLOX_CONFIG__?: { apiUrl?: string; compositing?: boolean };
  }
}

export const DEFAULT_API_URL = "https://api.harlox.io";

export function apiBaseUrl(): string {
  const configured = typeof window !== "undefined" ? window.__HARLOX_CONFIG__?.apiUrl : undefined;
  return (configured || DEFAULT_API_URL).replace(/\/+$/, "");
}

// A request to `path` (beginning with "/") with the key as a bearer token. Network failures
// reject as fetch does; every HTTP status resolves.
export function apiFetch(path: string, apiKey: string, init: RequestInit = {}): Promise<Response> {
  const headers = new Headers(init.headers);
  headers.set("Authorization", `Bearer ${apiKey}`);
  return fetch(apiBaseUrl() + path, { ...init, headers });
}

// The native commands and events, typed once. Every component goes through these functions.

import { invoke, listen } from "./bridge";

// What else the rest of the interface may know of the bridge: whether the page runs in the window,
// the host's error text, and (for tests only) putting a fake bridge in place.
export { errorText, hasBridge, setBridge, type HostEvent, type PageBridge } from "./bridge";

// ---- pane sessions -----------------------------------------------------------------------------

export const CDP_EVENT = "browser:cdp";
export const STATUS_EVENT = "browser:status";

// One DevTools message from a pane's remote browser, as the host forwards it.
export interface CdpEventPayload {
  pane_id: string;
  raw: string;
  // Set on the stand-in of a screencast frame that a newer frame of the pane outdated before the
  // page took it: `raw` is the frame's message without its image, to be acknowledged, not drawn.
  superseded?: boolean;
}

// A change of a pane's connection.
export interface StatusEventPayload {
  pane_id: string;
  connected: boolean;
  error: string | null;
  session_id: string | null;
}

export interface ConnectArgs {
  paneId: string;
  apiKey: string;
  browser: string;
  stealth: number;
  country: string | null;
}

// Opens the pane's remote browser; completes with the session id.
export function connectBrowser(args: ConnectArgs): Promise<string> {
  return invoke<string>("connect_browser", { ...args });
}

// Writes one DevTools command text to the pane's socket.
export function sendCdpMessage(paneId: string, message: string): Promise<null> {
  return invoke<null>("send_cdp", { paneId, message });
}

export function disconnectBrowser(paneId: string): Promise<null> {
  return invoke<null>("disconnect_browser", { paneId });
}

export function onCdpEvent(handler: (payload: CdpEventPayload) => void): Promise<() => void> {
  return listen<CdpEventPayload>(CDP_EVENT, handler);
}

export function onStatusEvent(handler: (payload: StatusEventPayload) => void): Promise<() => void> {
  return listen<StatusEventPayload>(STATUS_EVENT, handler);
}

// ---- the remembered API key (the desktop's secret store) -------------------------------------

export function loadApiKey(): Promise<string | null> {
  return invoke<string | null>("get_api_key");
}

export function storeApiKey(key: string): Promise<null> {
  return invoke<null>("set_api_key", { key });
}

export function forgetApiKey(): Promise<null> {
  return invoke<null>("delete_api_key");
}

// ---- the desktop ---------------------------------------------------------------------------------

// How the web view's download of `url` (the address of the link that started it) ended: completes
// with the saved file's path once the file is written, rejects with the shell's reason when
// nothing was saved.
export function downloadOutcome(url: string): Promise<string> {
  return invoke<string>("download_outcome", { url });
}

// Opens an http(s) address in the user's own browser, outside this window.
export function openExternal(url: string): Promise<null> {
  return invoke<null>("plugin:opener|open_url", { url });
}

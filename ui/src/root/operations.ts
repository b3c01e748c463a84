// What the root does to the active pane for the toolbar: launch, extraction and screenshot, with
// the texts they report. Plain functions over a PaneHandle, so they are tested without React.

import { downloadBase64 } from "../collections";
import { notify as defaultNotify } from "../notifications";
import type { ConnectOptions, ExtractedContent, Notify, PaneHandle } from "../shared";

export const MAX_PANES_TEXT = "Maximum 4 panes";
export const EXTRACTION_FAILED_TEXT = "Extraction failed. Try again.";
export const SCREENSHOT_SAVED_TEXT = "Screenshot saved";
export const SCREENSHOT_FAILED_TEXT = "Screenshot failed";
export const CONNECTION_ERROR_TEXT = "Connection error";

// "Extracted 12 links and 3KB text": the text length in KiB, rounded half up.
export function extractedText(content: ExtractedContent): string {
  return `Extracted ${content.links.length} links and ${Math.round(content.text.length / 1024)}KB text`;
}

export function screenshotFileName(epochMs: number): string {
  return `harlox-screenshot-${epochMs}.png`;
}

// The error strip's line: the pane's own text, or a general one when it has none.
export function errorStripText(error: string): string {
  return error !== "" ? error : CONNECTION_ERROR_TEXT;
}

export interface LaunchSettings {
  browser: string;
  stealth: number;
  // Empty for automatic: then no country is passed at all.
  country: string;
}

export function connectOptions(settings: LaunchSettings): ConnectOptions {
  const options: ConnectOptions = { browser: settings.browser, stealth: settings.stealth };
  if (settings.country !== "") options.country = settings.country;
  return options;
}

// Connects the pane with the session settings, then loads the URL in it. A pane that is already
// connecting or connected is left alone: a second Enter or click on Launch can come before the
// toolbar's sample shows the first launch. The URL is loaded only once this launch's connection is
// there with its page enabled: after a failed connection the navigation could only fail too, and
// its "Not connected" would replace the connection's own error text (the one the user needs);
// after a pane was closed or disconnected while it connected, nothing more may be sent for it.
export async function launchPane(handle: PaneHandle, apiKey: string, settings: LaunchSettings, url: string): Promise<void> {
  if (!canLaunch(handle)) return;
  const opened = await handle.connect(apiKey, connectOptions(settings));
  if (!opened || url === "" || !hasConnection(handle)) return;
  await handle.navigate(url);
}

function canLaunch(handle: PaneHandle): boolean {
  return handle.status === "idle" || handle.status === "error";
}

function hasConnection(handle: PaneHandle): boolean {
  return handle.status === "connected" || handle.status === "reconnecting";
}

async function orNull<T>(operation: (() => Promise<T | null>) | undefined): Promise<T | null> {
  if (!operation) return null;
  try {
    return await operation();
  } catch {
    return null;
  }
}

// The active pane's text, markup and links, reported either way; null when there is no pane or
// the page gave nothing.
export async function extractFromPane(handle: PaneHandle | undefined, notify: Notify = defaultNotify): Promise<ExtractedContent | null> {
  const content = await orNull(handle && (() => handle.extractContent()));
  if (!content) {
    notify(EXTRACTION_FAILED_TEXT, "error");
    return null;
  }
  notify(extractedText(content));
  return content;
}

export interface ScreenshotOptions {
  notify?: Notify;
  // Completes once the file is saved; fails when nothing was saved.
  download?: (fileName: string, base64: string, mimeType: string) => Promise<void> | void;
  now?: () => number;
}

// Saves a PNG of the active pane's page as a download. True when one was saved.
export async function screenshotOfPane(handle: PaneHandle | undefined, options: ScreenshotOptions = {}): Promise<boolean> {
  const notify = options.notify ?? defaultNotify;
  const data = await orNull(handle && (() => handle.screenshot()));
  if (!data) {
    notify(SCREENSHOT_FAILED_TEXT, "error");
    return false;
  }
  try {
    await (options.download ?? downloadBase64)(screenshotFileName((options.now ?? Date.now)()), data, "image/png");
  } catch {
    // The window saved nothing (the download folder or the file system refused the file).
    notify(SCREENSHOT_FAILED_TEXT, "error");
    return false;
  }
  notify(SCREENSHOT_SAVED_TEXT);
  return true;
}

// Files leave the interface only as downloads of the web view under a given name. Each download
// completes once the window has saved the file and fails, with the window's reason, when nothing
// was saved (a name or a download folder that the file system refuses).

import { downloadOutcome, hasBridge } from "../bridge";

// The notification of a download that saved nothing.
export function downloadFailedText(fileName: string): string {
  return `Could not save "${fileName}"`;
}

// Saves `content` as a download: a blob behind a temporary object address on a link that carries
// the download name, clicked once; the address is released right after the click.
export function downloadBlob(fileName: string, content: string, mimeType: string): Promise<void> {
  const blob = new Blob([content], { type: mimeType });
  const url = URL.createObjectURL(blob);
  return saveThrough(url, fileName, () => URL.revokeObjectURL(url));
}

// Saves Base64 data (a screenshot) as a download through a data address.
export function downloadBase64(fileName: string, data: string, mimeType: string): Promise<void> {
  return saveThrough(`data:${mimeType};base64,${data}`, fileName);
}

// Clicks a download link to `href`, runs `afterClick`, and completes with the download.
async function saveThrough(href: string, fileName: string, afterClick: () => void = () => {}): Promise<void> {
  // Asked before the click, so the window's answer cannot be missed; it comes when the download
  // of this address has ended. Outside the window there is nobody to ask.
  const outcome = hasBridge() ? downloadOutcome(href) : null;
  try {
    clickLink(href, fileName);
  } catch (e) {
    outcome?.catch(() => {});
    throw e;
  } finally {
    afterClick();
  }
  await outcome;
}

function clickLink(href: string, fileName: string): void {
  const link = document.createElement("a");
  link.href = href;
  link.download = fileName;
  link.rel = "noopener";
  link.style.display = "none";
  // Attached for the click: not every engine starts a download from a detached link.
  document.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
  }
}

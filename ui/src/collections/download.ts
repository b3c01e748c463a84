// Files leave the interface only as downloads of the web view under a given name.

// Saves `content` as a download: a blob behind a temporary object address on a link that carries
// the download name, clicked once; the address is released right after the click.
export function downloadBlob(fileName: string, content: string, mimeType: string): void {
  const blob = new Blob([content], { type: mimeType });
  const url = URL.createObjectURL(blob);
  clickLink(url, fileName);
  URL.revokeObjectURL(url);
}

// Saves Base64 data (a screenshot) as a download through a data address.
export function downloadBase64(fileName: string, data: string, mimeType: string): void {
  clickLink(`data:${mimeType};base64,${data}`, fileName);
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

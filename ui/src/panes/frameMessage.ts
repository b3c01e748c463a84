// A quick reading of screencast frame messages, the bulk of a pane's traffic.
//
// A frame message carries a Base64 image of a hundred kilobytes or more, and the page's JSON
// parser spends most of its time on that one string. Both the host's synthesized frames and a
// remote browser's own begin with the same members, so the image is lifted out by position and
// only the short rest of the message goes through the parser. The result is the message that
// JSON.parse would give; anything that does not fit the pattern is left to JSON.parse.

const PREFIX = '{"method":"Page.screencastFrame","params":{"data":"';

export function parseFrameMessage(raw: string): Record<string, unknown> | null {
  if (!raw.startsWith(PREFIX)) return null;
  const end = raw.indexOf('"', PREFIX.length);
  if (end < 0) return null;
  const data = raw.slice(PREFIX.length, end);
  // An escape inside the image text: let the parser decode it.
  if (data.includes("\\")) return null;
  let message: unknown;
  try {
    message = JSON.parse(PREFIX + raw.slice(end));
  } catch {
    return null;
  }
  const params = (message as { params?: Record<string, unknown> }).params;
  // A later "data" member would win in JSON.parse: keep the parser's answer then.
  if (!params || params.data !== "") return null;
  params.data = data;
  return message as Record<string, unknown>;
}

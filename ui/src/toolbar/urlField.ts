// The URL field's rules, without React: what a submit does and when the field follows the page.

export const DEFAULT_START_URL = "https://example.com";

const SCHEME = /^https?:\/\//i;

// The address a launch of `typed` (already trimmed) will end up at: the pane puts "https://"
// in front of a text without a scheme.
export function launchTarget(typed: string): string {
  return SCHEME.test(typed) ? typed : `https://${typed}`;
}

export type SubmitAction =
  | { kind: "none" }
  | { kind: "navigate"; url: string }
  | { kind: "launch"; url: string; pending: string };

// Enter in the field, or Navigate or Launch.
export function submitAction(text: string, connected: boolean, connecting: boolean): SubmitAction {
  const url = text.trim();
  if (url === "") return { kind: "none" };
  if (connected) return { kind: "navigate", url };
  // A launch is on its way: neither Enter nor the (disabled) button starts another.
  if (connecting) return { kind: "none" };
  return { kind: "launch", url, pending: launchTarget(url) };
}

export interface FollowState {
  text: string;
  pending: string | null;
}

// A new page URL reported by the pane. While the user edits the field nothing changes; after a
// launch the field keeps what was typed until the pane reports the launched address (or one that
// begins with it).
export function followPage(state: FollowState, pageUrl: string, editing: boolean): FollowState {
  if (pageUrl === "" || editing) return state;
  if (state.pending !== null) {
    return pageUrl.startsWith(state.pending) ? { text: pageUrl, pending: null } : state;
  }
  return { text: pageUrl, pending: null };
}

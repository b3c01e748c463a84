// The URL field's rules, without React: what a submit does, when the user is editing the field,
// and when the field follows the page.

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

// Whether the user is editing the field; while they are, the field does not follow the page. An
// edit starts when the field gains the focus, is pressed or is typed in. It ends when the field
// loses the focus, and when a submit has launched or navigated: the field then follows the page
// again although it keeps the focus, and the next press into it starts a new edit.
export class FieldEditing {
  private active = false;
  // Set by a press that starts an edit, until its release.
  private startedByPress = false;

  get editing(): boolean {
    return this.active;
  }

  focused(): void {
    this.active = true;
  }

  blurred(): void {
    this.active = false;
    this.startedByPress = false;
  }

  // A press of the primary button inside the field.
  pressed(): void {
    if (!this.active) this.startedByPress = true;
    this.active = true;
  }

  // The release of that press: true when the press started the edit. The release then must not
  // place the caret (WebKitGTK's release of a click inside a selection puts the caret where the
  // pointer is, undoing the selection made when the field gained the focus): the whole text stays
  // selected, or whatever the press dragged out.
  released(): boolean {
    const started = this.startedByPress;
    this.startedByPress = false;
    return started;
  }

  typed(): void {
    this.active = true;
  }

  submitted(): void {
    this.active = false;
    this.startedByPress = false;
  }
}

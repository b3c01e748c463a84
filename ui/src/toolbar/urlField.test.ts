import { describe, expect, it } from "vitest";
import { FieldEditing, followPage, launchTarget, submitAction } from "./urlField";

describe("submitAction", () => {
  it.each([
    // text, connected, connecting -> action
    ["   ", false, false, { kind: "none" }],
    ["", true, false, { kind: "none" }],
    [" example.org/a ", true, false, { kind: "navigate", url: "example.org/a" }],
    ["example.org", false, false, { kind: "launch", url: "example.org", pending: "https://example.org" }],
    ["HTTP://Example.org", false, false, { kind: "launch", url: "HTTP://Example.org", pending: "HTTP://Example.org" }],
    ["https://a.test/x", false, false, { kind: "launch", url: "https://a.test/x", pending: "https://a.test/x" }],
    // A launch on its way: Enter starts no second one.
    ["example.org", false, true, { kind: "none" }],
  ])("%j (connected %s, connecting %s)", (text, connected, connecting, action) => {
    expect(submitAction(text, connected, connecting)).toEqual(action);
  });

  it("puts https:// only in front of texts without an http(s) scheme", () => {
    expect(launchTarget("ftp.example.org")).toBe("https://ftp.example.org");
    expect(launchTarget("HtTpS://x.test")).toBe("HtTpS://x.test");
  });
});

describe("followPage", () => {
  const idle = { text: "https://example.com", pending: null };

  it("copies a new page URL into the field", () => {
    expect(followPage(idle, "https://example.com/next", false)).toEqual({ text: "https://example.com/next", pending: null });
  });

  it("ignores an empty URL and any URL while the user edits", () => {
    expect(followPage(idle, "", false)).toBe(idle);
    expect(followPage(idle, "https://x.test/", true)).toBe(idle);
  });

  it("keeps the typed text after a launch until the pane reports the launched address or one under it", () => {
    const launched = { text: "news.test", pending: "https://news.test" };
    // Pages on the way there (and redirects elsewhere) leave the field as typed.
    expect(followPage(launched, "about:blank", false)).toBe(launched);
    expect(followPage(launched, "https://www.news.test/", false)).toBe(launched);
    // Letter case counts.
    expect(followPage(launched, "HTTPS://news.test/", false)).toBe(launched);
    expect(followPage(launched, "https://news.test/", false)).toEqual({ text: "https://news.test/", pending: null });
    expect(followPage(launched, "https://news.test", false)).toEqual({ text: "https://news.test", pending: null });
  });
});

describe("FieldEditing", () => {
  // Each step, then whether the field counts as being edited; each release also gives whether it
  // ends a press that started the edit (whose release is kept from placing the caret).
  type Step = "focused" | "blurred" | "pressed" | "released" | "typed" | "submitted";
  const run = (steps: Step[]) => {
    const field = new FieldEditing();
    const seen: Array<boolean | string> = [];
    for (const step of steps) {
      if (step === "released") seen.push(field.released() ? "keep selection" : "caret");
      else field[step]();
    }
    seen.push(field.editing);
    return seen;
  };

  it.each<[string, Step[], Array<boolean | string>]>([
    ["a click that gives the field the focus keeps the selection", ["pressed", "focused", "released"], ["keep selection", true]],
    ["a later click in the field places the caret", ["pressed", "focused", "released", "pressed", "released"], ["keep selection", "caret", true]],
    ["the keyboard's focus starts an edit", ["focused"], [true]],
    ["losing the focus ends it", ["focused", "typed", "blurred"], [false]],
    ["a launch or navigation ends it, the focus staying", ["pressed", "focused", "released", "typed", "submitted"], ["keep selection", false]],
    ["after that a click starts a new edit", ["focused", "submitted", "pressed", "released"], ["keep selection", true]],
    ["after that typing starts a new edit", ["focused", "submitted", "typed"], [true]],
    ["a release without a press of its own is left alone", ["focused", "released"], ["caret", true]],
    ["a press whose release comes after the focus left is forgotten", ["pressed", "focused", "blurred", "released"], ["caret", false]],
  ])("%s", (_, steps, expected) => {
    expect(run(steps)).toEqual(expected);
  });
});

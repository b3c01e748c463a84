import { describe, expect, it } from "vitest";
import { NO_COMPOSITING_CLASS, markCompositing } from "./compositing";

describe("markCompositing", () => {
  it.each([
    ["the view composites", { compositing: true }, false],
    ["the view does not composite", { compositing: false }, true],
    ["the shell says nothing", {}, false],
    ["there is no configuration", undefined, false],
  ])("when %s", (_, config, marked) => {
    const root = document.createElement("html");
    root.classList.add(NO_COMPOSITING_CLASS);
    markCompositing(root, config);
    expect(root.classList.contains(NO_COMPOSITING_CLASS)).toBe(marked);
  });
});

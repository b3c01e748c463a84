import { expect, it } from "vitest";
import { resultReadyText } from "./handover";

it("counts the handed-over links", () => {
  expect(resultReadyText({ text: "x", html: "", links: ["a", "b", "c"] })).toBe("Scrape complete: 3 links extracted");
  expect(resultReadyText({ text: "", html: "", links: [] })).toBe("Scrape complete: 0 links extracted");
});

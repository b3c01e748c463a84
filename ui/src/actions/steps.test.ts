import { describe, expect, it } from "vitest";
import { buildScrapeBody, moveStep, parseScrapeResult, stepScript, stepValue, type AutomationStep, type StepAction } from "./steps";

describe("stepValue: the script's text-to-number rules", () => {
  it.each([
    ["", 0],
    ["   ", 0],
    ["1500", 1500],
    [" 42 ", 42],
    ["\n7\t", 7],
    ["-2.5", -2.5],
    ["+3", 3],
    [".5", 0.5],
    ["1e3", 1000],
    ["0x1F", 31],
    ["0o17", 15],
    ["0b101", 5],
    ["Infinity", null],
    ["-Infinity", null],
    ["+Infinity", null],
    ["1e400", null],
    ["abc", "abc"],
    ["12px", "12px"],
    ["-0x10", "-0x10"],
    ["1_000", "1_000"],
    ["infinity", "infinity"],
    ["document.title", "document.title"],
  ])("%j is sent as %j", (text, sent) => {
    expect(stepValue(text)).toBe(sent);
  });
});

const step = (action: StepAction, selector = "#sel", value = " 42 "): AutomationStep => ({ id: "x", action, selector, value });

describe("stepScript", () => {
  it.each([
    ["Click", { Click: "#sel" }],
    ["WaitFor", { WaitFor: "#sel" }],
    ["Fill", { Fill: { selector: "#sel", value: " 42 " } }],
    ["Wait", { Wait: 42 }],
    ["ScrollY", { ScrollY: 42 }],
    ["Evaluate", { Evaluate: 42 }],
    ["InfiniteScroll", { InfiniteScroll: true }],
    ["Screenshot", { Screenshot: true }],
  ] as const)("%s", (action, sent) => {
    expect(stepScript(step(action))).toEqual(sent);
  });

  it("sends code that is not a number as its text, and an infinite wait as null", () => {
    expect(JSON.stringify(stepScript(step("Evaluate", "", "return 1")))).toBe('{"Evaluate":"return 1"}');
    expect(JSON.stringify(stepScript(step("Wait", "", "Infinity")))).toBe('{"Wait":null}');
    expect(JSON.stringify(stepScript(step("Wait", "", "")))).toBe('{"Wait":0}');
  });
});

describe("buildScrapeBody", () => {
  it("orders the members and leaves out an empty root selector and an empty step list", () => {
    expect(JSON.stringify(buildScrapeBody({ url: "   ", format: "text", rootSelector: "   ", steps: [] }))).toBe(
      '{"url":"   ","return_format":"text","return_page_links":true}',
    );
    expect(
      JSON.stringify(buildScrapeBody({ url: "https://a.test", format: "markdown", rootSelector: "  main ", steps: [step("Click", " .b ")] })),
    ).toBe('{"url":"https://a.test","return_format":"markdown","return_page_links":true,"root_selector":"main","automation_scripts":[{"Click":" .b "}]}');
  });
});

describe("parseScrapeResult", () => {
  it.each([
    ["an empty array", [], { text: "", html: "", links: [] }],
    ["null", null, { text: "", html: "", links: [] }],
    ["the first page of an array", [{ content: "A", raw_content: "<a>", links: ["u"] }, { content: "B" }], { text: "A", html: "<a>", links: ["u"] }],
    ["a single object", { text: "T", html: "<h>" }, { text: "T", html: "<h>", links: [] }],
    ["empty members fall through", { content: "", text: "T", raw_content: "", html: "H" }, { text: "T", html: "H", links: [] }],
    ["a page wrapped in data is not looked into", { data: { content: "X", links: ["u"] } }, { text: "", html: "", links: [] }],
    ["other shapes become text; links keep only texts", { content: { a: 1 }, html: 5, links: ["u", 3, null] }, { text: '{\n  "a": 1\n}', html: "5", links: ["u"] }],
  ])("%s", (_label, body, expected) => {
    expect(parseScrapeResult(body)).toEqual(expected);
  });
});

describe("moveStep", () => {
  const ids = (list: AutomationStep[]) => list.map((s) => s.id).join("");
  const list = ["A", "B", "C"].map((id) => ({ ...step("Click"), id }));
  it.each([
    ["A", "C", "BCA"],
    ["C", "A", "CAB"],
    ["B", "B", "ABC"],
    ["A", "nope", "ABC"],
  ])("%s onto %s gives %s", (from, to, result) => {
    expect(ids(moveStep(list, from, to))).toBe(result);
  });
});

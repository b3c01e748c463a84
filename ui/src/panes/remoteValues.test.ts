import { describe, expect, it } from "vitest";
import {
  EXTRACT_EXPRESSION,
  evaluatedValue,
  neighbourEntryId,
  parseExtractedContent,
  parseViewport,
  screenshotData,
} from "./remoteValues";

describe("parseExtractedContent", () => {
  const good = { text: "hello", html: "<html></html>", links: ["https://a.test/", "http://b.test/"] };

  it("accepts texts and a list of texts", () => {
    expect(parseExtractedContent(JSON.stringify(good))).toEqual(good);
    expect(parseExtractedContent(JSON.stringify({ text: "", html: "", links: [] }))).toEqual({ text: "", html: "", links: [] });
  });

  it.each([
    ["an empty value", ""],
    ["no value", undefined],
    ["a value that is not text", { text: "a", html: "b", links: [] }],
    ["text that is not JSON", "{nope"],
    ["JSON that is not an object", "[1,2]"],
    ["JSON null", "null"],
    ["text as a number", JSON.stringify({ ...good, text: 42 })],
    ["html as an object", JSON.stringify({ ...good, html: { toString: 1 } })],
    ["html missing", JSON.stringify({ text: "a", links: [] })],
    ["links as text", JSON.stringify({ ...good, links: "https://a.test/" })],
    ["links holding an object", JSON.stringify({ ...good, links: ["https://a.test/", { href: "x" }] })],
    ["links holding null", JSON.stringify({ ...good, links: [null] })],
    ["links missing", JSON.stringify({ text: "a", html: "b" })],
  ])("refuses %s", (_name, value) => {
    expect(parseExtractedContent(value)).toBeNull();
  });

  it("reads the value of a Runtime.evaluate reply", () => {
    expect(evaluatedValue({ result: { type: "string", value: "x" } })).toBe("x");
    expect(evaluatedValue({ result: { type: "object" }, exceptionDetails: {} })).toBeUndefined();
    expect(evaluatedValue(undefined)).toBeUndefined();
    expect(evaluatedValue("x")).toBeUndefined();
  });

  it("computes text, markup and http links without repeats in a page", () => {
    document.body.innerHTML = `<p>Hi</p>
      <a href="https://a.test/one">1</a><a href="mailto:x@y.z">m</a>
      <a href="https://a.test/one">again</a><a href="/rel">rel</a><a>none</a>`;
    // jsdom has no layout, so innerText falls back to nothing; the rest is the page's.
    const result = parseExtractedContent(window.eval(EXTRACT_EXPRESSION));
    expect(result?.links).toEqual(["https://a.test/one", new URL("/rel", location.href).href]);
    expect(result?.html.startsWith("<html>")).toBe(true);
    document.body.innerHTML = "";
  });
});

describe("parseViewport", () => {
  it.each([
    ['{"w":1024,"h":768}', { width: 1024, height: 768 }],
    ['{"w":0,"h":768}', { width: 1280, height: 720 }],
    ['{"w":1024}', { width: 1280, height: 720 }],
    ['{"w":"1024","h":"768"}', { width: 1280, height: 720 }],
    ["{}", { width: 1280, height: 720 }],
    ["not json", { width: 1280, height: 720 }],
    [undefined, { width: 1280, height: 720 }],
    [17, { width: 1280, height: 720 }],
  ])("%j gives %j", (value, expected) => {
    expect(parseViewport(value)).toEqual(expected);
  });
});

describe("neighbourEntryId", () => {
  const history = {
    currentIndex: 1,
    entries: [
      { id: 11, url: "https://a.test/a" },
      { id: 12, url: "https://a.test/b" },
      { id: 13, url: "https://a.test/c" },
    ],
  };

  it.each([
    ["back", history, -1, 11],
    ["forward", history, 1, 13],
    ["back from the first entry", { ...history, currentIndex: 0 }, -1, null],
    ["forward from the last entry", { ...history, currentIndex: 2 }, 1, null],
    ["a reply without entries", { currentIndex: 0 }, -1, null],
    ["an entry without an id", { currentIndex: 1, entries: [{}, {}] }, -1, null],
    ["an index that is not a number", { ...history, currentIndex: "1" }, 1, null],
    ["nothing", undefined, 1, null],
  ] as const)("%s", (_name, reply, delta, expected) => {
    expect(neighbourEntryId(reply, delta)).toBe(expected);
  });
});

describe("screenshotData", () => {
  it.each([
    [{ data: "iVBORw0KGgo=" }, "iVBORw0KGgo="],
    [{ data: "" }, null],
    [{}, null],
    [{ data: 5 }, null],
    [undefined, null],
  ])("%j gives %j", (reply, expected) => {
    expect(screenshotData(reply)).toBe(expected);
  });
});

import { describe, expect, it } from "vitest";
import {
  buildApiResult,
  buildRequestBody,
  completeText,
  depthFrom,
  displayText,
  pageLimitFrom,
  pageLinks,
  pageList,
  resultCountFrom,
  saveTitle,
  textSizeKb,
  validateRun,
  type ApiModeInputs,
} from "./apiMode";

describe("number fields", () => {
  it.each([
    ["5000", 5000, 5000, 100],
    ["500", 500, 500, 100],
    ["", 1, 0, 1],
    ["0", 1, 0, 1],
    ["-4", 1, 0, 1],
    ["abc", 1, 0, 1],
    ["7", 7, 7, 7],
    ["2.9", 2, 2, 2],
  ])("%j: page limit %i, depth %i, results %i", (text, limit, depth, results) => {
    expect(pageLimitFrom(text)).toBe(limit);
    expect(depthFrom(text)).toBe(depth);
    expect(resultCountFrom(text)).toBe(results);
  });
});

const inputs = (over: Partial<ApiModeInputs>): ApiModeInputs => ({
  mode: "scrape",
  url: "",
  format: "markdown",
  rootSelector: "",
  pageLimit: 10,
  depth: 1,
  query: "",
  results: 10,
  pasted: "",
  hasFile: false,
  ...over,
});

describe("validation, in order", () => {
  it.each([
    [{ mode: "search", url: "https://a" }, "Enter a search query"],
    [{ mode: "search", query: "cats" }, null],
    [{ mode: "transform", pasted: "  \n " }, "Upload a file or paste content to transform"],
    [{ mode: "transform", hasFile: true }, null],
    [{ mode: "transform", pasted: "<p>" }, null],
    [{ mode: "crawl", url: "   " }, "Enter a URL"],
    [{ mode: "screenshot", url: "x" }, null],
  ] as const)("%j gives %j", (over, message) => {
    expect(validateRun(inputs(over))).toBe(message);
  });
});

describe("request bodies, members in order", () => {
  it.each([
    [{ mode: "scrape", url: " https://a.test ", rootSelector: "  " }, '{"url":"https://a.test","return_format":"markdown","return_page_links":true}'],
    [
      { mode: "scrape", url: "https://a.test", rootSelector: " article ", format: "html" },
      '{"url":"https://a.test","return_format":"html","return_page_links":true,"root_selector":"article"}',
    ],
    [
      { mode: "crawl", url: "https://a.test", pageLimit: 5000, depth: 0 },
      '{"url":"https://a.test","return_format":"markdown","return_page_links":true,"limit":5000,"depth":0}',
    ],
    [{ mode: "search", query: " cats ", results: 100 }, '{"search":"cats","num":100,"return_format":"markdown"}'],
    [{ mode: "search", query: "cats", url: " docs.test " }, '{"search":"cats","num":10,"return_format":"markdown","url":"docs.test"}'],
    [{ mode: "links", url: "https://a.test", pageLimit: 3, rootSelector: "x" }, '{"url":"https://a.test","return_format":"markdown","limit":3}'],
    [{ mode: "screenshot", url: "https://a.test", format: "text" }, '{"url":"https://a.test"}'],
    [{ mode: "transform", pasted: " <p>x</p> ", format: "text" }, '{"data":"<p>x</p>","return_format":"text"}'],
    [{ mode: "transform", pasted: "x", url: "https://d" }, '{"data":"x","return_format":"markdown","url":"https://d"}'],
  ] as const)("%j", (over, body) => {
    expect(JSON.stringify(buildRequestBody(inputs(over)))).toBe(body);
  });
});

describe("page list", () => {
  it.each([
    ["an array", [{ a: 1 }, { b: 2 }], 2],
    ["an empty array", [], 0],
    ["data as a list", { data: [{}, {}, {}] }, 3],
    ["data as one object", { data: { content: "x" } }, 1],
    ["data as a text", { data: "iVBOR" }, 1],
    ["an object without data", { content: "x" }, 1],
    ["data that is not set (0, false, empty, null)", { data: 0, content: "x" }, 1],
    ["null", null, 1],
  ])("%s gives %i pages", (_label, body, count) => {
    expect(pageList(body)).toHaveLength(count);
  });

  it("takes the data value itself as the page, or the body when data is not set", () => {
    expect(pageList({ data: { content: "x" } })).toEqual([{ content: "x" }]);
    const body = { data: "", content: "y" };
    expect(pageList(body)).toEqual([body]);
  });
});

describe("display text and links", () => {
  it.each([
    ["text", "text"],
    [42, "42"],
    [false, "false"],
    [{ a: [1] }, '{\n  "a": [\n    1\n  ]\n}'],
  ])("%j shows as %j", (value, shown) => {
    expect(displayText(value)).toBe(shown);
  });

  it("reads texts, href, then url, and drops everything else and empty results", () => {
    expect(pageLinks({ links: ["a", { href: "b", url: "ignored" }, { url: "c" }, { href: "" }, 5, null, [], ""] })).toEqual(["a", "b", "c"]);
    expect(pageLinks({ links: "a" })).toEqual([]);
  });
});

describe("buildApiResult", () => {
  it("joins texts, HTML and distinct links in page order", () => {
    const body = {
      data: [
        { url: "https://a/", content: "A", raw_content: "<a>", links: ["https://a/", { href: "https://x/" }] },
        { url: "https://b/", content: "", text: "ignored", html: "<b>", links: [{ url: "https://x/" }] },
        { text: { k: 1 } },
      ],
    };
    const { content, summary } = buildApiResult(body, "crawl", "https://a/", "");
    expect(content).toEqual({
      text: 'A\n\n---\n\n{\n  "k": 1\n}',
      html: "<a>\n<b>",
      links: ["https://a/", "https://x/", "https://b/"],
    });
    expect(summary).toEqual({ pages: 3, links: 3, textSize: 0, url: "https://a/" });
  });

  it("notes screenshots, with the typed URL when the page has none", () => {
    const { content } = buildApiResult({ data: "iVBOR" }, "screenshot", "https://shot.test", "");
    // The single data value is the page; a text page has no members of its own.
    expect(content.text).toBe("");
    const r = buildApiResult([{ data: "iVBOR" }, { data: "x", url: "https://p/" }], "screenshot", "https://shot.test", "");
    expect(r.content.text).toBe("Screenshot captured for https://shot.test\n\n---\n\nScreenshot captured for https://p/");
    expect(r.content.links).toEqual(["https://p/"]);
  });

  it("an empty array is 0 pages and 0 links, in the plural", () => {
    const r = buildApiResult([], "scrape", "https://a", "");
    expect(r.content).toEqual({ text: "", html: "", links: [] });
    expect(completeText("scrape", r.summary)).toBe("Scrape complete: 0 pages, 0 links");
    expect(completeText("links", { ...r.summary, pages: 1, links: 1 })).toBe("Links complete: 1 page, 1 links");
  });

  it("sizes text in KB, halves upward, and names a search without URL by its query", () => {
    expect([textSizeKb("x".repeat(511)), textSizeKb("x".repeat(512)), textSizeKb("x".repeat(1535)), textSizeKb("x".repeat(1536))]).toEqual([0, 1, 1, 2]);
    expect(buildApiResult([], "search", "", "  cats/dogs ").summary.url).toBe("cats/dogs");
  });
});

describe("saveTitle", () => {
  it.each([
    ["scrape", "https://docs.test/a/b", "Scrape: docs.test"],
    ["search", "cats/dogs", "Search: cats"],
    ["crawl", "", "Crawl: API Result"],
    ["links", "HTTP://X.test/", "Links: HTTP:"],
  ] as const)("%s with %j is %j", (mode, url, title) => {
    expect(saveTitle(mode, url)).toBe(title);
  });
});

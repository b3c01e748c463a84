import { describe, expect, it } from "vitest";
import type { NetworkEvent } from "../shared";
import { clampHeight, copyTextFor, cutNote, downloadFor, networkCounts, networkRows, shownPart, statusCodeText } from "./extraction";

const content = { extractedText: "body text", extractedHtml: "<p>x</p>", extractedLinks: ["https://a/", "https://b/"] };
const empty = { extractedText: "", extractedHtml: "", extractedLinks: [] };

describe("copy and download per tab", () => {
  it("copies the links one per line without a trailing line feed", () => {
    expect(copyTextFor("links", content)).toBe("https://a/\nhttps://b/");
    expect(copyTextFor("text", content)).toBe("body text");
    expect(copyTextFor("html", content)).toBe("<p>x</p>");
    expect(copyTextFor("links", empty)).toBe("");
  });

  it.each([
    ["text", content, { fileName: "extract-42.txt", content: "body text", mimeType: "text/plain" }],
    ["html", content, { fileName: "extract-42.html", content: "<p>x</p>", mimeType: "text/html" }],
    ["links", content, { fileName: "links-42.json", content: '[\n  "https://a/",\n  "https://b/"\n]', mimeType: "application/json" }],
    ["links", empty, { fileName: "links-42.json", content: "[]", mimeType: "application/json" }],
    ["text", empty, null],
    ["html", empty, null],
    ["network", content, null],
  ] as const)("%s tab", (tab, c, expected) => {
    expect(downloadFor(tab, c, 42)).toEqual(expected);
  });
});

describe("network list", () => {
  const ev = (i: number, over: Partial<NetworkEvent> = {}): NetworkEvent => ({
    url: `https://x/${i}`,
    resourceType: "Document",
    status: i % 3 === 0 ? "loading" : "complete",
    statusCode: 200,
    timestamp: i,
    ...over,
  });

  it("counts every entry and draws the 50 newest, newest first", () => {
    const events = Array.from({ length: 200 }, (_, i) => ev(i));
    const counts = networkCounts(events);
    expect(counts.complete + counts.loading).toBe(200);
    expect(counts.loading).toBe(67);
    const rows = networkRows(events);
    expect(rows).toHaveLength(50);
    expect(rows[0].timestamp).toBe(199);
    expect(rows[49].timestamp).toBe(150);
    expect(networkCounts([])).toEqual({ complete: 0, loading: 0 });
  });

  it.each([
    [undefined, "..."],
    [0, "..."],
    [404, "404"],
  ])("status code %s shows %j", (code, text) => {
    expect(statusCodeText(ev(1, { statusCode: code }))).toBe(text);
  });

  it.each([
    [50, 120],
    [120, 120],
    [300, 300],
    [600, 600],
    [5000, 600],
  ])("height %i is held at %i", (h, held) => {
    expect(clampHeight(h)).toBe(held);
  });
});

describe("how much of a large result is drawn", () => {
  it.each([
    ["a short text whole", "abc", 5, "abc"],
    ["a text of exactly the limit whole", "abcde", 5, "abcde"],
    ["a longer text cut at the limit", "abcdefgh", 5, "abcde"],
    ["one unit less where the cut would split a surrogate pair", "abcd\u{1F600}x", 5, "abcd"],
    ["a pair that ends at the limit whole", "abc\u{1F600}x", 5, "abc\u{1F600}"],
  ])("draws %s", (_, text, limit, shown) => {
    expect(shownPart(text, limit)).toBe(shown);
  });

  it("says what was left out, with grouped numbers, and nothing when all of it is drawn", () => {
    expect(cutNote(200000, 52428800, "characters")).toBe(
      "Showing the first 200,000 of 52,428,800 characters. Copy or Download takes all of them.",
    );
    expect(cutNote(2000, 2001, "links")).toBe("Showing the first 2,000 of 2,001 links. Copy or Download takes all of them.");
    expect(cutNote(5, 5, "characters")).toBeNull();
  });
});

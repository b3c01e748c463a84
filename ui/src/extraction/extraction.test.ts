import { describe, expect, it } from "vitest";
import type { NetworkEvent } from "../shared/types";
import { clampHeight, copyTextFor, downloadFor, networkCounts, networkRows, statusCodeText } from "./extraction";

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

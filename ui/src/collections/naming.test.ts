import { describe, expect, it } from "vitest";
import type { CollectionItem } from "../shared";
import { collectionColorIndex, collectionColor, collectionInitial, itemDownloads, itemFileBase } from "./naming";

describe("collectionColor", () => {
  it.each([
    ["Collection 1", 1],
    ["Collection 2", 2],
    ["a", 1],
    ["A", 5],
    ["", 0],
    // Long names: the sum is exact while the shift wraps to 32 bits.
    ["Research notes from the long weekend", collectionColorIndexReference("Research notes from the long weekend")],
    ["Ünïcødé 🚀", collectionColorIndexReference("Ünïcødé 🚀")],
  ])("%j gives entry %i", (name, entry) => {
    expect(collectionColorIndex(name)).toBe(entry);
  });

  it("gives the accent pair for entry 0 and the cyan pair for entry 5", () => {
    expect(collectionColor("")).toEqual({ bg: "bg-accent/20", text: "text-accent" });
    expect(collectionColor("A")).toEqual({ bg: "bg-cyan-500/20", text: "text-cyan-400" });
  });

  it.each([
    ["research", "R"],
    ["", "C"],
    ["élan", "É"],
  ])("the badge letter of %j is %j", (name, letter) => {
    expect(collectionInitial(name)).toBe(letter);
  });
});

// The hash written out with BigInt: h = c + toInt32(toInt32(h) << 5) - h, exact.
function collectionColorIndexReference(name: string): number {
  let h = 0n;
  for (let i = 0; i < name.length; i++) {
    const s = BigInt.asIntN(32, BigInt.asIntN(32, h) << 5n);
    h = BigInt(name.charCodeAt(i)) + s - h;
  }
  const abs = h < 0n ? -h : h;
  return Number(abs % 6n);
}

const item = (over: Partial<CollectionItem>): CollectionItem => ({
  url: "https://example.com/",
  title: "Example Domain",
  text: "",
  html: "",
  links: [],
  id: "i",
  timestamp: 1,
  ...over,
});

describe("item download names", () => {
  it.each([
    ["Example Domain", "https://x/", "example-domain"],
    ["", "https://www.example.com/a/b", "https---www-example-com-a-b"],
    ["Ça  va?", "", "-a--va-"],
    ["A".repeat(50), "", "a".repeat(40)],
  ])("title %j, url %j gives the base %j", (title, url, base) => {
    expect(itemFileBase({ title, url })).toBe(base);
  });

  it("offers only the entries whose data the item has, in menu order, with their names and types", () => {
    expect(itemDownloads(item({}))).toEqual([]);
    const full = item({ text: "t", html: "<p>", links: ["https://a/", "https://b/"], screenshot: "iVBOR" });
    expect(itemDownloads(full)).toEqual([
      { label: "Text (.txt)", fileName: "example-domain.txt", content: "t", mimeType: "text/plain", encoding: "text" },
      { label: "HTML (.html)", fileName: "example-domain.html", content: "<p>", mimeType: "text/html", encoding: "text" },
      {
        label: "Links (.json)",
        fileName: "example-domain-links.json",
        content: '[\n  "https://a/",\n  "https://b/"\n]',
        mimeType: "application/json",
        encoding: "text",
      },
      { label: "Screenshot (.png)", fileName: "example-domain.png", content: "iVBOR", mimeType: "image/png", encoding: "base64" },
    ]);
  });

  it("cuts a long base before the suffix, which stays whole", () => {
    const long = item({ title: "x".repeat(60), links: ["https://a/"] });
    expect(itemDownloads(long)[0].fileName).toBe(`${"x".repeat(40)}-links.json`);
  });
});

import { describe, expect, it } from "vitest";
import { KEEP_MARGIN_ROWS, OVERSCAN_ROWS, drawnRows, nextRange, visibleRows, type ListView } from "./rowWindow";

// A column 700 px high whose list starts 100 px down its content, rows of 28 px.
const view = (scrollTop: number, over: Partial<ListView> = {}): ListView => ({ scrollTop, height: 700, listTop: 100, rowHeight: 28, ...over });

describe("visibleRows", () => {
  it.each([
    ["at the top: the list starts below the column's top", 3000, view(0), { start: 0, end: 22 }],
    ["scrolled to the list's start", 3000, view(100), { start: 0, end: 25 }],
    ["a row cut at the top counts", 3000, view(100 + 28 * 10 + 5), { start: 10, end: 36 }],
    ["at the end", 3000, view(100 + 28 * 3000 - 700), { start: 2975, end: 3000 }],
    ["scrolled past the list", 10, view(5000), { start: 10, end: 10 }],
    ["an empty list", 0, view(0), { start: 0, end: 0 }],
    ["no layout (rows without height)", 3000, view(0, { rowHeight: 0 }), { start: 0, end: 0 }],
  ])("%s", (_, count, v, expected) => {
    expect(visibleRows(count, v)).toEqual(expected);
  });
});

describe("nextRange", () => {
  it("sets the visible rows and the overscan around them, clipped to the list", () => {
    expect(nextRange(3000, { start: 0, end: 0 }, view(100))).toEqual({ start: 0, end: 25 + OVERSCAN_ROWS });
    const middle = visibleRows(3000, view(100 + 28 * 1500));
    expect(nextRange(3000, { start: 0, end: 0 }, view(100 + 28 * 1500))).toEqual({
      start: middle.start - OVERSCAN_ROWS,
      end: middle.end + OVERSCAN_ROWS,
    });
    expect(nextRange(3000, { start: 0, end: 0 }, view(100 + 28 * 3000))).toEqual({ start: 3000 - OVERSCAN_ROWS, end: 3000 });
  });

  it("keeps the same range (the same object) while the view stays inside it with the margin", () => {
    const current = nextRange(3000, { start: 0, end: 0 }, view(100 + 28 * 1500));
    const step = (OVERSCAN_ROWS - KEEP_MARGIN_ROWS) * 28;
    expect(nextRange(3000, current, view(100 + 28 * 1500 + step))).toBe(current);
    expect(nextRange(3000, current, view(100 + 28 * 1500 - step))).toBe(current);
    // One row further and the range moves.
    expect(nextRange(3000, current, view(100 + 28 * 1500 + step + 28))).not.toBe(current);
    expect(nextRange(3000, current, view(100 + 28 * 1500 - step - 28))).not.toBe(current);
  });

  it("follows a list that shrank under the range", () => {
    const atEnd = nextRange(3000, { start: 0, end: 0 }, view(100 + 28 * 3000 - 700));
    expect(atEnd.end).toBe(3000);
    // One item removed: the range ends at the new end.
    expect(nextRange(2999, atEnd, view(100 + 28 * 2999 - 700))).toEqual({ start: atEnd.start, end: 2999 });
    // All but three removed.
    expect(nextRange(3, atEnd, view(0))).toEqual({ start: 0, end: 3 });
  });
});

describe("drawnRows", () => {
  it("gives each drawn row the rows left out before it, and those after the last", () => {
    expect(drawnRows(10, { start: 3, end: 6 })).toEqual({
      rows: [
        { index: 3, skippedBefore: 3 },
        { index: 4, skippedBefore: 0 },
        { index: 5, skippedBefore: 0 },
      ],
      skippedAfter: 4,
    });
    expect(drawnRows(3, { start: 0, end: 3 })).toEqual({
      rows: [0, 1, 2].map((index) => ({ index, skippedBefore: 0 })),
      skippedAfter: 0,
    });
  });

  it.each([
    ["a row above the range", [1], [1, 5, 6], [1, 3, 0], 3],
    ["a row below it", [8], [5, 6, 8], [5, 0, 1], 1],
    ["rows on both sides, given twice and out of order", [9, 0, 9], [0, 5, 6, 9], [0, 4, 0, 2], 0],
    ["a row inside the range adds nothing", [5], [5, 6], [5, 0], 3],
    ["rows outside the list are ignored", [-1, 10, 2.5, Number.NaN], [5, 6], [5, 0], 3],
  ])("draws also %s", (_, also, indices, skipped, after) => {
    const { rows, skippedAfter } = drawnRows(10, { start: 5, end: 7 }, also);
    expect(rows.map((r) => r.index)).toEqual(indices);
    expect(rows.map((r) => r.skippedBefore)).toEqual(skipped);
    expect(skippedAfter).toBe(after);
  });

  it("clips a range that reaches past the list (items removed since it was set)", () => {
    expect(drawnRows(4, { start: 2, end: 9 })).toEqual({
      rows: [
        { index: 2, skippedBefore: 2 },
        { index: 3, skippedBefore: 0 },
      ],
      skippedAfter: 0,
    });
    expect(drawnRows(0, { start: 0, end: 5 })).toEqual({ rows: [], skippedAfter: 0 });
  });
});

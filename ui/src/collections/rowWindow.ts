// Which item rows of an open collection are in the page. A collection of thousands of items would
// take seconds to draw whole, so beyond `WHOLE_LIST_ROWS` items only the rows in the sidebar's
// scrolled view are drawn, with a margin around them; the rows left out are stood in for by the
// room they would take, so the scroll height and the scroll bar stay those of the whole list.

// Lists up to this many items are drawn whole, exactly as they always were.
export const WHOLE_LIST_ROWS = 100;
// Rows drawn beyond each edge of the view when the drawn range is set anew.
export const OVERSCAN_ROWS = 6;
// The drawn range is kept while the view stays at least this many rows inside it, so that most
// scroll steps draw nothing new.
export const KEEP_MARGIN_ROWS = 2;

// Rows `start` to `end - 1`.
export interface RowRange {
  start: number;
  end: number;
}

// Where the list stands in its scrolling column, in pixels.
export interface ListView {
  // The column's scroll offset and visible height.
  scrollTop: number;
  height: number;
  // The top of the list's first row, from the top of the column's scrolled content.
  listTop: number;
  // The height of one row.
  rowHeight: number;
}

const clamp = (n: number, low: number, high: number) => Math.min(high, Math.max(low, n));

// The rows that the view shows, wholly or in part.
export function visibleRows(count: number, view: ListView): RowRange {
  if (count === 0 || view.rowHeight <= 0) return { start: 0, end: 0 };
  const top = view.scrollTop - view.listTop;
  const start = clamp(Math.floor(top / view.rowHeight), 0, count);
  const end = clamp(Math.ceil((top + view.height) / view.rowHeight), start, count);
  return { start, end };
}

// The range to draw: the current one while it still covers the visible rows with a margin of
// `KEEP_MARGIN_ROWS` on each side (or up to the list's ends), else the visible rows and
// `OVERSCAN_ROWS` around them.
export function nextRange(count: number, current: RowRange, view: ListView): RowRange {
  const visible = visibleRows(count, view);
  const start = Math.min(current.start, count);
  const end = Math.min(current.end, count);
  const covered =
    start <= Math.max(0, visible.start - KEEP_MARGIN_ROWS) && end >= Math.min(count, visible.end + KEEP_MARGIN_ROWS);
  if (covered && end > start) return start === current.start && end === current.end ? current : { start, end };
  return { start: Math.max(0, visible.start - OVERSCAN_ROWS), end: Math.min(count, visible.end + OVERSCAN_ROWS) };
}

export interface DrawnRow {
  index: number;
  // Rows left out right before this one.
  skippedBefore: number;
}

export interface DrawnRows {
  rows: DrawnRow[];
  // Rows left out after the last drawn one.
  skippedAfter: number;
}

// The rows in the page, in order: those of `range`, and the rows of `alsoDraw` wherever they are
// (the rows the keyboard must find: the list's ends, the focused row and its neighbours).
export function drawnRows(count: number, range: RowRange, alsoDraw: readonly number[] = []): DrawnRows {
  const start = clamp(range.start, 0, count);
  const end = clamp(range.end, start, count);
  const extra = [...new Set(alsoDraw)]
    .filter((i) => Number.isInteger(i) && i >= 0 && i < count && (i < start || i >= end))
    .sort((a, b) => a - b);
  const indices = extra.filter((i) => i < start);
  for (let i = start; i < end; i++) indices.push(i);
  indices.push(...extra.filter((i) => i >= end));
  const rows: DrawnRow[] = [];
  let previous = -1;
  for (const index of indices) {
    rows.push({ index, skippedBefore: index - previous - 1 });
    previous = index;
  }
  return { rows, skippedAfter: count - previous - 1 };
}

// A long collection in the real window: 1,000 items stored in the web view's local storage, read
// at a reload. The sidebar draws only the item rows around its view, so what is checked here is
// what a person sees and does: wherever the list is scrolled to (by the mouse wheel, through the
// X server), the rows in view are the rows of that place, with no gap; the list is as tall as all
// its rows; Tab and Shift+Tab (real keys) walk the rows in order, also after the view was moved
// away from the focused row and from the list's last row; an item removed with the pointer leaves
// the stored list and its row gives way to the next.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startFakeApi } from '../support/fake_api.mjs';
import { KEY } from './window_browser.mjs';
import { ENTER, moduleBuilt, sleep, startDesktop, waitFor } from './window_harness.mjs';
import { xInput } from './x_input.mjs';

const COLLECTIONS = 'harlox-browser-collections';
const COUNT = 1000;
const items = Array.from({ length: COUNT }, (_, i) => ({
  url: `https://example.com/page-${i + 1}`, title: `Page ${i + 1}`, text: `The text of page ${i + 1}`,
  html: `<p>The text of page ${i + 1}</p>`, links: [`https://example.com/from-${i + 1}`],
  id: `00000000-0000-4000-8000-${String(i + 1).padStart(12, '0')}`, timestamp: 1765900000000 + i,
}));
const LONG = [{ id: 'c0000000-0000-4000-8000-000000000001', name: 'Long', items, createdAt: 1765800000000 }];

let api, desktop, session, x;

before(async () => {
  if (!moduleBuilt) return;
  api = await startFakeApi();
  api.answer('/data/credits', { body: { data: { credits: 500000 } } });
  desktop = await startDesktop({ appEnv: { HARLOX_API_URL: api.url } });
  session = await desktop.newSession({ certificates: [{ host: '127.0.0.1', certificateFile: api.certFile }] });
  await waitFor(() => session.exec('return document.activeElement?.id === "api-key"'), 15000, 'the key screen');
  await session.type('#api-key', `${KEY}${ENTER}`);
  await waitFor(() => session.exec('return !!document.querySelector("[data-testid=balance]")'), 15000, 'the main layout');
  await session.exec('localStorage.setItem(arguments[0], arguments[1]); location.reload(); return true;', [COLLECTIONS, JSON.stringify(LONG)]);
  await sleep(500);
  await waitFor(() => session.exec('return document.querySelectorAll("[data-testid=collection]").length === 1'), 20000,
    'the stored collection after the reload');
  x = await xInput(desktop.env, session);
});

after(async () => {
  await session?.close();
  await desktop?.stop();
  await api?.stop();
});

const stored = async () => JSON.parse(await session.exec('return localStorage.getItem(arguments[0])', [COLLECTIONS]));

// What the sidebar's scrolling column shows, once the page has drawn and the scroll has come to
// rest: the row height, the list's height, the rows in the page, the title of the row at each
// 7 px down the column's view (null where there is no row), and of the row each place should
// show in a list drawn whole.
const view = () => session.execAsync(`const done = arguments[arguments.length - 1];
  const body = document.querySelector('[data-testid=collections-sidebar] .overflow-y-auto');
  let last = -1;
  const settle = () => {
    if (body.scrollTop !== last) { last = body.scrollTop; requestAnimationFrame(() => requestAnimationFrame(settle)); return; }
    const rows = [...body.querySelectorAll('[data-testid=collection-item]')];
    const list = rows[0].parentElement;
    const rowHeight = rows.find((r) => !r.style.marginTop).offsetHeight;
    const box = body.getBoundingClientRect();
    const listTop = list.getBoundingClientRect().top;
    const title = (e) => e?.closest('[data-testid=collection-item]')?.querySelector('button[title^="Click to view"]').textContent ?? null;
    const count = Number(document.querySelector('[data-testid=item-count]').textContent);
    const seen = [];
    const expected = [];
    const ys = [];
    for (let y = Math.max(box.top, listTop) + 2; y < box.bottom - 2; y += 7) {
      ys.push(y);
      seen.push(title(document.elementFromPoint(box.left + 40, y)));
      const index = Math.floor((y - listTop) / rowHeight);
      expected.push(index >= 0 && index < count ? index : null);
    }
    done({ rowHeight, listHeight: list.offsetHeight, drawn: rows.length, scrollTop: body.scrollTop,
      maxScroll: body.scrollHeight - body.clientHeight, seen, ys, expectedIndex: expected,
      box: { left: box.left, top: box.top, bottom: box.bottom } });
  };
  settle();`);

// The titles a list drawn whole would show at the places `view` looked at, for the stored items.
async function checkView(what) {
  const v = await view();
  const list = (await stored())[0].items;
  const expected = v.expectedIndex.map((i) => (i === null ? null : list[i].title));
  assert.deepEqual(v.seen, expected, `the rows in view ${what}`);
  assert.equal(v.listHeight, list.length * v.rowHeight, `the list's height ${what}`);
  return v;
}

// The focused element's row title, and which of the row's buttons it is.
const focusedTitle = () => session.exec(`const row = document.activeElement?.closest('[data-testid=collection-item]');
  return row ? [row.querySelector('button[title^="Click to view"]').textContent, document.activeElement.getAttribute('aria-label') ?? 'title'] : null;`);

async function focusIs(title, button) {
  let last = null;
  await waitFor(async () => {
    last = await focusedTitle();
    return last?.[0] === title && last?.[1] === button;
  }, 3000, `the focus on ${button} of ${title}`).catch((e) => {
    throw new Error(`${e.message}; it is on ${JSON.stringify(last)}`);
  });
}

const scrollColumn = (fraction) => session.exec(`const body = document.querySelector('[data-testid=collections-sidebar] .overflow-y-auto');
  body.scrollTop = (body.scrollHeight - body.clientHeight) * arguments[0]; return true;`, [fraction]);

describe('a collection of 1,000 items in the window', { skip: !moduleBuilt && 'the desktop module is not built' }, () => {
  test('opened, its rows fill the view and its list is as tall as all its rows; only rows near the view are in the page', async () => {
    await x.click('[data-testid=collection] button');
    await waitFor(() => session.exec('return document.querySelectorAll("[data-testid=collection-item]").length > 0'), 5000, 'the rows');
    const v = await checkView('when opened');
    assert.ok(v.seen.filter(Boolean).length > 10, 'rows in view');
    assert.ok(v.drawn < 100, `${v.drawn} rows in the page`);
    await session.screenshot('window-collections-long.png');
  });

  test('the mouse wheel scrolls through it: wherever it stops, the rows in view are the rows of that place', async () => {
    const { box } = await view();
    // (Each batch a pixel apart: xdotool waits for a pointer move, which a move to where the
    // pointer already is never makes.)
    const at = (n) => ({ x: box.left + 60 + (n % 2), y: (box.top + box.bottom) / 2 });
    let v;
    let steps = 0;
    do {
      steps++;
      await x.click(at(steps), { button: 5, repeat: 25, delayMs: 10 });
      v = await checkView(`after ${steps} x 25 wheel steps down`);
    } while (v.scrollTop < v.maxScroll && steps < 100);
    assert.equal(v.scrollTop, v.maxScroll, 'the wheel reached the end');
    assert.equal(v.seen.filter(Boolean).at(-1), `Page ${COUNT}`);
    for (let i = 1; i <= 3; i++) {
      await x.click(at(steps + i), { button: 4, repeat: 25, delayMs: 10 });
      await checkView(`after ${i} x 25 wheel steps up`);
    }
  });

  test('Tab and Shift+Tab walk the rows in order, also after the view moved away from the focus', async () => {
    // From the collection's own button (a click on it keeps it open), Tab enters the list at its
    // first row, wherever the view is.
    await scrollColumn(0);
    await x.click('[data-testid=collection] button');
    await scrollColumn(0.5);
    await checkView('scrolled to the middle');
    x.keys('Tab');
    await focusIs('Page 1', 'title');
    for (let row = 1; row <= 30; row++) {
      x.keys('Tab', 'Tab');
      await focusIs(`Page ${row}`, 'Remove');
      x.keys('Tab');
      await focusIs(`Page ${row + 1}`, 'title');
    }
    await checkView('after Tab through 30 rows');

    // The view moved far from the focused row (the scroll bar dragged, say): Tab goes on to the
    // next row, which the focus brings into view; Shift+Tab back to the row before.
    await scrollColumn(0.5);
    await checkView('scrolled away from the focus');
    x.keys('Tab', 'Tab', 'Tab');
    await focusIs('Page 32', 'title');
    let v = await checkView('after Tab brought the focus into view');
    assert.ok(v.seen.includes('Page 32'), 'the focused row is in view');
    await scrollColumn(0.7);
    x.keys('shift+Tab');
    await focusIs('Page 31', 'Remove');
    v = await checkView('after Shift+Tab brought the focus into view');
    assert.ok(v.seen.includes('Page 31'), 'the focused row is in view');

    // Shift+Tab from the buttons under the list reaches the list's last row.
    await scrollColumn(0.3);
    await session.exec(`[...document.querySelectorAll('[data-testid=collection] button')].find((b) => b.textContent === 'Rename').focus();
      return true;`);
    x.keys('shift+Tab');
    await focusIs(`Page ${COUNT}`, 'Remove');
    v = await checkView('after Shift+Tab into the list from below');
    assert.equal(v.seen.filter(Boolean).at(-1), `Page ${COUNT}`);
  });

  test('an item removed with the pointer in the middle of the list leaves the stored list; the next row takes its place', async () => {
    await scrollColumn(0.4);
    const v = await checkView('scrolled to the middle');
    const at = Math.floor(v.seen.length / 2);
    const title = v.seen[at];
    const y = v.ys[at];
    const point = await session.exec(`const row = document.elementFromPoint(arguments[0], arguments[1]).closest('[data-testid=collection-item]');
      const r = row.querySelector('button[aria-label=Remove]').getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`, [v.box.left + 40, y]);
    await x.click(point);
    await waitFor(async () => (await stored())[0].items.length === COUNT - 1, 5000, 'the item to leave the stored list');
    const list = (await stored())[0].items;
    assert.equal(list.some((it) => it.title === title), false);
    assert.deepEqual(list.map((it) => it.title), items.map((it) => it.title).filter((t) => t !== title));
    assert.equal(await session.exec('return document.querySelector("[data-testid=item-count]").textContent'), String(COUNT - 1));
    const next = `Page ${Number(title.slice(5)) + 1}`;
    assert.equal(await session.exec(`return document.elementFromPoint(arguments[0], arguments[1]).closest('[data-testid=collection-item]')
      .querySelector('button[title^="Click to view"]').textContent`, [point.x, point.y]), next);
    await checkView('after the removal');
  });
});

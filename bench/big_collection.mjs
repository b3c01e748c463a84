// A collection of 3,000 items in the real window: how long it takes to open it and to remove an
// item from it.
//
//   node bench/big_collection.mjs --binary build-bench/src/harlox-browser [--binary OTHER ...]
//        [--label NAME ...] [--rounds 3] [--opens 5] [--removals 9] [--items 3000] [--json OUT]
//
// Set-up: the window tests' desktop (Xvfb, a D-Bus session, gnome-keyring, WebKitWebDriver) and
// fake service REST API, signed in. The web view's local storage gets, under the collections key,
// a collection "Big" of --items items made like real extractions (page text, HTML and links of
// about 1.5 kB together, different for each item: 3,000 of them fill most of WebKit's 5 MiB of
// local storage), a collection "Small" of one item and an empty one, "Empty"; then the page is
// reloaded, so the interface reads them as at a start.
//
// Each measurement starts at the page's click event (a capture listener on the window; the click
// is WebDriver's element click, as in the window tests) and ends when the result has been drawn:
// a MutationObserver sees the DOM show it, then the next animation frame, then a message posted
// from that frame (it runs once the frame has been laid out and painted). For a removal the end is
// also not before local storage holds the new list (read back in the page at each frame).
//   open:   "Big" clicked (with "Empty" open) until its rows fill the sidebar's visible height.
//           The first open after the reload is reported apart (nothing warmed up yet). Beside it,
//           the same for "Small" (one row): what opening any collection costs the window.
//   remove: the pointer rests on a row (the remove button shows on hover), its remove button
//           clicked, until the row is gone, the count reads one less, the frame is drawn and the
//           stored list no longer holds the item. Rows are taken from the top, the middle and the
//           end of the list in turn (the sidebar scrolled there first, not timed).
// Several --binary (with as many --label) are measured in alternation, a fresh window each round,
// so an A/B comparison shares the machine's load. Prints one JSON object: every sample and the
// medians per binary, with the machine's load average before and after.

import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { parseArgs } from 'node:util';

const { values } = parseArgs({
  options: {
    binary: { type: 'string', multiple: true, default: [] },
    label: { type: 'string', multiple: true, default: [] },
    rounds: { type: 'string', default: '3' },
    opens: { type: 'string', default: '5' },
    removals: { type: 'string', default: '9' },
    items: { type: 'string', default: '3000' },
    json: { type: 'string' },
  },
});
if (values.binary.length === 0) {
  console.error('usage: node bench/big_collection.mjs --binary <harlox-browser> [--binary B --label A --label B] [--rounds N] [--json OUT]');
  process.exit(2);
}
const labels = values.binary.map((b, i) => values.label[i] ?? b);
const ROUNDS = Number(values.rounds);
const OPENS = Number(values.opens);
const REMOVALS = Number(values.removals);
const ITEMS = Number(values.items);
const KEY = 'harlox-browser-collections';
// The harness reads the binary from the environment when it is loaded; each round sets its own.
process.env.HARLOX_BINARY = values.binary[0];

const { startDesktop, waitFor, sleep, ENTER } = await import('../tests/e2e/window_harness.mjs');
const { KEY: API_KEY } = await import('../tests/e2e/window_browser.mjs');
const { startFakeApi } = await import('../tests/support/fake_api.mjs');

// ---- the stored collections -------------------------------------------------------------------

// Small deterministic generator, so every run stores the same text.
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const WORDS = ('the of and to in a is that for it as was with be by on not he this are or his from at which but have an they you ' +
  'were her she there been one all we their has would when if more no out do so can what up said about other into than its time ' +
  'only could new them man some these then two first may any like now my such make over our even most me state after also made ' +
  'many did must before back see through way where get much go well your know should down work year because come people just ' +
  'market report council energy prices winter station results season research library museum programme network review').split(' ');
const SITES = ['news.example.org', 'www.example.com', 'blog.example.net', 'docs.example.io', 'shop.example.co.uk', 'wiki.example.org'];

function makeItems(count) {
  const rnd = random(20261217);
  const pick = (list) => list[Math.floor(rnd() * list.length)];
  const words = (n) => Array.from({ length: n }, () => pick(WORDS)).join(' ');
  const sentence = (n) => {
    const s = words(n);
    return `${s[0].toUpperCase()}${s.slice(1)}.`;
  };
  const items = [];
  for (let i = 0; i < count; i++) {
    const site = pick(SITES);
    const slug = words(3 + Math.floor(rnd() * 3)).replace(/ /g, '-');
    const url = `https://${site}/${2020 + (i % 7)}/${String(1 + (i % 12)).padStart(2, '0')}/${slug}-${i + 1}`;
    const heading = sentence(4 + Math.floor(rnd() * 5)).slice(0, -1);
    const title = `${heading} | ${site.split('.')[1]}`;
    const paragraphs = Array.from({ length: 3 + Math.floor(rnd() * 2) }, () =>
      Array.from({ length: 2 + Math.floor(rnd() * 2) }, () => sentence(6 + Math.floor(rnd() * 8))).join(' '));
    const links = Array.from({ length: 3 + Math.floor(rnd() * 4) }, (_, k) =>
      `https://${pick(SITES)}/${words(2).replace(/ /g, '-')}/${(i * 7 + k) % 997}`);
    const html = `<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>${title}</title></head><body>` +
      `<header><nav>${links.slice(0, 2).map((l, k) => `<a href="${l}">${words(2)}</a>`).join(' ')}</nav></header>` +
      `<main><h1>${heading}</h1>${paragraphs.slice(0, 2).map((p) => `<p>${p}</p>`).join('')}` +
      `<ul>${links.slice(2).map((l) => `<li><a href="${l}">${words(3)}</a></li>`).join('')}</ul></main></body></html>`;
    items.push({
      url, title, text: `${heading}\n\n${paragraphs.join('\n\n')}`, html, links,
      id: `00000000-0000-4000-8000-${String(i + 1).padStart(12, '0')}`,
      timestamp: 1765900000000 + i * 60000,
    });
  }
  return items;
}

const bigItems = makeItems(ITEMS);
const collections = [
  { id: 'c0000000-0000-4000-8000-000000000001', name: 'Big', items: bigItems, createdAt: 1765800000000 },
  { id: 'c0000000-0000-4000-8000-000000000002', name: 'Small', items: makeItems(1).map((it) => ({ ...it, id: `${it.id}-s` })), createdAt: 1765800000001 },
  { id: 'c0000000-0000-4000-8000-000000000003', name: 'Empty', items: [], createdAt: 1765800000002 },
];
const storedText = JSON.stringify(collections);

// ---- in the page --------------------------------------------------------------------------------

// Arms one measurement: the next click starts the clock; `ready` (a function body run in the page
// with `body`, the sidebar's scrolling column) says when the DOM shows the result; `stored`
// (optional) when local storage holds it. Results in window.__benchRun. (The page's content
// security policy allows no eval: the bodies are put into the script's text.)
const arm = (readyBody, storedBody = 'return true;') => `
  const ready = (body) => { ${readyBody} };
  const stored = () => { ${storedBody} };
  const sidebar = document.querySelector('[data-testid=collections-sidebar]');
  const body = sidebar.querySelector('.overflow-y-auto');
  const run = window.__benchRun = { t0: null, dom: null, painted: null, stored: null, error: null };
  addEventListener('click', () => { run.t0 = performance.now(); }, { capture: true, once: true });
  const finish = () => {
    const t = performance.now();
    if (stored()) { run.stored = t; return; }
    if (t - run.t0 > 10000) { run.error = 'local storage never held the change'; return; }
    requestAnimationFrame(finish);
  };
  const observer = new MutationObserver(() => {
    if (run.t0 === null || run.dom !== null) return;
    try {
      if (!ready(body)) return;
    } catch (e) {
      run.error = String(e);
      observer.disconnect();
      return;
    }
    run.dom = performance.now();
    observer.disconnect();
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => { run.painted = performance.now(); finish(); };
      channel.port2.postMessage(0);
    });
  });
  observer.observe(sidebar, { childList: true, subtree: true, attributes: true, characterData: true });
  return true;`;

// The rows of the collection just opened fill the visible part of the sidebar's column: there is
// a row at the view's bottom edge (or all the rows are in the page).
const openReady = (name) => `
  const open = document.querySelector('[data-testid=collection] button[aria-current=true]');
  if (!open || !open.textContent.startsWith('${name[0]}${name}')) return false;
  const rows = body.querySelectorAll('[data-testid=collection-item]');
  if (rows.length === 0) return false;
  if (rows.length === Number(open.querySelector('[data-testid=item-count]').textContent)) return true;
  const box = body.getBoundingClientRect();
  return !!document.elementFromPoint(box.left + 40, box.bottom - 3)?.closest('[data-testid=collection-item]');`;

async function waitRun(session) {
  return waitFor(async () => {
    const r = await session.exec('return window.__benchRun');
    if (r.error) throw new Error(r.error);
    return r.stored !== null ? r : null;
  }, 20000, 'the measurement');
}

const ms = (x) => Number(x.toFixed(1));
const timings = (r) => ({ dom: ms(r.dom - r.t0), painted: ms(r.painted - r.t0), stored: ms(r.stored - r.t0), total: ms(Math.max(r.painted, r.stored) - r.t0) });

async function clickCollection(session, name) {
  const found = await session.call('POST', '/elements', { using: 'xpath',
    value: `//*[@data-testid="collection"]/button[.//span[normalize-space(.)=${JSON.stringify(name)}]]` });
  if (found.length === 0) throw new Error(`no collection ${name}`);
  await session.call('POST', `/element/${Object.values(found[0])[0]}/click`, {});
}

async function measureOpen(session, name) {
  await session.exec(arm(openReady(name)));
  await clickCollection(session, name);
  return timings(await waitRun(session));
}

// Opens "Empty" (closing what was open) and lets the window settle.
async function openEmpty(session) {
  await clickCollection(session, 'Empty');
  await waitFor(() => session.exec(`return document.querySelector('[data-testid=collection] button[aria-current=true]')?.textContent.startsWith('EEmpty')
    && document.querySelectorAll('[data-testid=collection-item]').length === 0`), 20000, 'Empty open');
  await session.execAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(true), 50)));');
}

// Scrolls the sidebar so that `fraction` of the list is above the view, and gives the row shown a
// third of the way down the view (its element and its URL).
async function rowAt(session, fraction) {
  await session.exec(`const body = document.querySelector('[data-testid=collections-sidebar] .overflow-y-auto');
    body.scrollTop = (body.scrollHeight - body.clientHeight) * arguments[0]; return true;`, [fraction]);
  await session.execAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
  return session.exec(`const body = document.querySelector('[data-testid=collections-sidebar] .overflow-y-auto');
    const box = body.getBoundingClientRect();
    const at = document.elementFromPoint(box.left + 60, box.top + box.height / 3);
    const row = at && at.closest('[data-testid=collection-item]');
    if (!row) return null;
    return [row, row.querySelector('button[title^="Click to view data | "]').title.slice('Click to view data | '.length)];`);
}

async function measureRemove(session, fraction, remaining) {
  const found = await rowAt(session, fraction);
  if (!found) throw new Error(`no row at ${fraction} of the list`);
  const [row, url] = found;
  const item = bigItems.find((it) => it.url === url);
  await session.call('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
    actions: [{ type: 'pointerMove', origin: row, x: 0, y: 0, duration: 0 }] }] });
  await sleep(100);
  const button = await session.call('POST', `/element/${Object.values(row)[0]}/element`, { using: 'css selector', value: 'button[aria-label=Remove]' });
  // Gone: the row's element has left the page, the count reads one less; stored: the list in
  // local storage no longer holds the item's id.
  await session.exec(`window.__benchRow = arguments[0]; return true;`, [row]);
  const ready = `const open = document.querySelector('[data-testid=collection] button[aria-current=true] [data-testid=item-count]');
    return !window.__benchRow.isConnected && open.textContent === '${remaining - 1}';`;
  const stored = `return !localStorage.getItem('${KEY}').includes('"${item.id}"');`;
  await session.exec(arm(ready, stored));
  await session.call('POST', `/element/${Object.values(button)[0]}/click`, {});
  const t = timings(await waitRun(session));
  return { ...t, at: fraction, id: item.id };
}

// ---- one window ---------------------------------------------------------------------------------

async function oneRound(binary) {
  const api = await startFakeApi();
  api.answer('/data/credits', { body: { data: { credits: 500000 } } });
  let desktop = null;
  let session = null;
  try {
    desktop = await startDesktop({ appEnv: { HARLOX_API_URL: api.url, HARLOX_BROWSER_HOST: '127.0.0.1:9' } });
    // The binary of this round (the harness's default is the first one).
    const res = await fetch(`${desktop.driverBase}/session`, {
      method: 'POST', headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: [],
        certificates: [{ host: '127.0.0.1', certificateFile: api.certFile }] } } } }),
    });
    const created = await res.json();
    if (!res.ok) throw new Error(`new session: ${JSON.stringify(created)}`);
    const { Session } = await import('../tests/e2e/window_harness.mjs');
    session = new Session(desktop.driverBase, created.value.sessionId);
    await waitFor(() => session.exec('return document.readyState === "complete" && !!window.__HARLOX__'), 30000, 'the page to load');
    await waitFor(() => session.exec('return document.activeElement?.id === "api-key"'), 15000, 'the key screen');
    await session.type('#api-key', `${API_KEY}${ENTER}`);
    await waitFor(() => session.exec('return !!document.querySelector("[data-testid=balance]")'), 15000, 'the main layout');

    await session.exec('localStorage.setItem(arguments[0], arguments[1]); return true;', [KEY, storedText]);
    await session.exec('location.reload(); return true;');
    await sleep(500);
    await waitFor(() => session.exec('return document.querySelectorAll("[data-testid=collection]").length === 3'), 30000,
      'the three collections after the reload');
    await session.execAsync('const done = arguments[0]; setTimeout(() => done(true), 500);');

    const round = { firstOpen: null, opens: [], smallOpens: [], removals: [] };
    await openEmpty(session);
    round.firstOpen = await measureOpen(session, 'Big');
    for (let i = 0; i < OPENS; i++) {
      await openEmpty(session);
      round.smallOpens.push(await measureOpen(session, 'Small'));
      await openEmpty(session);
      round.opens.push(await measureOpen(session, 'Big'));
    }
    // Big is open: remove rows from the top, the middle and the end in turn.
    const places = [0, 0.5, 1];
    let remaining = ITEMS;
    const removed = [];
    for (let i = 0; i < REMOVALS; i++) {
      const r = await measureRemove(session, places[i % places.length], remaining);
      remaining--;
      removed.push(r.id);
      delete r.id;
      round.removals.push(r);
    }
    // What is stored is the list less exactly the removed items.
    const after = JSON.parse(await session.exec('return localStorage.getItem(arguments[0])', [KEY]));
    const expected = bigItems.filter((it) => !removed.includes(it.id)).map((it) => it.id);
    round.storedCheck = JSON.stringify(after[0].items.map((it) => it.id)) === JSON.stringify(expected) &&
      JSON.stringify(after.slice(1)) === JSON.stringify(collections.slice(1));
    if (!round.storedCheck) throw new Error('the stored list is not the seeded list less the removed items');
    return round;
  } finally {
    await session?.close();
    await desktop?.stop();
    await api.stop();
  }
}

// ---- the run ------------------------------------------------------------------------------------

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length === 0 ? null : s.length % 2 ? s[(s.length - 1) / 2] : ms((s[s.length / 2 - 1] + s[s.length / 2]) / 2);
};

const result = {
  machine: { cores: Number(execFileSync('nproc').toString()), loadBefore: readFileSync('/proc/loadavg', 'utf8').trim() },
  items: ITEMS, storedChars: storedText.length, meanItemChars: Math.round(storedText.length / ITEMS),
  runs: {},
};
for (const label of labels) result.runs[label] = { rounds: [] };
for (let round = 0; round < ROUNDS; round++) {
  for (let b = 0; b < values.binary.length; b++) {
    const r = await oneRound(values.binary[b]);
    r.load = readFileSync('/proc/loadavg', 'utf8').trim().split(' ').slice(0, 3).join(' ');
    result.runs[labels[b]].rounds.push(r);
    console.error(`# ${labels[b]} round ${round + 1}: open ${median(r.opens.map((o) => o.total))} ms (one-item collection ${median(r.smallOpens.map((o) => o.total))} ms), remove ${median(r.removals.map((o) => o.total))} ms (load ${r.load})`);
  }
}
for (const label of labels) {
  const rounds = result.runs[label].rounds;
  const opens = rounds.flatMap((r) => r.opens);
  const removals = rounds.flatMap((r) => r.removals);
  result.runs[label].median = {
    firstOpenMs: median(rounds.map((r) => r.firstOpen.total)),
    openMs: median(opens.map((o) => o.total)),
    openDomMs: median(opens.map((o) => o.dom)),
    openSmallMs: median(rounds.flatMap((r) => r.smallOpens).map((o) => o.total)),
    removeMs: median(removals.map((o) => o.total)),
    removeDomMs: median(removals.map((o) => o.dom)),
    removeStoredMs: median(removals.map((o) => o.stored)),
    openMaxMs: Math.max(...opens.map((o) => o.total)),
    removeMaxMs: Math.max(...removals.map((o) => o.total)),
  };
}
result.machine.loadAfter = readFileSync('/proc/loadavg', 'utf8').trim();
const text = JSON.stringify(result, null, 2);
console.log(text);
if (values.json) writeFileSync(values.json, text + '\n');

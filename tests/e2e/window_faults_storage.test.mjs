// Local storage full, in the real window: a page saved into a collection first, then the web
// view's local storage filled to its quota through WebDriver. Every change to the collections
// that needs more room (saving the live page, a new collection from the save menu or the sidebar,
// a longer name) then ends in the storage notification, the sidebar keeps showing what is stored,
// and nothing stored is lost; a change that needs less room (a shorter name) still goes through.
// With room again, saving works, and the next run reads back everything.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startEmulator } from '../support/emulator.mjs';
import { startFakeApi } from '../support/fake_api.mjs';
import { WindowDriver } from './window_browser.mjs';
import { ENTER, moduleBuilt, scriptedPage, sleep, startDesktop, toastLog, waitFor } from './window_harness.mjs';

const KEY = 'hx-storage-key';
const FULL = 'Storage is full: the change to your collections was not saved';
const COLLECTIONS = 'harlox-browser-collections';
// What the scripted endpoint answers an extraction (Runtime.evaluate) and a screenshot with.
const PAGE = { text: 'A page worth keeping', html: '<p>A page worth keeping</p>', links: ['https://example.com/kept'] };

let api, emu, desktop, session, w;
let stored;

before(async () => {
  if (!moduleBuilt) return;
  api = await startFakeApi();
  emu = await startEmulator({ mode: 'scripted' });
  // The page the pane shows reports its URL (and so the title of what is saved).
  emu.configure({ methods: scriptedPage(PAGE, { url: 'https://example.com/kept' }) });
  desktop = await startDesktop({
    appEnv: { HARLOX_API_URL: api.url, HARLOX_BROWSER_HOST: emu.host, SSL_CERT_FILE: emu.caFile },
  });
  await launch();
  await waitFor(() => session.exec('return document.activeElement?.id === "api-key"'), 15000, 'the key screen');
  await session.type('#api-key', `${KEY}${ENTER}`);
  await waitFor(() => w.text('[data-testid=balance] span:last-child'), 15000, 'the main layout');
});

after(async () => {
  await session?.close();
  await desktop?.stop();
  await emu?.stop();
  await api?.stop();
});

async function launch() {
  await session?.close();
  session = await desktop.newSession({ certificates: [{ host: '127.0.0.1', certificateFile: api.certFile }] });
  w = new WindowDriver(session, emu);
}

const toasts = () => toastLog(session);

// The notifications sit over the footer's right end, where the save control is: let them go.
const noToastShown = () => waitFor(() => w.exec('return document.querySelectorAll("[role=status] [data-type]").length === 0'),
  10000, 'the notifications to go');
const clickSave = async (css = '[data-testid=save-control] button') => {
  await noToastShown();
  await session.click(css);
};

// Does `action` and waits for the notification it ends in.
async function notified(action, what) {
  const since = (await toasts()).length;
  await action();
  return waitFor(async () => (await toasts())[since], 10000, what);
}

const storedCollections = () => w.exec('return localStorage.getItem(arguments[0])', [COLLECTIONS]);
// The sidebar: each collection's name and item count.
const sidebar = () => w.exec(`return [...document.querySelectorAll('[data-testid=collection]')].map((c) => ({
  name: c.querySelector('[data-testid=collection-badge]')?.nextElementSibling?.textContent ?? c.textContent,
  items: Number(c.querySelector('[data-testid=item-count]')?.textContent) }));`);

async function clickXpath(xpath) {
  const found = await session.call('POST', '/elements', { using: 'xpath', value: xpath });
  assert.ok(found.length > 0, `nothing at ${xpath}`);
  await session.call('POST', `/element/${Object.values(found[0])[0]}/click`, {});
}

// Fills local storage to its quota with filler entries, the last ones ever smaller, and gives
// how many characters went in.
const fill = () => w.exec(`let total = 0, n = 0;
  for (let size = 1 << 20; size >= 1; size >>= 1) {
    const chunk = 'f'.repeat(size);
    for (;;) {
      try { localStorage.setItem('filler-' + n, chunk); n++; total += size; } catch (e) {
        if (e.name !== 'QuotaExceededError') throw e;
        break;
      }
    }
  }
  return total;`);
const unfill = () => w.exec(`for (const k of Object.keys(localStorage)) if (k.startsWith('filler-')) localStorage.removeItem(k); return true;`);

describe('local storage full', { skip: !moduleBuilt && 'the desktop module is not built' }, () => {
  test('a live page is saved into a new collection', async () => {
    await w.launch('https://example.com/kept');
    await waitFor(async () => (await w.panes())[0].status === 'connected', 20000, 'the pane to connect');
    await waitFor(() => w.text('[data-testid=save-control] button'), 10000, 'the save control');
    assert.equal(await notified(() => clickSave(), 'the save'), 'Saved to "collection"');
    stored = await storedCollections();
    assert.match(stored, /A page worth keeping/);
    assert.deepEqual(await sidebar(), [{ name: 'Collection 1', items: 1 }]);
  });

  test('filled to the quota', async () => {
    const filled = await fill();
    assert.ok(filled > 1_000_000, `only ${filled} characters went in`);
    console.log(`# local storage took ${filled} characters of filler`);
    // Not one more character fits.
    assert.equal(await w.exec(`try { localStorage.setItem('filler-x', 'ff'); return 'stored'; } catch (e) { return e.name; }`),
      'QuotaExceededError');
  });

  test('saving the live page again: the storage notification, and the collection as it was', async () => {
    assert.equal(await notified(() => clickSave(), 'the save'), FULL);
    await sleep(300);
    assert.equal(await storedCollections(), stored);
    assert.deepEqual(await sidebar(), [{ name: 'Collection 1', items: 1 }]);
    await waitFor(async () => (await w.text('[data-testid=save-control] button')) === 'Save to "Collection 1"', 5000,
      'the label "Save to "Collection 1""');
    await session.screenshot('faults-storage-full.png');
  });

  test('a new collection from the save menu or the sidebar is refused, and nothing is added', async () => {
    await clickSave('[data-testid=save-control] button[aria-label="Save to collection"]');
    assert.equal(await notified(() => clickXpath('//*[@role="menu"]//button[contains(., "New collection")]'), 'the save'), FULL);

    await session.click('button[title="New collection"]');
    await waitFor(() => w.exec('return document.activeElement?.placeholder === "Collection name..."'), 5000, 'the name field');
    assert.equal(await notified(() => w.keys([...'Research', ENTER]), 'the new collection'), FULL);
    await sleep(300);
    assert.equal(await storedCollections(), stored);
    assert.deepEqual(await sidebar(), [{ name: 'Collection 1', items: 1 }]);
  });

  test('renaming to a longer name is refused; a shorter name, which needs less room, goes through', async () => {
    const rename = async (name) => {
      await clickXpath('//button[normalize-space(.)="Rename"]');
      await waitFor(() => w.exec('return document.activeElement?.getAttribute("aria-label") === "Collection name"'), 5000,
        'the rename field');
      await w.exec('document.activeElement.select()');
      await w.keys([...name, ENTER]);
    };
    assert.equal(await notified(() => rename('Collection 1 under a much longer name'), 'the rename'), FULL);
    await sleep(300);
    assert.equal(await storedCollections(), stored);
    assert.deepEqual(await sidebar(), [{ name: 'Collection 1', items: 1 }]);

    const since = (await toasts()).length;
    await rename('Kept');
    await waitFor(async () => (await sidebar())[0].name === 'Kept', 5000, 'the new name');
    assert.equal(await storedCollections(), stored.replace('"name":"Collection 1"', '"name":"Kept"'));
    assert.deepEqual((await toasts()).slice(since), []);
    stored = await storedCollections();
  });

  test('with room again the page is saved; the next run reads back every item', async () => {
    await unfill();
    assert.equal(await notified(() => clickSave(), 'the save'), 'Saved to "Kept"');
    assert.deepEqual(await sidebar(), [{ name: 'Kept', items: 2 }]);
    const now = await storedCollections();
    const [before, after] = [JSON.parse(stored)[0], JSON.parse(now)[0]];
    assert.deepEqual(after.items[0], before.items[0], 'the first item is kept as it was');
    assert.equal(after.id, before.id);

    await launch();
    await waitFor(() => w.exec('return !!document.querySelector("button[title=Settings]")'), 15000, 'the main layout');
    assert.equal(await storedCollections(), now);
    assert.deepEqual(await sidebar(), [{ name: 'Kept', items: 2 }]);
  });
});

// Downloads that the file system refuses, in the real window. Export names longer than the file
// system takes (NAME_MAX counts bytes) are saved under a shortened name, the extension kept and no
// character cut in half; and with the download folder unusable (a plain file where ~/Downloads
// should be) every kind of download (export, screenshot, an item's file, the extraction panel's)
// ends in an error notification, never in its success text. What the window saved is read from
// the Downloads folder.

import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startEmulator } from '../support/emulator.mjs';
import { startFakeApi } from '../support/fake_api.mjs';
import { WindowDriver } from './window_browser.mjs';
import { ENTER, moduleBuilt, scriptedPage, sleep, startDesktop, waitFor } from './window_harness.mjs';

const KEY = 'hx-downloads-key';
// What the scripted endpoint answers an extraction (Runtime.evaluate) and a screenshot with.
const PAGE = { text: 'A page worth keeping', html: '<p>A page worth keeping</p>', links: ['https://example.com/kept'] };

let api, emu, desktop, session, w, downloads;

before(async () => {
  if (!moduleBuilt) return;
  api = await startFakeApi();
  emu = await startEmulator({ mode: 'scripted' });
  emu.configure({ methods: scriptedPage(PAGE, { url: 'https://example.com/kept' }) });
  desktop = await startDesktop({
    appEnv: { HARLOX_API_URL: api.url, HARLOX_BROWSER_HOST: emu.host, SSL_CERT_FILE: emu.caFile },
  });
  downloads = join(desktop.env.HOME, 'Downloads');
  session = await desktop.newSession({ certificates: [{ host: '127.0.0.1', certificateFile: api.certFile }] });
  w = new WindowDriver(session, emu);
  await waitFor(() => session.exec('return document.activeElement?.id === "api-key"'), 15000, 'the key screen');
  await session.type('#api-key', `${KEY}${ENTER}`);
  await waitFor(() => w.text('[data-testid=balance] span:last-child'), 15000, 'the main layout');
  // A live pane, and its page saved into a collection: an item to download.
  await w.launch('https://example.com/kept');
  await waitFor(async () => (await w.panes())[0].status === 'connected', 20000, 'the pane to connect');
  // The save takes the address the footer shows (the root's 200 ms sample of the pane).
  await waitFor(async () => (await w.text('[data-testid=footer-url]')) === 'https://example.com/kept', 10000, 'the footer\'s address');
  assert.equal(await notified(() => session.click('[data-testid=save-control] button'), 'the save'),
    'success: Saved to "collection"');
});

after(async () => {
  await session?.close();
  await desktop?.stop();
  await emu?.stop();
  await api?.stop();
});

// Every notification since the page loaded, as "type: text", in order. The first call leaves an
// observer in the page that logs each one as it appears (each lives only three seconds).
const notifications = () => session.exec(`if (!window.__notes) {
    window.__notes = [];
    const seen = new WeakSet();
    const collect = () => document.querySelectorAll('[role=status] [data-type]').forEach((t) => {
      if (!seen.has(t)) { seen.add(t); window.__notes.push(t.dataset.type + ': ' + t.textContent); }
    });
    new MutationObserver(collect).observe(document.body, { childList: true, subtree: true });
    collect();
  }
  return window.__notes;`);

// Does `action` and gives the notification it ends in; no second one follows it.
async function notified(action, what) {
  const since = (await notifications()).length;
  await action();
  const note = await waitFor(async () => (await notifications())[since], 15000, `the notification of ${what}`);
  await sleep(500);
  assert.deepEqual((await notifications()).slice(since), [note], `one notification for ${what}`);
  return note;
}

// The notifications sit over the sidebar's foot and the footer: let them go first.
const noNotificationShown = () => waitFor(() => w.exec('return document.querySelectorAll("[role=status] [data-type]").length === 0'),
  10000, 'the notifications to go');

async function clickXpath(xpath) {
  const found = await session.call('POST', '/elements', { using: 'xpath', value: xpath });
  assert.ok(found.length > 0, `nothing at ${xpath}`);
  await session.call('POST', `/element/${Object.values(found[0])[0]}/click`, {});
}

// A new collection named `name`, made through the sidebar (it becomes the active one and opens).
async function newCollection(name) {
  await session.click('button[title="New collection"]');
  await waitFor(() => w.exec('return document.activeElement?.placeholder === "Collection name..."'), 5000, 'the name field');
  await session.type('input[placeholder="Collection name..."]', `${name}${ENTER}`);
  await waitFor(() => w.exec(`return [...document.querySelectorAll('[data-testid=collection] button[aria-current=true]')]
    .some((b) => b.textContent.includes(arguments[0]))`, [name]), 5000, 'the new collection');
}

const exportActive = async () => {
  await noNotificationShown();
  await clickXpath('//button[normalize-space(.)="Export"]');
};

const present = () => (existsSync(downloads) && statSync(downloads).isDirectory() ? readdirSync(downloads) : []);

describe('downloads the file system refuses', { skip: !moduleBuilt && 'the desktop module is not built' }, () => {
  test('an export named longer than the file system takes is saved under a shortened name', async () => {
    const cases = [
      // 256 bytes: one too many.
      ['L'.repeat(251), `${'l'.repeat(250)}.json`],
      // 140 bytes: fits, and keeps its name.
      ['中'.repeat(45), `${'中'.repeat(45)}.json`],
      // 265 bytes of two-byte characters: 125 of them and the extension make 255.
      ['Ω'.repeat(130), `${'ω'.repeat(125)}.json`],
    ];
    for (const [name, file] of cases) {
      await newCollection(name);
      const before = present();
      assert.equal(await notified(exportActive, `the export of ${name.slice(0, 3)}...`), `success: Exported "${name}" (0 items)`);
      const added = present().filter((n) => !before.includes(n));
      assert.deepEqual(added, [file], `the file saved for ${name.slice(0, 3)}...`);
      assert.ok(Buffer.byteLength(file) <= 255);
      const doc = JSON.parse(readFileSync(join(downloads, file), 'utf8'));
      assert.equal(doc.name, name);
    }
  });

  test('with a plain file where the download folder should be, no download says it succeeded', async () => {
    const saved = `${downloads}.saved`;
    renameSync(downloads, saved);
    writeFileSync(downloads, 'not a folder');
    try {
      // The export of the active collection (the last one made above).
      const name = 'Ω'.repeat(130);
      assert.equal(await notified(exportActive, 'the export'), `error: Could not export "${name}"`);

      assert.equal(await notified(async () => {
        await noNotificationShown();
        await session.click('button[title=Screenshot]');
      }, 'the screenshot'), 'error: Screenshot failed');

      // The saved page's text, from its item's download menu.
      await clickXpath('//*[@data-testid="collection"]//button[contains(., "Collection 1")]');
      const row = await waitFor(() => session.call('POST', '/element', { using: 'css selector', value: '[data-testid=collection-item]' })
        .then((e) => Object.values(e)[0]), 5000, 'the item row');
      await session.call('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', origin: { 'element-6066-11e4-a52e-4f735466cecf': row }, x: 0, y: 0, duration: 0 }] }] });
      await noNotificationShown();
      await session.click('[data-testid=collection-item] button[title=Download]');
      assert.equal(await notified(() => clickXpath('//*[@role="menu"]//button[normalize-space(.)="Text (.txt)"]'), 'the item download'),
        'error: Could not save "example-com.txt"');

      // The extraction panel's text.
      await session.click('button[title="Extract page content"]');
      await waitFor(() => w.exec('return !!document.querySelector("[data-testid=extraction-panel]")'), 10000, 'the extraction panel');
      await noNotificationShown();
      const note = await notified(() => session.click('[data-testid=extraction-panel] button[title="Download as .txt"]'),
        'the extraction download');
      assert.match(note, /^error: Could not save "extract-\d+\.txt"$/);
      assert.equal(readFileSync(downloads, 'utf8'), 'not a folder');
      await session.screenshot('faults-download-folder.png');
    } finally {
      rmSync(downloads, { force: true });
      renameSync(saved, downloads);
    }
    // With the folder back, the same export goes through.
    const before = present();
    assert.equal(await notified(exportActive, 'the export'), 'success: Exported "Collection 1" (1 items)');
    assert.deepEqual(present().filter((n) => !before.includes(n)), ['collection-1.json']);
  });
});

// The extraction panel and the collections in the real window, end to end: a pane live on a local
// test page (the endpoint emulator in browser mode, with headless Chromium), its extraction
// copied to the clipboard (read back by another X client) and downloaded from each tab; the live
// page saved into collections from the footer's save control and its menu; a collection renamed,
// exported (the JSON download read back), its items downloaded one by one, opened, removed and
// the collection deleted; and a save that local storage refuses. What the window saved is read
// from the Downloads folder, what it stored from its local storage, and what the remote page holds
// from Chromium itself. Screenshots of each state go to tests/artifacts.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { decodePng, distinctColours } from '../support/png.mjs';
import { startBrowserWindow } from './window_browser.mjs';
import { ENTER, moduleBuilt, sleep, waitFor } from './window_harness.mjs';
import { PanelDriver } from './window_panels.mjs';

const STORAGE_FULL = 'Storage is full: the change to your collections was not saved';
const ITEM_KEYS = ['url', 'title', 'text', 'html', 'links', 'screenshot', 'id', 'timestamp'];

let env, w, ui, session, pages;
// The links of links.html as the extraction gives them: resolved, http(s) only, repeats dropped.
let pageLinks;

before(async () => {
  if (!moduleBuilt) return;
  env = await startBrowserWindow();
  ({ driver: w, session, pages } = env);
  ui = new PanelDriver(session, env.desktop);
  pageLinks = ['http://example.com/plain', 'https://example.org/secure?q=1#top', pages.url('a.html'), pages.url('b.html')];
  await w.launch(pages.url('links.html'));
  await waitFor(async () => (await w.panes())[0].status === 'connected', 20000, 'the pane to connect');
  await w.remoteAt('/links.html');
  // The toolbar follows the pane by its 200 ms sample: its Extract button comes a little later.
  await waitFor(() => ui.exec('return !!document.querySelector(\'button[title="Extract page content"]\')'), 10000,
    'the toolbar\'s Extract button');
});

after(async () => {
  await env?.stop();
});

const stored = async () => JSON.parse(await ui.exec('return localStorage.getItem("harlox-browser-collections")') ?? 'null');
const panelBody = () => ui.text('[data-testid=extraction-body]');
const saveLabel = () => ui.text('[data-testid=save-control] button');

async function extractionTab(label) {
  await ui.click(`[data-testid=extraction-panel] [role=tab]:nth-child(${['Text', 'HTML', 'Links', 'Network'].indexOf(label) + 1})`);
  await waitFor(() => ui.exec(`return document.querySelector('[data-testid=extraction-panel] [role=tab][aria-selected=true]').textContent.startsWith(arguments[0])`, [label]),
    3000, `the ${label} tab`);
}

// The sidebar entry of the collection named `name`.
async function collectionButton(name) {
  const count = (await stored()).find((c) => c.name === name).items.length;
  return ui.byText('button', `${name[0].toUpperCase()}${name.replace(/\s+/g, ' ')}${count}`,
    await ui.one('[data-testid=collections-sidebar]'));
}

// The item rows of the open collection, and the row's own buttons.
const itemRows = () => ui.all('[data-testid=collection-item]');

async function openItemMenu(row) {
  await ui.hover(row);
  await ui.click('button[title=Download]', row);
  await waitFor(async () => (await ui.all('[role=menu]', row)).length === 1, 3000, 'the item\'s download menu');
}

async function navigateTo(page) {
  await w.setUrl(pages.url(page));
  await session.type('input[aria-label=URL]', ENTER);
  await w.remoteAt(`/${page}`);
  await waitFor(async () => (await w.text('[data-testid=footer-url]')) === pages.url(page), 5000, 'the footer to follow the page');
}

describe('the extraction panel and collections in the window', { skip: !moduleBuilt && 'the desktop module is not built' }, () => {
  test('Copy on the Text, HTML and Links tabs puts exactly what the tab shows on the desktop\'s clipboard', async () => {
    await ui.click('button[title="Extract page content"]');
    await waitFor(() => panelBody(), 10000, 'the extraction panel');
    const page = await w.remote('({ text: document.body.innerText, html: document.documentElement.outerHTML })');
    assert.equal(await panelBody(), page.text);
    assert.equal(await ui.text('[data-testid=badge-links]'), String(pageLinks.length));
    await session.screenshot('window-extraction-text.png');

    const cases = [['Text', page.text], ['HTML', page.html], ['Links', pageLinks.join('\n')]];
    for (const [tab, expected] of cases) {
      await extractionTab(tab);
      const copy = await ui.byText('button', 'Copy', await ui.one('[data-testid=extraction-panel]'));
      await ui.clickElement(copy);
      await waitFor(async () => (await ui.text('[data-testid=extraction-panel] [role=tablist] + div button')) === 'Copied!', 3000,
        `"Copied!" after copying the ${tab} tab`);
      assert.equal(ui.clipboard(), expected, `the clipboard after Copy on the ${tab} tab`);
      if (tab === 'Links') await session.screenshot('window-extraction-links.png');
      // The flag clears by itself.
      await waitFor(async () => (await ui.text('[data-testid=extraction-panel] [role=tablist] + div button')) === 'Copy', 3000,
        '"Copy" again');
    }
    assert.deepEqual(await ui.exec('return [...document.querySelectorAll("[data-testid=link-row]")].map((r) => r.textContent)'),
      pageLinks.map((link, i) => `${i + 1}${link}`));
    await extractionTab('HTML');
    assert.equal(await panelBody(), page.html, 'the HTML is shown as text, not rendered');
    await session.screenshot('window-extraction-html.png');
  });

  test('Download on each tab saves what the tab shows, under its name and the time of the click', async () => {
    const page = await w.remote('({ text: document.body.innerText, html: document.documentElement.outerHTML })');
    const cases = [
      ['Text', 'Download as .txt', /^extract-(\d+)\.txt$/, page.text],
      ['HTML', 'Download as .html', /^extract-(\d+)\.html$/, page.html],
      ['Links', 'Download as .json', /^links-(\d+)\.json$/, JSON.stringify(pageLinks, null, 2)],
    ];
    for (const [tab, title, pattern, content] of cases) {
      await extractionTab(tab);
      const started = Date.now();
      await ui.click(`[data-testid=extraction-panel] button[title="${title}"]`);
      const file = await ui.download(pattern);
      const stamp = Number(file.name.match(pattern)[1]);
      assert.ok(stamp >= started - 1000 && stamp <= Date.now(), `the time in ${file.name}`);
      assert.equal(file.text, content, `the content of ${file.name}`);
    }
    await sleep(500);
    assert.deepEqual(ui.unclaimedDownloads(), [], 'one file per click');
  });

  test('the Network tab lists the page\'s requests with their codes, newest first', async () => {
    // The root reads the request log again when the pane draws a frame: let the remote page
    // paint (an animation leaves its markup as it is), so the log shown is the latest.
    await w.remote('document.body.animate([{ opacity: 0.98 }, { opacity: 1 }], 300) && true');
    await extractionTab('Network');
    // No Copy or Download there.
    assert.equal((await ui.all('[data-testid=extraction-panel] button[title^="Download as"]')).length, 0);
    const rows = await waitFor(async () => {
      const list = await ui.exec(`return [...document.querySelectorAll('[data-testid=network-row]')].map((r) =>
        [...r.children].map((c) => c.textContent))`);
      return list.some((r) => r[3] === pages.url('links.html')) && list;
    }, 5000, 'the page\'s own request in the list');
    const own = rows.find((r) => r[3] === pages.url('links.html'));
    assert.deepEqual(own.slice(1, 3), ['200', 'Document']);
    const badge = Number(await ui.text('[data-testid=badge-network]'));
    assert.equal(rows.length, Math.min(badge, 50));
    const counts = (await ui.text('[data-testid=network-counts]')).match(/^(\d+) complete(\d+) loading$/);
    assert.ok(counts, await ui.text('[data-testid=network-counts]'));
    assert.equal(Number(counts[1]) + Number(counts[2]), badge);
    await session.screenshot('window-extraction-network.png');
  });

  test('the handle resizes the panel between 120 and 600 pixels; the page selects no text meanwhile', async () => {
    const height = () => ui.exec('return document.querySelector("[data-testid=extraction-panel]").getBoundingClientRect().height');
    const selecting = () => ui.exec('return getComputedStyle(document.body).webkitUserSelect');
    assert.equal(await height(), 256);
    const handle = await ui.one('[data-testid=resize-handle]');
    const pointer = (actions) => session.call('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse',
      parameters: { pointerType: 'mouse' }, actions }] });
    const press = () => pointer([
      { type: 'pointerMove', origin: { 'element-6066-11e4-a52e-4f735466cecf': handle }, x: 0, y: 0, duration: 0 },
      { type: 'pointerDown', button: 0 },
    ]);
    const move = (dy) => pointer([{ type: 'pointerMove', origin: 'pointer', x: 0, y: dy, duration: 100 }]);
    const release = () => pointer([{ type: 'pointerUp', button: 0 }]);
    const selectingBefore = await selecting();

    await press();
    await move(-100);
    assert.equal(await height(), 356);
    assert.equal(await selecting(), 'none', 'text selection is off while the handle is held');
    assert.equal(await ui.exec('return getComputedStyle(document.body).cursor'), 'row-resize');
    await release();
    assert.equal(await selecting(), selectingBefore);
    // Far up (the pointer stays in the window), then far down; a new drag starts from the height shown.
    for (const [dy, expected] of [[-500, 600], [550, 120], [-136, 256]]) {
      await press();
      await move(dy);
      await release();
      assert.equal(await height(), expected);
    }
    assert.deepEqual(await ui.exec('return [document.body.style.cursor, getComputedStyle(document.body).webkitUserSelect]'),
      ['', selectingBefore]);
    assert.equal(await ui.exec('return String(getSelection())'), '');
    await ui.click('[data-testid=extraction-panel] button[title="Close panel"]');
    await waitFor(async () => (await ui.all('[data-testid=extraction-panel]')).length === 0, 3000, 'the panel to close');
  });

  test('with nothing stored the sidebar is empty; a new collection is trimmed, stored, active and open', async () => {
    assert.equal(await ui.text('[data-testid=collections-empty]'), 'No collections yet.Extract content while browsing to save it here.');
    assert.equal(await saveLabel(), 'Save');
    await ui.click('button[title="New collection"]');
    await waitFor(() => ui.exec('return document.activeElement?.placeholder === "Collection name..."'), 3000, 'the name field to take the focus');
    await session.type('input[placeholder="Collection name..."]', `  Research  ${ENTER}`);
    await waitFor(async () => (await stored())?.length === 1, 3000, 'the stored collection');
    const [research] = await stored();
    assert.deepEqual(Object.keys(research), ['id', 'name', 'items', 'createdAt']);
    assert.equal(research.name, 'Research');
    assert.deepEqual(research.items, []);
    assert.match(research.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.equal(await ui.exec('return document.querySelector("[data-testid=collection] button[aria-current=true]")?.textContent'), 'RResearch0');
    assert.deepEqual(await ui.exec('return [...document.querySelectorAll("[data-testid=collection] > div button")].map((b) => b.textContent)'),
      ['Rename', 'Export', 'Delete']);
    assert.equal(await saveLabel(), 'Save to "Research"');
  });

  test('the live page saved to the active collection, to a new one from the save menu, and to another entry of the menu', async () => {
    await ui.noToasts();
    await ui.click('[data-testid=save-control] button');
    await ui.toast('Saved to "Research"');
    let list = await stored();
    const [item] = list[0].items;
    assert.deepEqual(Object.keys(item), ITEM_KEYS);
    const page = await w.remote('({ text: document.body.innerText, html: document.documentElement.outerHTML })');
    assert.equal(item.url, pages.url('links.html'));
    assert.equal(item.title, new URL(pages.url('')).host);
    assert.equal(item.text, page.text);
    assert.equal(item.html, page.html);
    assert.deepEqual(item.links, pageLinks);
    const shot = decodePng(Buffer.from(item.screenshot, 'base64'));
    assert.ok(shot.width > 100 && distinctColours(shot) > 5, 'the screenshot is a picture of the page');

    // The menu opens above the control: every collection with its count, then "New collection".
    await ui.noToasts();
    await ui.click('[data-testid=save-control] button[aria-label="Save to collection"]');
    const menu = await ui.one('[data-testid=save-control] [role=menu]');
    assert.deepEqual(await ui.exec('return [...arguments[0].children].map((c) => c.textContent)', [{ 'element-6066-11e4-a52e-4f735466cecf': menu }]),
      ['Save to', 'RResearch1', '', 'New collection']);
    await session.screenshot('window-save-menu.png');
    await ui.clickText('button', 'New collection', menu);
    await ui.toast('Saved to "collection"');
    list = await stored();
    assert.deepEqual(list.map((c) => [c.name, c.items.length]), [['Research', 1], ['Collection 2', 1]]);
    assert.equal(await saveLabel(), 'Save to "Collection 2"');

    // Another page, into the collection that is not the active one.
    await navigateTo('a.html');
    await ui.noToasts();
    await ui.click('[data-testid=save-control] button[aria-label="Save to collection"]');
    await ui.clickText('button', 'RResearch1', await ui.one('[data-testid=save-control] [role=menu]'));
    await ui.toast('Saved to "Research"');
    list = await stored();
    assert.deepEqual(list.map((c) => [c.name, c.items.map((i) => i.url)]),
      [['Research', [pages.url('links.html'), pages.url('a.html')]], ['Collection 2', [pages.url('links.html')]]]);
    assert.equal(await saveLabel(), 'Save to "Collection 2"', 'the active collection stays');
    assert.equal(await ui.exec('return document.querySelector("[data-testid=save-control] [role=menu]")'), null, 'the menu closed');
  });

  test('a collection renamed by a double click keeps its place; its export downloads it as JSON without screenshots', async () => {
    const before = await stored();
    await ui.clickElement(await collectionButton('Research'));
    await waitFor(async () => (await itemRows()).length === 2, 3000, 'the two items of Research');
    await ui.doubleClick(await collectionButton('Research'));
    await waitFor(() => ui.exec('return document.activeElement?.getAttribute("aria-label") === "Collection name"'), 3000, 'the rename field');
    assert.equal(await ui.exec('return document.activeElement.value'), 'Research');
    await ui.retype('My  Shop Pages');
    await ui.keys([ENTER]);
    await waitFor(async () => (await stored())[0].name === 'My  Shop Pages', 3000, 'the new name to be stored');
    const list = await stored();
    assert.deepEqual(list, [{ ...before[0], name: 'My  Shop Pages' }, before[1]]);
    assert.deepEqual(Object.keys(list[0]), ['id', 'name', 'items', 'createdAt']);

    const started = new Date();
    await ui.clickText('button', 'Export', await ui.one('[data-testid=collections-sidebar]'));
    const file = await ui.download(/^my-shop-pages\.json$/);
    await ui.toast('Exported "My  Shop Pages" (2 items)');
    const doc = JSON.parse(file.text);
    assert.equal(file.text, JSON.stringify(doc, null, 2), 'two spaces of indentation');
    assert.deepEqual(Object.keys(doc), ['name', 'exportedAt', 'items']);
    assert.equal(doc.name, 'My  Shop Pages');
    assert.match(doc.exportedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.ok(new Date(doc.exportedAt) >= new Date(started.getTime() - 1000) && new Date(doc.exportedAt) <= new Date());
    const withoutShots = list[0].items.map(({ screenshot, ...rest }) => rest);
    assert.deepEqual(doc.items, withoutShots);
    for (const exported of doc.items) assert.deepEqual(Object.keys(exported), ITEM_KEYS.filter((k) => k !== 'screenshot'));
  });

  test('the item\'s download menu offers what the item has and saves each under the title\'s name', async () => {
    const [item] = (await stored())[0].items;
    const base = new URL(pages.url('')).host.replace(/[^A-Za-z0-9]/g, '-');
    const [row] = await itemRows();
    await openItemMenu(row);
    const entries = ['Text (.txt)', 'HTML (.html)', 'Links (.json)', 'Screenshot (.png)'];
    assert.deepEqual(await ui.exec('return [...document.querySelectorAll("[data-testid=collection-item] [role=menuitem]")].map((e) => e.textContent)'),
      entries);
    await session.screenshot('window-collections.png');

    const expected = {
      'Text (.txt)': [`${base}.txt`, Buffer.from(item.text)],
      'HTML (.html)': [`${base}.html`, Buffer.from(item.html)],
      'Links (.json)': [`${base}-links.json`, Buffer.from(JSON.stringify(item.links, null, 2))],
      'Screenshot (.png)': [`${base}.png`, Buffer.from(item.screenshot, 'base64')],
    };
    for (const entry of entries) {
      if ((await ui.all('[role=menu]', row)).length === 0) await openItemMenu(row);
      await ui.clickText('button', entry, row);
      const [name, content] = expected[entry];
      const file = await ui.download(new RegExp(`^${name.replace(/[.]/g, '\\.')}$`));
      assert.ok(file.bytes.equals(content), `the content of ${name}`);
      // Choosing closes the menu.
      assert.equal((await ui.all('[role=menu]', row)).length, 0);
    }
    await sleep(500);
    assert.deepEqual(ui.unclaimedDownloads(), [], 'one file per choice');
  });

  test('an item opened from the sidebar fills the extraction panel and takes the live pane to its page', async () => {
    const [first] = (await stored())[0].items;
    assert.equal(await w.remote('location.pathname'), '/a.html');
    const [row] = await itemRows();
    const title = await ui.one(`button[title="Click to view data | ${first.url}"]`, row);
    await ui.clickElement(title);
    await waitFor(() => panelBody(), 5000, 'the extraction panel');
    await extractionTab('Text');
    assert.equal(await panelBody(), first.text);
    await w.remoteAt('/links.html');
  });

  test('an item removed; a collection deleted only after its confirmation', async () => {
    const rows = await itemRows();
    await ui.hover(rows[1]);
    await ui.click('button[aria-label=Remove]', rows[1]);
    await waitFor(async () => (await stored())[0].items.length === 1, 3000, 'the item to leave the store');
    assert.equal((await itemRows()).length, 1);
    assert.equal((await stored())[0].items[0].url, pages.url('links.html'));

    const sidebar = await ui.one('[data-testid=collections-sidebar]');
    await ui.clickText('button', 'Delete', sidebar);
    assert.equal(await ui.exec('return [...document.querySelectorAll("[data-testid=collection] > div > div:last-child > *")].map((e) => e.textContent).join("|")'),
      'Delete?|Yes|No');
    await ui.clickText('button', 'No', sidebar);
    assert.equal((await stored()).length, 2);
    await ui.clickText('button', 'Delete', sidebar);
    await ui.clickText('button', 'Yes', sidebar);
    await waitFor(async () => (await stored()).length === 1, 3000, 'the collection to leave the store');
    assert.deepEqual((await stored()).map((c) => c.name), ['Collection 2']);
    // It was the active one: none is active now.
    assert.equal(await ui.exec('return document.querySelector("[data-testid=collection] button[aria-current=true]")'), null);
    assert.equal(await saveLabel(), 'Save');
  });

  test('a save that local storage refuses is reported; the list shown stays the list stored and nothing is lost', async () => {
    await ui.clickElement(await collectionButton('Collection 2'));
    const before = await ui.exec('return localStorage.getItem("harlox-browser-collections")');
    // Fill the page's storage up to its quota with a key of another program part.
    const filled = await ui.exec(`
      const key = 'harlox-test-filler';
      let low = 0, high = 16 * 1024 * 1024;
      while (low < high) {
        const size = Math.ceil((low + high) / 2);
        try { localStorage.setItem(key, 'x'.repeat(size)); low = size; } catch { high = size - 1; }
      }
      localStorage.setItem(key, 'x'.repeat(low));
      return low;`);
    assert.ok(filled > 0);
    try {
      await ui.noToasts();
      await ui.click('[data-testid=save-control] button');
      await ui.toast(STORAGE_FULL, 'error');
      assert.equal((await ui.toasts()).some((t) => t.text.startsWith('Saved to')), false);
      assert.equal(await ui.exec('return localStorage.getItem("harlox-browser-collections")'), before);
      assert.equal(await ui.exec('return document.querySelector("[data-testid=collection] button[aria-current=true] [data-testid=item-count]").textContent'), '1');
      assert.equal((await itemRows()).length, 1);
      await session.screenshot('window-collections-storage-full.png');
    } finally {
      await ui.exec('localStorage.removeItem("harlox-test-filler")');
    }
    // With room again the same save goes through.
    await ui.noToasts();
    await ui.click('[data-testid=save-control] button');
    await ui.toast('Saved to "Collection 2"');
    assert.equal((await stored())[0].items.length, 2);
    assert.equal((await itemRows()).length, 2);
  });
});

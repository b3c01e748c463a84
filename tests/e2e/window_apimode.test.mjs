// The service operations in the real window, end to end against the fake service REST API: the
// actions panel's scrape with automation steps (from a pane live on a local page, through the
// endpoint emulator and headless Chromium), and each mode of the API mode panel: the exact
// request each one sends (path, headers, the body's text with its member order, the multipart
// form of a transform of a file), the result in the extraction panel and the notifications, and
// a result saved to a collection. Screenshots of each panel and result go to tests/artifacts.

import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { decodePng } from '../support/png.mjs';
import { KEY, startBrowserWindow } from './window_browser.mjs';
import { ENTER, moduleBuilt, sleep, waitFor } from './window_harness.mjs';
import { PanelDriver } from './window_panels.mjs';

const BACKSPACE = '\uE003';

let env, w, ui, session, pages, api, scratch;

before(async () => {
  if (!moduleBuilt) return;
  env = await startBrowserWindow();
  ({ driver: w, session, pages, api } = env);
  ui = new PanelDriver(session, env.desktop);
  scratch = mkdtempSync(join(tmpdir(), 'harlox-apimode-'));
});

after(async () => {
  await env?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// The POST to /v1/<mode> that a click sends, once the service has it.
async function posted(mode, action) {
  const from = api.requests.length;
  await action();
  return api.waitFor((r) => api.requests.indexOf(r) >= from && r.method === 'POST' && r.path === `/v1/${mode}`, 10000);
}

// Every POST to the operations since `from`.
const operations = (from = 0) => api.requests.slice(from).filter((r) => r.method === 'POST' && r.path.startsWith('/v1/'));

function assertJsonRequest(request, body) {
  assert.equal(request.headers.authorization, `Bearer ${KEY}`);
  assert.equal(request.headers['content-type'], 'application/json');
  // The text as sent: members in their order, nothing else.
  assert.equal(request.body, JSON.stringify(body));
}

// The parts of a multipart/form-data body, in order: { name, filename, type, value }.
function multipartParts(request) {
  const boundary = /^multipart\/form-data; boundary=(.+)$/.exec(request.headers['content-type'])?.[1];
  assert.ok(boundary, `content type ${request.headers['content-type']}`);
  const chunks = request.body.split(`--${boundary}`);
  assert.equal(chunks.at(-1).trim(), '--', 'the closing boundary');
  return chunks.slice(1, -1).map((chunk) => {
    const [head, ...rest] = chunk.replace(/^\r\n/, '').split('\r\n\r\n');
    const disposition = /content-disposition: form-data; name="([^"]*)"(?:; filename="([^"]*)")?/i.exec(head);
    return { name: disposition[1], filename: disposition[2], type: /content-type: (.*)/i.exec(head)?.[1],
      value: rest.join('\r\n\r\n').replace(/\r\n$/, '') };
  });
}

const panelBody = () => ui.text('[data-testid=extraction-body]');

async function extractionTab(label) {
  await ui.click(`[data-testid=extraction-panel] [role=tab]:nth-child(${['Text', 'HTML', 'Links', 'Network'].indexOf(label) + 1})`);
  await sleep(100);
}

async function shownLinks() {
  await extractionTab('Links');
  const links = await ui.exec('return [...document.querySelectorAll("[data-testid=link-row] span:last-child")].map((s) => s.textContent)');
  await extractionTab('Text');
  return links;
}

describe('the actions panel and the API mode in the window', { skip: !moduleBuilt && 'the desktop module is not built' }, () => {
  test('a scrape with automation steps sends the exact body and fills the extraction panel', async () => {
    await w.launch(pages.url('form.html'));
    await waitFor(async () => (await w.panes())[0].status === 'connected', 20000, 'the pane to connect');
    await w.remoteAt('/form.html');
    await waitFor(async () => (await w.text('[data-testid=footer-url]')) === pages.url('form.html'), 5000, 'the current URL');

    await ui.click('button[title="AI Actions"]');
    const panel = await ui.one('[data-testid=actions-panel]');
    // Nothing typed: the pane's page is the target.
    assert.equal(await ui.exec('return document.getElementById("actions-target-url").placeholder'), pages.url('form.html'));
    await ui.byText('p', `Using current page: ${pages.url('form.html')}`, panel);
    await ui.clickText('button', 'Html', panel);
    await ui.fill('#actions-root-selector', '  main  ');
    await session.screenshot('window-actions-scrape.png');

    await ui.clickText('button', 'Automate', panel);
    await ui.byText('p', 'Add steps to execute before extracting content.', panel);
    // Each step type once, with the value conversions the service relies on.
    const steps = [
      ['Click', '#go', null],
      ['Wait for element', '#out', null],
      ['Fill input', '#name', '42'],
      ['Wait (ms)', null, '1500'],
      ['Scroll down', null, ''],
      ['Infinite scroll', null, null],
      ['Screenshot', null, null],
      ['Run JavaScript', null, 'document.title'],
      ['Run JavaScript', null, '0x10'],
    ];
    for (const [index, [label, selector, value]] of steps.entries()) {
      await ui.clickText('button', '+ Add Step', panel);
      const row = (await ui.all('[data-testid=step-row]'))[index];
      await ui.clickText('option', label, row);
      if (selector !== null) {
        await ui.clickElement(await ui.one('input[placeholder="CSS selector"]', row));
        await ui.keys([...selector]);
      }
      if (value) {
        await ui.clickElement(await ui.one('input:not([placeholder="CSS selector"])', row));
        await ui.keys([...value]);
      }
    }
    assert.deepEqual(await ui.exec(`return [...document.querySelectorAll('[data-testid=step-row]')].map((r) =>
      [r.querySelector('select').selectedOptions[0].textContent, ...[...r.querySelectorAll('input')].map((i) => i.placeholder + '=' + i.value)])`),
    [
      ['Click', 'CSS selector=#go'],
      ['Wait for element', 'CSS selector=#out'],
      ['Fill input', 'CSS selector=#name', 'Text value=42'],
      ['Wait (ms)', 'ms=1500'],
      ['Scroll down', 'ms='],
      ['Infinite scroll'],
      ['Screenshot'],
      ['Run JavaScript', 'JS code=document.title'],
      ['Run JavaScript', 'JS code=0x10'],
    ]);
    // However many steps there are, the run button stays in sight at the foot of the card.
    assert.equal(await ui.exec(`const b = [...arguments[0].querySelectorAll('button')].find((x) => x.textContent === 'Run Scrape');
      const r = b.getBoundingClientRect();
      return r.bottom <= innerHeight && b.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2));`,
    [{ 'element-6066-11e4-a52e-4f735466cecf': panel }]), true);
    await session.screenshot('window-actions-automate.png');

    api.answer('/v1/scrape', { body: [{ url: pages.url('form.html'), content: 'Form page\nName', raw_content: '<h1>Form page</h1>',
      links: ['https://shop.test/a', 'https://shop.test/b'] }] });
    try {
      const request = await posted('scrape', () => ui.clickText('button', 'Run Scrape', panel));
      assertJsonRequest(request, {
        url: pages.url('form.html'), return_format: 'html', return_page_links: true, root_selector: 'main',
        automation_scripts: [
          { Click: '#go' }, { WaitFor: '#out' }, { Fill: { selector: '#name', value: '42' } }, { Wait: 1500 }, { ScrollY: 0 },
          { InfiniteScroll: true }, { Screenshot: true }, { Evaluate: 'document.title' }, { Evaluate: 16 },
        ],
      });
      await ui.toast('Scrape complete: 2 links extracted');
      // The panel made way for the result.
      assert.equal((await ui.all('[data-testid=actions-panel]')).length, 0);
      assert.equal(await panelBody(), 'Form page\nName');
      assert.deepEqual(await shownLinks(), ['https://shop.test/a', 'https://shop.test/b']);
      await session.screenshot('window-actions-result.png');
    } finally {
      api.answer('/v1/scrape', undefined);
    }
  });

  test('a refused scrape shows the status and the start of the answer in the panel, which stays open with its steps', async () => {
    api.answer('/v1/scrape', { status: 402, body: `no credits left ${'x'.repeat(300)}` });
    try {
      await ui.click('button[title="AI Actions"]');
      const panel = await ui.one('[data-testid=actions-panel]');
      await ui.fill('#actions-target-url', 'https://shop.test/p');
      const request = await posted('scrape', () => ui.clickText('button', 'Run Scrape', panel));
      assert.equal(JSON.parse(request.body).url, 'https://shop.test/p');
      const line = await waitFor(() => ui.text('[data-testid=actions-panel] [role=alert]'), 5000, 'the error line');
      assert.equal(line, `API error 402: ${`no credits left ${'x'.repeat(300)}`.slice(0, 200)}`);
      // A long answer wraps inside the card.
      assert.equal(await ui.exec(`const line = document.querySelector('[data-testid=actions-panel] [role=alert]');
        const card = document.querySelector('[data-testid=actions-panel]').getBoundingClientRect();
        return line.scrollWidth <= line.clientWidth && line.getBoundingClientRect().right <= card.right;`), true);
      assert.equal((await ui.all('[data-testid=step-row]')).length, 9);
      await session.screenshot('window-actions-error.png');
      await ui.click('[data-testid=actions-panel] button[aria-label=Close]');
    } finally {
      api.answer('/v1/scrape', undefined);
    }
  });

  test('API mode: scrape sends the trimmed URL, format and root selector; nothing is sent without a URL', async () => {
    await ui.clickText('button', 'API', await ui.one('[data-testid=collections-sidebar]'));
    const panel = await waitFor(() => ui.one('[data-testid=api-mode-panel]'), 5000, 'the API mode panel');
    // The toolbar holds only its title, as it reads on screen, and the Settings button.
    assert.deepEqual(await ui.exec(`const bar = document.querySelector('[data-testid=api-mode-panel]').parentElement.firstElementChild;
      return [...bar.querySelectorAll('span, button')].map((e) => e.getAttribute('title') ?? e.innerText).filter((t) => t !== '')`),
    ['Harlox API', 'Settings']);
    const from = api.requests.length;
    await ui.clickText('button', 'Run Scrape', panel);
    await ui.toast('Enter a URL', 'error');
    assert.deepEqual(operations(from), []);
    await session.screenshot('window-api-scrape-form.png');

    api.answer('/v1/scrape', { body: [{ url: 'https://shop.test/p/1', content: 'Product page', raw_content: '<h1>Product</h1>',
      links: ['https://shop.test/p/2', { href: 'https://shop.test/cart' }, 'https://shop.test/p/1'] }] });
    await ui.fill('#api-url', '  https://shop.test/p/1  ');
    await ui.clickText('button', 'Text', panel);
    await ui.fill('#api-root-selector', ' article ');
    const request = await posted('scrape', () => ui.clickText('button', 'Run Scrape', panel));
    assertJsonRequest(request, { url: 'https://shop.test/p/1', return_format: 'text', return_page_links: true, root_selector: 'article' });
    await ui.toast('Scrape complete: 1 page, 3 links');
    assert.equal(await ui.text('[data-testid=api-summary]'), 'Complete1 page3 links0KB textSave to Collection');
    assert.equal(await panelBody(), 'Product page');
    assert.deepEqual(await shownLinks(), ['https://shop.test/p/1', 'https://shop.test/p/2', 'https://shop.test/cart']);
    await session.screenshot('window-api-scrape.png');
  });

  test('Save to Collection keeps the run it belongs to, whatever the extraction panel shows later', async () => {
    const panel = await ui.one('[data-testid=api-mode-panel]');
    await ui.clickText('button', 'Save to Collection', panel);
    await ui.toast('Saved to "collection"');
    let stored = JSON.parse(await ui.exec('return localStorage.getItem("harlox-browser-collections")'));
    assert.equal(stored.length, 1);
    assert.equal(stored[0].name, 'Collection 1');
    const [saved] = stored[0].items;
    assert.deepEqual(Object.keys(saved), ['url', 'title', 'text', 'html', 'links', 'id', 'timestamp']);
    assert.deepEqual([saved.url, saved.title, saved.text, saved.html, saved.links],
      ['https://shop.test/p/1', 'Scrape: shop.test', 'Product page', '<h1>Product</h1>',
        ['https://shop.test/p/1', 'https://shop.test/p/2', 'https://shop.test/cart']]);

    // Another content in the extraction panel (the item from before, then edited), and the
    // summary's save again: it stores the run's content, not the panel's.
    api.answer('/v1/crawl', { body: { data: [{ url: 'https://shop.test/', markdown: '# Shop' }] } });
    await ui.clickText('button', 'Crawl', panel);
    await posted('crawl', () => ui.clickText('button', 'Run Crawl', panel));
    await ui.toast('Crawl complete: 1 page, 1 links');
    await ui.click('[data-testid=collection-item] button');
    await waitFor(async () => (await panelBody()) === 'Product page', 5000, 'the item in the panel');
    await ui.clickText('button', 'Save to Collection', panel);
    await ui.toast('Saved to "Collection 1"');
    stored = JSON.parse(await ui.exec('return localStorage.getItem("harlox-browser-collections")'));
    const second = stored[0].items[1];
    assert.deepEqual([second.url, second.title, second.text, second.links], ['https://shop.test/p/1', 'Crawl: shop.test', '# Shop', ['https://shop.test/']]);
  });

  test('API mode: crawl sends the page limit and depth as typed, limited to their lower bounds', async () => {
    const panel = await ui.one('[data-testid=api-mode-panel]');
    api.answer('/v1/crawl', { body: { data: [
      { url: 'https://docs.test/', content: 'Docs home', links: ['https://docs.test/a'] },
      { url: 'https://docs.test/a', text: 'Page A', html: '<p>A</p>' },
    ] } });
    await ui.fill('#api-url', 'https://docs.test/');
    await ui.clickText('button', 'Markdown', panel);
    await ui.fill('#api-page-limit', '5000');
    await ui.fill('#api-depth', '3');
    // A cleared depth reads 0 at once.
    await ui.fill('#api-depth', BACKSPACE, '0');
    const request = await posted('crawl', () => ui.clickText('button', 'Run Crawl', panel));
    assertJsonRequest(request, { url: 'https://docs.test/', return_format: 'markdown', return_page_links: true, limit: 5000, depth: 0 });
    await ui.toast('Crawl complete: 2 pages, 2 links');
    assert.equal(await panelBody(), 'Docs home\n\n---\n\nPage A');
    await extractionTab('HTML');
    assert.equal(await panelBody(), '<p>A</p>');
    await extractionTab('Text');
    await session.screenshot('window-api-crawl.png');
    // The fields' spin buttons are drawn dark like the rest, not as light boxes.
    const field = decodePng(await session.elementScreenshot(await ui.one('#api-page-limit')));
    let light = 0;
    for (let y = 0; y < field.height; y++) {
      for (let x = field.width - 48; x < field.width; x++) {
        const o = (y * field.width + x) * field.channels;
        if (field.pixels[o] > 200 && field.pixels[o + 1] > 200 && field.pixels[o + 2] > 200) light++;
      }
    }
    assert.ok(light < 20, `${light} light pixels around the spin button`);
  });

  test('API mode: search sends the query and a result count of at most 100, and no URL when none is given', async () => {
    const panel = await ui.one('[data-testid=api-mode-panel]');
    await ui.clickText('button', 'Search', panel);
    // The query field takes the focus; the URL typed for the crawl is still there.
    await waitFor(() => ui.exec('return document.activeElement?.id === "api-search-query"'), 3000, 'the query field to take the focus');
    await ui.fill('#api-url', BACKSPACE, '');
    const from = api.requests.length;
    await ui.clickText('button', 'Run Search', panel);
    await ui.toast('Enter a search query', 'error');
    assert.deepEqual(operations(from), []);

    api.answer('/v1/search', { body: { data: { url: 'https://docs.test/install', markdown: 'Install harlox' } } });
    await ui.fill('#api-search-query', '  harlox docs/install  ');
    await ui.fill('#api-results', '500', '100');
    // Enter in the query field runs it.
    const request = await posted('search', () => session.type('#api-search-query', ENTER));
    assertJsonRequest(request, { search: 'harlox docs/install', num: 100, return_format: 'markdown' });
    await ui.toast('Search complete: 1 page, 1 links');
    assert.equal(await panelBody(), 'Install harlox');
    await session.screenshot('window-api-search.png');
  });

  test('API mode: links shares the page limit with crawl and lists the links once each', async () => {
    const panel = await ui.one('[data-testid=api-mode-panel]');
    await ui.clickText('button', 'Links', panel);
    assert.equal(await ui.exec('return document.getElementById("api-page-limit").value'), '5000');
    api.answer('/v1/links', { body: [{ url: 'https://shop.test/', links: [{ url: 'https://shop.test/a' }, 'https://shop.test/', { href: '' }, 7] }] });
    await ui.fill('#api-url', 'https://shop.test/');
    await ui.clickText('button', 'Raw', panel);
    const request = await posted('links', () => session.type('#api-url', ENTER));
    assertJsonRequest(request, { url: 'https://shop.test/', return_format: 'raw', limit: 5000 });
    await ui.toast('Links complete: 1 page, 2 links');
    assert.deepEqual(await shownLinks(), ['https://shop.test/', 'https://shop.test/a']);
    await extractionTab('Links');
    await session.screenshot('window-api-links.png');
    await extractionTab('Text');
  });

  test('API mode: screenshot sends only the URL and names the page it captured', async () => {
    const panel = await ui.one('[data-testid=api-mode-panel]');
    await ui.clickText('button', 'Screenshot', panel);
    // No return format for a screenshot.
    assert.equal(await ui.exec('return [...arguments[0].querySelectorAll("button[aria-pressed]")].length', [{ 'element-6066-11e4-a52e-4f735466cecf': panel }]), 0);
    api.answer('/v1/screenshot', { body: [{ data: 'iVBORw0KGgoAAAANSUhEUg==' }] });
    await ui.fill('#api-url', ' https://shop.test/p/9 ');
    const request = await posted('screenshot', () => ui.clickText('button', 'Run Screenshot', panel));
    assertJsonRequest(request, { url: 'https://shop.test/p/9' });
    await ui.toast('Screenshot complete: 1 page, 0 links');
    assert.equal(await panelBody(), 'Screenshot captured for https://shop.test/p/9');
    await session.screenshot('window-api-screenshot.png');
  });

  test('API mode: transform of pasted content sends it as JSON', async () => {
    const panel = await ui.one('[data-testid=api-mode-panel]');
    await ui.clickText('button', 'Transform', panel);
    await ui.fill('#api-url', BACKSPACE, '');
    const from = api.requests.length;
    await ui.fill('#api-paste', '   ');
    await ui.clickText('button', 'Run Transform', panel);
    await ui.toast('Upload a file or paste content to transform', 'error');
    assert.deepEqual(operations(from), []);
    await session.screenshot('window-api-transform-form.png');

    api.answer('/v1/transform', { body: { content: 'Hello', html: '<p>Hello</p>' } });
    await ui.fill('#api-paste', `  <p>Hello</p>${ENTER} `, '  <p>Hello</p>\n ');
    await ui.clickText('button', 'Html', panel);
    const request = await posted('transform', () => ui.clickText('button', 'Run Transform', panel));
    assertJsonRequest(request, { data: '<p>Hello</p>', return_format: 'html' });
    await ui.toast('Transform complete: 1 page, 0 links');
    assert.equal(await panelBody(), 'Hello');
  });

  test('API mode: transform of a file sends a multipart form with the file, the format and the URL filter', async () => {
    const panel = await ui.one('[data-testid=api-mode-panel]');
    const file = join(scratch, 'report notes.csv');
    const content = 'name,price\nwidget,4.50\n';
    writeFileSync(file, content);
    // The file chooser's input, as the file chooser fills it.
    await session.call('POST', `/element/${await ui.one('[data-testid=transform-file-input]')}/value`, { text: file });
    const card = await waitFor(() => ui.text('[data-testid=chosen-file]'), 5000, 'the chosen file');
    assert.equal(card, `report notes.csv${(content.length / 1024).toFixed(1)}KB`);
    // Choosing the file emptied the pasted content, whose box is gone.
    assert.equal((await ui.all('#api-paste')).length, 0);
    await ui.fill('#api-url', 'https://docs.test/');
    await ui.clickText('button', 'Text', panel);
    await session.screenshot('window-api-transform-file.png');

    api.answer('/v1/transform', { body: [{ content: 'widget costs 4.50', links: [] }] });
    // The pasted run's notification reads the same: let it go first.
    await ui.noToasts();
    const request = await posted('transform', () => ui.clickText('button', 'Run Transform', panel));
    assert.equal(request.headers.authorization, `Bearer ${KEY}`);
    assert.deepEqual(multipartParts(request), [
      { name: 'file', filename: 'report notes.csv', type: 'text/csv', value: content },
      { name: 'return_format', filename: undefined, type: undefined, value: 'text' },
      { name: 'url', filename: undefined, type: undefined, value: 'https://docs.test/' },
    ]);
    await ui.toast('Transform complete: 1 page, 0 links');
    assert.equal(await panelBody(), 'widget costs 4.50');
    await session.screenshot('window-api-transform.png');

    // Removing the file brings back the drop zone and the paste box.
    await ui.click('[data-testid=chosen-file] button[aria-label="Remove file"]');
    await ui.one('[data-testid=drop-zone]');
    await ui.one('#api-paste');
  });

  test('API mode: a refused run and a lost connection end in their notifications; the summary is gone', async () => {
    const panel = await ui.one('[data-testid=api-mode-panel]');
    await ui.clickText('button', 'Scrape', panel);
    await ui.fill('#api-url', 'https://shop.test/');
    const body = `{"error":"rate limited","detail":"${'y'.repeat(250)}"}`;
    api.answer('/v1/scrape', { status: 429, body });
    await posted('scrape', () => ui.clickText('button', 'Run Scrape', panel));
    await ui.toast(`API error: 429 ${body.slice(0, 200)}`, 'error');
    assert.equal((await ui.all('[data-testid=api-summary]')).length, 0);
    await session.screenshot('window-api-error.png');

    api.answer('/v1/scrape', { drop: true });
    await posted('scrape', () => ui.clickText('button', 'Run Scrape', panel));
    await waitFor(async () => (await ui.toasts()).some((t) => t.type === 'error' && /^Request failed: ./.test(t.text)), 10000,
      'the network failure\'s notification');
    api.answer('/v1/scrape', undefined);
    // The extraction panel keeps what it showed.
    assert.equal(await panelBody(), 'widget costs 4.50');
  });
});

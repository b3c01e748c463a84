// Faults of the service REST API, through the real window: the fake API answering 500, a body
// that is not JSON, a body of 50 MB, or never, to the key check and the balance, to the actions
// panel and to the API mode panel. Each ends in the interface's own text for it, the window stays
// usable meanwhile, and what was stored before is still there.
//
// What a 50 MB answer costs the window is printed (the longest stall of the page's main thread,
// the web process's resident memory): the figures for the report, not a pass mark.

import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { startFakeApi } from '../support/fake_api.mjs';
import { ENTER, moduleBuilt, sleep, startDesktop, toastLog, waitFor } from './window_harness.mjs';

const KEY = 'hx-api-faults';
const INVALID = 'Invalid API key. Check your key at https://harlox.io/account.';
const MB50 = 50 * 1024 * 1024;
// A server error's page, longer than the 200 characters the interface shows of it.
const ERROR_PAGE = `<html><body><h1>500 Internal Server Error</h1>${'<p>stack frame</p>'.repeat(40)}</body></html>`;

let api, desktop, session;
let stored;
// Built once: a page whose text is 50 MB, and 50 MB that is not JSON.
const hugeJson = JSON.stringify([{ url: 'https://big.example/', content: 'y'.repeat(MB50), links: ['https://big.example/a'] }]);
const hugeText = 'x'.repeat(MB50);

before(async () => {
  if (!moduleBuilt) return;
  api = await startFakeApi();
  desktop = await startDesktop({ appEnv: { HARLOX_API_URL: api.url } });
  session = await desktop.newSession({ certificates: [{ host: '127.0.0.1', certificateFile: api.certFile }] });
  await waitFor(keyScreen, 15000, 'the key screen');
  await toasts();
  console.log(`# the web process at the start: ${webProcessRss()} MiB`);
});

after(async () => {
  await session?.close();
  await desktop?.stop();
  await api?.stop();
});

const exec = (script, args) => session.exec(script, args);
const text = (css) => exec('const e = document.querySelector(arguments[0]); return e ? e.textContent : null;', [css]);
const toasts = () => toastLog(session);
const keyScreen = () => exec(`const s = document.querySelector('[data-testid=api-key-screen]');
  return !!s && s.classList.contains('animate-fade-in') && document.activeElement === document.getElementById('api-key');`);
// Waits for a notification after the `since`-th one for which `pred` holds, and gives it.
const toastAfter = (since, pred, ms, what) => waitFor(async () => (await toasts()).slice(since).find(pred), ms, what);
const mainLayout = () => exec('return !!document.querySelector("button[title=Settings]")');
const balance = () => text('[data-testid=balance] span:last-child');
const storedNow = () => exec('return Object.fromEntries(Object.keys(localStorage).sort().map((k) => [k, localStorage.getItem(k)]));');

async function clickButton(label) {
  const found = await session.call('POST', '/elements', { using: 'xpath', value: `//button[normalize-space(.)=${JSON.stringify(label)}]` });
  assert.ok(found.length > 0, `no button ${label}`);
  await session.call('POST', `/element/${Object.values(found[0])[0]}/click`, {});
}

// Watches the page's main thread: the longest gap between ticks of a 20 ms timer.
const startProbe = () => exec(`window.__gap = 0; let last = performance.now(); clearInterval(window.__probe);
  window.__probe = setInterval(() => { const now = performance.now(); window.__gap = Math.max(window.__gap, now - last); last = now; }, 20);`);
const probeGap = () => exec('return Math.round(window.__gap)');

// The web process of this desktop's window, and its resident memory in MiB.
function webProcessRss() {
  for (const pid of readdirSync('/proc').filter((e) => /^\d+$/.test(e))) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('WebKitWebProcess')) continue;
      if (!readFileSync(`/proc/${pid}/environ`, 'utf8').includes(desktop.tmp)) continue;
      const kb = Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
      return Math.round(kb / 1024);
    } catch { /* gone, or not ours */ }
  }
  return null;
}

describe('service API faults in the window', { skip: !moduleBuilt && 'the desktop module is not built' }, () => {
  test('the key check answered 500 refuses the key with the invalid-key text', async () => {
    api.answer('/data/credits', { status: 500, body: ERROR_PAGE });
    await waitFor(keyScreen, 15000, 'the key screen');
    await session.type('#api-key', `${KEY}${ENTER}`);
    assert.equal(await waitFor(() => text('[data-testid=api-key-screen] [role=alert]'), 10000, 'the error line'), INVALID);
    assert.equal(desktop.rememberedKey(), null);
  });

  test('a key check that is never answered accepts the key unchecked once its time is up', async () => {
    api.answer('/data/credits', { never: true });
    const started = Date.now();
    await session.click('button[type=submit]');
    await waitFor(async () => (await text('button[type=submit]')) === 'Verifying...', 5000, 'the check to start');
    await waitFor(mainLayout, 20000, 'the main layout');
    assert.ok(Date.now() - started >= 9000, 'accepted only after the check\'s time limit');
    assert.equal(desktop.rememberedKey(), KEY);
    // The balance asked too, and got no answer: none is shown.
    assert.equal(await balance(), null);
  });

  test('a balance that is not JSON, or 50 MB of it, shows no balance; the window goes on', async () => {
    for (const body of ['<html>not json</html>', hugeText]) {
      api.answer('/data/credits', { status: 200, body });
      const asked = api.requests.length;
      await session.click('button[title="Sign out"]');
      await waitFor(keyScreen, 10000, 'the key screen');
      await session.type('#api-key', `${KEY}${ENTER}`);
      await waitFor(mainLayout, 20000, 'the main layout');
      // The check and the first refresh were both answered.
      await waitFor(() => api.requests.slice(asked).filter((r) => r.path === '/data/credits' && r.method === 'GET').length >= 2,
        10000, 'the balance refresh');
      await sleep(1000);
      assert.equal(await balance(), null);
    }
    api.answer('/data/credits', { body: { data: { credits: 40000 } } });
  });

  test('a result saved before the faults', async () => {
    await clickButton('API');
    await waitFor(() => exec('return !!document.querySelector("[data-testid=api-mode-panel]")'), 5000, 'API mode');
    await session.type('#api-url', 'https://example.com/kept');
    await clickButton('Run Scrape');
    await waitFor(() => exec('return !!document.querySelector("[data-testid=api-summary]")'), 10000, 'the summary');
    const since = (await toasts()).length;
    await clickButton('Save to Collection');
    await toastAfter(since, (t) => t === 'Saved to "collection"', 5000, 'the save');
    stored = await storedNow();
    assert.match(stored['harlox-browser-collections'], /Example Domain/);
  });

  describe('the API mode panel', () => {
    const run = async () => {
      await clickButton('Run Scrape');
    };

    test('500: "API error: 500 " and the first 200 characters of the body', async () => {
      api.answer('/v1/scrape', { status: 500, body: ERROR_PAGE });
      const since = (await toasts()).length;
      await run();
      const note = await toastAfter(since, (t) => t.startsWith('API error: '), 10000, 'the notification');
      assert.equal(note, `API error: 500 ${ERROR_PAGE.slice(0, 200)}`);
      assert.equal(await exec('return document.querySelector("[data-testid=api-summary]")'), null);
    });

    test('a body that is not JSON: "Request failed: " and the parser\'s reason', async () => {
      api.answer('/v1/scrape', { status: 200, body: '<html>maintenance</html>' });
      const since = (await toasts()).length;
      await run();
      const note = await toastAfter(since, (t) => t.startsWith('Request failed: '), 10000, 'the notification');
      assert.match(note, /^Request failed: JSON Parse error/);
    });

    test('50 MB that is not JSON: a short notification, and the window goes on', async () => {
      api.answer('/v1/scrape', { status: 200, body: hugeText });
      await startProbe();
      const since = (await toasts()).length;
      await run();
      const note = await toastAfter(since, (t) => t.startsWith('Request failed: '), 90000, 'the notification');
      assert.match(note, /^Request failed: JSON Parse error: Unexpected identifier "x+/);
      assert.ok(note.length < 400, `a notification of ${note.length} characters`);
      console.log(`# 50 MB that is not JSON: the longest main-thread stall ${await probeGap()} ms; web process ${webProcessRss()} MiB`);
    });

    test('a 50 MB page: the result shows its first 200,000 characters; saving it finds local storage too small and keeps what was stored', async () => {
      api.answer('/v1/scrape', { status: 200, body: hugeJson });
      await startProbe();
      const since = (await toasts()).length;
      const started = Date.now();
      await run();
      await waitFor(() => exec('return !!document.querySelector("[data-testid=api-summary]")'), 90000, 'the summary');
      const note = await waitFor(() => text('[data-testid=cut-note]'), 30000, 'the extraction panel');
      assert.equal(note, `Showing the first 200,000 of ${MB50.toLocaleString('en-US')} characters. Copy or Download takes all of them.`);
      assert.equal((await text('[data-testid=extraction-body] pre')).length, 200000);
      assert.ok((await toasts()).slice(since).includes('Scrape complete: 1 page, 2 links'), (await toasts()).join('\n'));
      console.log(`# a 50 MB page: shown after ${Date.now() - started} ms, the longest main-thread stall ${await probeGap()} ms; `
        + `web process ${webProcessRss()} MiB`);
      await session.screenshot('faults-api-50mb.png');

      const saving = (await toasts()).length;
      await clickButton('Save to Collection');
      assert.equal(await toastAfter(saving, (t) => t.startsWith('Storage') || t.startsWith('Saved'), 10000, 'the save\'s outcome'),
        'Storage is full: the change to your collections was not saved');
      assert.equal((await storedNow())['harlox-browser-collections'], stored['harlox-browser-collections']);
      assert.equal(await text('[data-testid=collection] [data-testid=item-count]'), '1');
    });

    test('never answered: the panel keeps running, the window works, and a new panel runs', async () => {
      api.answer('/v1/scrape', { never: true });
      await run();
      await waitFor(async () => (await exec('return document.body.textContent.includes("Running...")')), 5000, 'the run');
      await sleep(2000);
      assert.equal(await exec('return document.body.textContent.includes("Running...")'), true);
      // The sidebar and the MCP dialog answer meanwhile.
      await clickButton('MCP Setup for AI');
      await waitFor(() => exec('return !!document.querySelector("[role=dialog]")'), 5000, 'the MCP dialog');
      await session.click('[role=dialog] button[aria-label=Close]');
      await waitFor(async () => !(await exec('return !!document.querySelector("[role=dialog]")')), 5000, 'the dialog to close');
      // Leaving API mode and coming back gives a panel of its own, which runs.
      api.answer('/v1/scrape', { body: [{ url: 'https://example.com/back', content: 'Back again', links: [] }] });
      await clickButton('Browser');
      await clickButton('API');
      await session.type('#api-url', 'https://example.com/back');
      const since = (await toasts()).length;
      await run();
      await toastAfter(since, (t) => t === 'Scrape complete: 1 page, 1 links', 10000, 'the new run');
    });
  });

  describe('the actions panel', () => {
    const run = () => clickButton('Run Scrape');
    const errorLine = () => text('[data-testid=actions-panel] [role=alert]');

    test('opens in browser mode', async () => {
      await clickButton('Browser');
      await session.click('button[title="AI Actions"]');
      await waitFor(() => exec('return !!document.querySelector("[data-testid=actions-panel]")'), 5000, 'the panel');
      await session.type('#actions-target-url', 'https://example.com/actions');
    });

    test('500: "API error 500: " and the first 200 characters of the body', async () => {
      api.answer('/v1/scrape', { status: 500, body: ERROR_PAGE });
      await run();
      assert.equal(await waitFor(errorLine, 10000, 'the error line'), `API error 500: ${ERROR_PAGE.slice(0, 200)}`);
    });

    test('a body that is not JSON: the parser\'s reason', async () => {
      api.answer('/v1/scrape', { status: 200, body: 'Service Unavailable' });
      await run();
      await waitFor(async () => /^JSON Parse error/.test(await errorLine() ?? ''), 10000, 'the error line');
    });

    test('a 50 MB page: the extraction panel shows its first 200,000 characters', async () => {
      api.answer('/v1/scrape', { status: 200, body: hugeJson });
      assert.equal(await text('[data-testid=cut-note]'), null, 'the panel shows the small result before');
      await startProbe();
      const since = (await toasts()).length;
      await run();
      await toastAfter(since, (t) => t === 'Scrape complete: 1 links extracted', 90000, 'the result');
      const note = await waitFor(() => text('[data-testid=cut-note]'), 10000, 'the extraction panel');
      assert.match(note, /^Showing the first 200,000 of 52,428,800 characters/);
      console.log(`# actions panel, a 50 MB page: the longest main-thread stall ${await probeGap()} ms; web process ${webProcessRss()} MiB`);
    });

    test('never answered: "Scraping..." stays while the toolbar and the sidebar work', async () => {
      await session.click('button[title="AI Actions"]');
      await waitFor(() => exec('return !!document.querySelector("[data-testid=actions-panel]")'), 5000, 'the panel');
      api.answer('/v1/scrape', { never: true });
      await run();
      await waitFor(async () => (await exec('return document.body.textContent.includes("Scraping...")')), 5000, 'the run');
      await session.click('button[title=Settings]');
      await waitFor(() => exec('return !!document.querySelector("[role=dialog][aria-label=\'Session Settings\']")'), 5000,
        'the settings popover');
      await session.click('button[title=Settings]');
      await session.click('[data-testid=collection] button');
      assert.equal(await text('[data-testid=collection] [data-testid=item-count]'), '1');
    });
  });

  test('nothing stored was lost, in this run or the next', async () => {
    const collections = stored['harlox-browser-collections'];
    assert.equal((await storedNow())['harlox-browser-collections'], collections);
    await session.close();
    session = await desktop.newSession({ certificates: [{ host: '127.0.0.1', certificateFile: api.certFile }] });
    await waitFor(mainLayout, 15000, 'the main layout with the remembered key').catch(async (e) => {
      throw new Error(`${e.message}; the key remembered: ${desktop.rememberedKey()}; the page reads `
        + `${await exec('return document.body.textContent.slice(0, 300)')}`);
    });
    assert.equal((await storedNow())['harlox-browser-collections'], collections);
    assert.equal(await exec('return document.querySelectorAll("[data-testid=collection]").length'), 1);
    assert.equal(await text('[data-testid=collection] [data-testid=item-count]'), '1');
  });
});

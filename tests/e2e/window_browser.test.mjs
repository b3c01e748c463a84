// Browser mode in the real window, end to end: harlox-browser under Xvfb through WebKitWebDriver,
// its panes connected to the endpoint emulator in browser mode (a real headless Chromium that
// sends its screencast as binary frames, the way the service does), the local test pages, and
// the fake service REST API for the key. Everything the user does goes through the window: the
// toolbar, the pane's canvas (WebDriver pointer, wheel and key actions; real X keys and drags
// where modifier keys and leaving the pane matter), the panels. What the remote page did is read
// from Chromium itself (emulator.evaluate). Screenshots of each state go to tests/artifacts.

import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { decodePng, distinctColours } from '../support/png.mjs';
import { KEY, startBrowserWindow } from './window_browser.mjs';
import { ENTER, moduleBuilt, sleep, waitFor } from './window_harness.mjs';
import { xInput } from './x_input.mjs';

const BACKSPACE = '\uE003';
const TAB = '\uE004';

let env, w, session, pages;
// Real keyboard and pointer input through the X server, for what WebDriver's events do not show.
let realX;
const realInput = async () => (realX ??= await xInput(env.desktop.env, session));

before(async () => {
  if (!moduleBuilt) return;
  env = await startBrowserWindow({ keyScreenShot: true });
  ({ driver: w, session, pages } = env);
});

after(async () => {
  await env?.stop();
});

describe('browser mode in the window', { skip: !moduleBuilt && 'the desktop module is not built' }, () => {
  test('before a launch: the welcome view over the one idle pane', async () => {
    assert.equal(await w.text('[data-testid=balance] span:last-child'), '$50.00');
    assert.match(await w.text('[data-testid=welcome-view]'), /Ready to scrape the web/);
    assert.equal(await w.exec('return document.querySelector("[data-testid=pane-tabs]")'), null);
    assert.deepEqual((await w.panes()).map((p) => p.status), ['idle']);
    await session.screenshot('window-welcome.png');
  });

  test('Launch connects the pane with the session settings, loads the page and draws its frames', async () => {
    await w.setUrl(pages.url('input.html'));
    await session.click('button[title="Launch remote browser session"]');
    await waitFor(async () => (await w.panes())[0].status === 'connected', 20000, 'the pane to connect');
    const conn = w.newestConnection();
    const query = new URL(conn.url, 'https://x').searchParams;
    assert.deepEqual([...query.keys()], ['token', 'browser', 'stealth', 'record']);
    assert.deepEqual(Object.fromEntries(query), { token: KEY, browser: 'chrome-h', stealth: '2', record: 'true' });
    await w.remoteAt('/input.html', conn);

    // Frames arrive and are drawn: the counters grow, the footer is live with the page's URL.
    const first = await waitFor(async () => (await w.panes())[0].frames > 0 && (await w.panes())[0].frames, 15000, 'frames');
    await w.remote('document.body.style.background = "#e8f0ff"; true');
    await waitFor(async () => (await w.panes())[0].frames > first, 10000, 'more frames');
    await waitFor(async () => (await w.text('[data-testid=footer-url]')) === pages.url('input.html'), 5000, 'the footer URL');
    assert.match(await w.text('[data-testid=footer-live]'), /^Live\|\d+ frames\|/);
    assert.equal(await w.exec('return document.querySelector("[data-testid=welcome-view]")'), null);
    assert.equal(await w.text('[data-testid=pane-count]'), '1 pane');

    // What the canvas shows is the page, not an empty picture.
    const canvas = await session.element('[data-testid=pane-canvas] canvas');
    const shot = decodePng(await session.elementScreenshot(canvas));
    assert.ok(shot.width > 100 && shot.height > 100, `${shot.width} x ${shot.height}`);
    assert.ok(distinctColours(shot) > 20, 'the canvas shows a picture');
    await session.screenshot('window-live.png');
  });

  test('a click on the canvas presses the remote button; a hover holds no button', async () => {
    await w.clickRemote('#press');
    await waitFor(() => w.remote('window.__seen.clicks === 1'), 5000, 'the remote click');

    const hover = await w.remoteCentre('#hover');
    const a = await w.windowPoint(0, hover.x - 100, hover.y - 40);
    const b = await w.windowPoint(0, hover.x + 100, hover.y + 40);
    await w.pointer([
      { type: 'pointerMove', origin: 'viewport', x: a.x, y: a.y, duration: 0 },
      { type: 'pointerMove', origin: 'viewport', x: b.x, y: b.y, duration: 200 },
    ]);
    const seen = await waitFor(async () => {
      const list = await w.remote('window.__seen.hoverButtons');
      return list.length >= 2 && list;
    }, 5000, 'moves over the hover area');
    assert.ok(seen.every((buttons) => buttons === 0), `buttons during a hover: ${seen}`);
    assert.equal(await w.remote('window.__seen.clicks'), 1, 'moving clicks nothing');
  });

  test('typing on the canvas writes capitals and symbols into the remote field once each; Backspace; Enter submits', async () => {
    await w.clickRemote('#field');
    await waitFor(() => w.remote('document.activeElement?.id === "field"'), 5000, 'the remote field to take the focus');
    const typed = 'He said "Hi" #1 (ok)!';
    await w.keys([...typed]);
    await waitFor(async () => (await w.remote('document.getElementById("field").value')) === typed, 5000,
      `the field to read ${typed}`).catch(async (e) => {
      throw new Error(`${e.message}; it reads ${JSON.stringify(await w.remote('document.getElementById("field").value'))}`);
    });
    await w.keys([BACKSPACE, BACKSPACE]);
    await waitFor(async () => (await w.remote('document.getElementById("field").value')) === typed.slice(0, -2), 5000,
      'Backspace to delete');
    await w.keys([ENTER]);
    assert.deepEqual(await waitFor(async () => {
      const submits = await w.remote('window.__seen.submits');
      return submits.length > 0 && submits;
    }, 5000, 'the form to be submitted'), [typed.slice(0, -2)]);
    // Typing in the window's own URL field never reaches the remote page.
    await session.click('input[aria-label=URL]');
    await session.type('input[aria-label=URL]', 'xyz');
    await sleep(300);
    assert.equal(await w.remote('document.getElementById("field").value'), typed.slice(0, -2));
    // Done with the field: Tab leaves it, so the next click into it selects its text again.
    await w.keys([TAB]);
  });

  test('real keys with Ctrl or Alt held are shortcuts in the remote page; Shift types capitals and goes with a click', async () => {
    const x = await realInput();
    const field = await w.remoteCentre('#field');
    await x.click(await w.windowPoint(0, field.x, field.y));
    await waitFor(() => w.remote('document.activeElement?.id === "field"'), 5000, 'the remote field to take the focus');
    const value = () => w.remote('document.getElementById("field").value');
    const reads = (text) => waitFor(async () => (await value()) === text, 5000, `the field to read ${text}`).catch(async (e) => {
      throw new Error(`${e.message}; it reads ${JSON.stringify(await value())}`);
    });
    x.type('abc');
    x.keys('ctrl+a');
    x.type('X');
    await reads('X');
    x.keys('ctrl+c', 'alt+b', 'shift+h', 'shift+i');
    await reads('XHI');

    await w.remote('window.__shiftClicks = []; document.getElementById("press").addEventListener("click", (e) => __shiftClicks.push(e.shiftKey)); true');
    const press = await w.remoteCentre('#press');
    x.keyDown('shift');
    await x.click(await w.windowPoint(0, press.x, press.y));
    x.keyUp('shift');
    assert.deepEqual(await waitFor(async () => {
      const clicks = await w.remote('window.__shiftClicks');
      return clicks.length > 0 && clicks;
    }, 5000, 'the remote click'), [true]);
  });

  test('a drag pressed on the canvas and released outside the pane ends in the remote page, at the frame\'s edge', async () => {
    const x = await realInput();
    // (Nothing in the page is selectable: a press on a selection would drag the selected text.)
    await w.remote(`window.__ups = []; document.addEventListener("mouseup", (e) => __ups.push([e.clientX, e.clientY]));
      document.body.style.userSelect = "none"; true`);
    const remote = await w.remote('({ w: innerWidth, h: innerHeight })');
    const view = await w.exec('return { w: innerWidth, h: innerHeight };');
    const start = await w.windowPoint(0, 300, 300);
    const cases = [
      // over the toolbar, straight above the point where x is 400
      ['the toolbar', { x: (await w.windowPoint(0, 400, 300)).x, y: 10 }, (up) => Math.abs(up[0] - 400) <= 1 && up[1] === 0],
      // beyond the window's bottom right corner
      ['outside the window', { x: view.w + 150, y: view.h + 80 }, (up) => up[0] === remote.w - 1 && up[1] === remote.h - 1],
    ];
    for (const [where, end, expected] of cases) {
      const before = (await w.remote('window.__ups')).length;
      x.down(start.x, start.y);
      x.move(start.x + 40, start.y + 20);
      x.move(end.x, end.y);
      x.up();
      const up = await waitFor(async () => (await w.remote('window.__ups'))[before], 5000, `the remote mouseup of a release on ${where}`);
      assert.ok(expected(up), `released on ${where} (remote viewport ${remote.w} x ${remote.h}): the remote page's mouseup at ${up}`);
    }
  });

  test('the wheel over the canvas scrolls the remote page', async () => {
    await w.setUrl(pages.url('tall.html'));
    await session.click('button[title=Navigate]');
    await w.remoteAt('/tall.html');
    assert.equal(await w.remote('window.scrollY'), 0);
    const p = await w.windowPoint(0, 200, 200);
    await session.call('POST', '/actions', {
      actions: [{ type: 'wheel', id: 'wheel', actions: [
        { type: 'scroll', origin: 'viewport', x: p.x, y: p.y, deltaX: 0, deltaY: 400, duration: 0 },
      ] }],
    });
    await waitFor(() => w.remote('window.scrollY > 0'), 5000, 'the remote page to scroll');
  });

  test('the URL field navigates; back and forward move through the history; reload loads the page again', async () => {
    for (const page of ['a.html', 'b.html']) {
      await w.setUrl(pages.url(page));
      await session.type('input[aria-label=URL]', ENTER);
      await w.remoteAt(`/${page}`);
    }
    await waitFor(async () => (await w.text('[data-testid=footer-url]')) === pages.url('b.html'), 5000, 'the footer URL');
    await session.click('button[title="Go back"]');
    await w.remoteAt('/a.html');
    await waitFor(async () => (await w.exec('return document.querySelector("input[aria-label=URL]").value')) === pages.url('a.html'),
      5000, 'the URL field to follow the page');
    await session.click('button[title="Go forward"]');
    await w.remoteAt('/b.html');
    // Forward again: there is no later entry, so nothing happens.
    await session.click('button[title="Go forward"]');
    await sleep(500);
    assert.equal(await w.remote('location.pathname'), '/b.html');

    // Through the page history, as the DevTools protocol defines it (it has no Page.goBack).
    const sent = w.newestConnection().messages.filter((m) => !m.binary).map((m) => JSON.parse(m.data).method);
    assert.ok(sent.includes('Page.getNavigationHistory') && sent.includes('Page.navigateToHistoryEntry'), sent.join());
    assert.ok(!sent.includes('Page.goBack') && !sent.includes('Page.goForward'), sent.join());

    await w.remote('window.__beforeReload = true');
    await session.click('button[title="Reload page"]');
    await waitFor(() => w.remote('window.__beforeReload === undefined && document.readyState === "complete"'), 10000,
      'the page to load again');
    assert.equal(await w.remote('location.pathname'), '/b.html');
  });

  test('Extract shows the page in the extraction panel', async () => {
    await w.setUrl(pages.url('links.html'));
    await session.click('button[title=Navigate]');
    await w.remoteAt('/links.html');
    await session.click('button[title="Extract page content"]');
    const panel = await waitFor(() => w.text('[data-testid=extraction-panel]'), 10000, 'the extraction panel');
    assert.match(panel, /Links page/);
    assert.match((await w.toasts()).at(-1), /^Extracted \d+ links and \dKB text$/);
    await session.click('[data-testid=extraction-panel] [role=tab]:nth-child(3)');
    await sleep(300);
    assert.match(await w.text('[data-testid=extraction-panel]'), /https:\/\/example\.org\/secure\?q=1#top/);
    await session.screenshot('window-extraction.png');
  });

  test('Save puts the live page into a new collection; its item opens in the extraction panel', async () => {
    await session.click('[data-testid=extraction-panel] button[title="Close panel"]');
    await waitFor(async () => (await w.exec('return document.querySelector("[data-testid=extraction-panel]")')) === null,
      5000, 'the panel to close');
    // The notifications sit over the footer's right end: let them go first.
    await waitFor(async () => (await w.toasts()).length === 0, 5000, 'the notifications to go');
    await session.click('[data-testid=save-control] button');
    await waitFor(async () => (await w.toasts()).includes('Saved to "collection"'), 10000, 'the save notification');
    // The label comes back once the save has ended, a render after the notification.
    await waitFor(async () => (await w.text('[data-testid=save-control] button')) === 'Save to "Collection 1"', 5000,
      'the label "Save to "Collection 1""');
    const stored = JSON.parse(await w.exec('return localStorage.getItem("harlox-browser-collections")'));
    assert.equal(stored.length, 1);
    assert.equal(stored[0].name, 'Collection 1');
    const [item] = stored[0].items;
    assert.equal(item.url, pages.url('links.html'));
    assert.equal(item.title, '127.0.0.1:' + new URL(pages.url('')).port);
    assert.match(item.text, /Links page/);
    assert.ok(item.links.includes('https://example.org/secure?q=1#top'));
    assert.match(item.screenshot, /^iVBORw0KGgo/, 'the page\'s PNG is kept with the item');
    await session.screenshot('window-saved.png');

    // The item, chosen in the sidebar, fills the extraction panel again.
    await session.click('[data-testid=collection-item] button');
    await waitFor(() => w.text('[data-testid=extraction-panel]'), 5000, 'the panel');
    await session.click('[data-testid=extraction-panel] [role=tab]:nth-child(1)');
    await waitFor(async () => /Links page/.test(await w.text('[data-testid=extraction-panel]')), 5000, 'the item\'s text');
  });

  test('Screenshot saves a PNG of the remote page as a download', async () => {
    const started = Date.now();
    await session.click('button[title=Screenshot]');
    await waitFor(async () => (await w.toasts()).includes('Screenshot saved'), 10000, 'the notification');
    const found = await waitFor(() => {
      const files = listFiles(join(env.desktop.tmp, 'home')).filter((f) => /harlox-screenshot-\d+\.png$/.test(f));
      return files.length === 1 && statSync(files[0]).size > 0 && files[0];
    }, 10000, 'the downloaded screenshot');
    const stamp = Number(found.match(/harlox-screenshot-(\d+)\.png$/)[1]);
    assert.ok(stamp >= started - 1000 && stamp <= Date.now(), `time in the name: ${stamp}`);
    const png = decodePng(readFileSync(found));
    const viewport = await w.remote('({ w: innerWidth * devicePixelRatio, h: innerHeight * devicePixelRatio })');
    assert.deepEqual([png.width, png.height], [viewport.w, viewport.h]);
    assert.ok(distinctColours(png) > 5, 'the picture is of the page');
  });
});

function listFiles(dir) {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) out.push(...listFiles(path));
    else out.push(path);
  }
  return out;
}

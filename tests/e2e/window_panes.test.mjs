// Several panes in the real window, and what happens to their connections: four panes live at
// once (launched with the session settings chosen in the popover), the endpoint dropping one
// pane's socket (reconnecting, then live again), a refused connection (its reason in the error
// strip), a pane closed while its connection opens, API mode and signing out ending every remote
// session, and stored settings that the popover does not offer. Same set-up as window_browser.test.mjs; screenshots go to tests/artifacts.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { KEY, startBrowserWindow } from './window_browser.mjs';
import { ENTER, moduleBuilt, sleep, waitFor } from './window_harness.mjs';

let env, w, session, pages, emu;
// The emulator connection of each pane, by position.
const conns = [];

before(async () => {
  if (!moduleBuilt) return;
  env = await startBrowserWindow();
  ({ driver: w, session, pages, emu } = env);
});

after(async () => {
  await env?.stop();
});

const statuses = async () => (await w.panes()).map((p) => p.status);
const textMessages = (conn) => conn.messages.filter((m) => !m.binary).map((m) => JSON.parse(m.data));

async function clickTab(index) {
  const tabs = await session.call('POST', '/elements', { using: 'css selector', value: '[data-testid=pane-tabs] [role=tab]' });
  await session.call('POST', `/element/${Object.values(tabs[index])[0]}/click`, {});
}

async function clickButton(label) {
  const found = await session.call('POST', '/elements', { using: 'xpath', value: `//button[text()="${label}"]` });
  await session.call('POST', `/element/${Object.values(found[0])[0]}/click`, {});
}

async function closeButton(index) {
  const panes = await session.call('POST', '/elements', { using: 'css selector', value: '[data-testid=browser-pane]' });
  const pane = Object.values(panes[index])[0];
  return Object.values(await session.call('POST', `/element/${pane}/element`,
    { using: 'css selector', value: 'button[aria-label="Close pane"]' }))[0];
}

// Launches the active pane (at `index`) and waits until it is live on its page.
async function launchPane(index, page) {
  const before = emu.connections.length;
  await w.launch(pages.url(page));
  await waitFor(async () => (await statuses())[index] === 'connected' && emu.connections.length > before, 20000,
    `pane ${index + 1} to connect`);
  conns[index] = w.newestConnection();
  await w.remoteAt(`/${page}`, conns[index]);
}

describe('panes in the window', { skip: !moduleBuilt && 'the desktop module is not built' }, () => {
  test('four panes live at once, each opened with the session settings chosen before', async () => {
    // Maximum stealth and Germany, for the launches that follow.
    await session.click('button[title=Settings]');
    const levels = await session.call('POST', '/elements', { using: 'css selector', value: '[role=dialog] button[aria-pressed]' });
    await session.call('POST', `/element/${Object.values(levels[2])[0]}/click`, {});
    await w.exec(`const s = document.getElementById('session-country'); s.value = 'DE';
      s.dispatchEvent(new Event('change', { bubbles: true }));`);
    await session.click('button[title=Settings]');

    await launchPane(0, 'a.html');
    assert.deepEqual(Object.fromEntries(new URL(conns[0].url, 'https://x').searchParams),
      { token: KEY, browser: 'chrome-h', stealth: '3', record: 'true', country: 'DE' });

    for (const [index, page] of [[1, 'b.html'], [2, 'c.html'], [3, 'input.html']]) {
      await session.click('button[title="Add pane"]');
      await waitFor(async () => (await statuses()).length === index + 1, 5000, 'the new pane');
      await launchPane(index, page);
    }
    assert.deepEqual(await statuses(), ['connected', 'connected', 'connected', 'connected']);
    assert.equal(new Set(conns.map((c) => c.id)).size, 4);
    assert.equal(await w.exec('return document.querySelector("button[title=\'Add pane\']").disabled'), true);
    assert.equal(await w.text('[data-testid=pane-count]'), '4 panes');
    assert.equal(await w.exec('return document.querySelector("[data-testid=pane-area]").dataset.layout'), 'grid');
    assert.deepEqual(await w.exec('return [...document.querySelectorAll("[role=tab]")].map((t) => t.textContent)'),
      ['1', '2', '3', '4']);

    // Every pane draws its own page. (The emulator's pages share one Chromium, which paints only
    // its foreground page; each is brought to the front in turn, as if it were its own browser.)
    for (const [i, conn] of conns.entries()) {
      const before = (await w.panes())[i].frames;
      await emu.command(conn.id, 'Page.bringToFront');
      await w.remote(`document.body.style.background = ${JSON.stringify(['#fde', '#dfe', '#def', '#ffd'][i])}; true`, conn);
      await waitFor(async () => (await w.panes())[i].frames > before, 10000, `frames in pane ${i + 1}`);
    }
    assert.deepEqual(await statuses(), ['connected', 'connected', 'connected', 'connected']);
    await session.screenshot('window-four-panes.png');
  });

  test('the endpoint dropping a pane\'s socket: the pane shows reconnecting, then is live again', async () => {
    await clickTab(1);
    await waitFor(async () => (await w.exec('return document.querySelectorAll("[role=tab]")[1].getAttribute("aria-selected")')) === 'true',
      5000, 'pane 2 to be active');
    const count = emu.connections.length;
    // The endpoint is slow to take the new connection, so the reconnecting state lasts a while.
    emu.configure({ upgrade: { delayMs: 5000 } });
    try {
      emu.drop(conns[1].id);
      await waitFor(async () => (await statuses())[1] === 'reconnecting', 5000, 'pane 2 to reconnect');
      // The toolbar follows the active pane at its next sample.
      await waitFor(() => w.exec('return !!document.querySelector("[data-testid=url-spinner]")'), 2000, 'the toolbar spinner');
      assert.equal(await w.exec('return document.querySelector("[data-testid=error-strip]")'), null);
      assert.match(await w.text('[data-testid=browser-pane]:nth-child(2) [data-testid=pane-canvas]'), /Connecting to remote browser/);
      await session.screenshot('window-reconnecting.png');
    } finally {
      emu.configure({});
    }

    await waitFor(async () => (await statuses())[1] === 'connected', 15000, 'pane 2 to be connected again');
    await waitFor(() => emu.connections.length === count + 1, 5000, 'the new connection');
    conns[1] = w.newestConnection();
    // The new remote browser was set up again: domains enabled and the screencast started.
    await waitFor(() => textMessages(conns[1]).some((m) => m.method === 'Page.startScreencast'), 10000, 'the screencast');
    const methods = textMessages(conns[1]).map((m) => m.method);
    assert.ok(methods.includes('Page.enable') && methods.includes('Network.enable'), methods.join());
    const frames = (await w.panes())[1].frames;
    await w.remote('document.body.style.background = "#cfc"; document.body.textContent = "back again"; true', conns[1]);
    await waitFor(async () => (await w.panes())[1].frames > frames, 10000, 'frames after the reconnection');
    await waitFor(async () => /^Live\|/.test(await w.text('[data-testid=footer-live]') ?? ''), 5000, 'the footer live');
    assert.deepEqual(await statuses(), ['connected', 'connected', 'connected', 'connected']);
  });

  test('a refused connection shows its reason in the error strip', async () => {
    await clickTab(3);
    await session.click('button[title=Disconnect]');
    await waitFor(async () => (await statuses())[3] === 'idle', 5000, 'pane 4 to be idle');
    await waitFor(() => conns[3].closed, 5000, 'its connection to close');
    // The host's report of the socket the user closed comes later and is no error: the pane
    // stays idle, with no error line and no error strip.
    await sleep(1000);
    assert.equal((await statuses())[3], 'idle');
    assert.equal(await w.exec('return document.querySelectorAll("[data-testid=browser-pane]")[3].querySelector("[role=alert]")'), null);
    assert.equal(await w.exec('return document.querySelector("[data-testid=error-strip]")'), null);
    emu.configure({ upgrade: { status: 401, body: 'invalid token\n' } });
    const refused = emu.refused.length;
    let strip;
    try {
      await w.launch(pages.url('a.html'));
      strip = await waitFor(async () => {
        const line = await w.text('[data-testid=error-strip]');
        return /401/.test(line ?? '') && line;
      }, 10000, 'the error strip with the refusal');
    } finally {
      emu.configure({});
    }
    assert.equal(emu.refused.length, refused + 1);
    assert.match(strip, /^WebSocket connection failed: .*401/);
    assert.equal((await statuses())[3], 'error');
    // The pane's own error line says the same; the launch sent nothing after the failure.
    assert.equal(await w.exec('return document.querySelectorAll("[data-testid=browser-pane]")[3].querySelector("[role=alert]").textContent'), strip);
    assert.ok(await w.exec('return !!document.querySelector("button[title=\'Launch remote browser session\']")'));
    await session.screenshot('window-error.png');
  });

  test('a pane closed while its connection opens leaves no remote session', async () => {
    // Long enough that a busy machine still closes the pane before the upgrade is answered.
    emu.configure({ upgrade: { delayMs: 8000 } });
    const count = emu.connections.length;
    try {
      await w.launch(pages.url('b.html'));
      // Connecting, and the root has sampled it: the error strip of the failure before is gone
      // (the panes move up with it, so a click computed before would miss the button).
      await waitFor(async () => (await statuses())[3] === 'connecting'
        && (await w.exec('return document.querySelector("[data-testid=error-strip]")')) === null, 5000, 'pane 4 to connect');
      await session.call('POST', `/element/${await closeButton(3)}/click`, {});
      await waitFor(async () => (await statuses()).length === 3, 5000, 'pane 4 to be closed');
      const late = await waitFor(() => emu.connections.length === count + 1 && w.newestConnection(), 20000,
        'the connection that was still opening');
      await waitFor(() => late.closed, 5000, 'that connection to be closed again');
      assert.deepEqual(textMessages(late), [], 'nothing was sent on it');
    } finally {
      emu.configure({});
    }
    assert.deepEqual(await statuses(), ['connected', 'connected', 'connected']);
  });

  test('closing a live pane ends its remote session', async () => {
    await session.call('POST', `/element/${await closeButton(2)}/click`, {});
    await waitFor(() => conns[2].closed, 5000, 'the connection of pane 3 to close');
    assert.deepEqual(await statuses(), ['connected', 'connected']);
    assert.equal(await w.text('[data-testid=pane-count]'), '2 panes');
  });

  test('API mode ends every remote session; back in browser mode the panes are idle', async () => {
    const ids = (await w.panes()).map((p) => p.id);
    await clickButton('API');
    await waitFor(() => w.exec('return !!document.querySelector("[data-testid=api-mode-panel]")'), 5000, 'API mode');
    await waitFor(() => conns[0].closed && conns[1].closed, 5000, 'every connection to close');
    await session.screenshot('window-api-mode.png');
    await clickButton('Browser');
    await waitFor(async () => (await statuses()).length === 2, 5000, 'the panes');
    assert.deepEqual(await statuses(), ['idle', 'idle']);
    assert.deepEqual((await w.panes()).map((p) => p.id), ids);
  });

  test('signing out ends the sessions and shows the key screen', async () => {
    await launchPane(0, 'a.html');
    await session.click('button[title="Sign out"]');
    await waitFor(() => conns[0].closed, 5000, 'the connection to close');
    await waitFor(() => w.exec('return !!document.getElementById("api-key")'), 10000, 'the key screen');
    await sleep(300);
    assert.equal(emu.connections.filter((c) => !c.closed).length, 0, 'no remote session left open');
  });

  test('an engine and a country stored that the settings do not offer are shown and launched as the defaults', async () => {
    await w.exec(`localStorage.setItem('harlox-browser-setting-browser', 'foo');
      localStorage.setItem('harlox-browser-setting-country', 'XX');`);
    // The next start of the interface reads them.
    await session.call('POST', '/refresh', {});
    await waitFor(() => w.exec('return document.activeElement?.id === "api-key"'), 15000, 'the key screen');
    await session.type('#api-key', `${KEY}${ENTER}`);
    await waitFor(() => w.text('[data-testid=balance] span:last-child'), 15000, 'the main layout');

    await session.click('button[title=Settings]');
    const shown = await waitFor(() => w.exec(`const d = document.querySelector("[role=dialog][aria-label='Session Settings']");
      return d && ['session-browser', 'session-country'].map((id) => document.getElementById(id).selectedOptions[0]?.textContent);`),
    5000, 'the settings popover');
    assert.deepEqual(shown, ['Chrome Headless', 'Auto (best available)']);
    await session.click('button[title=Settings]');

    await launchPane(0, 'a.html');
    // Stealth 3 is still the level chosen in the first test.
    assert.deepEqual(Object.fromEntries(new URL(conns[0].url, 'https://x').searchParams),
      { token: KEY, browser: 'chrome-h', stealth: '3', record: 'true' });
  });
});

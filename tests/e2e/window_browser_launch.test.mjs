// Launching from the toolbar as a person does, with real pointer and keyboard input through the X
// server (x_input.mjs): a click into the URL field and typing, Enter pressed twice in a row, a
// double click on Launch, a launch abandoned while its browser opens. What reaches the endpoint is
// read from the emulator's record of each connection. Same set-up as window_browser.test.mjs.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startBrowserWindow } from './window_browser.mjs';
import { moduleBuilt, sleep, waitFor } from './window_harness.mjs';
import { xInput } from './x_input.mjs';

const FIELD = 'input[aria-label=URL]';
const LAUNCH = 'button[title="Launch remote browser session"]';
// Long enough that a second press lands while the first launch's browser is still opening.
const SLOW_OPEN = { upgrade: { delayMs: 1500 } };

let env, w, session, pages, emu, x;

before(async () => {
  if (!moduleBuilt) return;
  env = await startBrowserWindow();
  ({ driver: w, session, pages, emu } = env);
  x = await xInput(env.desktop.env, session);
});

after(async () => {
  await env?.stop();
});

const field = () => w.exec(`const e = document.querySelector('${FIELD}');
  return { value: e.value, start: e.selectionStart, end: e.selectionEnd, focused: document.activeElement === e };`);
const status = async () => (await w.panes())[0].status;
// The toolbar offers Launch (it follows the pane at its next 200 ms sample).
const launchOffered = () => waitFor(() => w.exec(`const b = document.querySelector('${LAUNCH}'); return !!b && !b.disabled;`),
  5000, 'the Launch button');
// A point of the URL field `dx` pixels from its left edge. (Two clicks in a row at one point stall:
// xdotool's synchronous move waits for a move that a move to the same point never makes.)
const fieldPoint = (dx) => w.exec(`const r = document.querySelector('${FIELD}').getBoundingClientRect();
  return { x: r.left + ${dx}, y: r.top + r.height / 2 };`);
const methods = (conn) => conn.messages.filter((m) => !m.binary).map((m) => JSON.parse(m.data).method);

// The pane's one connection since `before` connections: open, its page enabled before it was
// navigated to `page`, which it shows; no other connection was opened meanwhile.
async function launchedOnce(before, page) {
  await waitFor(async () => (await status()) === 'connected', 20000, 'the pane to connect');
  const conn = await waitFor(() => emu.connections.length > before && w.newestConnection(), 5000, 'the connection');
  await w.remoteAt(`/${page}`, conn);
  // A second launch would be here by now.
  await sleep(SLOW_OPEN.upgrade.delayMs + 1000);
  assert.equal(emu.connections.length, before + 1, emu.describe());
  assert.equal(conn.closed, false);
  const sent = methods(conn);
  assert.equal(sent.filter((m) => m === 'Page.navigate').length, 1, sent.join());
  assert.ok(sent.indexOf('Page.enable') >= 0 && sent.indexOf('Page.enable') < sent.indexOf('Page.navigate'), sent.join());
  return conn;
}

describe('launching with a person\'s pointer and keyboard', { skip: !moduleBuilt && 'the desktop module is not built' }, () => {
  test('a click into the URL field selects all of it, so the address typed replaces it', async () => {
    const before = await field();
    assert.equal(before.focused, false);
    await x.click(FIELD);
    await waitFor(async () => (await field()).focused, 5000, 'the field to take the focus');
    const clicked = await field();
    assert.deepEqual([clicked.start, clicked.end], [0, before.value.length], `selection of ${JSON.stringify(before.value)}`);
    x.type(pages.url('a.html'));
    await waitFor(async () => (await field()).value === pages.url('a.html'), 5000, 'the typed address')
      .catch(async (e) => { throw new Error(`${e.message}; the field reads ${(await field()).value}`); });
    // A later click inside the focused field puts the caret where it is, as usual.
    await x.click(await fieldPoint(60));
    await waitFor(async () => (await field()).start < pages.url('a.html').length, 5000, 'the caret to move').catch(() => {});
    const again = await field();
    assert.equal(again.start, again.end);
    assert.ok(again.start < again.value.length, `the caret at ${again.start}`);
  });

  test('Enter pressed twice 60 ms apart launches the pane once, its page enabled before it is navigated', async () => {
    const before = emu.connections.length;
    emu.configure(SLOW_OPEN);
    try {
      x.keys('Return');
      await sleep(60);
      x.keys('Return');
      await launchedOnce(before, 'a.html');
    } finally {
      emu.configure({});
    }
  });

  test('after that launch the field follows the page, though it keeps the focus', async () => {
    await waitFor(async () => (await field()).value === pages.url('a.html'), 5000, 'the launched address in the field');
    assert.equal((await field()).focused, true);
    // A link followed inside the remote page.
    await w.remote('document.getElementById("to-b").click(); true');
    await w.remoteAt('/b.html');
    await waitFor(async () => (await w.text('[data-testid=footer-url]')) === pages.url('b.html'), 5000, 'the footer');
    await waitFor(async () => (await field()).value === pages.url('b.html'), 5000, 'the field to follow the page')
      .catch(async (e) => { throw new Error(`${e.message}; it reads ${(await field()).value}`); });
  });

  test('a double click on Launch launches the pane once', async () => {
    const first = w.newestConnection();
    await x.click('button[title=Disconnect]');
    await waitFor(async () => (await status()) === 'idle' && first.closed, 10000, 'the pane to stop');
    await launchOffered();
    await x.click(FIELD);
    x.type(pages.url('c.html'));
    await waitFor(async () => (await field()).value === pages.url('c.html'), 5000, 'the typed address')
      .catch(async (e) => { throw new Error(`${e.message}; the field reads ${JSON.stringify(await field())}`); });
    const before = emu.connections.length;
    emu.configure(SLOW_OPEN);
    try {
      await x.click(LAUNCH, { repeat: 2, delayMs: 60 });
      await launchedOnce(before, 'c.html');
    } finally {
      emu.configure({});
    }
  });

  // API mode takes the panes off the page while the browser opens; back in browser mode the pane
  // (the same pane id, a new session) is launched again at once, and its browser could open before
  // the abandoned one answers. The pane ends with one connection, live and its own, and the
  // abandoned one closed with nothing sent on it.
  test('a launch abandoned while its browser opens, then launched again, leaves one connection, the pane\'s', async () => {
    await x.click('button[title=Disconnect]');
    await waitFor(async () => (await status()) === 'idle', 10000, 'the pane to stop');
    await launchOffered();
    const before = emu.connections.length;
    emu.configure({ upgrade: { delayMs: 4000 } });
    try {
      await x.click(LAUNCH);
      await waitFor(async () => (await status()) === 'connecting', 5000, 'the pane to connect');
      // The endpoint holds the request; the next one it answers at once.
      await sleep(500);
    } finally {
      emu.configure({});
    }
    await clickButton('API');
    await waitFor(() => w.exec('return !!document.querySelector("[data-testid=api-mode-panel]")'), 5000, 'API mode');
    await clickButton('Browser');
    await waitFor(async () => (await status()) === 'idle', 5000, 'the pane back, idle');
    await launchOffered();
    await x.click(await fieldPoint(60));
    x.keys('Return');

    const since = () => emu.connections.slice(before);
    await waitFor(() => since().length === 2, 20000, 'both connections').catch(async (e) => {
      throw new Error(`${e.message}; ${emu.describe()}; the pane: ${JSON.stringify(await w.panes())}`);
    });
    await waitFor(async () => (await status()) === 'connected', 20000, 'the pane to connect');
    await sleep(1500);
    const open = since().filter((c) => !c.closed);
    assert.equal(open.length, 1, emu.describe());
    const [live] = open;
    assert.deepEqual(methods(since().find((c) => c !== live)), [], 'nothing was sent on the abandoned connection');
    await w.remoteAt('/c.html', live);
    assert.equal(await w.exec('return document.querySelector("[data-testid=browser-pane] [role=alert]")?.textContent ?? null'), null);

    // The pane drives that page: the field navigates it.
    await x.click(await fieldPoint(90));
    x.type(pages.url('a.html'));
    x.keys('Return');
    await w.remoteAt('/a.html', live);
    const frames = (await w.panes())[0].frames;
    await w.remote('document.body.style.background = "#dfe"; true', live);
    await waitFor(async () => (await w.panes())[0].frames > frames, 10000, 'frames of the live connection');
  });
});

async function clickButton(label) {
  const found = await session.call('POST', '/elements', { using: 'xpath', value: `//button[text()="${label}"]` });
  await session.call('POST', `/element/${Object.values(found[0])[0]}/click`, {});
}

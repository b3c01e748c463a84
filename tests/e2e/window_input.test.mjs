// Mouse and keys in the real window, given as a person gives them (real X input with xdotool).
// Double-clicks: presses in quick succession, which WebKitGTK counts the way it counts a mouse's.
// In the URL field a double-click selects the word under the pointer, also when the field did not
// have the focus before (whose first click selects the whole text); on a pane's canvas it reaches
// the remote page as a double-click, which selects the word there and fires dblclick. Context
// menus: keys typed once the web view's menu is gone reach the field at once, although the page
// never saw the release of the button that opened it. Same set-up as window_browser.test.mjs: the
// endpoint emulator with a real headless Chromium and the local test pages; what the remote page
// did is read from Chromium itself.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startBrowserWindow } from './window_browser.mjs';
import { moduleBuilt, sleep, waitFor } from './window_harness.mjs';
import { xInput } from './x_input.mjs';

const URL_FIELD = 'input[aria-label=URL]';
// Longer than any double-click time (GTK's is 400 ms): the next press starts a new count.
const PAST_DOUBLE_CLICK_MS = 600;

let env, w, session, pages, x;

before(async () => {
  if (!moduleBuilt) return;
  env = await startBrowserWindow();
  ({ driver: w, session, pages } = env);
  x = await xInput(env.desktop.env, session);
});

after(async () => {
  await env?.stop();
});

// Waits until `read()` gives `expected` (compared as JSON); the failure says what it gave last.
async function reads(read, expected, what) {
  let last;
  await waitFor(async () => {
    last = await read();
    return JSON.stringify(last) === JSON.stringify(expected);
  }, 5000, what).catch((err) => {
    throw new Error(`${err.message}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(last)}`);
  });
}

describe('mouse and keys in the window', { skip: !moduleBuilt && 'the desktop module is not built' }, () => {
  const field = () => w.exec(`const f = document.querySelector(arguments[0]);
    return { value: f.value, selection: [f.selectionStart, f.selectionEnd], focused: document.activeElement === f };`, [URL_FIELD]);
  const selection = async () => (await field()).selection;

  // The centre of `word` in the URL field's text, in the window's pixels: the field shows its text
  // from its left padding, unscrolled while it fits.
  const wordInField = (word) => w.exec(`const f = document.querySelector(arguments[0]);
    const s = getComputedStyle(f);
    const ctx = document.createElement('canvas').getContext('2d');
    ctx.font = [s.fontStyle, s.fontWeight, s.fontSize, s.fontFamily].join(' ');
    const before = f.value.slice(0, f.value.indexOf(arguments[1]));
    const r = f.getBoundingClientRect();
    const left = r.left + f.clientLeft + parseFloat(s.paddingLeft) - f.scrollLeft;
    return { x: left + ctx.measureText(before).width + ctx.measureText(arguments[1]).width / 2, y: r.top + r.height / 2 };`,
  [URL_FIELD, word]);

  // A click on something of the interface that takes no focus: the field loses it. Then a wait,
  // so that the next press is not counted with this one.
  async function clickElsewhere() {
    await x.click('[data-testid=balance]');
    await waitFor(async () => !(await field()).focused, 5000, 'the URL field to lose the focus');
    await sleep(PAST_DOUBLE_CLICK_MS);
  }

  // Text put into the field as a user puts it there: a click into the field without the focus
  // selects all of its text, the typing replaces it; then a click elsewhere.
  async function typeIntoField(text) {
    await clickElsewhere();
    await x.click(URL_FIELD);
    await waitFor(async () => (await field()).focused, 5000, 'the URL field to take the focus');
    x.type(text);
    await reads(async () => (await field()).value, text, 'the typed text');
    await clickElsewhere();
  }

  test('a double-click on a word of the URL field without the focus selects that word; typing replaces only it', async () => {
    await typeIntoField('alpha bravo charlie');
    await x.click(await wordInField('bravo'), { repeat: 2, delayMs: 80 });
    await reads(selection, [6, 11], 'the double-clicked word to be selected');
    x.type('XY');
    await reads(async () => (await field()).value, 'alpha XY charlie', 'the typing to replace the word');

    // A double-click in the field that has the focus selects the word as well.
    await sleep(PAST_DOUBLE_CLICK_MS);
    await x.click(await wordInField('charlie'), { repeat: 2, delayMs: 80 });
    await reads(selection, [9, 16], 'the word double-clicked in the focused field to be selected');
  });

  test('a single click into the URL field without the focus still selects the whole text', async () => {
    await typeIntoField('alpha bravo charlie');
    await x.click(await wordInField('bravo'));
    await reads(selection, [0, 19], 'the whole text to be selected');
    // It stays so once the release has been handled, and typing replaces all of it.
    await sleep(300);
    assert.deepEqual(await selection(), [0, 19]);
    x.type('delta');
    await reads(async () => (await field()).value, 'delta', 'the typing to replace the whole text');
  });

  // How long each key typed from now on waited before the page took it (its time stamp is the
  // X server's time of the key, on the page's clock).
  const noteKeyWaits = () => w.exec(`window.__keyWaits = [];
    if (!window.__keyWaitsNoted) {
      window.__keyWaitsNoted = true;
      addEventListener('keydown', (e) => window.__keyWaits.push(performance.now() - e.timeStamp), true);
    }
    return true;`);

  test('keys typed after a context menu closes reach the field at once', async () => {
    for (const dismiss of ['Escape', 'a click']) {
      await typeIntoField('alpha');
      await x.click(URL_FIELD);
      await reads(selection, [0, 5], 'the whole text to be selected');
      await noteKeyWaits();
      // The right button's release goes to the web view's menu, never to the page.
      const shown = x.shownWindows();
      await x.click(URL_FIELD, { button: 3 });
      await waitFor(() => x.shownWindows() > shown, 5000, 'the context menu');
      if (dismiss === 'Escape') x.keys('Escape');
      else await x.click('[data-testid=balance]');
      await waitFor(() => x.shownWindows() === shown, 5000, 'the menu to close');
      // Typed at once: a key that waited for the release the page never saw would wait more than
      // a second (the window let such waits go only 1.5 s after the release).
      x.type('typed');
      await reads(async () => (await field()).value, 'typed', `the typing after the menu (dismissed by ${dismiss})`);
      const waits = await w.exec('return window.__keyWaits');
      assert.equal(waits.length, 5, JSON.stringify(waits));
      assert.ok(Math.max(...waits) < 1000, `keys after a menu dismissed by ${dismiss} waited ${waits.map(Math.round)} ms`);
    }
  });

  test('a double-click on a word of the remote page selects it there and fires dblclick; a later single click does neither', async () => {
    await clickElsewhere();
    await w.setUrl(pages.url('words.html'));
    await session.click('button[title="Launch remote browser session"]');
    await waitFor(async () => (await w.panes())[0].status === 'connected', 20000, 'the pane to connect');
    await w.remoteAt('/words.html');
    await waitFor(async () => (await w.panes())[0].frames > 0, 15000, 'frames');
    const seen = () => w.remote('window.__seen');

    const word = await w.remoteCentre('#middle');
    const at = await w.windowPoint(0, word.x, word.y);
    await x.click(at, { repeat: 2, delayMs: 80 });
    await reads(seen, { downs: [1, 2], clicks: [1, 2], dblclicks: 1 }, 'the remote page to see a double-click');
    assert.equal(await w.remote('getSelection().toString()'), 'charlie');

    await sleep(PAST_DOUBLE_CLICK_MS);
    await x.click(at);
    await reads(seen, { downs: [1, 2, 1], clicks: [1, 2, 1], dblclicks: 1 }, 'the remote page to see a single click');
    // A single click puts the caret where it pressed: nothing is selected.
    assert.equal(await w.remote('getSelection().toString()'), '');
    await sleep(300);
    assert.equal((await seen()).dblclicks, 1, 'no dblclick after the single click');
  });
});

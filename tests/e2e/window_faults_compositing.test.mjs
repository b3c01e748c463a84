// Notifications and the connecting overlay without accelerated compositing, in the real window
// (the window's choice where there is no GPU, as under Xvfb; asked for here): the web view then
// draws no backdrop blur, so whatever lies behind a translucent layer would show through it sharp.
// Behind each layer the test puts black and white stripes and reads the window's picture: inside
// the layer the stripes must not show.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { decodePng } from '../support/png.mjs';
import { startEmulator } from '../support/emulator.mjs';
import { startFakeApi } from '../support/fake_api.mjs';
import { WindowDriver } from './window_browser.mjs';
import { ENTER, moduleBuilt, startDesktop, waitFor } from './window_harness.mjs';

const KEY = 'hx-compositing-key';
const PAGE = { text: 'A page', html: '<p>A page</p>', links: ['https://example.com/'] };
const METHODS = {
  'Runtime.evaluate': { result: { result: { type: 'string', value: JSON.stringify(PAGE) } } },
  'Page.captureScreenshot': { error: { code: -32000, message: 'Unable to capture screenshot' } },
};
const STRIPES = 'repeating-linear-gradient(90deg, #fff 0 3px, #000 3px 6px)';

let api, emu, desktop, session, w;

before(async () => {
  if (!moduleBuilt) return;
  api = await startFakeApi();
  emu = await startEmulator({ mode: 'scripted' });
  emu.configure({ methods: METHODS });
  desktop = await startDesktop({
    // What the window chooses where there is no GPU, made sure of on a machine that has one.
    appEnv: { HARLOX_API_URL: api.url, HARLOX_BROWSER_HOST: emu.host, SSL_CERT_FILE: emu.caFile, HARLOX_HARDWARE_ACCELERATION: 'never' },
  });
  session = await desktop.newSession({ certificates: [{ host: '127.0.0.1', certificateFile: api.certFile }] });
  w = new WindowDriver(session, emu);
  await waitFor(() => session.exec('return document.activeElement?.id === "api-key"'), 15000, 'the key screen');
  await session.type('#api-key', `${KEY}${ENTER}`);
  await waitFor(() => w.text('[data-testid=balance] span:last-child'), 15000, 'the main layout');
  await w.launch('https://example.com/');
  await waitFor(async () => (await w.panes())[0].status === 'connected', 20000, 'the pane to connect');
  // The toolbar follows the pane by its 200 ms sample.
  await waitFor(() => session.exec('return !!document.querySelector(\'button[title="Extract page content"]\')'), 10000,
    'the toolbar\'s Extract button');
});

after(async () => {
  await session?.close();
  await desktop?.stop();
  await emu?.stop();
  await api?.stop();
});

// The grey levels along a line of the window's picture, from x0 to x1 at height y.
function line(png, y, x0, x1) {
  const levels = [];
  for (let x = Math.ceil(x0); x < Math.floor(x1); x++) {
    const i = (Math.round(y) * png.width + x) * png.channels;
    levels.push(Math.round(0.299 * png.pixels[i] + 0.587 * png.pixels[i + 1] + 0.114 * png.pixels[i + 2]));
  }
  return levels;
}

// How far the grey levels of `levels` spread (0 for an even colour).
const spread = (levels) => Math.max(...levels) - Math.min(...levels);

describe('translucent layers without compositing', { skip: !moduleBuilt && 'the desktop module is not built' }, () => {
  test('the page knows that the view composites nothing', async () => {
    assert.equal(await session.exec('return document.documentElement.classList.contains("no-compositing")'), true);
  });

  test('a notification hides the stripes behind it', async () => {
    await session.exec(`const s = document.createElement('div');
      s.id = 'stripes';
      s.style.cssText = 'position:fixed;inset:0;z-index:9998;pointer-events:none;background:${STRIPES}';
      document.body.appendChild(s);
      return true;`);
    // A success and an error: the extraction, and the screenshot that the endpoint refuses.
    await session.click('button[title="Extract page content"]');
    await session.click('button[title=Screenshot]');
    const boxes = await waitFor(() => session.exec(`const boxes = [...document.querySelectorAll('[role=status] [data-type]')];
      if (boxes.length !== 2 || boxes.some((b) => b.getAnimations().length > 0)) return null;
      return boxes.map((b) => { const r = b.getBoundingClientRect(); return { type: b.dataset.type, left: r.left, right: r.right, top: r.top }; });`),
    5000, 'the two notifications in place');
    const png = decodePng(await session.screenshot('faults-compositing-notifications.png'));
    await session.exec('document.getElementById("stripes").remove(); return true;');
    assert.deepEqual(boxes.map((b) => b.type), ['success', 'error']);
    for (const box of boxes) {
      // A line through the padding above the text, clear of the rounded corners and the border.
      const levels = line(png, box.top + 4, box.left + 12, box.right - 12);
      assert.ok(spread(levels) <= 8, `the stripes show through the ${box.type} notification: ${levels.slice(0, 24).join(' ')}`);
      assert.ok(Math.max(...levels) < 80, `the ${box.type} notification is not dark: ${levels.slice(0, 24).join(' ')}`);
    }
  });

  test('the connecting overlay hides the picture behind it', async () => {
    // The second pane's connection is never answered: it stays connecting, under its overlay.
    emu.configure({ methods: METHODS, upgrade: { stall: true } });
    await session.click('button[title="Add pane"]');
    await w.launch('https://example.com/');
    await waitFor(async () => (await w.panes())[1]?.status === 'connecting', 10000, 'the second pane to connect');
    // Stripes on its canvas, where the remote page's picture would be.
    const overlay = await waitFor(() => session.exec(`const pane = document.querySelectorAll('[data-testid=browser-pane]')[1];
      const canvas = pane.querySelector('canvas');
      const ctx = canvas.getContext('2d');
      for (let x = 0; x < canvas.width; x += 6) { ctx.fillStyle = '#fff'; ctx.fillRect(x, 0, 3, canvas.height); ctx.fillStyle = '#000'; ctx.fillRect(x + 3, 0, 3, canvas.height); }
      const layer = canvas.nextElementSibling;
      if (!layer || layer.getAnimations().length > 0) return null;
      // The picture is letterboxed in the pane: the stripes lie in a band across its middle.
      const r = canvas.getBoundingClientRect();
      const scale = Math.min(r.width / canvas.width, r.height / canvas.height, 1);
      return { left: r.left, right: r.right, pictureTop: r.top + (r.height - canvas.height * scale) / 2 };`), 5000,
    'the overlay in place');
    const png = decodePng(await session.screenshot('faults-compositing-overlay.png'));
    // A line across the striped band, above the spinner and its text.
    const levels = line(png, overlay.pictureTop + 10, overlay.left + 20, overlay.right - 20);
    assert.ok(spread(levels) <= 8, `the stripes show through the overlay: ${levels.slice(0, 24).join(' ')}`);
    emu.configure({ methods: METHODS });
  });
});

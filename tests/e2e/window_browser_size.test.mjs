// Frames at the size a pane is shown: a pane asks the remote browser for frames no larger than its
// canvas on the screen, asks again when the layout changes the canvas (a second pane beside it,
// then the second pane closed), and a press on the smaller frame still lands on the remote
// element under the pointer. Run against the emulator's two kinds of frames: the service's binary
// frames, which carry only the image's size, and Chromium's own frame events, whose metadata gives
// the viewport. Same set-up as window_browser.test.mjs.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startBrowserWindow } from './window_browser.mjs';
import { moduleBuilt, waitFor } from './window_harness.mjs';

const variants = [
  ['binary frames (the image size in the header)', { binaryFrames: true }],
  ['Chromium\'s own frame events (the viewport in the metadata)', { binaryFrames: false }],
];

for (const [name, emulator] of variants) {
  describe(`frames at the displayed size, ${name}`, { skip: !moduleBuilt && 'the desktop module is not built' }, () => {
    let env, w, session, pages;
    before(async () => {
      if (!moduleBuilt) return;
      env = await startBrowserWindow({ emulator });
      ({ driver: w, session, pages } = env);
    });
    after(async () => {
      await env?.stop();
    });

    // The first pane's canvas: its displayed box in device pixels and its pixel size (the frame's).
    const canvas = () => w.exec(`const c = document.querySelector('[data-testid=pane-canvas] canvas');
      const r = c.getBoundingClientRect();
      return { box: { w: Math.round(r.width * devicePixelRatio), h: Math.round(r.height * devicePixelRatio) }, frame: { w: c.width, h: c.height } };`);
    const screencasts = (conn) => conn.messages.filter((m) => !m.binary).map((m) => JSON.parse(m.data))
      .filter((m) => m.method === 'Page.startScreencast' || m.method === 'Page.stopScreencast')
      .map((m) => (m.method === 'Page.stopScreencast' ? 'stop' : `${m.params.maxWidth}x${m.params.maxHeight}`));
    const size = (s) => `${s.w}x${s.h}`;

    // The screencast of `conn` runs at the first canvas's size (its last start asked for it, and
    // every restart stopped the one before), and the canvas shows a frame of that screencast.
    async function streamsAtCanvasSize(conn, viewport, what) {
      return waitFor(async () => {
        const c = await canvas();
        const asked = screencasts(conn);
        const last = asked[asked.length - 1];
        // The remote browser keeps the viewport's proportions and never enlarges it.
        const scale = Math.min(c.box.w / viewport.w, c.box.h / viewport.h, 1);
        const expected = { w: Math.round(viewport.w * scale), h: Math.round(viewport.h * scale) };
        const framed = Math.abs(c.frame.w - expected.w) <= 1 && Math.abs(c.frame.h - expected.h) <= 1;
        return last === size(c.box) && framed && { asked, canvas: c };
      }, 10000, `the screencast at the canvas's size ${what}`);
    }

    // A press at the remote point `target` through the first pane's canvas reaches the remote page
    // at that point.
    async function pressLandsAt(conn, viewport, target) {
      const before = (await w.remote('window.__downs', conn)).length;
      const p = await w.windowPoint(0, target.x, target.y, { conn });
      await w.pointer([
        { type: 'pointerMove', origin: 'viewport', x: p.x, y: p.y, duration: 0 },
        { type: 'pointerDown', button: 0 },
        { type: 'pointerUp', button: 0 },
      ]);
      const down = await waitFor(async () => (await w.remote('window.__downs', conn))[before], 5000, 'the remote mousedown');
      // One pixel of the window covers up to viewport / frame pixels of the remote page.
      const c = await canvas();
      const slack = Math.max(1, viewport.w / c.frame.w);
      assert.ok(Math.abs(down[0] - target.x) <= slack && Math.abs(down[1] - target.y) <= slack,
        `pressed at ${target.x},${target.y} of the remote page (frame ${size(c.frame)}), it saw ${down}`);
    }

    test('a pane asks for frames at its displayed size, again when a second pane halves it and when that pane goes, and presses land where they did', async () => {
      await w.launch(pages.url('input.html'));
      await waitFor(async () => (await w.panes())[0]?.frames > 0, 20000, 'frames in the pane');
      const conn = w.newestConnection();
      await w.remoteAt('/input.html', conn);
      await w.remote('window.__downs = []; document.addEventListener("mousedown", (e) => __downs.push([e.clientX, e.clientY])); true', conn);
      const viewport = await w.remote('({ w: innerWidth, h: innerHeight })', conn);

      const alone = await streamsAtCanvasSize(conn, viewport, 'with one pane');
      assert.deepEqual(alone.asked, [size(alone.canvas.box)], 'one screencast, at the canvas\'s size');
      await w.clickRemote('#press', 0, conn);
      await waitFor(() => w.remote('window.__seen.clicks === 1', conn), 5000, 'the remote click');

      // A second pane beside it: the first pane's canvas gets narrower than the remote viewport.
      await session.click('button[title="Add pane"]');
      await waitFor(async () => (await w.panes()).length === 2, 5000, 'the second pane');
      const halved = await streamsAtCanvasSize(conn, viewport, 'beside a second pane');
      assert.ok(halved.canvas.box.w < alone.canvas.box.w, `the canvas is narrower: ${size(halved.canvas.box)}`);
      assert.ok(halved.canvas.frame.w < viewport.w, `the frame is smaller than the viewport: ${size(halved.canvas.frame)}`);
      assert.deepEqual(halved.asked.slice(0, 2), [size(alone.canvas.box), 'stop'], 'stopped before it started again');
      assert.equal(halved.asked.filter((a) => a !== 'stop').length, halved.asked.filter((a) => a === 'stop').length + 1);
      await w.clickRemote('#press', 0, conn);
      await waitFor(() => w.remote('window.__seen.clicks === 2', conn), 5000, 'the remote click on the smaller frame');
      await pressLandsAt(conn, viewport, { x: Math.round(viewport.w * 0.7), y: Math.round(viewport.h * 0.8) });

      // The second pane closed: the first one has its whole width again.
      const panes = await session.call('POST', '/elements', { using: 'css selector', value: '[data-testid=browser-pane]' });
      const close = await session.call('POST', `/element/${Object.values(panes[1])[0]}/element`,
        { using: 'css selector', value: 'button[aria-label="Close pane"]' });
      await session.call('POST', `/element/${Object.values(close)[0]}/click`, {});
      await waitFor(async () => (await w.panes()).length === 1, 5000, 'one pane again');
      const whole = await streamsAtCanvasSize(conn, viewport, 'alone again');
      assert.equal(size(whole.canvas.box), size(alone.canvas.box));
      await w.clickRemote('#press', 0, conn);
      await waitFor(() => w.remote('window.__seen.clicks === 3', conn), 5000, 'the remote click on the whole frame');
      await pressLandsAt(conn, viewport, { x: Math.round(viewport.w * 0.7), y: Math.round(viewport.h * 0.8) });
    });
  });
}

// How often the interface root redraws while a pane streams, in the real window.
//
//   node bench/root_redraws.mjs --binary build-bench-ui/src/harlox-browser [--seconds 10]
//
// The binary must come from a build with -DHARLOX_UI_BENCH=ON: its interface counts the root's
// redraws in window.__HARLOX_ROOT_RENDERS__. The set-up is the window tests' (Xvfb, WebKitWebDriver,
// the endpoint emulator in browser mode with binary frames, the fake REST API); the remote page is
// bench/pages/animation.html, which changes on every animation frame, so the screencast streams
// as fast as Chromium sends it. Four panes are opened; the emulator's Chromium paints only its
// foreground page, so one pane streams at a time. Two windows of measurement: the streaming pane
// active (the root samples it every 200 ms: at most five redraws a second), and another pane
// active (nothing the root samples changes: no redraws). Prints one JSON object.

import { parseArgs } from 'node:util';
import { fileURLToPath } from 'node:url';

const { values } = parseArgs({ options: { binary: { type: 'string' }, seconds: { type: 'string', default: '10' } } });
if (!values.binary) {
  console.error('usage: node bench/root_redraws.mjs --binary <harlox-browser built with HARLOX_UI_BENCH=ON> [--seconds N]');
  process.exit(2);
}
process.env.HARLOX_BINARY = values.binary;
const seconds = Number(values.seconds);

const { startBrowserWindow } = await import('../tests/e2e/window_browser.mjs');
const { startPagesServer } = await import('../tests/support/pages-server.mjs');
const { sleep, waitFor } = await import('../tests/e2e/window_harness.mjs');

const env = await startBrowserWindow();
const animation = await startPagesServer({ root: fileURLToPath(new URL('./pages/', import.meta.url)) });
const { driver: w, session, emu } = env;
const renders = () => w.exec('return window.__HARLOX_ROOT_RENDERS__ ?? null');

async function measure(pane) {
  const r0 = await renders();
  const f0 = (await w.panes())[pane].frames;
  const t0 = Date.now();
  await sleep(seconds * 1000);
  const r1 = await renders();
  const f1 = (await w.panes())[pane].frames;
  const elapsed = (Date.now() - t0) / 1000;
  return {
    seconds: Number(elapsed.toFixed(2)),
    framesDrawnPerSecond: Number(((f1 - f0) / elapsed).toFixed(1)),
    rootRedraws: r1 - r0,
    rootRedrawsPerSecond: Number(((r1 - r0) / elapsed).toFixed(2)),
  };
}

try {
  if ((await renders()) === null) throw new Error('this binary was not built with HARLOX_UI_BENCH=ON');
  const conns = [];
  for (let i = 0; i < 4; i++) {
    if (i > 0) {
      await session.click('button[title="Add pane"]');
      await waitFor(async () => (await w.panes()).length === i + 1, 5000, 'the new pane');
    }
    await w.launch(animation.url('animation.html'));
    await waitFor(async () => (await w.panes())[i].status === 'connected', 20000, `pane ${i + 1}`);
    conns.push(w.newestConnection());
    await w.remoteAt('/animation.html', conns[i]);
  }
  // Pane 4 is active and in the foreground of the emulator's Chromium: it streams.
  await sleep(2000);
  const active = await measure(3);
  // Pane 1 active: the streaming pane is not the one the root samples.
  await session.click('[data-testid=pane-tabs] [role=tab]');
  await sleep(1000);
  const inactive = await measure(3);
  console.log(JSON.stringify({ streamingPaneActive: active, streamingPaneNotActive: inactive, panes: conns.length }, null, 2));
} finally {
  await animation.stop();
  await env.stop();
}

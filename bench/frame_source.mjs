// Screencast frames for the window benchmarks: real 1280x720 JPEG frames of a busy page, taken
// from headless Chromium, and an endpoint that streams them to every pane at a fixed rate.
//
//   const frames = await captureFrames({ count: 60 });   // [{ jpeg: Buffer }, ...]
//   const source = await startFrameSource({ frames, fps: 30 });
//   ... source.host, source.caFile, source.panes (one per connection: sent counts, presses) ...
//   source.pause(); source.resume(); await source.stop();

import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import WebSocket from '../tests/node_modules/ws/index.js';

import { encodeBinaryFrame, startEmulator } from '../tests/support/emulator.mjs';
import { startPagesServer } from '../tests/support/pages-server.mjs';

const PAGES = fileURLToPath(new URL('./pages/', import.meta.url));

// `count` JPEG frames (quality 60, as the panes ask for their screencast) of bench/pages/frames.html
// at 1280x720, the page's screencast while it animates, through the endpoint emulator's own
// Chromium.
export async function captureFrames({ count = 60, width = 1280, height = 720, quality = 60 } = {}) {
  const pages = await startPagesServer({ root: PAGES });
  const emu = await startEmulator({ mode: 'browser' });
  let ws = null;
  try {
    ws = new WebSocket(`wss://${emu.host}/v1/browser?token=capture`, { ca: readFileSync(emu.caFile) });
    await new Promise((resolve, reject) => {
      ws.once('open', resolve);
      ws.once('error', reject);
    });
    await emu.waitFor(() => emu.connections.length === 1, 10000);
    // The target is opened for the connection a moment after it is accepted.
    let ready = false;
    for (let i = 0; i < 100 && !ready; i++) {
      ready = await emu.evaluate(0, '1').then(() => true, () => false);
      if (!ready) await new Promise((r) => setTimeout(r, 100));
    }
    await emu.command(0, 'Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile: false });
    await emu.command(0, 'Page.navigate', { url: pages.url('frames.html') });
    for (let i = 0; i < 100; i++) {
      if (await emu.evaluate(0, 'document.readyState === "complete"').catch(() => false)) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    // The frames come from the page's screencast, as the service's do; each is acknowledged so
    // that the next one follows.
    const frames = [];
    await new Promise((resolve, reject) => {
      let id = 0;
      const send = (method, params) => ws.send(JSON.stringify({ id: ++id, method, params }));
      const timer = setTimeout(() => reject(new Error(`only ${frames.length} screencast frames in 60 s`)), 60000);
      ws.on('message', (data) => {
        const message = JSON.parse(data.toString());
        if (message.method !== 'Page.screencastFrame') return;
        send('Page.screencastFrameAck', { sessionId: message.params.sessionId });
        const m = message.params.metadata;
        if (frames.length < count) {
          frames.push({ width: Math.round(m.deviceWidth), height: Math.round(m.deviceHeight), jpeg: Buffer.from(message.params.data, 'base64') });
        }
        if (frames.length === count) {
          clearTimeout(timer);
          send('Page.stopScreencast', {});
          resolve();
        }
      });
      send('Page.startScreencast', { format: 'jpeg', quality, maxWidth: width, maxHeight: height, everyNthFrame: 1 });
    });
    return frames;
  } finally {
    ws?.terminate();
    await emu.stop();
    await pages.stop();
  }
}

// The endpoint of the window benchmarks: the emulator in scripted mode (every command answered
// with an empty result), which starts streaming the frames to a connection when that connection
// asks for its screencast, `fps` frames a second on absolute deadlines, one frame after the other
// from the list, as binary frames the way the service sends them. It also notes when each
// Input.dispatchMouseEvent of type mousePressed arrives.
export async function startFrameSource({ frames, fps = 30 }) {
  const emu = await startEmulator({ mode: 'scripted' });
  const binary = frames.map((f) => encodeBinaryFrame(f.width, f.height, f.jpeg.toString('base64')));
  const period = 1000 / fps;
  const panes = []; // one per connection that asked for a screencast
  let paused = false;

  const stream = (pane) => {
    const tick = () => {
      if (pane.stopped) return;
      if (!paused && emu.send(pane.conn.id, binary[pane.next % binary.length])) {
        pane.next++;
        pane.sent++;
      }
      pane.due += period;
      pane.timer = setTimeout(tick, Math.max(0, pane.due - performance.now()));
    };
    pane.due = performance.now();
    tick();
  };

  emu.on('message', (conn, record) => {
    if (record.binary) return;
    const at = performance.timeOrigin + performance.now();
    let message;
    try {
      message = JSON.parse(record.data);
    } catch {
      return;
    }
    if (message.method === 'Page.startScreencast' && !panes.some((p) => p.conn === conn)) {
      // Each pane starts at its own offset, as independent remote browsers would.
      const pane = { conn, next: panes.length * 7, sent: 0, presses: [], stopped: false, timer: null, due: 0 };
      panes.push(pane);
      stream(pane);
    } else if (message.method === 'Input.dispatchMouseEvent' && message.params?.type === 'mousePressed') {
      const pane = panes.find((p) => p.conn === conn);
      pane?.presses.push({ at, x: message.params.x, y: message.params.y });
    }
  });

  return {
    host: emu.host,
    caFile: emu.caFile,
    panes,
    sent: () => panes.map((p) => p.sent),
    pause() { paused = true; },
    resume() { paused = false; },
    async stop() {
      for (const p of panes) {
        p.stopped = true;
        clearTimeout(p.timer);
      }
      await emu.stop();
    },
  };
}

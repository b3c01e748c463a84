// Screencast frames for the window benchmarks: real JPEG frames of a busy page in a 1280x720
// viewport, taken from headless Chromium's screencast at the size a pane asks for, and an
// endpoint that streams them to every pane at a fixed rate.
//
//   const capture = await startFrameCapture();
//   const frames = await capture.frames({ count: 60 });   // [{ jpeg, width, height, key }, ...]
//   const source = await startFrameSource({ capture, fps: 30 });
//   ... source.host, source.caFile, source.panes (one per connection: sent counts, presses,
//       the frame size asked for and the send log) ...
//   source.pause(); source.resume(); await source.stop(); await capture.stop();

import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import WebSocket from '../tests/node_modules/ws/index.js';

import { encodeBinaryFrame, jpegSize, startEmulator } from '../tests/support/emulator.mjs';
import { startPagesServer } from '../tests/support/pages-server.mjs';

const PAGES = fileURLToPath(new URL('./pages/', import.meta.url));

export const VIEWPORT = Object.freeze({ width: 1280, height: 720 });

// The last characters of a frame's Base64 text: what the page's drawing of a frame is matched by.
export const KEY_CHARS = 48;
export const frameKey = (base64) => base64.slice(-KEY_CHARS);

// The size of the frames that a screencast bounded by maxWidth x maxHeight gives for the
// viewport: its proportions kept, never enlarged (as Chromium does).
export function fittedSize(maxWidth, maxHeight, viewport = VIEWPORT) {
  const scale = Math.min((maxWidth || viewport.width) / viewport.width, (maxHeight || viewport.height) / viewport.height, 1);
  return { width: Math.round(viewport.width * scale), height: Math.round(viewport.height * scale) };
}

// Headless Chromium (through the endpoint emulator) showing a page of bench/pages/ in a 1280x720
// viewport: frames.html (a busy page, the default) or noise.html (noise over the whole viewport,
// the largest frames). frames() takes `count` frames of the page's screencast while it animates (JPEG quality
// 60, as the panes ask for), bounded by maxWidth x maxHeight as a pane's screencast is; each size
// is taken once and kept.
export async function startFrameCapture({ viewport = VIEWPORT, quality = 60, page = 'frames.html' } = {}) {
  const pages = await startPagesServer({ root: PAGES });
  const emu = await startEmulator({ mode: 'browser' });
  const cache = new Map();
  let stopped = false;
  let ws = null;
  let chain = Promise.resolve();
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
    await emu.command(0, 'Emulation.setDeviceMetricsOverride', { width: viewport.width, height: viewport.height, deviceScaleFactor: 1, mobile: false });
    await emu.command(0, 'Page.navigate', { url: pages.url(page) });
    for (let i = 0; i < 100; i++) {
      if (await emu.evaluate(0, 'document.readyState === "complete"').catch(() => false)) break;
      await new Promise((r) => setTimeout(r, 100));
    }
  } catch (err) {
    ws?.terminate();
    await emu.stop();
    await pages.stop();
    throw err;
  }

  let id = 0;
  const send = (method, params) => ws.send(JSON.stringify({ id: ++id, method, params }));
  // The frames come from the page's screencast, as the service's do; each is acknowledged so
  // that the next one follows.
  const take = (count, maxWidth, maxHeight) => new Promise((resolve, reject) => {
    const frames = [];
    const timer = setTimeout(() => {
      ws.off('message', onMessage);
      reject(new Error(`only ${frames.length} screencast frames in 60 s`));
    }, 60000);
    const onMessage = (data) => {
      const message = JSON.parse(data.toString());
      if (message.method !== 'Page.screencastFrame') return;
      send('Page.screencastFrameAck', { sessionId: message.params.sessionId });
      const jpeg = Buffer.from(message.params.data, 'base64');
      const size = jpegSize(jpeg);
      // The first frames after a new start may still be of the size asked for before.
      const asked = Math.abs(size.width - maxWidth) <= 1 || Math.abs(size.height - maxHeight) <= 1;
      if (frames.length < count && asked) {
        frames.push({ jpeg, width: size.width, height: size.height, key: frameKey(message.params.data) });
      }
      if (frames.length === count) {
        clearTimeout(timer);
        ws.off('message', onMessage);
        send('Page.stopScreencast', {});
        resolve(frames);
      }
    };
    ws.on('message', onMessage);
    send('Page.startScreencast', { format: 'jpeg', quality, maxWidth, maxHeight, everyNthFrame: 1 });
  });

  return {
    viewport,
    frames({ count = 60, maxWidth = viewport.width, maxHeight = viewport.height } = {}) {
      const size = fittedSize(maxWidth, maxHeight, viewport);
      const name = `${count}@${size.width}x${size.height}`;
      if (!cache.has(name)) {
        if (stopped) return Promise.reject(new Error(`no frames of ${size.width}x${size.height} were taken before the capture stopped`));
        // One screencast at a time.
        const taken = chain.then(() => take(count, size.width, size.height));
        chain = taken.catch(() => {});
        cache.set(name, taken);
      }
      return cache.get(name);
    },
    async stop() {
      stopped = true;
      ws?.terminate();
      await emu.stop();
      await pages.stop();
    },
  };
}

// The endpoint of the window benchmarks: the emulator in scripted mode (every command answered
// with an empty result, the viewport query with the capture's viewport). When a connection asks
// for its screencast it gets the capture's frames at the size asked for, `fps` frames a second
// on absolute deadlines, one frame after the other from the list, as binary frames the way the
// service sends them (the image's size in the header); Page.stopScreencast stops them until the
// next start. With `fixedSize` every pane gets the full-size frames whatever it asks for. It
// notes when each Input.dispatchMouseEvent of type mousePressed arrives, counts each pane's
// Page.screencastFrameAck (the frames go on whether or not they are acknowledged, as a pump
// that does not wait for them) and, while tracing, notes when each frame was sent.
export async function startFrameSource({ capture, fps = 30, count = 60, fixedSize = false }) {
  const emu = await startEmulator({
    mode: 'scripted',
    rules: {
      methods: {
        'Runtime.evaluate': { result: { result: { type: 'string', value: JSON.stringify({ w: capture.viewport.width, h: capture.viewport.height }) } } },
      },
    },
  });
  const period = 1000 / fps;
  const panes = []; // one per connection that asked for a screencast, in the order they asked
  const encoded = new Map(); // frame list -> its binary messages
  let paused = false;
  let tracing = false;

  const binaryOf = (frames) => {
    if (!encoded.has(frames)) encoded.set(frames, frames.map((f) => encodeBinaryFrame(f.width, f.height, f.jpeg.toString('base64'))));
    return encoded.get(frames);
  };

  const stream = (pane) => {
    const tick = () => {
      if (pane.stopped) return;
      if (!paused && pane.streaming && pane.frames) {
        const i = pane.next % pane.frames.length;
        if (emu.send(pane.conn.id, binaryOf(pane.frames)[i])) {
          if (tracing) pane.log.push({ at: performance.timeOrigin + performance.now(), key: pane.frames[i].key });
          pane.next++;
          pane.sent++;
        }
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
    let pane = panes.find((p) => p.conn === conn);
    if (message.method === 'Page.startScreencast') {
      if (!pane) {
        // Each pane starts at its own offset, as independent remote browsers would.
        pane = { conn, next: panes.length * 7, sent: 0, acks: 0, presses: [], log: [], stopped: false, streaming: false, frames: null, asked: [], timer: null, due: 0 };
        panes.push(pane);
        stream(pane);
      }
      const { maxWidth, maxHeight } = message.params ?? {};
      const size = fixedSize ? capture.viewport : fittedSize(maxWidth, maxHeight, capture.viewport);
      pane.asked.push({ at, maxWidth, maxHeight, size });
      const start = pane.asked.length;
      pane.streaming = true;
      capture.frames({ count, maxWidth: size.width, maxHeight: size.height }).then((frames) => {
        // A later start (or a stop) decides.
        if (pane.asked.length === start && pane.streaming) pane.frames = frames;
      }, (err) => process.stderr.write(`frame capture: ${err.message}\n`));
    } else if (message.method === 'Page.stopScreencast' && pane) {
      pane.streaming = false;
      pane.frames = null;
    } else if (message.method === 'Page.screencastFrameAck' && pane) {
      pane.acks++;
    } else if (message.method === 'Input.dispatchMouseEvent' && message.params?.type === 'mousePressed') {
      pane?.presses.push({ at, x: message.params.x, y: message.params.y });
    }
  });

  return {
    host: emu.host,
    caFile: emu.caFile,
    panes,
    sent: () => panes.map((p) => p.sent),
    acks: () => panes.map((p) => p.acks),
    // The frame size each pane streams now (null while it has none).
    sizes: () => panes.map((p) => (p.frames ? { width: p.frames[0].width, height: p.frames[0].height } : null)),
    pause() { paused = true; },
    resume() { paused = false; },
    // Notes the send time and key of every frame sent from now on (pane.log).
    trace(on = true) {
      tracing = on;
    },
    async stop() {
      for (const p of panes) {
        p.stopped = true;
        clearTimeout(p.timer);
      }
      await emu.stop();
    },
  };
}

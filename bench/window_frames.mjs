// The real window's frame path and input latency: four panes streaming 30 fps of JPEG frames of
// a page in a 1280x720 viewport, and pointer presses on a pane's canvas.
//
//   node bench/window_frames.mjs --binary build-bench/src/harlox-browser --decoder build-bench/bench/jpeg_decode
//        [--seconds 20] [--presses 200] [--json OUT] [--perf PREFIX] [--fixed-size]
//
// Set-up: the window tests' desktop (Xvfb, a D-Bus session, gnome-keyring, WebKitWebDriver) and
// fake service REST API; the endpoint is bench/frame_source.mjs, which streams real JPEG frames of
// a busy page to every pane that asks for its screencast, at the size the pane asks for (taken
// from headless Chromium's screencast bounded the same way; --fixed-size: always 1280x720, as a
// build that asks for the viewport's size gets). Everything is measured in the same run, one
// part after the other:
//
//  1. frames: four panes stream for --seconds. Frames sent are counted at the endpoint, frames
//     drawn by the panes' own frame counters (the streams are paused and the window drained
//     before each reading, so both counts cover the same frames). CPU of the whole window =
//     utime + stime from /proc of our process and every process below it (WebKit's web and
//     network processes), per drawn frame; the X server's CPU is given beside it. Latency from
//     the endpoint's send of a frame to its drawing on the pane's canvas: the endpoint notes the
//     time and the last Base64 characters of every frame it sends, a wrapper of the page's
//     drawImage notes the same of every frame drawn; a drawn frame is matched to the latest send
//     of that frame to that pane. The page's clock is set against ours by the quickest of a few
//     WebDriver round trips (its uncertainty, half that round trip, is given beside it).
//  2. the page alone: the same frames decoded and drawn by the page itself onto the four panes'
//     canvases at the same rate, from data URLs it already holds (no bridge, no socket): the
//     window's cost of decoding, drawing and showing a frame; then the same from Blob URLs made
//     once and held, WebKit's cheapest way to show bytes the page already has (its floor).
//  3. the bare decode: bench/jpeg_decode.cpp decodes the same JPEG files into BGRA pixels on one
//     thread (libjpeg-turbo, WebKit's own decoder); also the 1280x720 frames for comparison.
//  5. the native floor: bench/native_floor.cpp, a plain GTK 3 window on the same X server showing
//     the same frames in four panes at the same rate (libjpeg-turbo into cairo surfaces, painted
//     with cairo): its CPU per painted frame, and the X server's beside it (--native-floor: its
//     path; by default beside --decoder).
//  4. input: --presses pointer presses through WebDriver on the panes' canvases while the four
//     panes stream, then as many with the streams stopped. For each: the time from the page's
//     mousedown to the matching Input.dispatchMouseEvent (mousePressed) arriving at the
//     endpoint, and from the WebDriver request to that arrival.
// Prints one JSON object. With --perf, `perf record` (linux-perf, 199 samples a second with call
// graphs) follows the window's processes and the X server through parts 1 and 2 and writes
// PREFIX-window.data, PREFIX-page-data.data and PREFIX-page-blob.data, for
// `perf report -i ... --sort comm,dso`; its own
// cost is small but not nothing, so take the CPU figures from runs without it.

import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { parseArgs } from 'node:util';

const { values } = parseArgs({
  options: {
    binary: { type: 'string' },
    decoder: { type: 'string' },
    'native-floor': { type: 'string' },
    seconds: { type: 'string', default: '20' },
    presses: { type: 'string', default: '200' },
    json: { type: 'string' },
    perf: { type: 'string' },
    'fixed-size': { type: 'boolean', default: false },
    // NAME=VALUE for the window's environment, repeatable (to try a setting of WebKit's).
    'app-env': { type: 'string', multiple: true, default: [] },
  },
});
if (!values.binary || !values.decoder) {
  console.error('usage: node bench/window_frames.mjs --binary <harlox-browser> --decoder <jpeg_decode> [--seconds N] [--presses N] [--json OUT]');
  process.exit(2);
}
process.env.HARLOX_BINARY = values.binary;
const seconds = Number(values.seconds);
const pressCount = Number(values.presses);
const PANES = 4;
const FPS = 30;
const DISTINCT = 60;

const { startDesktop, sleep, waitFor, ENTER } = await import('../tests/e2e/window_harness.mjs');
const { WindowDriver, KEY } = await import('../tests/e2e/window_browser.mjs');
const { startFakeApi } = await import('../tests/support/fake_api.mjs');
const { KEY_CHARS, startFrameCapture, startFrameSource, VIEWPORT } = await import('./frame_source.mjs');
const { TICK, cpuSample, readStat, windowProcesses, xServerPid } = await import('./proc_cpu.mjs');

// ---- CPU from /proc ------------------------------------------------------------------------------

function cpuBetween(a, b) {
  const ms = (ticks) => (ticks * 1000) / TICK;
  const diff = (x, y) => Object.fromEntries(Object.keys(y).map((k) => [k, ms(y[k] - (x[k] ?? 0))]).filter(([, v]) => v > 0));
  const ticksOf = (sample) => Object.fromEntries(Object.entries(sample.threads).map(([k, t]) => [k, t.ticks]));
  const threads = Object.entries(diff(ticksOf(a), ticksOf(b))).sort((p, q) => q[1] - p[1]);
  return { ms: ms(b.total - a.total), wallMs: b.at - a.at, byProcess: diff(a.byProcess, b.byProcess), byThread: Object.fromEntries(threads.slice(0, 12)) };
}

// ---- helpers ---------------------------------------------------------------------------------------

// `perf record` of the given processes until the returned function is called.
function startPerf(pids, file) {
  if (!values.perf) return async () => {};
  const child = spawn('perf', ['record', '-q', '-F', '199', '-g', '-o', file, '-p', pids.join(',')], { stdio: ['ignore', 'ignore', 'inherit'] });
  const ended = new Promise((resolve) => {
    child.once('exit', resolve);
    child.once('error', (err) => {
      console.error(`perf record: ${err.message}`);
      resolve();
    });
  });
  return () => {
    if (child.exitCode === null && child.pid !== undefined) child.kill('SIGINT');
    return ended;
  };
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
function summary(samples) {
  const s = [...samples].sort((a, b) => a - b);
  const r = (x) => Number(x.toFixed(2));
  return { n: s.length, p50: r(percentile(s, 50)), p90: r(percentile(s, 90)), p99: r(percentile(s, 99)), max: r(s[s.length - 1]) };
}

const now = () => performance.timeOrigin + performance.now();

// The page's clock minus ours, from the quickest of a few WebDriver round trips.
async function pageClockOffset(session) {
  let best = null;
  for (let i = 0; i < 15; i++) {
    const t0 = now();
    const page = await session.exec('return performance.timeOrigin + performance.now()');
    const t1 = now();
    if (!best || t1 - t0 < best.rtt) best = { rtt: t1 - t0, offset: page - (t0 + t1) / 2 };
  }
  return { offsetMs: Number(best.offset.toFixed(2)), uncertaintyMs: Number((best.rtt / 2).toFixed(2)) };
}

// Notes every frame the panes draw: [pane, page time, last Base64 characters of the image].
const TRACE_DRAWS = `
  const keyChars = arguments[0];
  const canvases = [...document.querySelectorAll('[data-testid=pane-canvas] canvas')];
  const index = new Map(canvases.map((c, i) => [c, i]));
  const proto = CanvasRenderingContext2D.prototype;
  const original = proto.drawImage;
  window.__benchDraws = [];
  window.__benchUntrace = () => { proto.drawImage = original; };
  proto.drawImage = function (image, ...rest) {
    const src = image && typeof image.getAttribute === 'function' ? image.getAttribute('src') : null;
    if (src) window.__benchDraws.push([index.get(this.canvas) ?? -1, performance.timeOrigin + performance.now(), src.slice(-keyChars)]);
    return original.call(this, image, ...rest);
  };
  return true;`;

// Endpoint send to drawn, per drawn frame: each draw matched to the latest send of the same frame
// to the same pane before it.
function sendToDrawn(draws, panes, clock) {
  const latencies = [];
  let unmatched = 0;
  for (const [pane, pageAt, key] of draws) {
    const at = pageAt - clock.offsetMs;
    const log = panes[pane]?.log ?? [];
    let sent = null;
    for (let i = log.length - 1; i >= 0; i--) {
      if (log[i].key === key && log[i].at <= at + clock.uncertaintyMs) {
        sent = log[i];
        break;
      }
    }
    if (sent) latencies.push(Math.max(0, at - sent.at));
    else unmatched++;
  }
  return { ...summary(latencies), unmatched };
}

// ---- the run ---------------------------------------------------------------------------------------

const result = { machine: { cores: Number(execFileSync('nproc').toString()), loadBefore: readFileSync('/proc/loadavg', 'utf8').trim() } };
const frameDir = mkdtempSync(join(tmpdir(), 'harlox-frames-'));
let source = null;
let capture = null;
let api = null;
let desktop = null;
let session = null;
try {
  capture = await startFrameCapture();
  const fullFrames = await capture.frames({ count: DISTINCT });
  const describeFrames = (frames) => ({
    distinct: frames.length, width: frames[0].width, height: frames[0].height,
    meanJpegBytes: Math.round(frames.reduce((n, f) => n + f.jpeg.length, 0) / frames.length),
  });
  result.fullFrames = describeFrames(fullFrames);

  source = await startFrameSource({ capture, fps: FPS, count: DISTINCT, fixedSize: values['fixed-size'] });
  api = await startFakeApi();
  api.answer('/data/credits', { body: { data: { credits: 500000 } } });
  const extraEnv = Object.fromEntries(values['app-env'].map((e) => [e.slice(0, e.indexOf('=')), e.slice(e.indexOf('=') + 1)]));
  result.appEnv = extraEnv;
  desktop = await startDesktop({
    appEnv: { ...extraEnv, HARLOX_API_URL: api.url, HARLOX_BROWSER_HOST: source.host, SSL_CERT_FILE: source.caFile },
  });
  session = await desktop.newSession({ certificates: [{ host: '127.0.0.1', certificateFile: api.certFile }] });
  const w = new WindowDriver(session, null);
  await waitFor(() => session.exec('return document.activeElement?.id === "api-key"'), 15000, 'the key screen');
  await session.type('#api-key', `${KEY}${ENTER}`);
  await waitFor(() => w.text('[data-testid=balance] span:last-child'), 15000, 'the main layout');

  for (let i = 0; i < PANES; i++) {
    if (i > 0) {
      await session.click('button[title="Add pane"]');
      await waitFor(async () => (await w.panes()).length === i + 1, 5000, 'the new pane');
    }
    await w.launch(`https://pane${i + 1}.bench.test/`);
    await waitFor(async () => (await w.panes())[i]?.frames > 0, 20000, `frames in pane ${i + 1}`);
  }
  // The panes' sizes have settled (each change restarts a screencast, and the endpoint takes the
  // frames of a new size from Chromium first): every pane streams, at the same size for 2 s.
  let settled = '';
  for (let since = now(); now() - since < 2000; await sleep(200)) {
    const sizes = JSON.stringify(source.sizes());
    if (sizes !== settled || source.sizes().some((z) => z === null)) {
      settled = sizes;
      since = now();
    }
    if (now() - since > 60000) throw new Error(`the panes' frame sizes did not settle: ${sizes}`);
  }
  // Chromium's animating page would go on loading the machine while the window is measured.
  await capture.stop();
  capture = null;
  const paneFrames = source.panes.map((p) => p.frames);
  result.frames = describeFrames(paneFrames[0]);
  result.frames.perPane = paneFrames.map((f) => `${f[0].width}x${f[0].height}`);
  result.frames.asked = source.panes.map((p) => p.asked.map((a) => `${a.maxWidth}x${a.maxHeight}`));
  paneFrames[0].forEach((f, i) => writeFileSync(join(frameDir, `frame-${String(i).padStart(3, '0')}.jpg`), f.jpeg));
  fullFrames.forEach((f, i) => writeFileSync(join(frameDir, `full-${String(i).padStart(3, '0')}.jpg`), f.jpeg));
  const pids = windowProcesses(values.binary);
  const xPid = xServerPid();
  const xTicks = () => (xPid ? readStat(`/proc/${xPid}/stat`).ticks : 0);
  result.processes = pids.map((pid) => `${readStat(`/proc/${pid}/stat`)?.comm} ${pid}`);

  const drawn = async () => (await w.panes()).map((p) => p.frames ?? 0);
  const drain = () => sleep(1500);

  // Idle: the window with four connected panes and nothing arriving.
  source.pause();
  await drain();
  let c0 = cpuSample(pids);
  await sleep(5000);
  result.idle = { cpuPercentOfOneCore: Number(((cpuBetween(c0, cpuSample(pids)).ms / 5000) * 100).toFixed(1)) };

  // 1. frames through the whole path.
  source.resume();
  await sleep(3000); // warm-up
  source.pause();
  await drain();
  const sent0 = source.sent();
  const drawn0 = await drawn();
  const clock = await pageClockOffset(session);
  await session.exec(TRACE_DRAWS, [KEY_CHARS]);
  source.trace(true);
  const perfPids = xPid ? [...pids, xPid] : pids;
  let stopPerf = startPerf(perfPids, `${values.perf}-window.data`);
  c0 = cpuSample(pids);
  let x0 = xTicks();
  source.resume();
  await sleep(seconds * 1000);
  source.pause();
  await drain();
  let c1 = cpuSample(pids);
  let x1 = xTicks();
  await stopPerf();
  source.trace(false);
  const draws = await session.exec('const d = window.__benchDraws; window.__benchUntrace(); delete window.__benchDraws; return d;');
  const latency = sendToDrawn(draws, source.panes, clock);
  for (const p of source.panes) p.log = [];
  const sent = source.sent().map((n, i) => n - sent0[i]);
  const drawnNow = (await drawn()).map((n, i) => n - drawn0[i]);
  const cpu = cpuBetween(c0, c1);
  const sentTotal = sent.reduce((a, b) => a + b, 0);
  const drawnTotal = drawnNow.reduce((a, b) => a + b, 0);
  result.window = {
    seconds, sentPerPane: sent, drawnPerPane: drawnNow,
    drawnShare: Number((drawnTotal / sentTotal).toFixed(4)),
    framesPerSecondSent: Number((sentTotal / (cpu.wallMs / 1000)).toFixed(1)),
    cpuMsPerDrawnFrame: Number((cpu.ms / drawnTotal).toFixed(2)),
    cpuPercentOfOneCore: Number(((cpu.ms / cpu.wallMs) * 100).toFixed(1)),
    xServerMsPerDrawnFrame: Number((((x1 - x0) * 1000) / TICK / drawnTotal).toFixed(2)),
    sendToDrawnMs: latency,
    pageClock: clock,
    byProcessMs: cpu.byProcess,
    topThreadsMs: cpu.byThread,
  };

  // 2. the page alone: the same frames decoded and drawn by the page on the panes' canvases, from
  // data URLs (the form today's frames reach an image element in), then from Blob URLs made once
  // and held (the cheapest way the page can hand an image element bytes it already has).
  const frameTexts = paneFrames.map((frames) => frames.map((f) => f.jpeg.toString('base64')));
  const pageAlone = async (source) => {
    await session.exec(`
      const texts = arguments[0];
      window.__benchFrames = arguments[1] === 'blob'
        ? texts.map((pane) => pane.map((text) => {
            const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
            return URL.createObjectURL(new Blob([bytes], { type: 'image/jpeg' }));
          }))
        : texts.map((pane) => pane.map((text) => 'data:image/jpeg;base64,' + text));
      return true;`, [frameTexts, source]);
    await session.exec(`
      const canvases = [...document.querySelectorAll('[data-testid=pane-canvas] canvas')];
      const contexts = canvases.map((c) => c.getContext('2d', { alpha: false, willReadFrequently: true }));
      const state = window.__benchPage = { drawn: 0, running: true, busy: canvases.map(() => false) };
      const frames = window.__benchFrames;
      canvases.forEach((canvas, pane) => {
        let n = pane * 7;
        const start = performance.now();
        const period = 1000 / ${FPS};
        let due = start;
        const tick = () => {
          if (!state.running) return;
          if (!state.busy[pane]) {
            state.busy[pane] = true;
            const image = new Image();
            image.onload = () => {
              contexts[pane].drawImage(image, 0, 0);
              image.removeAttribute('src');
              state.drawn++;
              state.busy[pane] = false;
            };
            image.onerror = () => { state.busy[pane] = false; };
            image.src = frames[pane][n++ % frames[pane].length];
          }
          due += period;
          setTimeout(tick, Math.max(0, due - performance.now()));
        };
        tick();
      });
      return true;`);
    await sleep(2000);
    const p0 = await session.exec('return window.__benchPage.drawn');
    stopPerf = startPerf(perfPids, `${values.perf}-page-${source}.data`);
    c0 = cpuSample(pids);
    x0 = xTicks();
    await sleep(seconds * 1000);
    c1 = cpuSample(pids);
    x1 = xTicks();
    await stopPerf();
    const p1 = await session.exec('window.__benchPage.running = false; return window.__benchPage.drawn');
    await sleep(200);
    await session.exec(`for (const url of window.__benchFrames.flat()) if (url.startsWith('blob:')) URL.revokeObjectURL(url);
      delete window.__benchFrames; return true;`);
    const pageCpu = cpuBetween(c0, c1);
    return {
      seconds, source, drawn: p1 - p0,
      framesPerSecond: Number(((p1 - p0) / (pageCpu.wallMs / 1000)).toFixed(1)),
      cpuMsPerDrawnFrame: Number((pageCpu.ms / (p1 - p0)).toFixed(2)),
      xServerMsPerDrawnFrame: Number((((x1 - x0) * 1000) / TICK / (p1 - p0)).toFixed(2)),
      byProcessMs: pageCpu.byProcess,
      topThreadsMs: pageCpu.byThread,
    };
  };
  result.pageAlone = await pageAlone('data');
  result.pageAloneBlob = await pageAlone('blob');

  // 4. input latency, with the panes streaming and then with the streams stopped.
  await session.exec(`window.__benchPresses = [];
    document.addEventListener('mousedown', () => window.__benchPresses.push(performance.timeOrigin + performance.now()), true);
    return true;`);
  const presses = async (label) => {
    const fromPage = [];
    const fromDriver = [];
    const pagePresses0 = await session.exec('return window.__benchPresses.length');
    const endpoint0 = source.panes.map((p) => p.presses.length);
    const requests = [];
    for (let k = 0; k < pressCount; k++) {
      const pane = k % PANES;
      const p = await w.windowPoint(pane, 200 + (k % 40) * 20, 200 + (k % 7) * 40, { viewport: { w: VIEWPORT.width, h: VIEWPORT.height } });
      await w.pointer([{ type: 'pointerMove', origin: 'viewport', x: p.x, y: p.y, duration: 0 }]);
      // Presses fall at random points of the frame period.
      await sleep(40 + Math.random() * 60);
      const t = now();
      await w.pointer([{ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }]);
      requests.push({ pane, t });
    }
    await sleep(1000);
    const pageTimes = (await session.exec('return window.__benchPresses')).slice(pagePresses0);
    const seen = source.panes.map((p, i) => p.presses.slice(endpoint0[i]));
    const next = source.panes.map(() => 0);
    let missing = 0;
    requests.forEach((r, k) => {
      const arrival = seen[r.pane][next[r.pane]++];
      if (!arrival || pageTimes[k] === undefined) {
        missing++;
        return;
      }
      fromPage.push(arrival.at - pageTimes[k]);
      fromDriver.push(arrival.at - r.t);
    });
    return { label, presses: pressCount, missing, pageMousedownToEndpointMs: summary(fromPage), webDriverRequestToEndpointMs: summary(fromDriver) };
  };
  source.resume();
  await sleep(1000);
  result.inputStreaming = await presses('four panes streaming');
  source.pause();
  await drain();
  result.inputIdle = await presses('streams stopped');

  // 3. the bare decode of the same JPEG files (and of the 1280x720 ones).
  const bareDecode = (prefix) => {
    const decodeJson = join(frameDir, `decode-${prefix}.json`);
    const files = readdirSync(frameDir).filter((f) => f.startsWith(prefix) && f.endsWith('.jpg')).map((f) => join(frameDir, f));
    execFileSync(values.decoder, ['--seconds', '5', '--json', decodeJson, ...files], { stdio: ['ignore', 2, 2] });
    const d = JSON.parse(readFileSync(decodeJson, 'utf8'));
    return { cpuMsPerFrame: Number(d.cpu_ms_per_frame.toFixed(3)), wallMsPerFrame: Number(d.wall_ms_per_frame.toFixed(3)) };
  };
  result.bareDecode = bareDecode('frame-');
  result.bareDecodeFullFrames = bareDecode('full-');
  const decode = { cpu_ms_per_frame: result.bareDecode.cpuMsPerFrame };
  result.ratios = {
    windowToBareDecode: Number((result.window.cpuMsPerDrawnFrame / decode.cpu_ms_per_frame).toFixed(1)),
    pageAloneToBareDecode: Number((result.pageAlone.cpuMsPerDrawnFrame / decode.cpu_ms_per_frame).toFixed(1)),
  };

  // 5. the native floor, on the window's X server while the window is idle.
  const nativeFloor = values['native-floor'] ?? join(dirname(values.decoder), 'native_floor');
  if (existsSync(nativeFloor)) {
    const floorJson = join(frameDir, 'native-floor.json');
    const files = readdirSync(frameDir).filter((f) => f.startsWith('frame-') && f.endsWith('.jpg')).map((f) => join(frameDir, f));
    const f0 = xTicks();
    execFileSync(nativeFloor, ['--seconds', String(seconds), '--panes', String(PANES), '--fps', String(FPS), '--json', floorJson, ...files],
      { stdio: ['ignore', 2, 2], env: { ...process.env, DISPLAY: desktop.env.DISPLAY } });
    const f1 = xTicks();
    const floor = JSON.parse(readFileSync(floorJson, 'utf8'));
    result.nativeFloor = {
      paintedShare: floor.painted_share,
      cpuMsPerPaintedFrame: Number(floor.cpu_ms_per_painted_frame.toFixed(3)),
      // Over its whole run, warm-up included (the X server's share is read from outside).
      xServerMsPerPaintedFrame: Number((((f1 - f0) * 1000) / TICK / (floor.painted * (1 + 2 / seconds))).toFixed(3)),
    };
    const withX = (cpu, x) => cpu + x;
    result.ratios.windowToNativeFloor = Number((result.window.cpuMsPerDrawnFrame / result.nativeFloor.cpuMsPerPaintedFrame).toFixed(1));
    result.ratios.windowToNativeFloorWithX = Number((withX(result.window.cpuMsPerDrawnFrame, result.window.xServerMsPerDrawnFrame) /
      withX(result.nativeFloor.cpuMsPerPaintedFrame, result.nativeFloor.xServerMsPerPaintedFrame)).toFixed(1));
    result.ratios.pageAloneToNativeFloor = Number((result.pageAlone.cpuMsPerDrawnFrame / result.nativeFloor.cpuMsPerPaintedFrame).toFixed(1));
    result.ratios.pageAloneBlobToNativeFloorWithX = Number((withX(result.pageAloneBlob.cpuMsPerDrawnFrame, result.pageAloneBlob.xServerMsPerDrawnFrame) /
      withX(result.nativeFloor.cpuMsPerPaintedFrame, result.nativeFloor.xServerMsPerPaintedFrame)).toFixed(1));
  }
  result.machine.loadAfter = readFileSync('/proc/loadavg', 'utf8').trim();
  const text = JSON.stringify(result, null, 2);
  console.log(text);
  if (values.json) writeFileSync(values.json, text + '\n');
} finally {
  await session?.close();
  await desktop?.stop();
  await source?.stop();
  await capture?.stop();
  await api?.stop();
  rmSync(frameDir, { recursive: true, force: true });
}

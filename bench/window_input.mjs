// Typing into the real window while its panes stream.
//
//   node bench/window_input.mjs --binary build-bench/src/harlox-browser [--panes 4] [--bursts 5]
//        [--trials 20] [--menus 5] [--page frames|noise] [--busy N --cpus LIST [--free N] [--x-free]] [--json OUT]
//
// Set-up as bench/window_frames.mjs: the window tests' desktop (Xvfb, a D-Bus session,
// gnome-keyring, WebKitWebDriver) and fake service REST API, and bench/frame_source.mjs as the
// endpoint, streaming real JPEG frames of a busy page at 30 fps to every pane that asks, at the
// size it asks for (--page noise: of a page that repaints its whole viewport with noise, the
// largest frames); the endpoint sends them whether or not they are acknowledged. All input is real X input (xdotool under Xvfb), as a person gives it. Measured,
// one part after the other:
//
//  1. steady: four panes stream, nobody types; the CPU of WebKit's web process main thread and of
//     our main thread, as a share of the wall time (from /proc).
//  2. bursts: 40 characters typed 10 ms apart into the toolbar's URL field (a click into the
//     field first, as a user starts an edit). The page notes every keydown (its own clock): the
//     time from the first to the last, how long after xdotool had typed the last key the page
//     took it, whether they came in order, and how many went to another element than the field;
//     the field must read the typed text. And how soon after the typing each pane drew a frame.
//  3. trials: an address typed at 12 keys a second into the URL field, Enter, and 300 ms after
//     the Enter a click on the next pane's tab. A trial is right when the active pane's endpoint
//     connection got exactly one Page.navigate, for exactly the typed address, and every key went
//     to the field.
//  4. menus: a right-click on the URL field opens the web view's context menu; 600 ms later
//     Escape closes it and a word is typed: how long after xdotool had typed its last key the
//     page took it.
//  Frames sent by the endpoint and drawn by the page (every drawImage on a pane canvas) are
//  counted over parts 1 and 2, with the streams paused and the window drained before each count;
//  at the end, each pane's frames sent and acknowledged.
//
// --busy N --cpus LIST: a busy machine. The window's processes (ours, WebKit's, the X server) are
// held to the CPUs in LIST (taskset) and N busy loops run there beside them. --free N: N more
// busy loops that run on any CPU (the machine busy as a whole, as when a test suite runs).
// --x-free: the X server is not held to LIST.
// Prints one JSON object.

import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { parseArgs } from 'node:util';

const { values } = parseArgs({
  options: {
    binary: { type: 'string' },
    panes: { type: 'string', default: '4' },
    bursts: { type: 'string', default: '5' },
    trials: { type: 'string', default: '20' },
    menus: { type: 'string', default: '5' },
    page: { type: 'string', default: 'frames' },
    busy: { type: 'string', default: '0' },
    cpus: { type: 'string' },
    free: { type: 'string', default: '0' },
    'x-free': { type: 'boolean', default: false },
    json: { type: 'string' },
  },
});
if (!values.binary || (Number(values.busy) > 0 && !values.cpus) || !['frames', 'noise'].includes(values.page)) {
  console.error('usage: node bench/window_input.mjs --binary <harlox-browser> [--panes N] [--bursts N] [--trials N] [--menus N] [--page frames|noise] [--busy N --cpus LIST [--free N] [--x-free]] [--json OUT]');
  process.exit(2);
}
process.env.HARLOX_BINARY = values.binary;
const PANES = Number(values.panes);
const FPS = 30;
const BURST_KEYS = 40;

const { startDesktop, sleep, waitFor, ENTER } = await import('../tests/e2e/window_harness.mjs');
const { WindowDriver, KEY } = await import('../tests/e2e/window_browser.mjs');
const { xInput } = await import('../tests/e2e/x_input.mjs');
const { startFakeApi } = await import('../tests/support/fake_api.mjs');
const { startFrameCapture, startFrameSource } = await import('./frame_source.mjs');
const { TICK, cpuSample, windowProcesses, xServerPid } = await import('./proc_cpu.mjs');

const now = () => performance.timeOrigin + performance.now();
const URL_FIELD = 'input[aria-label=URL]';

// Every keydown and mousedown the page sees, with the element it went to, and every frame drawn
// on a pane's canvas (the last moments each canvas drew, on the wall clock).
const TRACE = `
  window.__benchInput = [];
  window.__benchDrawn = 0;
  window.__benchDraws = new Map();
  const note = (e) => window.__benchInput.push({
    type: e.type, key: e.key ?? null, at: performance.now(), wall: Date.now(),
    target: e.target instanceof Element ? (e.target.getAttribute('aria-label') || e.target.getAttribute('title') || e.target.tagName) : String(e.target),
  });
  document.addEventListener('keydown', note, true);
  document.addEventListener('mousedown', note, true);
  const proto = CanvasRenderingContext2D.prototype;
  const original = proto.drawImage;
  proto.drawImage = function (...args) {
    if (this.canvas.closest('[data-testid=pane-canvas]')) {
      window.__benchDrawn++;
      const draws = window.__benchDraws.get(this.canvas) ?? [];
      draws.push(Date.now());
      if (draws.length > 400) draws.splice(0, 200);
      window.__benchDraws.set(this.canvas, draws);
    }
    return original.apply(this, args);
  };
  return true;`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];

const result = {
  machine: { cores: Number(execFileSync('nproc').toString()), loadBefore: readFileSync('/proc/loadavg', 'utf8').trim() },
  panes: PANES,
  page: values.page,
  busy: Number(values.busy) > 0
    ? { loops: Number(values.busy), cpus: values.cpus, free: Number(values.free), xServerHeld: !values['x-free'] }
    : null,
};
const busyLoops = [];
let capture = null;
let source = null;
let api = null;
let desktop = null;
let session = null;
try {
  capture = await startFrameCapture({ page: `${values.page}.html` });
  source = await startFrameSource({ capture, fps: FPS, count: 60 });
  api = await startFakeApi();
  api.answer('/data/credits', { body: { data: { credits: 500000 } } });
  desktop = await startDesktop({
    appEnv: { HARLOX_API_URL: api.url, HARLOX_BROWSER_HOST: source.host, SSL_CERT_FILE: source.caFile },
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
  // Each pane's frames are taken from Chromium at the size it asks for once its size settles.
  await waitFor(() => source.sizes().every(Boolean), 60000, 'every pane streaming');
  await sleep(3000);
  await capture.stop();
  capture = null;

  const pids = windowProcesses(values.binary);
  if (result.busy) {
    for (const pid of [...pids, values['x-free'] ? null : xServerPid()].filter(Boolean)) {
      execFileSync('taskset', ['-a', '-c', '-p', values.cpus, String(pid)], { stdio: 'ignore' });
    }
    for (let i = 0; i < result.busy.loops; i++) {
      busyLoops.push(spawn('taskset', ['-c', values.cpus, 'sh', '-c', 'while :; do :; done'], { stdio: 'ignore' }));
    }
    for (let i = 0; i < result.busy.free; i++) {
      busyLoops.push(spawn('sh', ['-c', 'while :; do :; done'], { stdio: 'ignore' }));
    }
    await sleep(1000);
  }

  const x = await xInput(desktop.env, session);
  await session.exec(TRACE);
  const inputFrom = () => session.exec('return window.__benchInput.length');
  const inputSince = async (from) => (await session.exec('return window.__benchInput')).slice(from);
  const fieldText = () => session.exec(`return document.querySelector('${URL_FIELD}').value`);
  // Frames sent and drawn, with the streams paused and the window drained.
  const frameCounts = async () => {
    source.pause();
    await sleep(1500);
    const counts = { sent: source.sent().reduce((n, m) => n + m, 0), drawn: await session.exec('return window.__benchDrawn'), at: now() };
    source.resume();
    return counts;
  };
  const framesBetween = (f0, f1) => {
    const seconds = (f1.at - f0.at) / 1000 - 1.5;
    return {
      sent: f1.sent - f0.sent,
      drawn: f1.drawn - f0.drawn,
      drawnShare: Number(((f1.drawn - f0.drawn) / (f1.sent - f0.sent)).toFixed(4)),
      drawnPerPanePerSecond: Number(((f1.drawn - f0.drawn) / PANES / seconds).toFixed(1)),
    };
  };

  // 1. steady streaming, nobody typing.
  let f0 = await frameCounts();
  const c0 = cpuSample(pids);
  const a = now();
  await sleep(10000);
  const c1 = cpuSample(pids);
  const busyShare = (name) => Number(((((c1.threads[name]?.ticks ?? 0) - (c0.threads[name]?.ticks ?? 0)) * 1000) / TICK / (now() - a)).toFixed(3));
  result.steady = {
    webProcessMainThread: busyShare('WebKitWebProces: WebKitWebProces'),
    ourMainThread: busyShare('harlox-browser: harlox-browser'),
  };
  let f1 = await frameCounts();
  result.steady.frames = framesBetween(f0, f1);
  const tabs = [];
  for (let i = 0; i < PANES; i++) {
    tabs.push(await session.exec(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`, [`[data-testid=pane-tabs] button[title="Pane ${i + 1}"]`]));
  }
  const field = await session.exec(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`, [URL_FIELD]);
  // A click on a spot that does nothing: the URL field loses the focus, so that the next click
  // into it starts a new edit (which selects its text), as a user's would.
  const elsewhere = await session.exec(`const r = document.querySelector('[data-testid=pane-count]').getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`);
  // A new edit of the URL field, begun as a user begins one; gives the mark of the input after it.
  const startEdit = async () => {
    await x.clickAsync(elsewhere);
    await sleep(200);
    await x.clickAsync(field);
    await sleep(300);
    return inputFrom();
  };
  f0 = await frameCounts();

  // 2. bursts of 40 keys, 10 ms apart.
  const alphabet = 'abcdefghijklmnopqrstuvwxyz0123456789';
  result.bursts = [];
  for (let b = 0; b < Number(values.bursts); b++) {
    const text = Array.from({ length: BURST_KEYS }, (_, i) => alphabet[(i + b * 7) % alphabet.length]).join('');
    const from = await startEdit();
    await x.typeAsync(text, { delayMs: 10 });
    const typedAt = Date.now();
    await waitFor(async () => (await fieldText()) === text, 20000, 'the typed text').catch(() => {});
    await sleep(1000);
    const keys = (await inputSince(from)).filter((e) => e.type === 'keydown');
    // The first frame each pane drew after the last key was typed.
    const drawnAfter = await session.exec(`return [...document.querySelectorAll('[data-testid=pane-canvas] canvas')]
      .map((c) => (window.__benchDraws.get(c) ?? []).find((t) => t >= arguments[0]) ?? null)`, [typedAt]);
    result.bursts.push({
      arrived: keys.length,
      spreadMs: keys.length ? Math.round(keys[keys.length - 1].at - keys[0].at) : null,
      lastKeyAfterTypedMs: keys.length ? keys[keys.length - 1].wall - typedAt : null,
      paneDrawAfterTypedMs: drawnAfter.map((t) => (t === null ? null : t - typedAt)),
      inOrder: keys.map((k) => k.key).join('') === text,
      outsideField: keys.filter((k) => k.target !== 'URL').length,
      fieldRight: (await fieldText()) === text,
    });
    await sleep(500);
  }
  f1 = await frameCounts();
  result.burstFrames = framesBetween(f0, f1);
  result.burstFrames.paneDrawAfterTypedMsMax = Math.max(...result.bursts.flatMap((b) => b.paneDrawAfterTypedMs.map((t) => t ?? Infinity)));

  // 3. an address at 12 keys a second, Enter, and a click on the next tab 300 ms later.
  result.trials = [];
  let active = PANES - 1;
  for (let t = 0; t < Number(values.trials); t++) {
    const conn = source.panes[active].conn;
    const navigations0 = conn.messages.length;
    const address = `https://pane${active + 1}.bench.test/t${t}`;
    const from = await startEdit();
    await x.typeAsync(address, { delayMs: 83 });
    await x.keysAsync('Return');
    const enterAt = now();
    const next = (active + 1) % PANES;
    await sleep(Math.max(0, enterAt + 300 - now()));
    await x.clickAsync(tabs[next]);
    await sleep(1500);
    const navigations = conn.messages.slice(navigations0)
      .map((m) => { try { return JSON.parse(m.data); } catch { return null; } })
      .filter((m) => m?.method === 'Page.navigate')
      .map((m) => m.params?.url);
    const keys = (await inputSince(from)).filter((e) => e.type === 'keydown');
    result.trials.push({
      address,
      navigated: navigations,
      right: navigations.length === 1 && navigations[0] === address,
      keysOutsideField: keys.filter((k) => k.target !== 'URL').length,
    });
    active = next;
  }

  // Every frame sent is acknowledged, once the window has drained.
  source.pause();
  await sleep(3000);
  result.acknowledged = { sent: source.sent(), acks: source.acks() };
  source.resume();

  // 4. keys after a context menu.
  result.menus = [];
  for (let m = 0; m < Number(values.menus); m++) {
    const text = `menu${m}`;
    const from = await startEdit();
    await x.clickAsync(field, { button: 3 });
    await sleep(600);
    await x.keysAsync('Escape');
    await sleep(100);
    await x.typeAsync(text, { delayMs: 10 });
    const typedAt = Date.now();
    await waitFor(async () => (await fieldText()) === text, 20000, 'the keys after the menu').catch(() => {});
    await sleep(300);
    const keys = (await inputSince(from)).filter((e) => e.type === 'keydown' && e.key !== 'Escape');
    result.menus.push({
      lastKeyAfterTypedMs: keys.length ? keys[keys.length - 1].wall - typedAt : null,
      fieldRight: (await fieldText()) === text,
    });
  }

  const spreads = result.bursts.map((b) => b.spreadMs);
  const lastKeys = result.bursts.map((b) => b.lastKeyAfterTypedMs ?? Infinity);
  result.summary = {
    burstSpreadMs: { median: median(spreads), max: Math.max(...spreads) },
    lastKeyAfterTypedMs: { median: median(lastKeys), max: Math.max(...lastKeys) },
    paneDrawAfterTypedMsMax: result.burstFrames.paneDrawAfterTypedMsMax,
    everyFrameAcknowledged: result.acknowledged.sent.every((n, i) => result.acknowledged.acks[i] === n),
    burstsAllInOrderInField: result.bursts.every((b) => b.arrived === BURST_KEYS && b.inOrder && b.outsideField === 0 && b.fieldRight),
    trialsRight: `${result.trials.filter((r) => r.right && r.keysOutsideField === 0).length} of ${result.trials.length}`,
    lastKeyAfterMenuMsMax: result.menus.length ? Math.max(...result.menus.map((m) => m.lastKeyAfterTypedMs ?? Infinity)) : null,
    menusRight: `${result.menus.filter((m) => m.fieldRight).length} of ${result.menus.length}`,
  };
  console.log(JSON.stringify(result, null, 1));
  if (values.json) writeFileSync(values.json, JSON.stringify(result, null, 1));
} finally {
  for (const loop of busyLoops) loop.kill();
  await session?.close();
  await desktop?.stop();
  await source?.stop();
  await api?.stop();
  await capture?.stop();
}

// The soak: the whole program under load for a long while, sampled every few seconds.
//
//   node bench/soak.mjs --binary build-bench/src/harlox-browser [--quick] [--minutes 30]
//        [--mcp-calls 100000] [--out bench/soak] [--sample-seconds 10] [--warmup-minutes 5]
//        [--frame-trace] [--inject-gaps]
//
// (bench/soak.sh installs what is missing, builds, runs this and draws the plots.)
//
// What runs at once:
//  - the real window (Xvfb, WebKitWebDriver, the window tests' set-up) with four panes, each
//    streaming from a headless Chromium of its own behind the endpoint emulator (binary frames,
//    as the service sends them) a page that changes on every animation frame;
//  - a user script that every few seconds, on the next pane in turn, clicks a remote button
//    through the canvas, types into a remote field, navigates from the URL field, extracts the
//    page, or saves it to a collection (making new collections from the save menu and deleting
//    the oldest through the sidebar, so local storage never fills); every save and deletion is
//    checked against the collections kept in local storage at once, and all of them at the end;
//  - an MCP session (`harlox-browser --mcp`, the same emulator, a Chromium of its own) making
//    the given number of tool calls spread over the run: harlox_get_url, harlox_get_title,
//    harlox_evaluate, harlox_navigate between local pages and now and then harlox_screenshot,
//    every reply checked.
//
// Every sample: resident memory, open descriptors, threads and CPU time of the window process,
// each of WebKit's processes under it (web, network, GPU when present) and the MCP process; the
// page's JavaScript heap (JavaScriptCore's own count of live bytes after its latest collection,
// read from its GC log: WebKit has no performance.memory); the frames each pane drew and the
// longest gap between two drawn frames (from the page's frame counters, read every 50 ms inside
// the window), and the longest gap between two frame acknowledgements the endpoint got.
//
// Every frame of the four panes is traced through its stages (bench/soak_gaps.mjs): Chromium's
// capture time, the endpoint emulator's receipt from Chromium and send to the window
// (`traceFrames`), the page's receipt and draw (the interface's frame trace, in a build with
// -DHARLOX_UI_BENCH=ON only), the endpoint's receipt of its acknowledgement. Each gap of over a
// second between two drawn frames is attributed: to the remote (nothing new was sent in it) or
// to the window (it held a frame it had been sent), with the share of each.
//
// Writes to --out: samples.csv (one row per sample), summary.json (the figures: slopes after
// warm-up beside the noise, frame gaps and their causes, collections accounting, MCP calls),
// gaps.csv (every gap of half a second or more, its parts and cause), with --frame-trace
// frames.csv (every frame's stages; large), and prints the summary.
//
// --inject-gaps checks the attribution itself in a short run (its figures are not the soak's):
// every 20 s it makes a gap of known cause, in turn the remote (one pane's remote page keeps its
// thread busy for 1.5 s, so its Chromium paints nothing) and the window (the interface's page
// keeps its thread busy for 1.5 s, so no pane draws), and reports how each was attributed.

import { spawn } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const here = dirname(fileURLToPath(import.meta.url));
const { values: opts } = parseArgs({
  options: {
    binary: { type: 'string' },
    quick: { type: 'boolean', default: false },
    minutes: { type: 'string' },
    'mcp-calls': { type: 'string' },
    out: { type: 'string', default: join(here, 'soak') },
    'sample-seconds': { type: 'string', default: '10' },
    'warmup-minutes': { type: 'string' },
    'action-seconds': { type: 'string', default: '3' },
    // Fewer panes only to try the script out: the figures are for four.
    panes: { type: 'string', default: '4' },
    'frame-trace': { type: 'boolean', default: false },
    'inject-gaps': { type: 'boolean', default: false },
  },
});
if (!opts.binary) {
  console.error('usage: node bench/soak.mjs --binary <harlox-browser> [--quick] [--minutes N] [--mcp-calls N] [--out DIR]');
  process.exit(2);
}
const MINUTES = Number(opts.minutes ?? (opts.quick ? 3 : 30));
const MCP_CALLS = Number(opts['mcp-calls'] ?? (opts.quick ? 5000 : 100000));
const WARMUP_MINUTES = Number(opts['warmup-minutes'] ?? (opts.quick ? 1 : 5));
const SAMPLE_MS = Number(opts['sample-seconds']) * 1000;
const ACTION_MS = Number(opts['action-seconds']) * 1000;
const OUT = resolve(opts.out);
const BINARY = resolve(opts.binary);
// Items per collection before the next save goes to a new one, and collections kept: with a
// screenshot in every item this stays far below WebKit's local-storage quota (5 MB).
// The quick run makes them small, so that it goes through every path (new collection, deletion).
const ITEMS_PER_COLLECTION = opts.quick ? 2 : 6;
const COLLECTIONS_KEPT = opts.quick ? 2 : 3;
const STALL_MS = 1000;
const PANES = Number(opts.panes);
const STORAGE_KEY = 'harlox-browser-collections';

process.env.HARLOX_BINARY = BINARY;
const { startBrowserWindow, KEY } = await import('../tests/e2e/window_browser.mjs');
const { ENTER, sleep, waitFor } = await import('../tests/e2e/window_harness.mjs');
const { McpProcess, emulatorEnv } = await import('../tests/e2e/harness.mjs');
const { startPagesServer } = await import('../tests/support/pages-server.mjs');
const { GAP_MS, joinPane, paneFigures, paneGaps } = await import('./soak_gaps.mjs');

// The run's clock starts once the four panes stream and the MCP session is open; set-up before
// that shows as negative times in the log.
let t0 = Date.now();
const elapsed = () => (Date.now() - t0) / 1000;
const log = (...args) => console.log(`[${elapsed().toFixed(0).padStart(5)} s]`, ...args);

// ---- /proc ----------------------------------------------------------------------------------

function readProc(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    const field = (name) => Number(status.match(new RegExp(`^${name}:\\s+(\\d+)`, 'm'))?.[1] ?? NaN);
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of stat, in clock ticks (100 a second on Linux).
    const cpu = (Number(fields[11]) + Number(fields[12])) / 100;
    // The resident memory's parts: the process's own (anonymous), pages of mapped files (its
    // libraries' code and data, fonts: the kernel drops them under pressure) and memory shared
    // with other processes (WebKit's painted areas).
    return { rss: field('VmRSS'), anon: field('RssAnon'), file: field('RssFile'), shmem: field('RssShmem'),
      threads: field('Threads'), fds: readdirSync(`/proc/${pid}/fd`).length, cpu };
  } catch {
    return null; // gone
  }
}

// A thread's time on a CPU and waiting for one (run queue), in ms since it started.
function schedstat(pid, tid = pid) {
  try {
    const [run, wait] = readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ').map(Number);
    return { run: run / 1e6, wait: wait / 1e6 };
  } catch {
    return null;
  }
}

// Every process below `root`: pid -> { ppid, comm, exe }.
function processTree(root) {
  const all = new Map();
  for (const e of readdirSync('/proc')) {
    if (!/^\d+$/.test(e)) continue;
    try {
      const stat = readFileSync(`/proc/${e}/stat`, 'utf8');
      const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      all.set(Number(e), { ppid, comm });
    } catch { /* ended meanwhile */ }
  }
  const below = new Map();
  const todo = [root];
  while (todo.length) {
    const parent = todo.pop();
    for (const [pid, p] of all) {
      if (p.ppid === parent && !below.has(pid)) {
        below.set(pid, p);
        todo.push(pid);
      }
    }
  }
  return below;
}

// Our window process (started by WebKitWebDriver, which this process started) and WebKit's
// processes under it. Other people's windows on the machine are not below us.
function windowProcesses() {
  const tree = processTree(process.pid);
  let windowPid = null;
  for (const [pid, p] of tree) {
    if (p.comm.startsWith('harlox-browser') && tree.get(p.ppid)?.comm.startsWith('WebKitWebDrive')) windowPid = pid;
  }
  if (windowPid === null) return { windowPid: null, webkit: [] };
  const webkit = [...tree].filter(([, p]) => p.ppid === windowPid && p.comm.startsWith('WebKit'))
    .map(([pid, p]) => ({ pid, kind: p.comm.replace(/^WebKit/, '').replace(/Pr(o(c(e(ss?)?)?)?)?$/, '').toLowerCase() }));
  return { windowPid, webkit };
}

// ---- JavaScriptCore's GC log ---------------------------------------------------------------

// With JSC_logGC=1 each collection ends with a line "... => <live>kb, ... END]" that names its
// heap (one per JavaScript VM). The page's heap is the VM that collects most: the interface's
// own (the window process's VM, if any, barely runs script).
class GcLog {
  heaps = new Map(); // vm -> { collections, liveKiB, at }
  #rest = '';
  feed(chunk) {
    const text = this.#rest + chunk;
    const lines = text.split('\n');
    this.#rest = lines.pop();
    for (const line of lines) {
      const m = line.match(/^\[GC<(0x[0-9a-f]+)>: .*=> ([\d.]+)kb, .*END\]$/);
      if (!m) continue;
      const heap = this.heaps.get(m[1]) ?? { collections: 0, liveKiB: 0, at: 0 };
      heap.collections++;
      heap.liveKiB = Number(m[2]);
      heap.at = Date.now();
      this.heaps.set(m[1], heap);
    }
  }
  page() {
    let best = null;
    for (const [vm, heap] of this.heaps) if (!best || heap.collections > best.collections) best = { vm, ...heap };
    return best;
  }
}

// ---- the page's frame counters, watched from inside the window -----------------------------

// Installed in the interface's page: every 50 ms it reads each pane's frame counter ("123f" in
// the pane header, shown while connected). A counter that grew (or came back from 0 after a
// navigation) means a frame was drawn; the time between two drawn frames is a gap. The
// sampler's own lateness is kept too: a page too busy to run a timer draws nothing either.
const FRAME_WATCH = `
if (!window.__soakFrames) {
  const state = { panes: {}, lastTick: performance.now(), maxTickGap: 0 };
  window.__soakFrames = state;
  setInterval(() => {
    const now = performance.now();
    state.maxTickGap = Math.max(state.maxTickGap, now - state.lastTick);
    state.lastTick = now;
    for (const p of document.querySelectorAll('[data-testid=browser-pane]')) {
      const id = p.dataset.paneId;
      const counter = [...p.querySelectorAll('span')].find((s) => /^\\d+f$/.test(s.textContent));
      const status = p.querySelector('[data-testid=pane-status-dot]')?.dataset.status;
      const value = counter ? Number(counter.textContent.slice(0, -1)) : null;
      const s = state.panes[id] ??= { value, lastDrawn: now, maxGap: 0, frames: 0, gaps: [] };
      if (status !== 'connected' || value === null) {
        // Not streaming (connecting, reconnecting): no frame is due.
        s.value = value;
        s.lastDrawn = now;
        continue;
      }
      if (value !== s.value) {
        if (value > 0) {
          const gap = now - s.lastDrawn;
          s.maxGap = Math.max(s.maxGap, gap);
          if (gap >= 500) s.gaps.push({ at: Date.now(), ms: Math.round(gap) });
          s.frames += value > (s.value ?? 0) ? value - (s.value ?? 0) : value;
          s.lastDrawn = now;
        }
        s.value = value;
      }
    }
  }, 50);
  state.take = () => {
    const out = { maxTickGap: Math.round(state.maxTickGap), panes: {} };
    for (const [id, s] of Object.entries(state.panes)) {
      out.panes[id] = { frames: s.frames, maxGap: Math.round(s.maxGap), gaps: s.gaps };
      s.frames = 0;
      s.maxGap = 0;
      s.gaps = [];
    }
    state.maxTickGap = 0;
    return out;
  };
}
return true;`;

// ---- statistics ------------------------------------------------------------------------------

// Least-squares line through (x, y); the noise is the standard deviation of the residuals.
function fitLine(xs, ys) {
  const n = xs.length;
  if (n < 3) return null;
  const mx = xs.reduce((a, b) => a + b, 0) / n;
  const my = ys.reduce((a, b) => a + b, 0) / n;
  let sxx = 0;
  let sxy = 0;
  for (let i = 0; i < n; i++) {
    sxx += (xs[i] - mx) ** 2;
    sxy += (xs[i] - mx) * (ys[i] - my);
  }
  const slope = sxx > 0 ? sxy / sxx : 0;
  const intercept = my - slope * mx;
  let ss = 0;
  for (let i = 0; i < n; i++) ss += (ys[i] - (intercept + slope * xs[i])) ** 2;
  const noise = Math.sqrt(ss / (n - 2));
  const span = xs[n - 1] - xs[0];
  return { n, mean: my, slopePerHour: slope * 3600, noise, riseOverWindow: slope * span, windowSeconds: span, intercept, slope };
}

const percentile = (sorted, p) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))] : null);

// ---- the run -----------------------------------------------------------------------------------

mkdirSync(OUT, { recursive: true });
const soakPages = await startPagesServer({ root: join(here, 'pages') });
const soakUrl = (n) => soakPages.url(`soak.html?n=${n}`);
const gc = new GcLog();
let env = null;
let mcp = null;
let stopping = false;
const failures = []; // { at, what, message }
const fail = (what, err) => {
  failures.push({ at: Number(elapsed().toFixed(1)), what, message: String(err?.message ?? err).slice(0, 300) });
  log(`FAILED ${what}: ${String(err?.message ?? err).slice(0, 300)}`);
};

const cleanup = async () => {
  stopping = true;
  await mcp?.close().catch(() => {});
  await env?.stop().catch(() => {});
  await soakPages.stop().catch(() => {});
};
// `on`, not `once`: the emulator raises a signal again once nobody else listens to it, which
// would end this process before the window, its desktop and the MCP session are stopped.
let signalled = false;
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, async () => {
    if (signalled) return;
    signalled = true;
    log(`${signal}: stopping`);
    await cleanup();
    process.exit(130);
  });
}

try {
  log(`soak: ${MINUTES} min, ${MCP_CALLS} MCP calls, a sample every ${SAMPLE_MS / 1000} s, warm-up ${WARMUP_MINUTES} min; out ${OUT}`);
  env = await startBrowserWindow({ emulator: { browserPerConnection: true, traceFrames: true }, appEnv: { JSC_logGC: '1' } });
  const { driver: w, session, emu, desktop } = env;
  // The program's standard error reaches us through the driver's; only the GC log is kept.
  desktop.driverProcess.stderr.on('data', (d) => {
    gc.feed(d.toString());
    desktop.driverProcess.output = '';
  });

  // Connections of the window (its token) and of the MCP session (another token); the
  // emulator's record of messages is read as they come, then dropped, so it does not grow.
  const windowToken = (conn) => new URL(conn.url, 'https://x').searchParams.get('token') === KEY;
  const acks = new Map(); // connection id -> { last, maxGap, count }
  emu.on('message', (conn, m) => {
    if (m.binary || !m.data.includes('"Page.screencastFrameAck"')) return;
    const now = Date.now();
    const a = acks.get(conn.id) ?? { last: now, maxGap: 0, count: 0 };
    a.maxGap = Math.max(a.maxGap, now - a.last);
    a.last = now;
    a.count++;
    acks.set(conn.id, a);
  });
  const paneConn = [];
  const paneIds = [];
  const reconnections = [];
  // The frame trace: per pane, its connections in order ({ id, frames, acks }, drained from the
  // emulator at every sample), the page's arrivals and draws, the times it reconnected.
  const paneTrace = [];
  const traceOf = (conn) => ({ id: conn.id, frames: [], acks: [] });
  // The page's trace starts before the first pane connects, as the emulator's does with each
  // connection: both hold every frame of every pane, matched in order.
  const pageTraced = await session.exec('const t = window.__HARLOX_FRAME_TRACE__; if (!t) return false; t.start(); return true');
  if (!pageTraced) log('this window was not built with -DHARLOX_UI_BENCH=ON: the page keeps no frame trace, the gaps are not attributed');
  emu.on('connection', (conn) => {
    if (!windowToken(conn) || paneConn.length < PANES) return;
    // A pane reconnected: its new connection replaces the one that closed.
    const i = paneConn.findIndex((c) => c.closed);
    reconnections.push({ at: Number(elapsed().toFixed(1)), pane: i + 1 });
    if (i >= 0) {
      paneConn[i] = conn;
      paneTrace[i].connections.push(traceOf(conn));
      paneTrace[i].reconnections.push(Date.now());
    }
    log(`pane ${i + 1} reconnected`);
  });

  // ---- four panes, each streaming ----
  for (let i = 0; i < PANES; i++) {
    if (i > 0) {
      await session.click('button[title="Add pane"]');
      await waitFor(async () => (await w.panes()).length === i + 1, 10000, 'the new pane');
    }
    const before = emu.connections.length;
    await w.launch(soakUrl(i + 1));
    await waitFor(async () => (await w.panes())[i].status === 'connected', 60000, `pane ${i + 1} to connect`);
    const conn = await waitFor(() => emu.connections.slice(before).find(windowToken), 10000, `pane ${i + 1}'s connection`);
    paneConn.push(conn);
    paneTrace.push({ connections: [traceOf(conn)], arrivals: [], draws: [], reconnections: [] });
    paneIds.push((await w.panes())[i].id);
    try {
      await waitFor(() => emu.evaluate(conn.id, `location.search === "?n=${i + 1}" && document.readyState === "complete"`), 30000,
        `pane ${i + 1}'s page`);
    } catch (err) {
      const sent = conn.messages.filter((m) => !m.binary).map((m) => m.data.slice(0, 120));
      const at = await emu.evaluate(conn.id, 'location.href').catch((e) => e.message);
      throw new Error(`${err.message}: the remote page is at ${at}; the pane sent ${JSON.stringify(sent)}; ` +
        `the window shows ${JSON.stringify(await w.panes())} and the error line ${JSON.stringify(await w.text('[data-testid=error-strip]'))}`);
    }
  }
  await session.exec(FRAME_WATCH);
  await waitFor(async () => (await w.panes()).every((p) => p.frames > 0), 30000, 'frames in every pane');
  log('four panes streaming');

  // Moves what the emulator and the page traced since the last call into paneTrace.
  const collectTrace = async () => {
    const byConn = new Map();
    for (const t of paneTrace) for (const c of t.connections) byConn.set(c.id, c);
    for (const conn of emu.connections) {
      if (!conn.trace) continue;
      const frames = conn.trace.frames.splice(0);
      const acks = conn.trace.acks.splice(0);
      const mine = byConn.get(conn.id);
      if (mine) {
        for (const f of frames) mine.frames.push(f);
        for (const a of acks) mine.acks.push(a);
      }
    }
    if (!pageTraced) return;
    let page = null;
    try {
      page = await session.exec('return window.__HARLOX_FRAME_TRACE__.take()');
    } catch (err) {
      fail('reading the page\'s frame trace', err);
      return;
    }
    for (const [id, rec] of Object.entries(page)) {
      const t = paneTrace[paneIds.indexOf(id)];
      if (!t) continue;
      for (const a of rec.arrivals) t.arrivals.push(a);
      for (const d of rec.draws) t.draws.push(d);
    }
  };
  await collectTrace();

  // When this process (the endpoint emulator's, the stand-in for the service) ran late: a frame
  // it could not take from Chromium or send meanwhile is no fault of either side.
  const loopStalls = [];
  let loopLast = Date.now();
  const loopWatch = setInterval(() => {
    const now = Date.now();
    if (now - loopLast > 100) loopStalls.push({ start: loopLast, end: now });
    loopLast = now;
  }, 20);

  // ---- the MCP session ----
  mcp = new McpProcess({ env: emulatorEnv(emu) });
  const init = JSON.parse(await mcp.request({ jsonrpc: '2.0', id: 0, method: 'initialize',
    params: { protocolVersion: '2024-11-05', capabilities: {}, clientInfo: { name: 'soak', version: '1' } } }));
  if (!init.result) throw new Error(`initialize: ${JSON.stringify(init)}`);
  mcp.send({ jsonrpc: '2.0', method: 'notifications/initialized' });

  const mcpStats = { calls: 0, errors: 0, wrong: 0, byTool: {}, firstErrors: [] };
  const mcpLatencies = {};
  let mcpPage = 1;
  // The previous call navigated: so is the set-up's call to the first page, just before call 0.
  let afterNavigate = true;
  const mcpTitles = new Set([1, 2, 3, 4, 5].map((n) => `Soak page ${n}`));
  const mcpMix = (k) => {
    // Out of every 100 calls: 7 navigate (every 14th), 1 screenshot (well after a navigation:
    // harlox_navigate returns once Chromium took the navigation, not once the page loaded, and
    // Chromium refuses a capture while it swaps the page), and get_url, get_title and evaluate
    // in turn for the rest.
    const r = k % 100;
    if (r % 14 === 10) {
      mcpPage = (mcpPage % 5) + 1;
      return ['harlox_navigate', { url: soakUrl(mcpPage) }];
    }
    if (r === 45) return ['harlox_screenshot', {}];
    switch (r % 3) {
      case 0: return ['harlox_get_url', {}];
      case 1: return ['harlox_get_title', {}];
      default: return ['harlox_evaluate', { expression: r % 2 ? '6 * 7' : 'document.querySelectorAll("*").length' }];
    }
  };
  const checkMcp = (tool, result) => {
    if (!result || result.isError) return `error: ${JSON.stringify(result?.content ?? result).slice(0, 200)}`;
    const item = result.content?.[0];
    if (tool === 'harlox_screenshot') return item?.type === 'image' && item.data.startsWith('iVBORw0KGgo') ? null : 'not a PNG';
    const text = item?.text ?? '';
    if (tool === 'harlox_get_url') return text.startsWith(soakPages.url('soak.html')) ? null : `url ${text}`;
    // Right after a navigation the new document may not have its title yet.
    if (tool === 'harlox_get_title') return mcpTitles.has(text) || text === 'Soak page' || (text === '' && afterNavigate) ? null : `title ${text}`;
    if (tool === 'harlox_evaluate') return /^\d+$/.test(text) ? null : `value ${text}`;
    if (tool === 'harlox_navigate') return text.startsWith('Navigated to ') ? null : text;
    return null;
  };
  await mcp.call('harlox_navigate', { url: soakUrl(1) }, 1);
  t0 = Date.now();
  const deadline = t0 + MINUTES * 60_000;
  const mcpStart = Date.now();
  let mcpEndedAt = null;
  // Both parts end at the deadline: a session that cannot keep the planned rate makes fewer calls
  // (the summary has the number planned and the rate reached) rather than stretching the run.
  const running = () => !stopping && Date.now() < deadline;
  const mcpRun = (async () => {
    // Spread over the run: call k is due at its share of the time; late calls go at once.
    for (let k = 0; k < MCP_CALLS && !stopping && Date.now() < deadline; k++) {
      const due = mcpStart + (k * (deadline - mcpStart)) / MCP_CALLS;
      const wait = due - Date.now();
      if (wait > 1) await sleep(wait);
      const [tool, args] = mcpMix(k);
      const started = process.hrtime.bigint();
      let problem;
      try {
        const line = await mcp.request({ jsonrpc: '2.0', id: k + 2, method: 'tools/call', params: { name: tool, arguments: args } }, 60000);
        const reply = JSON.parse(line);
        if (reply.id !== k + 2) problem = `reply id ${reply.id} for ${k + 2}`;
        else problem = reply.error ? `JSON-RPC error ${JSON.stringify(reply.error)}` : checkMcp(tool, reply.result);
      } catch (err) {
        if (stopping) break;
        problem = `no reply: ${err.message}`;
      }
      const ms = Number(process.hrtime.bigint() - started) / 1e6;
      afterNavigate = tool === 'harlox_navigate';
      (mcpLatencies[tool] ??= []).push(ms);
      const t = (mcpStats.byTool[tool] ??= { calls: 0, problems: 0 });
      t.calls++;
      mcpStats.calls++;
      if (problem) {
        t.problems++;
        mcpStats.errors++;
        if (mcpStats.firstErrors.length < 10) mcpStats.firstErrors.push({ at: Number(elapsed().toFixed(1)), tool, problem: problem.slice(0, 300) });
        if (problem.startsWith('no reply')) throw new Error(`MCP: ${problem}`);
      }
    }
  })().catch((err) => fail('the MCP session', err)).finally(() => { mcpEndedAt = Date.now(); });

  // ---- the user script ----
  const stored = async () => JSON.parse((await session.exec(`return localStorage.getItem("${STORAGE_KEY}")`)) ?? '[]');
  const toasts = () => session.exec('return [...document.querySelectorAll("[role=status] [data-type]")].map((t) => t.textContent)');
  const dismissToasts = async () => {
    // The notifications sit over the footer's save control: close them as a user would.
    for (let i = 0; i < 6; i++) {
      const buttons = await session.call('POST', '/elements', { using: 'css selector', value: '[role=status] button[aria-label=Dismiss]' });
      if (buttons.length === 0) return;
      await session.call('POST', `/element/${Object.values(buttons[0])[0]}/click`, {}).catch(() => {});
    }
  };
  const actionLog = []; // { pane, action, start, end } in ms
  const counts = { click: 0, type: 0, navigate: 0, extract: 0, save: 0, newCollection: 0, deleteCollection: 0 };
  const accounting = { savesConfirmed: 0, savesRefused: 0, itemsDeletedWithCollections: 0, mismatches: [] };
  let expected = await stored(); // the collections as the script's own record has them
  const pageOf = [1, 2, 3, 4]; // the soak page number each pane shows
  let nextPage = 5;
  let typed = 0;

  async function activate(i) {
    if (PANES === 1) return; // no tabs with one pane
    await session.click(`[data-testid=pane-tabs] [role=tab][data-pane-id="${paneIds[i]}"]`);
    await waitFor(() => session.exec(`return document.querySelector('[data-testid=pane-tabs] [role=tab][data-pane-id="${paneIds[i]}"]').getAttribute('aria-selected') === 'true'`),
      5000, `pane ${i + 1} to be active`);
  }

  const remote = (i, expression) => emu.evaluate(paneConn[i].id, expression);

  const actions = {
    async click(i) {
      const before = await remote(i, 'window.__soak.clicks');
      await w.clickRemote('#press', i, paneConn[i]);
      await waitFor(async () => (await remote(i, 'window.__soak.clicks')) === before + 1, 10000, 'the remote click');
    },
    async type(i) {
      await w.clickRemote('#field', i, paneConn[i]);
      await waitFor(() => remote(i, 'document.activeElement?.id === "field"'), 10000, 'the remote field to take the focus');
      const word = `w${++typed} `;
      await w.keys([...word]);
      await waitFor(async () => (await remote(i, 'document.getElementById("field").value')).endsWith(word), 10000, `the field to end with "${word}"`);
    },
    async navigate(i) {
      const n = nextPage++;
      await w.setUrl(soakUrl(n));
      await session.type('input[aria-label=URL]', ENTER);
      await waitFor(() => remote(i, `location.search === "?n=${n}" && document.readyState === "complete"`), 15000, `the remote page ${n}`);
      pageOf[i] = n;
    },
    async extract(i) {
      const seen = (await toasts()).filter((t) => t.startsWith('Extracted ')).length;
      await session.click('button[title="Extract page content"]');
      await waitFor(async () => (await toasts()).filter((t) => t.startsWith('Extracted ')).length > seen, 15000, 'the extraction');
      const body = await session.exec('return document.querySelector("[data-testid=extraction-body]")?.textContent ?? ""');
      if (!body.includes(`Soak page ${pageOf[i]}`)) throw new Error(`the extraction panel shows ${JSON.stringify(body.slice(0, 80))}`);
      await session.click('[data-testid=extraction-panel] button[title="Close panel"]');
    },
    async save(i) {
      const before = await stored();
      if (JSON.stringify(before) !== JSON.stringify(expected)) {
        accounting.mismatches.push({ at: Number(elapsed().toFixed(1)), before: 'save', stored: summarize(before), expected: summarize(expected) });
        expected = before;
      }
      // The oldest collection goes when there are enough, through the sidebar as a user would;
      // then the collection that was open is opened again.
      if (before.length >= COLLECTIONS_KEPT + 1) {
        const oldest = before[0];
        const wasActive = before[await activeIndex()]?.id;
        await session.click('[data-testid=collections-sidebar] [data-testid=collection] button');
        await waitFor(async () => (await session.exec('return document.querySelector("[data-testid=collection] button[aria-current=true]")?.closest("[data-testid=collection]") === document.querySelector("[data-testid=collection]")')),
          5000, 'the oldest collection to open');
        await clickByText('button', 'Delete', '[data-testid=collections-sidebar]');
        await clickByText('button', 'Yes', '[data-testid=collections-sidebar]');
        await waitFor(async () => (await stored()).length === before.length - 1, 5000, 'the collection to leave the store');
        counts.deleteCollection++;
        accounting.itemsDeletedWithCollections += oldest.items.length;
        expected = expected.slice(1);
        const after = await stored();
        if (JSON.stringify(after) !== JSON.stringify(expected)) {
          accounting.mismatches.push({ at: Number(elapsed().toFixed(1)), after: 'delete', stored: summarize(after), expected: summarize(expected) });
          expected = after;
        }
        const k = after.findIndex((c) => c.id === wasActive);
        if (k >= 0) {
          const entries = await session.call('POST', '/elements', { using: 'css selector', value: '[data-testid=collections-sidebar] [data-testid=collection]' });
          const entry = Object.values(entries[k])[0];
          const button = Object.values(await session.call('POST', `/element/${entry}/element`, { using: 'css selector', value: 'button' }))[0];
          await session.call('POST', `/element/${button}/click`, {});
          await waitFor(async () => (await activeIndex()) === k, 5000, 'the open collection to open again');
        }
      }
      const current = await stored();
      await dismissToasts();
      const active = current[await activeIndex()];
      const full = active && active.items.length >= ITEMS_PER_COLLECTION;
      const url = soakUrl(pageOf[i]);
      if (full) {
        await session.click('[data-testid=save-control] button[aria-label="Save to collection"]');
        await clickByText('button', 'New collection', '[data-testid=save-control] [role=menu]');
        counts.newCollection++;
      } else {
        await session.click('[data-testid=save-control] button');
      }
      const outcome = await waitFor(async () => {
        const list = await toasts();
        if (list.some((t) => t.startsWith('Saved to'))) return 'saved';
        if (list.some((t) => t.startsWith('Storage is full') || t === 'Could not extract page data')) return list.join(' | ');
        return null;
      }, 20000, 'the save to end');
      const after = await stored();
      if (outcome !== 'saved') {
        accounting.savesRefused++;
        throw new Error(`the save was refused: ${outcome}`);
      }
      accounting.savesConfirmed++;
      // Exactly one item more, on the collection saved to (or on a new one), nothing else changed.
      const grown = after.length === current.length + 1 ? after.at(-1) : after.find((c, k) => c.items.length === current[k]?.items.length + 1);
      const expectNext = structuredClone(expected);
      if (grown && after.length === current.length + 1) expectNext.push(grown);
      else if (grown) expectNext.find((c) => c.id === grown.id)?.items.push(grown.items.at(-1));
      const item = grown?.items.at(-1);
      if (!grown || !item || item.url !== url || !item.screenshot || JSON.stringify(after) !== JSON.stringify(expectNext)) {
        accounting.mismatches.push({ at: Number(elapsed().toFixed(1)), after: 'save', url, stored: summarize(after), expected: summarize(expectNext) });
      }
      expected = after;
    },
  };

  // The place in the list of the open collection (the sidebar shows them in stored order), or -1.
  function activeIndex() {
    return session.exec(`return [...document.querySelectorAll('[data-testid=collections-sidebar] [data-testid=collection]')]
      .findIndex((c) => c.querySelector('button[aria-current=true]'))`);
  }

  async function clickByText(tag, text, within) {
    const root = Object.values(await session.call('POST', '/element', { using: 'css selector', value: within }))[0];
    const found = await session.call('POST', `/element/${root}/elements`, { using: 'xpath', value: `.//${tag}[normalize-space(.)="${text}"]` });
    if (found.length === 0) throw new Error(`no ${tag} reads "${text}" in ${within}`);
    await session.call('POST', `/element/${Object.values(found[0])[0]}/click`, {});
  }

  function summarize(list) {
    return list.map((c) => `${c.name}:${c.items.length}`).join(', ');
  }

  const order = ['click', 'type', 'navigate', 'extract', 'save'];
  const actionTimes = {};
  let tick = 0;
  // Gaps of known cause (--inject-gaps), each { cause, panes (0-based), start, end } in ms.
  const INJECT_MS = 1500;
  const injected = [];
  const busy = `const t = Date.now(); while (Date.now() - t < ${INJECT_MS}) {}`;
  const injectRun = (async () => {
    if (!opts['inject-gaps']) return;
    for (let k = 0; ; k++) {
      await sleep(20_000);
      if (!running()) return;
      const cause = k % 2 === 0 ? 'remote' : 'window';
      const pane = (k >> 1) % PANES;
      const entry = { cause, panes: cause === 'remote' ? [pane] : [...Array(PANES).keys()], start: Date.now(), end: null };
      try {
        if (cause === 'remote') await remote(pane, `${busy}; true`);
        else await session.exec(`${busy}; return true`);
      } catch (err) {
        fail(`a gap made in the ${cause}`, err);
      }
      entry.end = Date.now();
      injected.push(entry);
      log(`made a gap in the ${cause}${cause === 'remote' ? ` of pane ${pane + 1}` : ''}`);
    }
  })();

  const scriptRun = (async () => {
    while (running()) {
      const started = Date.now();
      const i = tick % PANES;
      const action = order[tick % order.length];
      tick++;
      const entry = { pane: i, action, start: started, end: null };
      actionLog.push(entry);
      try {
        await activate(i);
        await actions[action](i);
        counts[action]++;
        (actionTimes[action] ??= []).push(Date.now() - started);
      } catch (err) {
        fail(`${action} on pane ${i + 1}`, err);
        await session.exec('document.activeElement?.blur?.(); return true').catch(() => {});
      }
      entry.end = Date.now();
      const rest = ACTION_MS - (Date.now() - started);
      if (rest > 0) await sleep(rest);
    }
  })();

  // ---- sampling ----
  const rows = [];
  const gapsSeen = [];
  let lastMcpCalls = 0;
  const lastSched = new Map();
  const takeSample = async () => {
    const { windowPid, webkit } = windowProcesses();
    const row = { t: Number(elapsed().toFixed(1)) };
    const put = (prefix, s) => {
      row[`${prefix}_rss_kib`] = s?.rss ?? '';
      row[`${prefix}_fds`] = s?.fds ?? '';
      row[`${prefix}_threads`] = s?.threads ?? '';
      row[`${prefix}_cpu_s`] = s?.cpu ?? '';
    };
    const windowProc = windowPid ? readProc(windowPid) : null;
    put('window', windowProc);
    for (const part of ['anon', 'file', 'shmem']) row[`window_${part}_kib`] = windowProc?.[part] ?? '';
    for (const kind of ['web', 'network', 'gpu']) {
      const procs = webkit.filter((p) => p.kind === kind).map((p) => readProc(p.pid)).filter(Boolean);
      const sum = procs.length ? procs.reduce((a, s) => ({ rss: a.rss + s.rss, fds: a.fds + s.fds, threads: a.threads + s.threads, cpu: a.cpu + s.cpu })) : null;
      put(kind, sum);
      row[`${kind}_processes`] = procs.length;
    }
    put('mcp', mcp && !mcp.exited ? readProc(mcp.child.pid) : null);
    const heap = gc.page();
    // The main threads of the window process (GTK) and of the web process (the page): the share
    // of the interval each ran, and the share it waited for a CPU. A page that stalls while its
    // thread waits for a CPU is starved by the machine; one that stalls while it runs is busy.
    const webPid = webkit.find((p) => p.kind === 'web')?.pid;
    for (const [name, pid] of [['window', windowPid], ['web', webPid]]) {
      const now = pid ? schedstat(pid) : null;
      const prev = lastSched.get(name);
      const ms = SAMPLE_MS;
      row[`${name}_main_run_pct`] = now && prev?.pid === pid ? Number((100 * (now.run - prev.run) / ms).toFixed(1)) : '';
      row[`${name}_main_wait_pct`] = now && prev?.pid === pid ? Number((100 * (now.wait - prev.wait) / ms).toFixed(1)) : '';
      if (now) lastSched.set(name, { pid, ...now });
    }
    row.page_heap_kib = heap ? Math.round(heap.liveKiB) : '';
    row.page_gcs = heap?.collections ?? '';
    await collectTrace();
    let frames = null;
    try {
      frames = await session.exec('return window.__soakFrames.take()');
    } catch (err) {
      fail('reading the frame counters', err);
    }
    for (let i = 0; i < PANES; i++) {
      const f = frames?.panes[paneIds[i]];
      row[`pane${i + 1}_fps`] = f ? Number((f.frames / (SAMPLE_MS / 1000)).toFixed(1)) : '';
      row[`pane${i + 1}_max_gap_ms`] = f?.maxGap ?? '';
      for (const g of f?.gaps ?? []) gapsSeen.push({ pane: i + 1, at: Number(((g.at - t0) / 1000).toFixed(1)), ms: g.ms });
      const a = acks.get(paneConn[i].id);
      // The gap since the last acknowledgement counts too: a pane that stopped acknowledging shows.
      row[`pane${i + 1}_ack_max_gap_ms`] = a ? Math.max(a.maxGap, Date.now() - a.last) : '';
      row[`pane${i + 1}_acks`] = a?.count ?? 0;
      if (a) {
        a.maxGap = 0;
        a.count = 0;
      }
    }
    row.page_timer_max_gap_ms = frames?.maxTickGap ?? '';
    row.mcp_calls = mcpStats.calls;
    row.mcp_calls_per_s = Number(((mcpStats.calls - lastMcpCalls) / (SAMPLE_MS / 1000)).toFixed(1));
    lastMcpCalls = mcpStats.calls;
    row.saves = accounting.savesConfirmed;
    row.stored_items = expected.reduce((n, c) => n + c.items.length, 0);
    row.load1 = Number(readFileSync('/proc/loadavg', 'utf8').split(' ')[0]);
    rows.push(row);
    for (const c of emu.connections) c.messages.length = 0;
    log(`window ${(row.window_rss_kib / 1024).toFixed(1)} MiB/${row.window_fds} fds/${row.window_threads} thr · web ${(row.web_rss_kib / 1024).toFixed(0)} MiB · ` +
      `heap ${(row.page_heap_kib / 1024).toFixed(1)} MiB · mcp ${(row.mcp_rss_kib / 1024).toFixed(1)} MiB ${row.mcp_calls} calls · ` +
      `fps ${[1, 2, 3, 4].map((k) => row[`pane${k}_fps`]).join('/')} · gap ${[1, 2, 3, 4].map((k) => row[`pane${k}_max_gap_ms`]).join('/')} ms · ` +
      `saves ${row.saves} · page thread run/wait ${row.web_main_run_pct}/${row.web_main_wait_pct} % · load ${row.load1}`);
  };
  // Frame counters start from here, and the frame trace's account.
  const traceFrom = Date.now();
  await session.exec('window.__soakFrames.take(); return true');
  for (const a of acks.values()) { a.maxGap = 0; a.count = 0; a.last = Date.now(); }
  let nextSample = Date.now() + SAMPLE_MS;
  while (running()) {
    await sleep(Math.max(0, nextSample - Date.now()));
    nextSample += SAMPLE_MS;
    await takeSample();
  }
  log('the run is over; waiting for the script and the MCP session to finish');
  await scriptRun;
  await mcpRun;
  await injectRun;
  await collectTrace();
  clearInterval(loopWatch);

  // ---- the end: collections, once more, all of them ----
  const finalStored = await stored();
  const finalItems = finalStored.reduce((n, c) => n + c.items.length, 0);
  const expectedItems = accounting.savesConfirmed - accounting.itemsDeletedWithCollections;
  const collections = {
    savesMade: counts.save,
    savesConfirmed: accounting.savesConfirmed,
    savesRefused: accounting.savesRefused,
    collectionsDeleted: counts.deleteCollection,
    itemsDeletedWithCollections: accounting.itemsDeletedWithCollections,
    itemsExpected: expectedItems,
    itemsStored: finalItems,
    storedBytes: JSON.stringify(finalStored).length,
    sameAsRecord: JSON.stringify(finalStored) === JSON.stringify(expected),
    mismatches: accounting.mismatches,
    lost: expectedItems - finalItems,
  };
  const mcpSeconds = (mcpEndedAt - mcpStart) / 1000;
  const mcpEnd = { planned: MCP_CALLS, ...mcpStats, seconds: Number(mcpSeconds.toFixed(1)),
    callsPerSecond: Number((mcpStats.calls / mcpSeconds).toFixed(1)), plannedPerSecond: Number((MCP_CALLS / (MINUTES * 60)).toFixed(1)), latencyMs: {} };
  for (const [tool, list] of Object.entries(mcpLatencies)) {
    const sorted = [...list].sort((a, b) => a - b);
    mcpEnd.latencyMs[tool] = { median: Number(percentile(sorted, 0.5).toFixed(2)), p99: Number(percentile(sorted, 0.99).toFixed(2)), max: Number(sorted.at(-1).toFixed(2)) };
  }

  // ---- figures ----
  const warm = rows.filter((r) => r.t >= WARMUP_MINUTES * 60);
  const series = {};
  const seriesNames = Object.keys(rows[0]).filter((k) => /_(rss_kib|anon_kib|file_kib|shmem_kib|fds|threads)$|^page_heap_kib$/.test(k));
  for (const name of seriesNames) {
    const pts = warm.filter((r) => r[name] !== '');
    const fit = fitLine(pts.map((r) => r.t), pts.map((r) => Number(r[name])));
    if (!fit) continue;
    // Flat: the fitted rise over the window after warm-up is within three times the noise
    // (for counts such as descriptors and threads, within one).
    const tolerance = /_kib$/.test(name) ? 3 * fit.noise : Math.max(1, 3 * fit.noise);
    const first = pts[0][name];
    const last = pts.at(-1)[name];
    series[name] = {
      first, last, min: Math.min(...pts.map((r) => Number(r[name]))), max: Math.max(...pts.map((r) => Number(r[name]))),
      mean: Number(fit.mean.toFixed(1)), slopePerHour: Number(fit.slopePerHour.toFixed(1)), noise: Number(fit.noise.toFixed(1)),
      riseOverWindow: Number(fit.riseOverWindow.toFixed(1)), flat: Math.abs(fit.riseOverWindow) <= tolerance,
    };
  }
  const frameFigures = [];
  for (let i = 0; i < PANES; i++) {
    const k = i + 1;
    const fps = rows.map((r) => Number(r[`pane${k}_fps`])).filter((x) => !Number.isNaN(x));
    frameFigures.push({
      pane: k,
      meanFps: Number((fps.reduce((a, b) => a + b, 0) / Math.max(1, fps.length)).toFixed(1)),
      minFps: Math.min(...fps),
      longestGapMs: Math.max(...rows.map((r) => Number(r[`pane${k}_max_gap_ms`]) || 0)),
      longestAckGapMs: Math.max(...rows.map((r) => Number(r[`pane${k}_ack_max_gap_ms`]) || 0)),
      stallsOverOneSecond: gapsSeen.filter((g) => g.pane === k && g.ms > STALL_MS).length,
    });
  }
  // ---- the gaps between drawn frames, attributed ----
  const rel = (ms) => Number(((ms - t0) / 1000).toFixed(2));
  let gapAttribution = null;
  const gapRows = [];
  if (pageTraced) {
    const span = { from: traceFrom, to: deadline };
    const perPane = [];
    const frameRows = [];
    for (let i = 0; i < PANES; i++) {
      const t = paneTrace[i];
      const joined = joinPane(t.connections, t);
      const gaps = paneGaps(joined, { ...span, reconnections: t.reconnections, stalls: loopStalls,
        actions: actionLog.filter((a) => a.pane === i) });
      perPane.push({ pane: i + 1, ...paneFigures(joined, gaps, span) });
      for (const g of gaps) gapRows.push({ pane: i + 1, ...g });
      if (opts['frame-trace']) {
        for (const f of joined.frames) frameRows.push([i + 1, f.conn, f.seq, f.bytes, f.capturedAt, f.receivedAt, f.sentAt, f.writtenAt, f.arrivedAt, f.drawnAt, f.ackedAt]);
      }
    }
    const over = gapRows.filter((g) => g.ms > GAP_MS);
    const count = (kind) => over.filter((g) => g.kind === kind).length;
    const windowAdded = count('window') + count('both');
    gapAttribution = {
      thresholdMs: GAP_MS,
      panes: perPane,
      gapsOver1s: over.length,
      remote: count('remote'),
      window: count('window'),
      both: count('both'),
      reconnection: count('reconnection'),
      unattributed: count('unattributed'),
      longestWindowPartMs: Math.max(0, ...perPane.map((p) => p.longestWindowPartMs)),
      // The endpoint's process ran late (its own timer, 100 ms or more): how often, the longest.
      endpointStalls: { count: loopStalls.length, longestMs: Math.max(0, ...loopStalls.map((x) => x.end - x.start)) },
      goal: {
        text: 'no gap over 1 s that the window adds (each gap attributed)',
        gapsTheWindowAdds: windowAdded,
        unattributed: count('unattributed'),
        met: windowAdded === 0 && count('unattributed') === 0,
      },
    };
    if (opts['inject-gaps']) {
      // Each gap made: the gaps over a second of its panes that overlap it, and their kinds.
      gapAttribution.injected = injected.map((x) => {
        const found = x.panes.map((i) => {
          const g = gapRows.find((r) => r.pane === i + 1 && r.ms > GAP_MS && r.start < x.end && r.end > x.start);
          return g ? { pane: i + 1, ms: g.ms, kind: g.kind, remoteMs: g.remoteMs, windowMs: g.windowMs } : { pane: i + 1, kind: 'no gap over 1 s' };
        });
        return { cause: x.cause, at: rel(x.start), ms: x.end - x.start, found, right: found.filter((f) => f.kind === x.cause).length };
      });
      const all = gapAttribution.injected.flatMap((x) => x.found.map((f) => f.kind === x.cause));
      gapAttribution.injectedRight = `${all.filter(Boolean).length} of ${all.length}`;
    }
    if (opts['frame-trace']) {
      const head = 'pane,conn,seq,bytes,captured,received,sent,written,arrived,drawn,acked';
      writeFileSync(join(OUT, 'frames.csv'), [head, ...frameRows.map((r) => r.map((v) => (v === null ? '' : typeof v === 'number' ? Number(v.toFixed(1)) : v)).join(','))].join('\n') + '\n');
    }
  }
  const gapHeader = ['pane', 'at_s', 'ms', 'kind', 'open', 'remote_ms', 'window_ms', 'not_captured_ms', 'not_received_ms', 'not_sent_ms',
    'passed_over', 'not_arrived', 'last_write_wait_ms', 'last_to_page_ms', 'last_to_canvas_ms', 'endpoint_stall_ms', 'actions'];
  writeFileSync(join(OUT, 'gaps.csv'), [gapHeader.join(','), ...gapRows.map((g) => [
    g.pane, rel(g.start), g.ms, g.kind, g.open ? 1 : 0, g.remoteMs ?? '', g.windowMs ?? '', g.remoteParts?.notCaptured ?? '', g.remoteParts?.notReceived ?? '',
    g.remoteParts?.notSent ?? '', g.passedOver ?? '', g.notArrived ?? '', g.lastFrame?.writeWait ?? '', g.lastFrame?.toPage ?? '', g.lastFrame?.toCanvas ?? '',
    g.endpointStallMs, g.actions.join(' '),
  ].map((v) => (typeof v === 'number' ? Number(v.toFixed(1)) : v)).join(','))].join('\n') + '\n');

  const summary = {
    when: new Date(t0).toISOString(),
    machine: { cores: (await import('node:os')).cpus().length, load1AtStart: rows[0]?.load1, load1AtEnd: rows.at(-1)?.load1 },
    minutes: MINUTES, warmupMinutes: WARMUP_MINUTES, sampleSeconds: SAMPLE_MS / 1000, samples: rows.length,
    series,
    pageHeap: { vm: gc.page()?.vm, collections: gc.page()?.collections, heapsSeen: gc.heaps.size },
    frames: frameFigures,
    longestPageTimerGapMs: Math.max(...rows.map((r) => Number(r.page_timer_max_gap_ms) || 0)),
    // Gaps of half a second or more between drawn frames: how many, and the longest.
    gapsOver500ms: { count: gapsSeen.length, longest: [...gapsSeen].sort((a, b) => b.ms - a.ms).slice(0, 20) },
    // Every frame traced through its stages, each gap over a second between drawn frames
    // attributed (bench/soak_gaps.mjs; gaps.csv lists each); null without the page's trace.
    gapAttribution,
    actions: counts,
    actionMs: Object.fromEntries(Object.entries(actionTimes).map(([k, v]) => [k, { median: percentile([...v].sort((a, b) => a - b), 0.5), max: Math.max(...v) }])),
    collections,
    mcp: mcpEnd,
    reconnections,
    failures,
  };
  const header = Object.keys(rows[0]);
  writeFileSync(join(OUT, 'samples.csv'), [header.join(','), ...rows.map((r) => header.map((h) => r[h]).join(','))].join('\n') + '\n');
  writeFileSync(join(OUT, 'summary.json'), JSON.stringify(summary, null, 2) + '\n');
  log('summary:');
  console.log(JSON.stringify(summary, null, 2));
  if (gapAttribution) {
    log(`gaps over 1 s between drawn frames, by cause (remote / window / both / reconnection / unattributed; the longest of each):`);
    for (const p of gapAttribution.panes) {
      log(`  pane ${p.pane}: ${p.gapsOver1s} gaps: ${['remote', 'window', 'both', 'reconnection', 'unattributed'].map((k) => `${p[k].count} (${p[k].longestMs} ms)`).join(' / ')}; ` +
        `the window's longest part of a gap of 0.5 s or more ${p.longestWindowPartMs} ms; ` +
        `frames sent/drawn ${p.framesSent}/${p.drawn}, send to drawn p50 ${p.stagesMs.sentToDrawn?.p50} ms, p99 ${p.stagesMs.sentToDrawn?.p99} ms, max ${p.stagesMs.sentToDrawn?.max} ms`);
    }
    if (gapAttribution.injected) {
      for (const x of gapAttribution.injected) log(`  made in the ${x.cause} at ${x.at} s for ${x.ms} ms: ${x.found.map((f) => `pane ${f.pane} ${f.kind}${f.ms ? ` ${f.ms} ms` : ''}`).join(', ')}`);
      log(`  gaps made attributed to their cause: ${gapAttribution.injectedRight}`);
    }
    log(`goal "${gapAttribution.goal.text}": ${gapAttribution.goal.met ? 'met' : 'NOT met'} (${gapAttribution.goal.gapsTheWindowAdds} the window adds, ${gapAttribution.goal.unattributed} unattributed)`);
  }
} catch (err) {
  fail('the soak', err);
  process.exitCode = 1;
} finally {
  await cleanup();
}

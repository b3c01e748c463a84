// Whole-process comparison of harlox-browser --mcp with the Node-based MCP browser servers
// @playwright/mcp and chrome-devtools-mcp, all measured in one run by the same external driver
// (bench/mcp_probe, built from mcp_probe.cpp).
//
//   node bench/compare.mjs --probe build-bench/bench/mcp_probe --binary build-bench/src/harlox-browser \
//        --out build-bench/bench-results.json [--quick]
//
// Figures:
//   1. start to the initialize reply (mcp_probe start; and hyperfine over one probe run, which also
//      counts the exit at the end of input)
//   2. tools/list round trip after initialize
//   3. navigate + evaluate + screenshot on tests/support/pages/form.html, against headless Chromium
//   4. peak RSS of the server over the whole session (GNU time %M, and VmHWM from /proc)
//
// harlox-browser only speaks the service's wss endpoint, so it reaches Chromium through the test
// endpoint emulator (tests/support/emulator.mjs, browser mode): the emulator's TLS WebSocket relay is
// part of its measured path. The peers get a Chromium of their own started with the same flags and
// talk to it directly over CDP. Everything listens on 127.0.0.1 only. Every Chromium, server and
// peer started here is ended here, by its own process handle.

import { spawn, execFile } from 'node:child_process';
import { once } from 'node:events';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { tmpdir, cpus } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { CHROMIUM, launchChromium } from '../tests/support/chromium.mjs';
import { startEmulator } from '../tests/support/emulator.mjs';
import { startPagesServer } from '../tests/support/pages-server.mjs';

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
const peersDir = path.join(here, 'peers', 'node_modules');

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 ? process.argv[i + 1] : fallback;
}
const quick = process.argv.includes('--quick');
const probe = path.resolve(option('--probe', path.join(here, '../build-bench/bench/mcp_probe')));
const binary = path.resolve(option('--binary', path.join(here, '../build-bench/src/harlox-browser')));
const outFile = path.resolve(option('--out', path.join(here, '../build-bench/bench-results.json')));

const START_RUNS = { harlox: quick ? 30 : 200, peer: quick ? 5 : 30 };
const START_WARMUP = { harlox: 10, peer: 3 };
const HYPERFINE_RUNS = { harlox: quick ? 20 : 100, peer: quick ? 5 : 20 };
const LIST_RUNS = quick ? 10 : 50;
const LIST_WARMUP = 5;
const ROUNDS = quick ? 3 : 10;

// The evaluate step waits for the load event, so every contestant reads a loaded page whatever
// its navigate tool waits for.
const LOADED_TITLE =
  "new Promise(r => document.readyState === 'complete' ? r(document.title) : addEventListener('load', () => r(document.title)))";

function log(...args) {
  process.stderr.write(`[compare] ${args.join(' ')}\n`);
}

// Environment without anything of the caller's that could steer a contestant.
function baseEnv(extra = {}) {
  const env = { ...process.env };
  for (const key of Object.keys(env)) {
    if (key.startsWith('HARLOX_') || key.startsWith('CHROME_DEVTOOLS_MCP_') || key.startsWith('PLAYWRIGHT_')) delete env[key];
  }
  delete env.DEBUG;
  return { ...env, ...extra };
}

function contestants({ emulatorHost = '127.0.0.1:9', caFile = '', cdpUrl = 'http://127.0.0.1:9', outputDir = tmpdir(), pageUrl = '' } = {}) {
  const playwrightCli = path.join(peersDir, '@playwright/mcp/cli.js');
  const devtoolsCli = path.join(peersDir, 'chrome-devtools-mcp/out/Default/gen/src/bin/chrome-devtools-mcp.js');
  return [
    {
      key: 'harlox',
      label: 'harlox-browser --mcp',
      command: [binary, '--mcp'],
      env: baseEnv({ HARLOX_BROWSER_HOST: emulatorHost, SSL_CERT_FILE: caFile || '/dev/null', HARLOX_API_KEY: 'bench' }),
      steps: [
        { name: 'harlox_navigate', arguments: { url: pageUrl } },
        { name: 'harlox_evaluate', arguments: { expression: LOADED_TITLE } },
        { name: 'harlox_screenshot', arguments: {} },
      ],
    },
    {
      key: 'playwright',
      label: '@playwright/mcp',
      command: [process.execPath, playwrightCli, '--cdp-endpoint', cdpUrl, '--output-dir', outputDir],
      env: baseEnv(),
      steps: [
        { name: 'browser_navigate', arguments: { url: pageUrl } },
        { name: 'browser_evaluate', arguments: { function: `() => ${LOADED_TITLE}` } },
        { name: 'browser_take_screenshot', arguments: { type: 'png', scale: 'css' } },
      ],
    },
    {
      key: 'devtools',
      label: 'chrome-devtools-mcp',
      // No usage statistics, no CrUX look-ups, no update check: nothing may leave this machine.
      // Page-id routing off, so page tools act on the selected page as a single client expects.
      command: [process.execPath, devtoolsCli, '--browserUrl', cdpUrl, '--no-usage-statistics',
        '--no-performance-crux', '--no-page-id-routing'],
      env: baseEnv({ CHROME_DEVTOOLS_MCP_NO_USAGE_STATISTICS: '1', CHROME_DEVTOOLS_MCP_NO_UPDATE_CHECKS: '1' }),
      steps: [
        { name: 'navigate_page', arguments: { type: 'url', url: pageUrl } },
        { name: 'evaluate_script', arguments: { function: `() => ${LOADED_TITLE}` } },
        { name: 'take_screenshot', arguments: { format: 'png' } },
      ],
    },
  ];
}

async function version(c) {
  if (c.key === 'harlox') return '1.2.0 (this tree)';
  const pkg = c.key === 'playwright' ? '@playwright/mcp' : 'chrome-devtools-mcp';
  return JSON.parse(await readFile(path.join(peersDir, pkg, 'package.json'), 'utf8')).version;
}

// Runs a command, its standard error into our log; gives its standard output.
async function capture(command, env, label) {
  const child = spawn(command[0], command.slice(1), { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => (out += d));
  child.stderr.on('data', (d) => (err += d));
  const [code] = await once(child, 'exit');
  if (code !== 0) throw new Error(`${label} exited with ${code}:\n${err.slice(-3000)}`);
  return { out, err };
}

// One probe run of `runs` start samples (after `warmup` unrecorded ones).
async function probeStart(c, runs, warmup) {
  const { out } = await capture([probe, 'start', String(runs), String(warmup), '--', ...c.command], c.env, 'probe start');
  return JSON.parse(out.trim().split('\n').pop());
}

// Start to initialize reply for all contestants, interleaved: each round runs every contestant
// (ours several times, it is quick), so a change of background load over the run hits all alike.
async function measureStarts(list) {
  const rounds = START_RUNS.peer;
  const perRound = Math.ceil(START_RUNS.harlox / rounds);
  const samples = new Map(list.map((c) => [c.key, []]));
  const killed = new Map(list.map((c) => [c.key, 0]));
  log(`start: ${rounds} interleaved rounds (${perRound} runs of harlox-browser, 1 of each peer per round)`);
  for (const c of list) await probeStart(c, 0, c.key === 'harlox' ? START_WARMUP.harlox : START_WARMUP.peer);
  for (let r = 0; r < rounds; r++) {
    for (const c of list) {
      const res = await probeStart(c, c.key === 'harlox' ? perRound : 1, 0);
      samples.get(c.key).push(...res.samples_us);
      killed.set(c.key, killed.get(c.key) + res.killed_after_eof);
    }
  }
  const out = new Map();
  for (const c of list) {
    const v = samples.get(c.key);
    const sorted = [...v].sort((a, b) => a - b);
    const q = (p) => {
      const pos = p * (sorted.length - 1);
      const lo = Math.floor(pos);
      const hi = Math.min(lo + 1, sorted.length - 1);
      return sorted[lo] + (sorted[hi] - sorted[lo]) * (pos - lo);
    };
    out.set(c.key, {
      stats: { n: v.length, median_us: q(0.5), mean_us: v.reduce((a, b) => a + b, 0) / v.length, min_us: sorted[0], p90_us: q(0.9), max_us: sorted.at(-1) },
      samples_us: v,
      killed_after_eof: killed.get(c.key),
    });
  }
  return out;
}

// hyperfine over one probe run: spawn, initialize reply, end of input, exit.
async function measureHyperfine(c) {
  const kind = c.key === 'harlox' ? 'harlox' : 'peer';
  log(`hyperfine: ${c.label} (${HYPERFINE_RUNS[kind]} runs)`);
  const dir = await mkdtemp(path.join(tmpdir(), 'harlox-bench-hf-'));
  const exportFile = path.join(dir, 'hf.json');
  const cmdline = [probe, 'start', '1', '0', '--', ...c.command].join(' ');
  await capture(['hyperfine', '-N', '--style', 'none', '--warmup', '3', '--runs', String(HYPERFINE_RUNS[kind]),
    '--export-json', exportFile, cmdline], c.env, 'hyperfine');
  const hf = JSON.parse(await readFile(exportFile, 'utf8')).results[0];
  await rm(dir, { recursive: true, force: true });
  return { median_ms: hf.median * 1000, mean_ms: hf.mean * 1000, stddev_ms: hf.stddev * 1000, min_ms: hf.min * 1000, runs: hf.times.length };
}

async function measureSession(c) {
  const dir = await mkdtemp(path.join(tmpdir(), 'harlox-bench-session-'));
  const config = path.join(dir, 'session.json');
  const timeFile = path.join(dir, 'time.txt');
  await writeFile(config, JSON.stringify({ list_runs: LIST_RUNS, list_warmup: LIST_WARMUP, rounds: ROUNDS, steps: c.steps }));
  log(`session: ${c.label}`);
  // GNU time wraps the server: its %M is the server's peak RSS over its whole life.
  const { out } = await capture([probe, 'session', config, '--', '/usr/bin/time', '-f', '%M', '-o', timeFile, ...c.command], c.env, 'probe session');
  const result = JSON.parse(out.trim().split('\n').pop());
  result.gnu_time_max_rss_kib = Number.parseInt((await readFile(timeFile, 'utf8').catch(() => '')).trim().split('\n').pop(), 10);
  await rm(dir, { recursive: true, force: true });
  return result;
}

// A headless Chromium of our own for one peer, with the same flags the emulator uses. Its stop()
// ends the browser and all its helpers before it removes the profile, and never throws.
function startChromium() {
  return launchChromium({ prefix: 'harlox-bench-chromium-' });
}

async function machine() {
  const cpu = cpus();
  let kernel = '';
  try {
    kernel = (await run('uname', ['-r'])).stdout.trim();
  } catch {}
  return {
    nproc: cpu.length,
    cpu_model: cpu[0]?.model ?? 'unknown',
    kernel,
    node: process.version,
    chromium: (await run(CHROMIUM, ['--version'])).stdout.trim(),
    loadavg_at_start: (await readFile('/proc/loadavg', 'utf8')).trim(),
  };
}

function ms(us) {
  return us === undefined ? 'n/a' : (us / 1000).toFixed(us < 10_000 ? 2 : 1);
}

function summary(results) {
  const rows = [];
  const ours = results.contestants.harlox;
  rows.push('| contestant | start→init median (ms) | hyperfine start→exit median (ms) | tools/list median (ms) | round median (ms) | navigate / evaluate / screenshot medians (ms) | peak RSS (MiB) |');
  rows.push('|---|---|---|---|---|---|---|');
  for (const [key, r] of Object.entries(results.contestants)) {
    if (r.failed) {
      rows.push(`| ${r.label} | failed: ${r.failed} | | | | | |`);
      continue;
    }
    const steps = r.session.per_step.map((s) => ms(s.median_us)).join(' / ');
    rows.push(`| ${r.label} | ${ms(r.start.stats.median_us)} | ${r.start.hyperfine.median_ms.toFixed(2)} | ${ms(r.session.tools_list.median_us)} | ${ms(r.session.round.median_us)} | ${steps} | ${(r.session.gnu_time_max_rss_kib / 1024).toFixed(1)} |`);
  }
  rows.push('');
  rows.push('Ratios (peer / harlox-browser, medians of this run):');
  for (const [key, r] of Object.entries(results.contestants)) {
    if (key === 'harlox' || r.failed || ours.failed) continue;
    const ratio = (a, b) => (a / b).toFixed(1) + 'x';
    rows.push(`- ${r.label}: start ${ratio(r.start.stats.median_us, ours.start.stats.median_us)}, ` +
      `tools/list ${ratio(r.session.tools_list.median_us, ours.session.tools_list.median_us)}, ` +
      `round ${ratio(r.session.round.median_us, ours.session.round.median_us)}, ` +
      `peak RSS ${ratio(r.session.gnu_time_max_rss_kib, ours.session.gnu_time_max_rss_kib)}`);
  }
  if (!ours.failed) {
    const goal = (ok) => (ok ? 'met' : 'MISSED');
    const startMs = ours.start.stats.median_us / 1000;
    const peers = Object.entries(results.contestants).filter(([k, r]) => k !== 'harlox' && !r.failed);
    const slowest = Math.min(...peers.map(([, r]) => r.start.stats.median_us / ours.start.stats.median_us));
    const rssMiB = ours.session.gnu_time_max_rss_kib / 1024;
    rows.push('');
    rows.push(`Goal start to initialize reply within 10 ms median: ${goal(startMs <= 10)} (${startMs.toFixed(2)} ms)`);
    if (peers.length) rows.push(`Goal at least 50x faster start than every Node peer: ${goal(slowest >= 50)} (smallest ratio ${slowest.toFixed(1)}x)`);
    rows.push(`Goal peak memory under 15 MiB while serving a session: ${goal(rssMiB < 15)} (${rssMiB.toFixed(1)} MiB)`);
  }
  return rows.join('\n');
}

async function main() {
  for (const f of [probe, binary]) if (!existsSync(f)) throw new Error(`missing ${f}: build first (bench/run.sh)`);
  const results = { date: new Date().toISOString(), machine: await machine(), settings: { START_RUNS, START_WARMUP, HYPERFINE_RUNS, LIST_RUNS, LIST_WARMUP, ROUNDS }, contestants: {} };

  // 1. Start times first, while no browser runs on the machine.
  const list = contestants();
  for (const c of list) {
    results.contestants[c.key] = { label: c.label, version: await version(c), command: c.command.map((a) => (path.isAbsolute(a) ? path.basename(a) : a)).join(' ') };
  }
  const started = [];
  for (const c of list) {
    try {
      await probeStart(c, 1, 0);  // can it start at all?
      started.push(c);
    } catch (err) {
      results.contestants[c.key].failed = err.message.split('\n')[0];
      log(`${c.label}: ${err.message}`);
    }
  }
  const starts = await measureStarts(started);
  for (const c of started) {
    const entry = results.contestants[c.key];
    entry.start = starts.get(c.key);
    entry.start.hyperfine = await measureHyperfine(c);
  }

  // 2-4. Sessions against headless Chromium, one contestant at a time.
  const pages = await startPagesServer();
  const outputDir = await mkdtemp(path.join(tmpdir(), 'harlox-bench-output-'));
  try {
    const pageUrl = pages.url('form.html');
    for (const key of ['harlox', 'playwright', 'devtools']) {
      const entry = results.contestants[key];
      if (entry.failed) continue;
      let emu = null;
      let chromium = null;
      try {
        let c;
        if (key === 'harlox') {
          emu = await startEmulator({ mode: 'browser' });
          c = contestants({ emulatorHost: emu.host, caFile: emu.caFile, pageUrl }).find((x) => x.key === key);
        } else {
          chromium = await startChromium();
          c = contestants({ cdpUrl: chromium.url, outputDir, pageUrl }).find((x) => x.key === key);
        }
        entry.steps = c.steps.map((s) => s.name);
        entry.session = await measureSession(c);
      } catch (err) {
        entry.failed = err.message.split('\n')[0];
        log(`${entry.label}: ${err.message}`);
      } finally {
        // A failed clean-up is reported; it must not cost the figures already taken.
        await emu?.stop().catch((err) => log(`emulator stop: ${err.message}`));
        await chromium?.stop();
      }
    }
  } finally {
    await pages.stop().catch((err) => log(`pages server stop: ${err.message}`));
    await rm(outputDir, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 })
      .catch((err) => log(`could not remove ${outputDir}: ${err.message}`));
  }

  await writeFile(outFile, JSON.stringify(results, null, 2));
  const text = summary(results);
  process.stdout.write(`${text}\n\nFull results: ${outFile}\n`);
}

await main();

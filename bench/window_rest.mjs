// The real window at rest: four connected panes with nothing arriving, and the CPU the whole window
// spends meanwhile, beside the same window with every animation off (the floor), in the same run.
//
//   node bench/window_rest.mjs --binary build-bench/src/harlox-browser [--seconds 10] [--rounds 3]
//        [--variants asBuilt,smoothPulse,off] [--explore] [--shots DIR] [--json OUT] [--app-env NAME=VALUE]
//
// Set-up: the window tests' desktop (Xvfb, a D-Bus session, gnome-keyring, WebKitWebDriver), the
// fake service REST API, and the endpoint emulator in scripted mode: it answers every command of
// the connect sequence and sends no frame, so each pane is "connected" and idle. What still moves
// on the screen is what the style sheet animates by itself: the pulsing "connected" dots of the
// four pane headers and of the footer.
//
// Each variant is a style sheet put into the page through WebDriver (a <style> element, replaced
// for each variant, so every variant runs in the same window):
//   asBuilt       nothing added: the window as the build makes it (its dots started again one after
//                 the other, 397 ms apart, as when panes connect one after the other);
//   smoothPulse   the dots' pulse as it was, a smooth 2 s ease-in-out opacity animation, which
//                 WebKit without compositing repaints on every display frame;
//   off           `animation: none` on every element: the floor.
// With --explore, more variants that tell what a repaint costs and what a cheap pulse needs (see
// VARIANTS below). The variants run in turn, in a rotated order each round, --seconds each after a
// settling second; for each: CPU of the whole window (utime + stime from /proc of our process and
// every process below it: WebKit's web and network processes) and of the X server, in % of one
// core, medians over the rounds; and, of the last round, the busiest threads with their wake-ups
// a second. With --shots, the first pane's dot and the footer's dot are photographed through
// WebDriver at eight moments of the pulse (the animations paused at each) for asBuilt and
// smoothPulse: DIR/dot-phases.png (magnified, one row per variant and dot, one column per moment)
// and the centre pixel of each dot in the JSON. Prints one JSON object.

import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { crc32, deflateSync } from 'node:zlib';

const { values } = parseArgs({
  options: {
    binary: { type: 'string' },
    seconds: { type: 'string', default: '10' },
    rounds: { type: 'string', default: '3' },
    variants: { type: 'string' },
    explore: { type: 'boolean', default: false },
    shots: { type: 'string' },
    json: { type: 'string' },
    // NAME=VALUE for the window's environment, repeatable (to try a setting of WebKit's).
    'app-env': { type: 'string', multiple: true, default: [] },
  },
});
if (!values.binary) {
  console.error('usage: node bench/window_rest.mjs --binary <harlox-browser> [--seconds N] [--rounds N] [--variants a,b] [--explore] [--shots DIR] [--json OUT]');
  process.exit(2);
}
process.env.HARLOX_BINARY = values.binary;
const seconds = Number(values.seconds);
const rounds = Number(values.rounds);
const PANES = 4;

const { startDesktop, sleep, waitFor, scriptedPage, signIn } = await import('../tests/e2e/window_harness.mjs');
const { WindowDriver, KEY } = await import('../tests/e2e/window_browser.mjs');
const { startFakeApi } = await import('../tests/support/fake_api.mjs');
const { startEmulator } = await import('../tests/support/emulator.mjs');
const { decodePng } = await import('../tests/support/png.mjs');
const { TICK, cpuSample, readStat, windowProcesses, xServerPid } = await import('./proc_cpu.mjs');

// ---- the variants ------------------------------------------------------------------------------

const PULSING = '.animate-pulse-subtle';
// The dots' pulse as it was: opacity 1, 0.7 at the middle, 1, over 2 s, ease-in-out, which WebKit
// without compositing repaints on every display frame.
const SMOOTH = `@keyframes bench-pulse-smooth { 0%, 100% { opacity: 1; } 50% { opacity: 0.7; } }
  ${PULSING} { animation: bench-pulse-smooth 2s ease-in-out infinite !important; }`;
// The same keyframes stepped `n` times per half cycle, every dot on its own clock (the page puts
// only the pulses named pulse-subtle on one clock).
const stepped = (n) => `@keyframes bench-pulse-stepped { 0%, 100% { opacity: 1; } 50% { opacity: 0.7; } }
  ${PULSING} { animation: bench-pulse-stepped 2s steps(${n}) infinite !important; }`;

const VARIANTS = {
  asBuilt: { css: '', stagger: true },
  smoothPulse: { css: SMOOTH },
  off: { css: '*, *::before, *::after { animation: none !important; }' },
  // --explore: what a repaint costs and what the stepped pulse needs.
  // The smooth pulse on one dot only; on twenty more dots of the same size spread over the window;
  // on one square of 400 x 400 px instead of the dots.
  oneDot: { css: SMOOTH, only: 1 },
  moreDots: { css: SMOOTH, extra: { n: 20, size: 6 } },
  bigSquare: { css: `${SMOOTH} ${PULSING} { animation: none !important; }`, extra: { n: 1, size: 400 } },
  // An animation on the dots whose value never changes: WebKit's tick on every display frame alone.
  constant: { css: `@keyframes bench-constant { from { opacity: 1; } to { opacity: 1; } }
    ${PULSING} { animation: bench-constant 2s linear infinite !important; }` },
  // The pulse stepped 1, 2 (as built), 3, 5 and 15 times per half cycle, every dot started in the same
  // frame: 1, 2, 3, 5 and 15 changes a second.
  perSecond1: { css: stepped(1) },
  perSecond2: { css: stepped(2) },
  perSecond3: { css: stepped(3) },
  perSecond5: { css: stepped(5) },
  perSecond15: { css: stepped(15) },
  // The stepped pulse as built but each dot on its own clock, started 397 ms after the previous one
  // (as when panes connect one after the other).
  ownClocks: { css: stepped(2), stagger: true },
  // No CSS animation: one page timer sets the four levels on every dot, half a second each.
  timerSteps: { css: `${PULSING} { animation: none !important; }`, timer: 500 },
  // The same, and the stepped CSS pulse, never at full opacity (0.99 for 1): the dot keeps the
  // layer that an opacity below 1 gives it instead of gaining and losing it every cycle.
  timerStepsLayer: { css: `${PULSING} { animation: none !important; }`, timer: 500, levels: [0.99, 0.85, 0.7, 0.85] },
  steppedLayer: { css: `@keyframes bench-pulse-layer { 0%, 100% { opacity: 0.99; } 50% { opacity: 0.7; } }
    ${PULSING} { animation: bench-pulse-layer 2s steps(2) infinite !important; }` },
  // One clock at the root instead: a registered custom property stepped there, which the dots
  // take their opacity from.
  rootClock: { css: `@property --bench-pulse { syntax: '<number>'; inherits: true; initial-value: 1; }
    @keyframes bench-clock { 0%, 100% { --bench-pulse: 1; } 50% { --bench-pulse: 0.7; } }
    :root { animation: bench-clock 2s steps(2) infinite; }
    ${PULSING} { animation: none !important; opacity: var(--bench-pulse); }` },
};
const EXPLORE = ['oneDot', 'moreDots', 'bigSquare', 'constant', 'perSecond1', 'perSecond2', 'perSecond3', 'perSecond5',
  'perSecond15', 'ownClocks', 'rootClock', 'timerSteps'];
const chosen = values.variants ? values.variants.split(',') : ['asBuilt', 'smoothPulse', 'off', ...(values.explore ? EXPLORE : [])];
for (const name of chosen) if (!VARIANTS[name]) throw new Error(`unknown variant ${name}; known: ${Object.keys(VARIANTS).join(', ')}`);

// ---- CPU from /proc ------------------------------------------------------------------------------

// % of one core between two samples: the window's processes together, the X server, and each;
// the busiest threads with their wake-ups a second.
function cpuBetween(a, b, xName) {
  const wallMs = b.at - a.at;
  const pct = (ticks) => Number(((ticks * 1000 * 100) / TICK / wallMs).toFixed(2));
  const byProcess = Object.fromEntries(Object.keys(b.byName).map((k) => [k, pct(b.byName[k] - (a.byName[k] ?? 0))]));
  const x = byProcess[xName] ?? 0;
  const windowOnly = Number((Object.values(byProcess).reduce((s, v) => s + v, 0) - x).toFixed(2));
  const threads = Object.entries(b.threads)
    .map(([k, t]) => [k, { cpu: pct(t.ticks - (a.threads[k]?.ticks ?? 0)),
      wakesPerSecond: Number((((t.wakes - (a.threads[k]?.wakes ?? 0)) * 1000) / wallMs).toFixed(1)) }])
    .filter(([, t]) => t.cpu > 0 || t.wakesPerSecond >= 1)
    .sort((p, q) => q[1].cpu - p[1].cpu || q[1].wakesPerSecond - p[1].wakesPerSecond)
    .slice(0, 10);
  return { wholeWindow: Number((windowOnly + x).toFixed(2)), windowProcesses: windowOnly, xServer: x, byProcess, threads: Object.fromEntries(threads) };
}

const median = (xs) => {
  const s = [...xs].sort((p, q) => p - q);
  return s.length % 2 ? s[(s.length - 1) / 2] : Number(((s[s.length / 2 - 1] + s[s.length / 2]) / 2).toFixed(2));
};

// ---- pictures ----------------------------------------------------------------------------------

function encodePng(width, height, rgb) {
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'latin1');
    data.copy(out, 8);
    out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) rgb.copy(raw, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

// A picture of the page through WebDriver. Without compositing the driver's screenshot waits for
// the page's next paint, which a still page never makes: a pixel nobody sees changes meanwhile.
async function screenshot(session) {
  await session.exec(`const dot = document.createElement('div');
    dot.id = '__bench_tick';
    dot.style.cssText = 'position:fixed;right:0;bottom:0;width:1px;height:1px;pointer-events:none;opacity:0.01';
    document.body.appendChild(dot);
    let n = 0;
    dot.dataset.timer = String(setInterval(() => { dot.style.opacity = n++ % 2 ? '0.01' : '0.02'; }, 16));
    return true;`);
  try {
    return decodePng(Buffer.from(await session.call('GET', '/screenshot'), 'base64'));
  } finally {
    await session.exec(`const dot = document.getElementById('__bench_tick');
      if (dot) { clearInterval(Number(dot.dataset.timer)); dot.remove(); } return true;`);
  }
}

// ---- the run -----------------------------------------------------------------------------------

const result = {
  machine: { cores: Number(execFileSync('nproc').toString()), loadBefore: readFileSync('/proc/loadavg', 'utf8').trim() },
  seconds, rounds, variants: chosen,
};
let api = null;
let emu = null;
let desktop = null;
let session = null;
try {
  api = await startFakeApi();
  api.answer('/data/credits', { body: { data: { credits: 500000 } } });
  emu = await startEmulator({ mode: 'scripted' });
  emu.configure({ methods: scriptedPage({ text: 'idle', html: '<p>idle</p>', links: [] }) });
  const extraEnv = Object.fromEntries(values['app-env'].map((e) => [e.slice(0, e.indexOf('=')), e.slice(e.indexOf('=') + 1)]));
  result.appEnv = extraEnv;
  desktop = await startDesktop({
    appEnv: { ...extraEnv, HARLOX_API_URL: api.url, HARLOX_BROWSER_HOST: emu.host, SSL_CERT_FILE: emu.caFile },
  });
  session = await desktop.newSession({ certificates: [{ host: '127.0.0.1', certificateFile: api.certFile }] });
  const w = new WindowDriver(session, emu);
  await signIn(session, KEY);

  const statuses = async () => (await w.panes()).map((p) => p.status);
  for (let i = 0; i < PANES; i++) {
    if (i > 0) {
      await session.click('button[title="Add pane"]');
      await waitFor(async () => (await w.panes()).length === i + 1, 5000, 'the new pane');
    }
    const before = emu.connections.length;
    await w.launch(`https://pane${i + 1}.rest.test/`);
    await waitFor(async () => (await statuses())[i] === 'connected' && emu.connections.length > before, 20000, `pane ${i + 1} to connect`);
    const conn = w.newestConnection();
    await waitFor(() => conn.messages.some((m) => !m.binary && JSON.parse(m.data).method === 'Page.startScreencast'), 15000,
      `the screencast of pane ${i + 1} to start`);
  }
  // The pointer off the window's controls, so no hover state is left behind.
  await w.pointer([{ type: 'pointerMove', origin: 'viewport', x: 5, y: 5, duration: 0 }]);
  result.pulsingElements = await session.exec(`return document.querySelectorAll('${PULSING}').length`);

  const pids = windowProcesses(values.binary);
  const xPid = xServerPid();
  const watched = xPid ? [...pids, xPid] : pids;
  result.processes = watched.map((pid) => `${readStat(`/proc/${pid}/stat`)?.comm} ${pid}`);
  const xName = xPid ? readStat(`/proc/${xPid}/stat`).comm : '';

  const apply = (variant) => session.exec(`document.getElementById('__bench_style')?.remove();
    document.querySelectorAll('.__bench_extra').forEach((e) => e.remove());
    clearInterval(window.__benchPulseTimer);
    document.querySelectorAll('${PULSING}').forEach((d) => d.style.removeProperty('opacity'));
    for (const a of document.getAnimations()) a.play();
    const v = arguments[0];
    const style = document.createElement('style');
    style.id = '__bench_style';
    style.textContent = v.css;
    document.head.appendChild(style);
    const dots = [...document.querySelectorAll('${PULSING}')];
    dots.forEach((d, i) => {
      if (v.only && i >= v.only) d.style.setProperty('animation', 'none', 'important');
      else d.style.removeProperty('animation');
    });
    for (let i = 0; i < (v.extra?.n ?? 0); i++) {
      const e = document.createElement('span');
      e.className = '__bench_extra rounded-full bg-accent';
      e.style.cssText = 'position:fixed;pointer-events:none;animation:bench-pulse-smooth 2s ease-in-out infinite;width:' +
        v.extra.size + 'px;height:' + v.extra.size + 'px;left:' + (200 + (i % 5) * 300) + 'px;top:' + (200 + Math.floor(i / 5) * 150) + 'px';
      document.body.appendChild(e);
    }
    if (v.timer) {
      // The pulse's four levels set by one page timer instead of a CSS animation.
      const levels = v.levels ?? [1, 0.85, 0.7, 0.85];
      let step = 0;
      window.__benchPulseTimer = setInterval(() => {
        step = (step + 1) % levels.length;
        for (const d of document.querySelectorAll('${PULSING}')) d.style.opacity = String(levels[step]);
      }, v.timer);
    }
    if (v.stagger) {
      // Each dot's animation starts 397 ms after the previous one's.
      dots.forEach((d) => d.style.setProperty('animation-name', 'none', 'important'));
      dots.forEach((d, i) => setTimeout(() => d.style.removeProperty('animation-name'), 50 + i * 397));
    }
    return true;`, [VARIANTS[variant]]);

  await sleep(3000); // notifications and the panes' fade-ins run out
  const samples = Object.fromEntries(chosen.map((v) => [v, []]));
  for (let r = 0; r < rounds; r++) {
    for (let k = 0; k < chosen.length; k++) {
      const variant = chosen[(k + r) % chosen.length];
      await apply(variant);
      await sleep(VARIANTS[variant].stagger ? 2500 : 1000);
      const a = cpuSample(watched);
      await sleep(seconds * 1000);
      samples[variant].push(cpuBetween(a, cpuSample(watched), xName));
    }
  }
  await apply('asBuilt');
  result.percentOfOneCore = Object.fromEntries(chosen.map((v) => {
    const s = samples[v];
    const names = Object.keys(s[0].byProcess);
    return [v, {
      wholeWindow: median(s.map((x) => x.wholeWindow)),
      windowProcesses: median(s.map((x) => x.windowProcesses)),
      xServer: median(s.map((x) => x.xServer)),
      byProcess: Object.fromEntries(names.map((n) => [n, median(s.map((x) => x.byProcess[n] ?? 0))])),
      rounds: s.map((x) => x.wholeWindow),
      threadsLastRound: s[s.length - 1].threads,
    }];
  }));

  if (values.shots) {
    mkdirSync(values.shots, { recursive: true });
    const PHASES = [0, 250, 500, 750, 1000, 1250, 1500, 1750];
    const dots = await session.exec(`return ['[data-testid=browser-pane] [data-testid=pane-status-dot]', '[data-testid=footer-live] ${PULSING}']
      .map((css) => { const r = document.querySelector(css).getBoundingClientRect();
        return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })`);
    const ratio = await session.exec('return window.devicePixelRatio');
    const HALF = 6; // the crop around each dot's centre, in CSS pixels
    const ZOOM = 8;
    const shotVariants = ['asBuilt', 'smoothPulse'];
    result.dotPhases = {};
    const cells = [];
    for (const variant of shotVariants) {
      await apply(variant);
      await sleep(VARIANTS[variant].stagger ? 2500 : 500);
      result.dotPhases[variant] = [];
      for (const t of PHASES) {
        await session.exec(`for (const a of document.getAnimations()) { a.pause(); a.currentTime = arguments[0]; } return true;`, [t]);
        const png = await screenshot(session);
        const pixel = (x, y) => {
          const i = (Math.round(y * ratio) * png.width + Math.round(x * ratio)) * png.channels;
          return [png.pixels[i], png.pixels[i + 1], png.pixels[i + 2]];
        };
        result.dotPhases[variant].push({ phaseMs: t, paneDot: pixel(dots[0].x, dots[0].y), footerDot: pixel(dots[1].x, dots[1].y) });
        cells.push({ variant, t, png });
      }
      await session.exec('for (const a of document.getAnimations()) a.play(); return true;');
    }
    await apply('asBuilt');
    // One row per variant and dot, one magnified cell per phase, a dark gap between cells.
    const cell = Math.round(2 * HALF * ratio) * ZOOM;
    const gap = 4;
    const rows = shotVariants.length * 2;
    const width = PHASES.length * (cell + gap);
    const height = rows * (cell + gap);
    const out = Buffer.alloc(width * height * 3, 40);
    cells.forEach(({ variant, t, png }) => {
      const col = PHASES.indexOf(t);
      dots.forEach((d, which) => {
        const row = shotVariants.indexOf(variant) * 2 + which;
        const x0 = Math.round((d.x - HALF) * ratio);
        const y0 = Math.round((d.y - HALF) * ratio);
        for (let y = 0; y < cell; y++) {
          for (let x = 0; x < cell; x++) {
            const sx = x0 + Math.floor(x / ZOOM);
            const sy = y0 + Math.floor(y / ZOOM);
            const si = (sy * png.width + sx) * png.channels;
            const di = ((row * (cell + gap) + y) * width + col * (cell + gap) + x) * 3;
            out[di] = png.pixels[si];
            out[di + 1] = png.pixels[si + 1];
            out[di + 2] = png.pixels[si + 2];
          }
        }
      });
    });
    writeFileSync(join(values.shots, 'dot-phases.png'), encodePng(width, height, out));
    result.dotPhasesPicture = { file: join(values.shots, 'dot-phases.png'), columns: PHASES.map((t) => `${t} ms`),
      rows: shotVariants.flatMap((v) => [`${v}: pane dot`, `${v}: footer dot`]) };
  }

  const off = result.percentOfOneCore.off?.wholeWindow;
  const built = result.percentOfOneCore.asBuilt?.wholeWindow;
  if (off !== undefined && built !== undefined) result.asBuiltOverFloor = Number((built - off).toFixed(2));
  result.machine.loadAfter = readFileSync('/proc/loadavg', 'utf8').trim();
  const text = JSON.stringify(result, null, 2);
  console.log(text);
  if (values.json) writeFileSync(values.json, text + '\n');
} finally {
  await session?.close();
  await desktop?.stop();
  await emu?.stop();
  await api?.stop();
}

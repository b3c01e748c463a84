// Builds side by side in the real window: bench/window_frames.mjs run for each variant in turn,
// round after round, so that the machine's load falls on all of them alike; prints the median of
// each figure per variant with its range, and the load averages seen.
//
//   node bench/window_frames_ab.mjs --decoder build-bench/bench/jpeg_decode \
//        --variant old=../base/build-bench/src/harlox-browser --variant new=build-bench/src/harlox-browser \
//        [--variant 'new-1280=build-bench/src/harlox-browser --fixed-size'] [--rounds 3] [--seconds 20]
//        [--presses 100] [--out DIR]
//
// A variant is NAME=BINARY, optionally followed by further arguments of window_frames.mjs. Each
// run's JSON is kept in --out (default: a temporary folder) as NAME-ROUND.json.

import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const { values } = parseArgs({
  options: {
    decoder: { type: 'string' },
    variant: { type: 'string', multiple: true, default: [] },
    rounds: { type: 'string', default: '3' },
    seconds: { type: 'string', default: '20' },
    presses: { type: 'string', default: '100' },
    out: { type: 'string' },
  },
});
if (!values.decoder || values.variant.length === 0) {
  console.error('usage: node bench/window_frames_ab.mjs --decoder <jpeg_decode> --variant NAME=BINARY[ ARGS] ... [--rounds N] [--seconds N] [--presses N] [--out DIR]');
  process.exit(2);
}
const script = fileURLToPath(new URL('./window_frames.mjs', import.meta.url));
const out = values.out ?? mkdtempSync(join(tmpdir(), 'harlox-window-ab-'));
mkdirSync(out, { recursive: true });
const variants = values.variant.map((v) => {
  const eq = v.indexOf('=');
  const [binary, ...extra] = v.slice(eq + 1).trim().split(/\s+/);
  return { name: v.slice(0, eq), binary, extra };
});

const runs = Object.fromEntries(variants.map((v) => [v.name, []]));
for (let round = 1; round <= Number(values.rounds); round++) {
  for (const v of variants) {
    const file = join(out, `${v.name}-${round}.json`);
    const started = Date.now();
    try {
      execFileSync(process.execPath, [script, '--binary', v.binary, '--decoder', values.decoder, '--seconds', values.seconds,
        '--presses', values.presses, '--json', file, ...v.extra], { stdio: ['ignore', 'ignore', 'inherit'] });
      runs[v.name].push(JSON.parse(readFileSync(file, 'utf8')));
      console.error(`round ${round}, ${v.name}: done in ${((Date.now() - started) / 1000).toFixed(0)} s`);
    } catch (err) {
      console.error(`round ${round}, ${v.name}: failed (${err.message.split('\n')[0]})`);
    }
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length === 0 ? null : s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const figures = {
  'frame size': (r) => `${r.frames.width}x${r.frames.height}`,
  'drawn %': (r) => r.window.drawnShare * 100,
  'CPU ms / drawn frame': (r) => r.window.cpuMsPerDrawnFrame,
  'X server ms / drawn frame': (r) => r.window.xServerMsPerDrawnFrame,
  'send to drawn p50 ms': (r) => r.window.sendToDrawnMs.p50,
  'send to drawn p99 ms': (r) => r.window.sendToDrawnMs.p99,
  'page alone CPU ms / frame': (r) => r.pageAlone.cpuMsPerDrawnFrame,
  'bare decode ms / frame': (r) => r.bareDecode.cpuMsPerFrame,
  'native floor CPU ms / frame': (r) => r.nativeFloor?.cpuMsPerPaintedFrame ?? NaN,
  'native floor X server ms / frame': (r) => r.nativeFloor?.xServerMsPerPaintedFrame ?? NaN,
  'native floor painted %': (r) => (r.nativeFloor?.paintedShare ?? NaN) * 100,
  'press to endpoint p50 ms (streaming)': (r) => r.inputStreaming.pageMousedownToEndpointMs.p50,
  'press to endpoint p99 ms (streaming)': (r) => r.inputStreaming.pageMousedownToEndpointMs.p99,
  'press to endpoint p99 ms (stopped)': (r) => r.inputIdle.pageMousedownToEndpointMs.p99,
};
const result = { out, rounds: Number(values.rounds), seconds: Number(values.seconds), variants: {} };
for (const v of variants) {
  const rs = runs[v.name];
  const row = { runs: rs.length, load: rs.map((r) => `${r.machine.loadBefore.split(' ')[0]}-${r.machine.loadAfter.split(' ')[0]}`) };
  for (const [name, get] of Object.entries(figures)) {
    const xs = rs.map(get);
    if (typeof xs[0] === 'string') row[name] = [...new Set(xs)].join(', ');
    else row[name] = { median: Number(median(xs)?.toFixed(2)), min: Math.min(...xs), max: Math.max(...xs) };
  }
  result.variants[v.name] = row;
}
console.log(JSON.stringify(result, null, 2));

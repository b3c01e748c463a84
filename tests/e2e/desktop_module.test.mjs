// MCP mode pays nothing for the window: the executable links no GUI library and an MCP process
// never maps one; window mode loads them from the desktop module, found only relative to the
// executable (the installed layout's private library folder, or beside it in the build tree), and
// ends with a clear fatal error when that module is missing.

import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

const binary = process.env.HARLOX_BINARY;
const builtModule = join(dirname(binary), 'libharlox-desktop.so');
const GUI_LIBRARIES = [/libgtk-3/, /libgdk-3/, /libwebkit2gtk/, /libjavascriptcoregtk/, /libayatana/, /libsecret/];

test('the executable links no GUI library', () => {
  const ldd = spawnSync('ldd', [binary], { encoding: 'utf8' });
  assert.equal(ldd.status, 0, ldd.stderr);
  for (const lib of GUI_LIBRARIES) assert.doesNotMatch(ldd.stdout, lib);
  assert.match(ldd.stdout, /libc\.so/);
});

test('an MCP process maps no GUI library', async () => {
  const child = spawn(binary, ['--mcp'], { stdio: ['pipe', 'pipe', 'pipe'] });
  const reply = new Promise((resolve) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(out);
    });
  });
  child.stdin.write('{"jsonrpc":"2.0","id":1,"method":"ping"}\n');
  assert.match(await reply, /"id":1/);
  const maps = readFileSync(`/proc/${child.pid}/maps`, 'utf8');
  for (const lib of GUI_LIBRARIES) assert.doesNotMatch(maps, lib);
  assert.doesNotMatch(maps, /libharlox-desktop/);
  child.stdin.end();
  const code = await new Promise((resolve) => child.on('exit', resolve));
  assert.equal(code, 0);
});

test('window mode without its desktop module ends with exit code 101 and says why', () => {
  // The real path: the executable names the folders it looked in as /proc/self/exe gives them.
  const folder = realpathSync(mkdtempSync(join(tmpdir(), 'harlox-nomodule-')));
  try {
    // In a bin/ folder of its own, so that neither place it looks in exists.
    mkdirSync(join(folder, 'bin'));
    const lonely = join(folder, 'bin', 'harlox-browser');
    copyFileSync(binary, lonely);
    chmodSync(lonely, 0o755);
    // Arguments other than --mcp mean nothing: the driver's --automation among them.
    const run = spawnSync(lonely, ['--automation'], { encoding: 'utf8', timeout: 20000 });
    assert.equal(run.status, 101);
    assert.equal(run.stdout, '');
    assert.equal(
      run.stderr,
      `harlox-browser: cannot start window mode: the desktop module libharlox-desktop.so could not be loaded: ` +
        `it is neither in ${join(folder, 'lib', 'harlox-browser')} nor in ${join(folder, 'bin')}\n`,
    );
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

// Window mode with this executable and no display: it ends at the display when it found a
// module, and says that it found none otherwise.
function startWithoutDisplay(executable, options = {}) {
  const env = { ...process.env, ...options.env };
  for (const key of ['DISPLAY', 'WAYLAND_DISPLAY', 'GDK_BACKEND', 'BROADWAY_DISPLAY']) delete env[key];
  return spawnSync(executable, [], { encoding: 'utf8', timeout: 30000, ...options, env });
}

describe('where window mode looks for its desktop module', { skip: !existsSync(builtModule) && 'not built' }, () => {
  test('in the private library folder of the installed layout', () => {
    const prefix = mkdtempSync(join(tmpdir(), 'harlox-layout-'));
    try {
      mkdirSync(join(prefix, 'bin'));
      mkdirSync(join(prefix, 'lib', 'harlox-browser'), { recursive: true });
      copyFileSync(binary, join(prefix, 'bin', 'harlox-browser'));
      chmodSync(join(prefix, 'bin', 'harlox-browser'), 0o755);
      copyFileSync(builtModule, join(prefix, 'lib', 'harlox-browser', 'libharlox-desktop.so'));
      const run = startWithoutDisplay(join(prefix, 'bin', 'harlox-browser'));
      assert.doesNotMatch(run.stderr, /desktop module/);
      assert.match(run.stderr, /window mode cannot open the display/);
      assert.equal(run.status, 101);
    } finally {
      rmSync(prefix, { recursive: true, force: true });
    }
  });

  test('never in LD_LIBRARY_PATH or the working directory', () => {
    const folder = mkdtempSync(join(tmpdir(), 'harlox-lookup-'));
    try {
      mkdirSync(join(folder, 'bin'));
      mkdirSync(join(folder, 'planted'));
      const lonely = join(folder, 'bin', 'harlox-browser');
      copyFileSync(binary, lonely);
      chmodSync(lonely, 0o755);
      // A working module, planted where a bare-name lookup would find it: loading it would end
      // at the display.
      copyFileSync(builtModule, join(folder, 'planted', 'libharlox-desktop.so'));
      const run = startWithoutDisplay(lonely, { cwd: join(folder, 'planted'), env: { LD_LIBRARY_PATH: join(folder, 'planted') } });
      assert.doesNotMatch(run.stderr, /cannot open the display/);
      assert.match(run.stderr, /the desktop module libharlox-desktop\.so could not be loaded: it is neither in /);
      assert.ok(!run.stderr.includes(join(folder, 'planted')), run.stderr);
      assert.equal(run.status, 101);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});

test('the desktop module sits next to the executable', { skip: !existsSync(builtModule) && 'not built' }, () => {
  const nm = spawnSync('nm', ['-D', '--defined-only', builtModule], { encoding: 'utf8' });
  assert.equal(nm.status, 0, nm.stderr);
  assert.match(nm.stdout, / T harlox_run_window$/m);
});

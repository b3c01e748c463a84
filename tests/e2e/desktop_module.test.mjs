// MCP mode pays nothing for the window: the executable links no GUI library and an MCP process
// never maps one; window mode loads them from the desktop module next to the executable and
// ends with a clear fatal error when that module is missing.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

const binary = process.env.HARLOX_BINARY;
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
  const folder = mkdtempSync(join(tmpdir(), 'harlox-nomodule-'));
  try {
    const lonely = join(folder, 'harlox-browser');
    copyFileSync(binary, lonely);
    spawnSync('chmod', ['+x', lonely]);
    assert.ok(!existsSync(join(folder, 'libharlox-desktop.so')));
    // Arguments other than --mcp mean nothing: the driver's --automation among them.
    const run = spawnSync(lonely, ['--automation'], { encoding: 'utf8', timeout: 20000 });
    assert.equal(run.status, 101);
    assert.equal(run.stdout, '');
    assert.match(run.stderr, /cannot start window mode: the desktop module .*libharlox-desktop\.so could not be loaded/);
    assert.equal(run.stderr.trim().split('\n').length, 1);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test('the desktop module sits next to the executable', { skip: !existsSync(join(dirname(binary), 'libharlox-desktop.so')) && 'not built' }, () => {
  const nm = spawnSync('nm', ['-D', '--defined-only', join(dirname(binary), 'libharlox-desktop.so')], { encoding: 'utf8' });
  assert.equal(nm.status, 0, nm.stderr);
  assert.match(nm.stdout, / T harlox_run_window$/m);
});

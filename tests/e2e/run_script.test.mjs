// scripts/run.sh as an MCP client starts it: whatever the set-up and the build print must not
// reach standard output, which is the protocol stream. The script runs as it is, in a copy of the
// tree whose set-up and build tools only print (on standard output, as real ones may) and whose
// build output is the binary under test.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { binary, cleanEnv } from './harness.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

test('run.sh --mcp: set-up and build output go to standard error, the protocol alone to standard output', () => {
  const tree = mkdtempSync(join(tmpdir(), 'harlox-run-'));
  try {
    mkdirSync(join(tree, 'scripts'));
    copyFileSync(join(root, 'scripts', 'run.sh'), join(tree, 'scripts', 'run.sh'));
    writeFileSync(join(tree, 'scripts', 'setup.sh'), 'echo "setup: installing nothing"\n');
    const tools = join(tree, 'tools-bin');
    mkdirSync(tools);
    writeFileSync(join(tools, 'cmake'), '#!/bin/sh\necho "[1/2] Building CXX object harlox-browser"\necho "cmake $*"\n');
    chmodSync(join(tools, 'cmake'), 0o755);
    mkdirSync(join(tree, 'build', 'release', 'src'), { recursive: true });
    symlinkSync(binary, join(tree, 'build', 'release', 'src', 'harlox-browser'));

    const r = spawnSync('bash', [join(tree, 'scripts', 'run.sh'), '--mcp'], {
      input: '{"jsonrpc":"2.0","id":1,"method":"ping"}\n',
      env: cleanEnv({ PATH: `${tools}:${process.env.PATH}` }),
      timeout: 20000,
    });
    assert.equal(r.status, 0, r.stderr.toString());
    assert.equal(r.stdout.toString(), '{"jsonrpc":"2.0","id":1,"result":{}}\n');
    const stderr = r.stderr.toString();
    assert.match(stderr, /setup: installing nothing/);
    assert.match(stderr, /Building CXX object/);
  } finally {
    rmSync(tree, { recursive: true, force: true });
  }
});

// Remote commands that never get their reply: each waits its 30 seconds, then fails, and the
// session carries on; and an upgrade that is never answered, which times out after 30 seconds.
// The cases run side by side, each with its own process.

import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEmulator } from '../support/emulator.mjs';
import { McpProcess, emulatorEnv, resultText } from './harness.mjs';

const TIMED_OUT = { content: [{ text: 'Error: CDP command timed out (30s)', type: 'text' }], isError: true };

let emu;
before(async () => {
  emu = await startEmulator({
    mode: 'scripted',
    rules: {
      // Only the connections opened with this key stall in the upgrade.
      upgrade: { stall: true, match: 'token=stall-me&' },
      methods: {
        // Replies whose id is a string, a negative number or a fraction match nothing; not-JSON
        // text is dropped.
        'X.silent': { raw: '{"id":"$ID","result":{}}', then: [{ send: '{"id":-1,"result":{}}' }, { send: '{"id":4.0,"result":{}}' }, { send: 'not json' }] },
        'X.drop': { drop: true },
        'X.ok': { result: { fine: true } },
      },
    },
  });
});
after(async () => {
  await emu?.stop();
});

async function timedCall(p, method) {
  const started = Date.now();
  const result = await p.call('harlox_send_cdp', { method }, 1, 40000);
  return { result, elapsed: Date.now() - started };
}

describe('commands without a reply', { concurrency: true }, () => {
  test('no reply: timed out after 30 s; a late reply is dropped and the next command works', async () => {
    const p = new McpProcess({ env: emulatorEnv(emu) });
    const { result, elapsed } = await timedCall(p, 'X.silent');
    assert.deepEqual(result, TIMED_OUT);
    assert.ok(elapsed >= 30000 && elapsed < 35000, `took ${elapsed} ms`);
    // The late reply to command 4 finds nobody waiting.
    const conn = emu.connections.find((c) => c.messages.some((m) => m.data.includes('"X.silent"')));
    emu.send(conn.id, '{"id":4,"result":{"late":true}}');
    assert.equal(resultText(await p.call('harlox_send_cdp', { method: 'X.ok' })), '{\n  "fine": true\n}');
    await p.close();
  });

  test('an upgrade that is never answered: an IO error after 30 s, not an HTTP status', async () => {
    const p = new McpProcess({ env: emulatorEnv(emu, { HARLOX_API_KEY: 'stall-me' }) });
    const started = Date.now();
    const result = await p.call('harlox_get_url', {}, 1, 40000);
    assert.deepEqual(result, {
      content: [{ text: 'Error: WebSocket connection failed: IO error: timed out', type: 'text' }],
      isError: true,
    });
    assert.ok(Date.now() - started >= 29000, `took ${Date.now() - started} ms`);
    await p.close();
  });

  test('the peer drops the socket mid-command: timed out at 30 s, then a new session', async () => {
    const p = new McpProcess({ env: emulatorEnv(emu) });
    const before = emu.connections.length;
    const { result, elapsed } = await timedCall(p, 'X.drop');
    assert.deepEqual(result, TIMED_OUT);
    assert.ok(elapsed >= 30000, `took ${elapsed} ms`);
    assert.equal(resultText(await p.call('harlox_send_cdp', { method: 'X.ok' })), '{\n  "fine": true\n}');
    assert.ok(emu.connections.length >= before + 2);
    await p.close();
  });
});

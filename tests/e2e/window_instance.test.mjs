// Window mode runs once per user session, in the real window: a second start on the same desktop
// (the same session bus) hands over to the running copy, whose window comes back from being
// minimised and takes the focus, and ends with exit code 0, while the running copy keeps its
// collections and goes on working. A start under automation runs beside it (a driver needs the
// process it started); without a session bus every start runs, as before; a running copy that is
// busy does not hold a later start up; MCP mode is untouched; and after a restart the restarted
// program holds the id again.

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { startFakeApi } from '../support/fake_api.mjs';
import { ENTER, binary, moduleBuilt, signIn, sleep, startDesktop, waitFor, webProcessesOf } from './window_harness.mjs';

const KEY = 'hx-instance-key';
const COLLECTIONS = 'harlox-browser-collections';

let api, desktop, session;
// Programs this file started itself, ended in `after` if still running.
const started = [];

before(async () => {
  if (!moduleBuilt) return;
  api = await startFakeApi();
  api.answer('/data/credits', { body: { data: { credits: 500000 } } });
  desktop = await startDesktop({ appEnv: { HARLOX_API_URL: api.url } });
  session = await desktop.newSession({ certificates: [{ host: '127.0.0.1', certificateFile: api.certFile }] });
  await signIn(session, KEY);
});

after(async () => {
  for (const child of started) if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
  await session?.close();
  await desktop?.stop();
  await api?.stop();
});

// The program started as a person starts it: no WebDriver, the desktop's environment (`env`
// changes it), no argument unless given. Its output is kept; `exited` gives its exit code.
function startProgram(args = [], env = desktop.env) {
  const child = spawn(binary, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
  child.output = '';
  child.stdout.on('data', (d) => { child.output += d; });
  child.stderr.on('data', (d) => { child.output += d; });
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve(code ?? `signal ${signal}`)));
  started.push(child);
  return child;
}

async function exitCode(child, what) {
  const code = await Promise.race([child.exited, sleep(20000).then(() => null)]);
  assert.notEqual(code, null, `${what} is still running after 20 s: ${child.output}`);
  return code;
}

// The windows the window manager manages, titled "Harlox Browser" (ids as numbers).
const windows = () => execFileSync('wmctrl', ['-l'], { env: desktop.env }).toString().split('\n')
  .filter((l) => l.endsWith('Harlox Browser')).map((l) => Number(l.split(' ')[0]));
const activeWindow = () => Number(execFileSync('xprop', ['-root', '_NET_ACTIVE_WINDOW'], { env: desktop.env }).toString().match(/# (0x[0-9a-f]+)/)[1]);
const hidden = (id) => execFileSync('xprop', ['-id', String(id), '_NET_WM_STATE'], { env: desktop.env }).toString().includes('_NET_WM_STATE_HIDDEN');
const minimise = (id) => execFileSync('xdotool', ['windowminimize', '--sync', String(id)], { env: desktop.env });
const pidOf = (id) => Number(execFileSync('xprop', ['-id', String(id), '_NET_WM_PID'], { env: desktop.env }).toString().match(/= (\d+)/)[1]);

const stored = async () => JSON.parse(await session.exec('return localStorage.getItem(arguments[0])', [COLLECTIONS]) ?? '[]')
  .map((c) => c.name);

async function newCollection(name) {
  await session.click('button[title="New collection"]');
  await waitFor(() => session.exec('return document.activeElement?.placeholder === "Collection name..."'), 5000, 'the name field');
  await session.type('input[placeholder="Collection name..."]', `${name}${ENTER}`);
  await waitFor(async () => (await stored()).includes(name), 5000, `the collection ${name}`);
}

// Asks the running copy's page for a restart (granted to our pages).
// The program may replace itself before the driver has the script's result: no answer is expected.
const restart = () =>
  session.exec('window.__HARLOX__.invoke("plugin:process|restart", {}).catch(() => {}); return true;').catch(() => true);

describe('one copy of window mode per user session', { skip: !moduleBuilt && 'the desktop module is not built' }, () => {
  test('a second start presents the running window and ends with 0; the running copy keeps its collections', async () => {
    await newCollection('Kept in the first');
    const [window] = windows();
    assert.ok(window, 'the first window');
    minimise(window);
    await waitFor(() => hidden(window), 5000, 'the window to be minimised');

    const second = startProgram();
    assert.equal(await exitCode(second, 'the second start'), 0, second.output);
    await waitFor(() => !hidden(window) && activeWindow() === window, 10000, 'the first window to be shown and focused');
    assert.deepEqual(windows(), [window], 'one window');
    await session.screenshot('instance-presented.png');

    // The first copy works on, and nothing it stored went.
    await newCollection('Made after the second start');
    assert.deepEqual(await stored(), ['Kept in the first', 'Made after the second start']);
  });

  test('a start while the running copy is busy hands over at once; the copy shows its window once free', async () => {
    const [window] = windows();
    minimise(window);
    await waitFor(() => hidden(window), 5000, 'the window to be minimised');
    // A copy whose main loop answers nothing for a while, as a busy (or hung) one would.
    const pid = pidOf(window);
    process.kill(pid, 'SIGSTOP');
    try {
      const later = startProgram();
      assert.equal(await exitCode(later, 'a start while the running copy is stopped'), 0, later.output);
    } finally {
      process.kill(pid, 'SIGCONT');
    }
    await waitFor(() => !hidden(window) && activeWindow() === window, 10000, 'the window to be shown once the copy runs');
    assert.deepEqual(windows(), [window], 'one window');
  });

  test('a start under automation runs beside the running copy, which keeps the id', async () => {
    // WebKitWebDriver drives one session at a time, and a session that has just ended may leave
    // its program still going when the next starts: a start that asks for automation runs
    // whoever holds the id. (HARLOX_AUTOMATION=1 asks for it as the driver's variable does.)
    const [first] = windows();
    const driven = startProgram([], { ...desktop.env, HARLOX_AUTOMATION: '1' });
    await waitFor(() => windows().length === 2, 20000, 'the second window').catch((e) => {
      throw new Error(`${e.message}: ${driven.output}`);
    });
    assert.equal(driven.exitCode, null);
    driven.kill('SIGTERM');
    await driven.exited;
    await waitFor(() => windows().length === 1, 10000, 'the driven window to go');
    minimise(first);
    const again = startProgram();
    assert.equal(await exitCode(again, 'a start after the driven one'), 0, again.output);
    await waitFor(() => !hidden(first) && activeWindow() === first, 10000, 'the first window to be shown');
  });

  test('without a session bus two starts both run', async () => {
    const env = { ...desktop.env };
    delete env.DBUS_SESSION_BUS_ADDRESS;
    const before = windows().length;
    const copies = [startProgram([], env), startProgram([], env)];
    await waitFor(() => windows().length === before + 2, 20000, 'two more windows').catch((e) => {
      throw new Error(`${e.message}: ${copies.map((c) => c.output).join('\n---\n')}`);
    });
    await sleep(1000);
    assert.deepEqual(copies.map((c) => c.exitCode), [null, null], 'both still run');
    for (const c of copies) c.kill('SIGTERM');
    await Promise.all(copies.map((c) => c.exited));
    await waitFor(() => windows().length === before, 10000, 'their windows to go');
  });

  test('MCP mode serves while the window runs', async () => {
    const mcp = startProgram(['--mcp']);
    mcp.stdin.end(`${JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize',
      params: { protocolVersion: '2024-11-05', capabilities: {}, clientInfo: { name: 't', version: '1' } } })}\n`);
    assert.equal(await exitCode(mcp, 'MCP mode'), 0, mcp.output);
    const reply = JSON.parse(mcp.output.split('\n')[0]);
    assert.equal(reply.id, 1);
    assert.ok(reply.result?.serverInfo, mcp.output);
    assert.equal(windows().length, 1);
  });

  test('after a restart the restarted program holds the id: a later start hands over to it', async () => {
    const pid = pidOf(windows()[0]);
    // The program's WebKit processes: a restarted program has new ones.
    const webProcesses = () => webProcessesOf(pid);
    const before = webProcesses();
    await restart();
    // The same process, started again, with a new window.
    const restarted = await waitFor(() => {
      const now = webProcesses();
      const shown = windows();
      return now.length > 0 && now.every((p) => !before.includes(p)) && shown.length === 1 && pidOf(shown[0]) === pid && shown[0];
    }, 30000, 'the restarted program\'s window');
    minimise(restarted);
    const later = startProgram();
    assert.equal(await exitCode(later, 'a start after the restart'), 0, later.output);
    await waitFor(() => !hidden(restarted) && activeWindow() === restarted, 10000, 'the restarted window to be shown');
    assert.deepEqual(windows(), [restarted]);
    // The restarted program is no longer the driver's: end it before its session goes.
    process.kill(pid, 'SIGTERM');
    await waitFor(() => !existsSync(`/proc/${pid}`) || / Z /.test(readFileSync(`/proc/${pid}/stat`, 'utf8')), 10000,
      'the restarted program to end');
    await session.close();
    session = undefined;
  });
});

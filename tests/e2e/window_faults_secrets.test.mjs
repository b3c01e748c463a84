// The desktop without a working secret store, in the real window. First the session bus has no
// Secret Service at all (no keyring runs, and none can be started on demand): the store's
// commands fail at once, the key screen still shows, a good key still opens the main layout for
// this run, signing out still works, and the next run simply asks for the key again. Then a
// Secret Service that takes every call and never answers (a hung keyring daemon: the desktop's
// own calls give up only after about 50 s): the key screen, the key and signing out still go
// through within seconds.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startFakeApi } from '../support/fake_api.mjs';
import { ENTER, moduleBuilt, startDesktop, waitFor } from './window_harness.mjs';

const GOOD = 'hx-good-key';

let api, desktop, session;

async function startWith(secretService) {
  api = await startFakeApi();
  api.answer('/data/credits', (req) => (req.headers.authorization === `Bearer ${GOOD}`
    ? { body: { data: { credits: 250000 } } }
    : { status: 401, body: { error: 'invalid api key' } }));
  desktop = await startDesktop({ appEnv: { HARLOX_API_URL: api.url }, secretService });
  await launch();
}

async function stopAll() {
  await session?.close();
  await desktop?.stop();
  await api?.stop();
  session = desktop = api = null;
}

async function launch() {
  await session?.close();
  session = await desktop.newSession({ certificates: [{ host: '127.0.0.1', certificateFile: api.certFile }] });
}

// The key screen, once it has looked for a remembered key and shows itself.
const keyScreenShown = () => session.exec(`const s = document.querySelector('[data-testid=api-key-screen]');
  return !!s && s.classList.contains('animate-fade-in') && document.activeElement === document.getElementById('api-key');`);
const balanceText = () => session.exec(
  'const b = document.querySelector("[data-testid=balance] span:last-child"); return b ? b.textContent : null;');

describe('no secret store on the desktop', { skip: !moduleBuilt && 'the desktop module is not built' }, () => {
  before(() => startWith('none'));
  after(stopAll);

  test('the secret store commands fail at once with a clear text', async () => {
    const outcomes = await session.execAsync(`const done = arguments[arguments.length - 1];
      const run = async (cmd, args) => {
        const started = performance.now();
        try { await window.__HARLOX__.invoke(cmd, args); return { cmd, ok: true, ms: performance.now() - started }; }
        catch (e) { return { cmd, ok: false, text: String(e), ms: performance.now() - started }; }
      };
      (async () => [await run('get_api_key', {}), await run('set_api_key', { key: 'hx-x' }), await run('delete_api_key', {})])()
        .then(done);`);
    for (const o of outcomes) {
      assert.equal(o.ok, false, `${o.cmd} succeeded without a secret store`);
      assert.match(o.text, /^could not (read|store|remove) the API key in the secret store: /, o.text);
      assert.ok(!o.text.includes('hx-x'), 'the key is never part of an error text');
      // Fails rather than waits: well inside the bus's own 25 s call timeout.
      assert.ok(o.ms < 5000, `${o.cmd} took ${Math.round(o.ms)} ms`);
    }
  });

  test('the key screen shows, and a good key opens the main layout for this run', async () => {
    await waitFor(keyScreenShown, 10000, 'the API key screen');
    await session.type('#api-key', `${GOOD}${ENTER}`);
    assert.equal(await waitFor(balanceText, 10000, 'the main layout with the balance'), '$25.00');
    assert.equal(await session.exec('return document.getElementById("api-key")'), null);
    assert.equal(desktop.rememberedKey(), null);
    await session.screenshot('faults-no-keyring-main.png');
  });

  test('signing out goes back to the key screen at once', async () => {
    await session.click('button[title="Sign out"]');
    await waitFor(keyScreenShown, 5000, 'the key screen after signing out');
    assert.equal(await session.exec('return document.getElementById("api-key").value'), '');
  });

  test('the next run asks for the key again', async () => {
    await session.type('#api-key', `${GOOD}${ENTER}`);
    await waitFor(balanceText, 10000, 'the main layout');
    await launch();
    await waitFor(keyScreenShown, 10000, 'the key screen of the next run');
    assert.equal(await balanceText(), null);
  });
});

describe('a secret store that never answers', { skip: !moduleBuilt && 'the desktop module is not built' }, () => {
  before(() => startWith('silent'));
  after(stopAll);

  // Each step must be done well before the desktop's own calls give up.
  test('the key screen shows while the lookup of a remembered key still waits', async () => {
    await waitFor(keyScreenShown, 10000, 'the API key screen');
    await session.screenshot('faults-silent-keyring-screen.png');
  });

  test('a good key opens the main layout within seconds', async () => {
    const started = Date.now();
    await session.type('#api-key', `${GOOD}${ENTER}`);
    assert.equal(await waitFor(balanceText, 10000, 'the main layout with the balance'), '$25.00');
    assert.ok(Date.now() - started < 10000);
  });

  test('signing out goes back to the key screen within seconds, and a key opens the main layout again', async () => {
    await session.click('button[title="Sign out"]');
    await waitFor(keyScreenShown, 8000, 'the key screen after signing out');
    await session.type('#api-key', `${GOOD}${ENTER}`);
    assert.equal(await waitFor(balanceText, 10000, 'the main layout'), '$25.00');
  });
});

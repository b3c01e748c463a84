// The API key screen and the credit balance in the real window, against the fake service REST
// API: a wrong key refused, a good key accepted and remembered in the desktop's secret store
// across a restart, the balance shown, the session settings kept, logout forgetting the key.
// The page reaches the fake API (HARLOX_API_URL) over HTTPS; it trusts the fake API's
// certificate only because this WebDriver session names it (webkitgtk:browserOptions
// certificates), which WebKit honours under automation alone.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startFakeApi } from '../support/fake_api.mjs';
import { ENTER, moduleBuilt, sleep, startDesktop, waitFor } from './window_harness.mjs';

const GOOD = 'hx-good-key';
const INVALID = 'Invalid API key. Check your key at https://harlox.io/account.';

let api, desktop, session;

// The service knows one key; it has 123,456 credits.
function scriptService() {
  api.answer('/data/credits', (req) => (req.headers.authorization === `Bearer ${GOOD}`
    ? { body: { data: { credits: 123456 } } }
    : { status: 401, body: { error: 'invalid api key' } }));
}

async function launch() {
  await session?.close();
  session = await desktop.newSession({ certificates: [{ host: '127.0.0.1', certificateFile: api.certFile }] });
  return session;
}

// The key screen, once it has looked for a remembered key and shows itself.
async function keyScreen() {
  await waitFor(() => session.exec(`const s = document.querySelector('[data-testid=api-key-screen]');
    return !!s && s.classList.contains('animate-fade-in') && document.activeElement === document.getElementById('api-key');`),
  10000, 'the API key screen');
}

// The balance as the collections sidebar shows it.
const balanceText = () => session.exec(
  'const b = document.querySelector("[data-testid=balance] span:last-child"); return b ? b.textContent : null;');
const credits = (key) => api.requests.filter((r) => r.method === 'GET' && r.path === '/data/credits'
  && r.headers.authorization === `Bearer ${key}`);

before(async () => {
  if (!moduleBuilt) return;
  api = await startFakeApi();
  scriptService();
  desktop = await startDesktop({ appEnv: { HARLOX_API_URL: api.url } });
  await launch();
});

after(async () => {
  await session?.close();
  await desktop?.stop();
  await api?.stop();
});

describe('the API key screen in the window', { skip: !moduleBuilt && 'the desktop module is not built' }, () => {
  test('our page is given the API address in effect, and whether the view composites', async () => {
    const config = await session.exec(
      'return { config: window.__HARLOX_CONFIG__, frozen: Object.isFrozen(window.__HARLOX_CONFIG__) };');
    // And whether the view composites: the window's own choice, by the GPU it finds.
    assert.equal(typeof config.config.compositing, 'boolean');
    assert.deepEqual(config, { config: { apiUrl: api.url, compositing: config.config.compositing }, frozen: true });
  });

  test('a wrong key is refused and not remembered', async () => {
    await keyScreen();
    assert.equal(desktop.rememberedKey(), null);
    await session.type('#api-key', 'hx-wrong');
    await session.click('button[type=submit]');
    const alert = await waitFor(() => session.exec('return document.querySelector("[role=alert]")?.textContent'),
      10000, 'the error line');
    assert.equal(alert, INVALID);
    await session.screenshot('apikey-refused.png');

    // The check went through the window's security policy and CORS to the configured address.
    const check = credits('hx-wrong');
    assert.equal(check.length, 1);
    assert.equal(check[0].headers.origin, 'harlox://localhost');
    assert.equal(check[0].body, '');
    assert.equal(desktop.rememberedKey(), null);
    assert.equal(await balanceText(), null);
  });

  test('a good key is accepted without its spaces, remembered, and the balance shown', async () => {
    await session.clear('#api-key');
    await session.type('#api-key', `  ${GOOD}  ${ENTER}`);
    assert.equal(await waitFor(balanceText, 10000, 'the balance'), '$12.35');
    assert.equal(desktop.rememberedKey(), GOOD);
    // The check, then the first balance refresh.
    assert.equal(credits(GOOD).length, 2);
    await session.screenshot('apikey-main.png');
  });

  test('the session settings are kept in local storage; the Settings button closes its popover', async () => {
    const open = () => session.exec('return !!document.querySelector("[role=dialog][aria-label=\'Session Settings\']")');
    await session.click('button[title=Settings]');
    await waitFor(open, 5000, 'the settings popover');
    const buttons = await session.call('POST', '/elements', { using: 'css selector', value: '[role=dialog] button[aria-pressed]' });
    await session.call('POST', `/element/${Object.values(buttons[2])[0]}/click`, {});
    await session.exec(`const s = document.getElementById('session-country'); s.value = 'DE';
      s.dispatchEvent(new Event('change', { bubbles: true }));`);
    assert.equal(await open(), true, 'a choice leaves the popover open');
    await session.screenshot('apikey-settings.png');
    assert.deepEqual(await session.exec(`return ['harlox-browser-setting-stealth', 'harlox-browser-setting-country']
      .map((k) => localStorage.getItem(k));`), ['3', 'DE']);
    // A click on the button of the open popover closes it (and does not open it again).
    await session.click('button[title=Settings]');
    await sleep(300);
    assert.equal(await open(), false);
  });

  test('a restart finds the key and opens the main layout without asking', async () => {
    api.reset();
    scriptService();
    await launch();
    assert.equal(await waitFor(balanceText, 15000, 'the balance after the restart'), '$12.35');
    assert.equal(await session.exec('return document.getElementById("api-key")'), null);
    // Only the balance asked: the remembered key is not checked again.
    assert.equal(credits(GOOD).length, 1);
    // The settings chosen before are read back.
    await session.click('button[title=Settings]');
    assert.equal(await waitFor(() => session.exec(
      'return document.querySelector("[role=dialog] button[aria-pressed=true]")?.textContent'), 5000, 'the marked level'),
    'MaximumFull stealth with captcha solving');
    await session.click('button[title=Settings]');
  });

  test('logout forgets the key; the next run shows the screen again', async () => {
    await session.click('button[title="Sign out"]');
    await keyScreen();
    assert.equal(await session.exec('return document.getElementById("api-key").value'), '');
    assert.equal(desktop.rememberedKey(), null);
    await launch();
    await keyScreen();
    assert.equal(await balanceText(), null);
  });

  test('with the service unreachable a key is accepted and remembered unchecked', async () => {
    api.answer('/data/credits', { drop: true });
    await session.type('#api-key', `hx-offline${ENTER}`);
    await waitFor(() => session.exec('return !!document.querySelector("button[title=Settings]")'), 10000,
      'the main layout');
    assert.equal(desktop.rememberedKey(), 'hx-offline');
    assert.equal(await balanceText(), null, 'no balance without the service');
    await session.click('button[title="Sign out"]');
    await keyScreen();
    assert.equal(desktop.rememberedKey(), null);
  });

  test('a page of another origin is given no configuration', async () => {
    await session.call('POST', '/url', { url: 'about:blank' });
    await waitFor(() => session.exec('return location.href === "about:blank"'), 10000, 'about:blank');
    assert.equal(await session.exec('return window.__HARLOX_CONFIG__ === undefined'), true);
  });
});

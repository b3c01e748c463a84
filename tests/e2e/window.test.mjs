// The real window end to end: harlox-browser under Xvfb (with a window manager, a D-Bus session,
// an unlocked gnome-keyring and a stand-in tray host), driven through WebKitWebDriver, with its
// pane commands going to the scripted endpoint emulator. A screenshot of the window is kept in
// tests/artifacts/ for a person to look at.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

import { startEmulator } from '../support/emulator.mjs';
import {
  artifacts, binary, childProcesses, freePort, moduleBuilt, Session as WebDriverSession, waitFor, webProcessesOf,
} from './window_harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const DRIVER = '/usr/bin/WebKitWebDriver';
const SCREEN = { width: 1920, height: 1080 };

// ---- processes -------------------------------------------------------------------------------

const { start, stopAll } = childProcesses();

// Lines of a child's stdout as JSON objects, with a wait for the first that matches.
function jsonLines(child) {
  const lines = [];
  const waiters = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    let obj;
    try { obj = JSON.parse(line); } catch { return; }
    lines.push(obj);
    for (const w of [...waiters]) if (w.pred(obj)) { waiters.splice(waiters.indexOf(w), 1); w.resolve(obj); }
  });
  return {
    lines,
    next(pred, ms, what) {
      const found = lines.find(pred);
      if (found) return Promise.resolve(found);
      return new Promise((resolve, reject) => {
        const w = { pred, resolve };
        waiters.push(w);
        setTimeout(() => {
          if (waiters.includes(w)) reject(new Error(`timed out waiting for ${what}`));
        }, ms);
      });
    },
  };
}

// ---- WebDriver -------------------------------------------------------------------------------

// The harness's WebDriver session, with the bridge and the window's rectangle at hand.
class Session extends WebDriverSession {
  // Runs window.__HARLOX__.invoke in the page: {ok: value} or {error: text}.
  invoke(cmd, args) {
    return this.execAsync(
      `const done = arguments[arguments.length - 1];
       window.__HARLOX__.invoke(arguments[0], arguments[1]).then((v) => done({ ok: v === undefined ? null : v }),
                                                                (e) => done({ error: e }));`,
      [cmd, args ?? {}]);
  }
  rect() { return this.call('GET', '/window/rect'); }
}

// ---- the environment ---------------------------------------------------------------------------

let tmp, env, session, emu, watcher, driverBase, appPid;

before(async () => {
  if (!moduleBuilt) return;
  tmp = mkdtempSync(join(tmpdir(), 'harlox-window-'));
  const home = join(tmp, 'home');
  const runtime = join(tmp, 'runtime');
  for (const d of [home, runtime]) mkdirSync(d, { recursive: true, mode: 0o700 });
  env = {
    PATH: process.env.PATH, HOME: home, LANG: 'C.UTF-8',
    XDG_DATA_HOME: join(home, '.local/share'), XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'), XDG_RUNTIME_DIR: runtime,
    // GTK and WebKit keep caches that LeakSanitizer would report at exit in a sanitizer build.
    ASAN_OPTIONS: 'detect_leaks=0', NO_AT_BRIDGE: '1',
  };

  // X server on a free display number, which it reports on fd 3.
  const xvfb = start('Xvfb', ['-displayfd', '3', '-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`, '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => { text += d; if (text.includes('\n')) resolve(`:${text.trim()}`); });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  env.DISPLAY = display;

  // A session bus of our own.
  const bus = start('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { env });
  env.DBUS_SESSION_BUS_ADDRESS = await new Promise((resolve) => {
    createInterface({ input: bus.stdout }).once('line', (line) => resolve(line.trim()));
  });

  // A window manager, so that maximising means something.
  start('openbox', ['--sm-disable'], { env });
  // The secret store, unlocked with a password on stdin (a fresh login keyring).
  const keyring = start('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'],
    { env, stdio: ['pipe', 'pipe', 'pipe'] });
  keyring.stdin.end('pw');
  await waitFor(() => {
    try {
      return execFileSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
        '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.NameHasOwner', 'org.freedesktop.secrets'],
      { env }).toString().includes('true');
    } catch { return false; }
  }, 20000, 'the secret service');

  // The tray host stand-in, before the application looks for one.
  const watcherProcess = start('/usr/bin/python3', [join(here, '..', 'support', 'sni_watcher.py')], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  watcher = jsonLines(watcherProcess);
  await watcher.next((o) => o.event === 'ready', 20000, 'the tray watcher');

  emu = await startEmulator({ mode: 'scripted' });
  emu.configure({ methods: { 'Browser.getVersion': { result: { product: 'Emulated/1.0' } } } });
  const appEnv = { ...env, HARLOX_BROWSER_HOST: emu.host, SSL_CERT_FILE: emu.caFile };

  const port = await freePort();
  driverBase = `http://127.0.0.1:${port}`;
  start(DRIVER, [`--port=${port}`], { env: appEnv });
  await waitFor(async () => (await (await fetch(`${driverBase}/status`)).json()).value?.ready, 20000, 'WebKitWebDriver');
  session = await newSession();
});

// A WebDriver session on a new harlox-browser process (or on a program that runs it), once its
// page has loaded.
async function newSession(program = binary) {
  const res = await fetch(`${driverBase}/session`, {
    method: 'POST', headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: [] } } } }),
  });
  const created = await res.json();
  assert.ok(res.ok, `new session: ${JSON.stringify(created)}`);
  const fresh = new Session(driverBase, created.value.sessionId);
  await waitFor(() => fresh.exec('return document.readyState === "complete" && !!window.__HARLOX__'), 30000,
    'the page to load');
  return fresh;
}

after(async () => {
  if (session) await session.call('DELETE', '').catch(() => {});
  if (appPid) try { process.kill(appPid, 'SIGTERM'); } catch { /* gone */ }
  await emu?.stop();
  stopAll();
  if (tmp) rmSync(tmp, { recursive: true, force: true });
});

// X windows named "Harlox Browser": [{id, name}].
function harloxWindows() {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], { env }).toString();
  return [...tree.matchAll(/^\s*(0x[0-9a-f]+) "Harlox Browser"/gm)].map((m) => m[1]);
}

describe('the window', { skip: !moduleBuilt && 'the desktop module is not built' }, () => {
  test('opens as "Harlox Browser" at 1280 x 860 and keeps its minimum size', async () => {
    assert.equal(await session.call('GET', '/title'), 'Harlox Browser');
    const [windowId] = harloxWindows();
    assert.ok(windowId, 'an X window titled "Harlox Browser"');
    const icon = execFileSync('xprop', ['-id', windowId, '_NET_WM_ICON'], { env }).toString();
    assert.match(icon, /Icon \(16 x 16\)/);
    const rect = await session.rect();
    assert.deepEqual([rect.width, rect.height], [1280, 860]);

    const shrunk = await session.call('POST', '/window/rect', { width: 400, height: 300 });
    assert.deepEqual([shrunk.width, shrunk.height], [960, 640]);
    const back = await session.call('POST', '/window/rect', { width: 1280, height: 860 });
    assert.deepEqual([back.width, back.height], [1280, 860]);
  });

  test('shows the embedded page from our own origin', async () => {
    assert.equal(await session.exec('return document.location.href'), 'harlox://localhost/index.html');
    assert.equal(await session.exec('return document.querySelectorAll("#root").length'), 1);
    // The interface has rendered into the root.
    await waitFor(() => session.exec('return document.getElementById("root").childElementCount > 0'), 10000,
      'the interface to render');
    // The first test resized the window; the page has followed before the picture is taken.
    await waitFor(() => session.exec('return window.innerWidth === 1280 && window.innerHeight === 860'), 10000,
      'the page to fill the window');
    await new Promise((r) => setTimeout(r, 500));
    mkdirSync(artifacts, { recursive: true });
    const png = await session.picture('/screenshot');
    writeFileSync(join(artifacts, 'window.png'), png);
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
  });

  test('serves HTML with the content security policy and the script hash', async () => {
    const found = await session.execAsync(`
      const done = arguments[arguments.length - 1];
      (async () => {
        const page = await fetch('/index.html');
        const violation = new Promise((resolve) => document.addEventListener('securitypolicyviolation',
          (e) => resolve({ policy: e.originalPolicy, directive: e.effectiveDirective }), { once: true }));
        const s = document.createElement('script');
        s.textContent = 'window.__inlineRan = true;';
        document.body.appendChild(s);
        const script = document.querySelector('script[type=module]').getAttribute('src');
        const js = await fetch(script);
        const digest = await crypto.subtle.digest('SHA-256', await js.arrayBuffer());
        const hash = btoa(String.fromCharCode(...new Uint8Array(digest)));
        const css = await fetch(document.querySelector('link[rel=stylesheet]').getAttribute('href'));
        const { policy, directive } = await violation;
        return { csp: policy, directive, ran: window.__inlineRan === true, pageType: page.headers.get('content-type'),
                 jsType: js.headers.get('content-type'), cssType: css.headers.get('content-type'), hash,
                 fallback: (await (await fetch('/no-such-page')).text()).includes('id="root"') };
      })().then(done, (e) => done({ error: String(e) }));`);
    assert.equal(found.error, undefined);
    const directives = found.csp.split('; ');
    assert.equal(directives.length, 6);
    assert.equal(directives[0], "default-src 'self'");
    assert.ok(directives.includes(`script-src 'self' 'sha256-${found.hash}'`), found.csp);
    assert.match(found.pageType, /^text\/html/);
    assert.match(found.jsType, /javascript/);
    assert.match(found.cssType, /^text\/css/);
    assert.ok(found.fallback, 'a path naming no file gives the page');

    // The inline script above was blocked by that policy.
    assert.equal(found.ran, false);
    assert.equal(found.directive, 'script-src-elem');
  });

  test('the bridge reaches the pane commands and delivers their events', async () => {
    await session.execAsync(`
      const done = arguments[arguments.length - 1];
      window.__events = [];
      Promise.all(['browser:status', 'browser:cdp'].map((name) =>
        window.__HARLOX__.listen(name, (e) => window.__events.push({ event: e.event, payload: e.payload }))))
        .then((unlisten) => { window.__unlisten = unlisten; done(true); }, (e) => done(String(e)));`);

    assert.deepEqual(await session.invoke('is_connected', { paneId: 'p1' }), { ok: false });
    const connected = await session.invoke('connect_browser', { paneId: 'p1', apiKey: 'key-1', stealth: 2 });
    assert.match(connected.ok, /^[0-9a-f-]{36}$/, JSON.stringify(connected));
    await waitFor(() => emu.connections.length === 1, 10000, 'the pane socket');
    assert.match(emu.connections[0].url, /token=key-1&browser=chrome-h&stealth=2&record=true/);

    const message = JSON.stringify({ id: 100001, method: 'Browser.getVersion', params: {} });
    assert.deepEqual(await session.invoke('send_cdp', { paneId: 'p1', message }), { ok: null });
    const events = await waitFor(async () => {
      const list = await session.exec('return window.__events');
      return list.some((e) => e.event === 'browser:cdp') && list;
    }, 10000, 'browser:cdp');
    const status = events.find((e) => e.event === 'browser:status');
    assert.deepEqual(status.payload, { pane_id: 'p1', connected: true, error: null, session_id: connected.ok });
    const cdp = events.find((e) => e.event === 'browser:cdp');
    assert.equal(cdp.payload.pane_id, 'p1');
    assert.deepEqual(JSON.parse(cdp.payload.raw), { id: 100001, result: { product: 'Emulated/1.0' } });

    assert.deepEqual(await session.invoke('is_connected', { paneId: 'p1' }), { ok: true });
    assert.deepEqual(await session.invoke('send_cdp', { paneId: 'p2', message }), { error: 'Pane not found' });
    assert.ok((await session.invoke('send_cdp', { paneId: 'p1' })).error, 'a missing argument is rejected');
    assert.deepEqual(await session.invoke('disconnect_browser', { paneId: 'p1' }), { ok: null });
    assert.deepEqual(await session.invoke('is_connected', { paneId: 'p1' }), { ok: false });
    assert.deepEqual(await session.invoke('Send_cdp', {}), { error: 'unknown command: Send_cdp' });

    // After unlisten the page gets no more events of that name; emit reaches the listeners left.
    await session.execAsync(`const done = arguments[arguments.length - 1];
      Promise.all(window.__unlisten.slice(1).map((u) => u())).then(() => done(true));`);
    await session.exec('window.__events = []');
    assert.deepEqual(await session.invoke('plugin:event|emit', { event: 'browser:cdp', payload: { x: 1 } }), { ok: null });
    assert.deepEqual(await session.invoke('plugin:event|emit', { event: 'browser:status', payload: { y: 2 } }), { ok: null });
    const after = await waitFor(async () => {
      const list = await session.exec('return window.__events');
      return list.length > 0 && list;
    }, 5000, 'the emitted event');
    assert.deepEqual(after, [{ event: 'browser:status', payload: { y: 2 } }]);
  });

  test('checks every shell command against the grant', async () => {
    const cases = [
      ['plugin:process|exit', { code: 3 }, /^plugin:process\|exit not allowed/],
      ['plugin:opener|open_path', { path: '/tmp' }, /^plugin:opener\|open_path not allowed/],
      ['plugin:window|start_dragging', {}, /^plugin:window\|start_dragging not allowed/],
      ['plugin:opener|open_url', { url: 'file:///etc/passwd' }, /outside the opener's scope/],
      ['plugin:nothing|here', {}, /not allowed/],
      ['plugin:event|listen', { event: 'bad name!', handler: 1 }, /^invalid args `event` for command `plugin:event\|listen`: expected an event name$/],
      ['plugin:event|listen', { event: 'browser:cdp' }, /^invalid args `handler` for command `plugin:event\|listen`: command plugin:event\|listen missing required key handler$/],
    ];
    for (const [cmd, args, expected] of cases) {
      const reply = await session.invoke(cmd, args);
      assert.match(reply.error ?? '', expected, `${cmd}: ${JSON.stringify(reply)}`);
    }
    assert.deepEqual(await session.invoke('plugin:app|name'), { ok: 'Harlox Browser' });
    assert.deepEqual(await session.invoke('plugin:app|version'), { ok: '1.2.0' });
    // Within the scope the grant lets it through; whether a handler exists is the desktop's business.
    const https = await session.invoke('plugin:opener|open_url', { url: 'https://example.com/' });
    assert.doesNotMatch(https.error ?? '', /not allowed/);
  });

  test('a double press on a drag region maximises the window and a second one restores it', async () => {
    await session.exec(`
      const bar = document.createElement('div');
      bar.id = 'test-drag';
      bar.setAttribute('data-drag-region', '');
      bar.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:40px;z-index:99999;background:#1a1a28';
      const child = document.createElement('span');
      child.id = 'test-drag-child';
      child.textContent = 'child';
      bar.appendChild(child);
      bar.addEventListener('mousedown', (e) => window.__pressCounts.push(e.detail), true);
      window.__pressCounts = [];
      document.body.appendChild(bar);`);
    const element = await session.call('POST', '/element', { using: 'css selector', value: '#test-drag' });
    const child = await session.call('POST', '/element', { using: 'css selector', value: '#test-drag-child' });
    const press = (e, x, times) => session.call('POST', '/actions', {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
        { type: 'pointerMove', origin: e, x, y: 0 },
        ...Array.from({ length: times }, () => [{ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }]).flat(),
      ] }],
    });
    // Two presses are a double press only within the desktop's double-click time; a busy machine
    // can space the driver's two presses further apart, and the page then sees two single ones
    // (each a drag the grant refuses). Such a pair is pressed again.
    const doublePress = async () => {
      for (let attempt = 0; attempt < 5; attempt++) {
        await session.exec('window.__pressCounts = []');
        await press(element, 300, 2);
        if ((await session.exec('return window.__pressCounts')).includes(2)) return;
        await new Promise((r) => setTimeout(r, 600));
      }
      throw new Error('the driver never pressed twice within the double-click time');
    };
    const before = await session.rect();

    // A single press asks for a drag, which the grant refuses: the window stays where it is.
    await press(element, 300, 1);
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(await session.rect(), before);
    // A double press on a child of the region does nothing.
    await press(child, 0, 2);
    await new Promise((r) => setTimeout(r, 500));
    assert.equal((await session.rect()).width, before.width);

    await doublePress();
    const maximised = await waitFor(async () => {
      const r = await session.rect();
      return r.width > before.width && r;
    }, 15000, 'the window to maximise');
    assert.ok(maximised.width >= SCREEN.width - 10, JSON.stringify(maximised));
    await session.call('POST', '/actions', { actions: [] }).catch(() => {});
    await new Promise((r) => setTimeout(r, 600));
    await doublePress();
    await waitFor(async () => (await session.rect()).width === before.width, 15000, 'the window to restore');
    await session.exec('document.getElementById("test-drag").remove()');
  });

  test('remembers the API key in the secret store', async () => {
    const lookup = () => {
      try {
        return execFileSync('secret-tool', ['lookup', 'harlox-browser-api-key', 'default'], { env }).toString();
      } catch { return null; }
    };
    assert.deepEqual(await session.invoke('delete_api_key'), { ok: null });
    assert.deepEqual(await session.invoke('get_api_key'), { ok: null });
    assert.deepEqual(await session.invoke('set_api_key', { key: 'hx-secret-1' }), { ok: null });
    assert.deepEqual(await session.invoke('get_api_key'), { ok: 'hx-secret-1' });
    assert.equal(lookup(), 'hx-secret-1');
    assert.deepEqual(await session.invoke('set_api_key', { key: 'hx-secret-2' }), { ok: null });
    assert.deepEqual(await session.invoke('get_api_key'), { ok: 'hx-secret-2' });
    assert.match((await session.invoke('set_api_key', { key: 7 })).error, /^invalid args `key` for command `set_api_key`: expected a string$/);
    assert.deepEqual(await session.invoke('delete_api_key'), { ok: null });
    assert.deepEqual(await session.invoke('get_api_key'), { ok: null });
    assert.equal(lookup(), null);
  });

  test('registers the tray item with its title and an empty menu', async () => {
    const item = await watcher.next((o) => o.event === 'item', 20000, 'the tray item');
    assert.equal(item.properties.Id, 'main');
    assert.equal(item.properties.Title, 'Harlox Browser');
    assert.equal(item.properties.Status, 'Active');
    assert.equal(item.menu_items, 0);
    // The library has no tooltip of its own: the title and the icon's description carry the text.
    assert.equal(item.properties.IconAccessibleDesc, 'Harlox Browser');
    const png = readFileSync(join(item.properties.IconThemePath, `${item.properties.IconName}.png`));
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [22, 22], 'the 22 x 22 tray image');
  });

  test('saves downloads to the Downloads folder under the suggested name', async () => {
    // The page saves generated content the way the interface does: a link to an object URL with
    // the download attribute, clicked by the user.
    const download = async (name, text) => {
      await session.exec(`
        const a = document.createElement('a');
        a.id = 'test-download';
        a.textContent = 'save';
        a.style.cssText = 'position:fixed;left:10px;top:100px;z-index:99999';
        a.href = URL.createObjectURL(new Blob([arguments[1]], { type: 'text/plain' }));
        a.download = arguments[0];
        document.body.appendChild(a);`, [name, text]);
      const link = await session.call('POST', '/element', { using: 'css selector', value: '#test-download' });
      await session.call('POST', `/element/${Object.values(link)[0]}/click`, {});
      await session.exec('document.getElementById("test-download").remove()');
    };
    const folder = join(env.HOME, 'Downloads');
    await download('report.txt', 'first');
    await waitFor(() => existsSync(join(folder, 'report.txt')) && readFileSync(join(folder, 'report.txt'), 'utf8') === 'first',
      10000, 'the first download');
    await download('report.txt', 'second');
    await waitFor(() => existsSync(join(folder, 'report (1).txt')), 10000, 'the second download');
    assert.equal(readFileSync(join(folder, 'report (1).txt'), 'utf8'), 'second');
  });

  test('lets our page write to the clipboard', async () => {
    // The interface copies the MCP snippet when the user presses a button.
    await session.exec(`
      const b = document.createElement('button');
      b.id = 'test-copy';
      b.textContent = 'copy';
      b.style.cssText = 'position:fixed;left:10px;top:140px;z-index:99999';
      window.__copied = null;
      b.addEventListener('click', () => navigator.clipboard.writeText('harlox snippet 1')
        .then(() => { window.__copied = 'ok'; }, (e) => { window.__copied = String(e); }));
      document.body.appendChild(b);`);
    const button = await session.call('POST', '/element', { using: 'css selector', value: '#test-copy' });
    await session.call('POST', `/element/${Object.values(button)[0]}/click`, {});
    assert.equal(await waitFor(() => session.exec('return window.__copied'), 5000, 'the clipboard write'), 'ok');
    await session.exec('document.getElementById("test-copy").remove()');
    // Read back by another X client, as a paste elsewhere on the desktop would.
    const read = execFileSync('/usr/bin/python3', ['-c', `
import gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk, Gdk
print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or '', end='')`], { env }).toString();
    assert.equal(read, 'harlox snippet 1');
  });

  test('keeps local storage in the per-user data folder', async () => {
    await session.exec('localStorage.setItem("harlox-test", "kept")');
    assert.equal(await session.exec('return localStorage.getItem("harlox-test")'), 'kept');
    const folder = join(env.XDG_DATA_HOME, 'io.harlox.browser');
    await waitFor(() => existsSync(folder) && readdirSync(folder).length > 0, 10000, 'the data folder');
    // Read back by the next run (after the restart below).
  });

  test('a page of another origin is granted nothing', async () => {
    // The bridge script is there on any page of the view, but the grant and the key commands
    // look at the page's origin.
    await session.call('POST', '/url', { url: 'about:blank' });
    await waitFor(() => session.exec('return location.href === "about:blank" && !!window.__HARLOX__'), 10000, 'about:blank');
    for (const cmd of ['plugin:app|name', 'plugin:event|listen', 'get_api_key']) {
      const reply = await session.invoke(cmd, { event: 'browser:cdp', handler: 1 });
      assert.match(reply.error ?? '', /not allowed: the page is not one of the application's own pages/, cmd);
    }
    await session.call('POST', '/url', { url: 'harlox://localhost/index.html' });
    await waitFor(() => session.exec('return document.readyState === "complete" && !!window.__HARLOX__'), 10000,
      'our page again');
    assert.deepEqual(await session.invoke('plugin:app|name'), { ok: 'Harlox Browser' });
  });

  test('restarts itself when the page asks (the restart is granted)', async () => {
    const [windowId] = harloxWindows();
    appPid = Number(execFileSync('xprop', ['-id', windowId, '_NET_WM_PID'], { env }).toString().match(/= (\d+)/)[1]);
    const webProcesses = () => webProcessesOf(appPid);
    const before = webProcesses();
    assert.ok(before.length > 0);
    // The process replaces itself: same pid, the program started again, with a new web process
    // and a new window. The reply may or may not reach the driver before that.
    session.invoke('plugin:process|restart').catch(() => {});
    await waitFor(() => {
      const now = webProcesses();
      return now.length > 0 && now.every((p) => !before.includes(p)) && harloxWindows().length === 1;
    }, 30000, 'the restarted program');
    const zombies = readdirSync('/proc').filter((d) => /^\d+$/.test(d)).filter((d) => {
      try { return / Z (\d+) /.exec(readFileSync(`/proc/${d}/stat`, 'utf8'))?.[1] === String(appPid); } catch { return false; }
    });
    assert.deepEqual(zombies, [], 'the old WebKit processes were reaped');
    assert.equal(readFileSync(`/proc/${appPid}/cmdline`, 'utf8'), `${readlinkSync(`/proc/${appPid}/exe`)}\0`,
      'started again without arguments');
  });

  test('the next run finds the page\'s local storage again', async () => {
    // The restarted process is no longer the driver's; end it and start a fresh one.
    process.kill(appPid, 'SIGTERM');
    await waitFor(() => !existsSync(`/proc/${appPid}`) || / Z /.test(readFileSync(`/proc/${appPid}/stat`, 'utf8')),
      10000, 'the restarted process to end');
    appPid = undefined;
    await session.call('DELETE', '').catch(() => {});
    session = await newSession();
    assert.equal(await session.exec('return localStorage.getItem("harlox-test")'), 'kept');
  });

  // WebKitWebDriver is the program's parent: a wrapper between them records how the program ended
  // (its exit code, or 128 + the signal that ended it).
  function recordingWrapper(name) {
    const statusFile = join(tmp, `${name}.status`);
    const wrapper = join(tmp, `${name}.sh`);
    writeFileSync(wrapper, `#!/bin/sh\n'${binary}' "$@"\necho $? > '${statusFile}'\n`, { mode: 0o755 });
    return { wrapper, statusFile };
  }

  // A binary screencast frame of 20 kB: bytes 12-15 width and height, the "image" after them.
  const frame = Buffer.concat([Buffer.from([0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x05, 0xd0, 0x02]), Buffer.alloc(20000, 0xab)]);

  for (const streaming of [false, true]) {
    test(`closing the window through the window manager ends the program with exit 0 (two panes ${streaming ? 'streaming' : 'idle'})`, async () => {
      await session?.call('DELETE', '').catch(() => {});
      await waitFor(() => harloxWindows().length === 0, 20000, 'the earlier window to go');
      const { wrapper, statusFile } = recordingWrapper(streaming ? 'close-streaming' : 'close-idle');
      session = await newSession(wrapper);
      await session.execAsync(`const done = arguments[arguments.length - 1];
        window.__frames = 0;
        window.__HARLOX__.listen('browser:cdp', () => { window.__frames += 1; }).then(() => done(true));`);
      const first = emu.connections.length;
      for (const paneId of ['close-1', 'close-2']) {
        const connected = await session.invoke('connect_browser', { paneId, apiKey: `key-${paneId}` });
        assert.match(connected.ok ?? '', /^[0-9a-f-]{36}$/, JSON.stringify(connected));
      }
      await waitFor(() => emu.connections.length === first + 2, 10000, 'the pane sockets');
      const conns = emu.connections.slice(first);
      let pump;
      if (streaming) {
        pump = setInterval(() => { for (const c of conns) emu.send(c.id, frame); }, 10);
        await waitFor(() => session.exec('return window.__frames > 20'), 10000, 'frames in the page');
      }
      try {
        const [windowId] = harloxWindows();
        // _NET_CLOSE_WINDOW to the window manager, which asks the window to close (WM_DELETE_WINDOW).
        execFileSync('wmctrl', ['-i', '-c', windowId], { env });
        const status = await waitFor(() => existsSync(statusFile) && readFileSync(statusFile, 'utf8').trim(), 20000,
          'the program to end');
        assert.equal(status, '0', `the program ended with ${status} (128 + 11 is SIGSEGV)`);
      } finally {
        clearInterval(pump);
      }
      await session.call('DELETE', '').catch(() => {});
      session = undefined;
      // Its sockets ended with it.
      await waitFor(() => conns.every((c) => c.closed), 10000, 'the pane sockets to end');
    });
  }

  test('a restart while panes stream: the program starts again cleanly, its old web view untouched', async () => {
    await session?.call('DELETE', '').catch(() => {});
    await waitFor(() => harloxWindows().length === 0, 20000, 'the earlier window to go');
    const { wrapper, statusFile } = recordingWrapper('restart-streaming');
    session = await newSession(wrapper);
    await session.execAsync(`const done = arguments[arguments.length - 1];
      window.__frames = 0;
      window.__HARLOX__.listen('browser:cdp', () => { window.__frames += 1; }).then(() => done(true));`);
    const first = emu.connections.length;
    assert.match((await session.invoke('connect_browser', { paneId: 'restart-1', apiKey: 'key-restart' })).ok ?? '', /^[0-9a-f-]{36}$/);
    await waitFor(() => emu.connections.length === first + 1, 10000, 'the pane socket');
    const conn = emu.connections[first];
    const [windowId] = harloxWindows();
    const pid = Number(execFileSync('xprop', ['-id', windowId, '_NET_WM_PID'], { env }).toString().match(/= (\d+)/)[1]);
    const webProcesses = () => webProcessesOf(pid);
    const before = webProcesses();
    const pump = setInterval(() => emu.send(conn.id, frame), 10);
    try {
      await waitFor(() => session.exec('return window.__frames > 20'), 10000, 'frames in the page');
      // Frames keep coming while the window goes and the main loop runs on for the restart.
      session.invoke('plugin:process|restart').catch(() => {});
      await waitFor(() => conn.closed, 20000, 'the old pane socket to end');
      await waitFor(() => {
        const now = webProcesses();
        return now.length > 0 && now.every((p) => !before.includes(p)) && harloxWindows().length === 1;
      }, 30000, 'the restarted program').catch((e) => {
        throw new Error(`${e.message}; ended: ${existsSync(statusFile) && readFileSync(statusFile, 'utf8')}`);
      });
    } finally {
      clearInterval(pump);
    }
    assert.equal(existsSync(statusFile), false, `the program ended during the restart: ${existsSync(statusFile) && readFileSync(statusFile, 'utf8')}`);
    // The restarted program (no longer the driver's) ends through the window manager too.
    execFileSync('wmctrl', ['-i', '-c', harloxWindows()[0]], { env });
    const status = await waitFor(() => existsSync(statusFile) && readFileSync(statusFile, 'utf8').trim(), 20000, 'the program to end');
    assert.equal(status, '0');
    await session.call('DELETE', '').catch(() => {});
    session = undefined;
  });
});

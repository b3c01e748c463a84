// What the end-to-end tests of the real window share: a desktop of their own (Xvfb, a D-Bus
// session, a window manager, an unlocked gnome-keyring), WebKitWebDriver, and WebDriver sessions
// on new harlox-browser processes. The set-up is the one window.test.mjs makes for itself.
//
//   const desktop = await startDesktop({ appEnv: { HARLOX_API_URL: ... } });
//   const session = await desktop.newSession({ certificates: [...] });
//   ... session.exec(...), session.element(css), session.screenshot(name) ...
//   await desktop.stop();

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const binary = process.env.HARLOX_BINARY;
export const artifacts = join(here, '..', 'artifacts');
export const moduleBuilt = Boolean(binary && existsSync(join(dirname(binary), 'libharlox-desktop.so')));
const DRIVER = '/usr/bin/WebKitWebDriver';
const SCREEN = { width: 1920, height: 1080 };

export function waitFor(predicate, ms, what) {
  return new Promise((resolve, reject) => {
    const deadline = Date.now() + ms;
    const poll = async () => {
      try {
        const value = await predicate();
        if (value) return resolve(value);
      } catch {
        // not yet
      }
      if (Date.now() > deadline) return reject(new Error(`timed out waiting for ${what}`));
      setTimeout(poll, 100);
    };
    poll();
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function freePort() {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Child processes started together and ended together, the last started first. Each keeps what
// it writes to stdout and stderr in `output` (for a test to wait on or to show when it fails).
export function childProcesses() {
  const children = [];
  return {
    start(cmd, args, options = {}) {
      const child = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
      child.output = '';
      child.stdout?.on('data', (d) => { child.output += d; });
      child.stderr?.on('data', (d) => { child.output += d; });
      children.push(child);
      return child;
    },
    stopAll() {
      for (const child of children.reverse()) {
        if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      }
    },
  };
}

// WebDriver's key for Enter.
export const ENTER = '\uE007';

// A picture of one pixel, for the scripted remote page's screenshots.
export const PNG_1x1 = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

// What the scripted endpoint answers for a remote page: `page` ({ text, html, links }) is what an
// extraction reads, a screenshot is PNG_1x1, and a navigation reports the page at `url` (the address
// a save takes). `methods` adds or replaces answers.
export function scriptedPage(page, { url, methods = {} } = {}) {
  return {
    'Runtime.evaluate': { result: { result: { type: 'string', value: JSON.stringify(page) } } },
    'Page.captureScreenshot': { result: { data: PNG_1x1 } },
    ...(url ? { 'Page.navigate': { result: {}, then: [{ send: { method: 'Page.frameNavigated', params: { frame: { id: 'F', url } } } }] } } : {}),
    ...methods,
  };
}

// The live WebKit web processes of the program with process id `pid` (a restarted program has new ones).
export function webProcessesOf(pid) {
  return readdirSync('/proc').filter((d) => /^\d+$/.test(d)).filter((d) => {
    try {
      const [, comm, state, ppid] = readFileSync(`/proc/${d}/stat`, 'utf8').match(/^\d+ \((.*)\) (\S) (\d+)/);
      return Number(ppid) === pid && comm.startsWith('WebKitWebProces') && state !== 'Z';
    } catch {
      return false;
    }
  });
}

// Signs in on the key screen with `key` (the fake API accepts any key its credits answer allows)
// and waits for the main layout.
export async function signIn(session, key) {
  await waitFor(() => session.exec('return document.activeElement?.id === "api-key"'), 15000, 'the key screen');
  await session.type('#api-key', `${key}${ENTER}`);
  await waitFor(() => session.exec('return !!document.querySelector("[data-testid=balance]")'), 15000, 'the main layout');
}

const CALL_TIMEOUT_MS = 120000;

// Asks the driver for a session that starts the program. On a loaded machine the driver may give
// up on the program's first browsing context ("session not created") while the program is still
// coming up; that start is asked for again, twice at most, and any other refusal fails at once.
async function createSession(driverBase, browserOptions) {
  for (let attempt = 1; ; attempt++) {
    const res = await fetch(`${driverBase}/session`, {
      method: 'POST', headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': browserOptions } } }),
      signal: AbortSignal.timeout(CALL_TIMEOUT_MS),
    });
    const created = await res.json();
    if (res.ok) return created;
    const refused = created.value?.error === 'session not created';
    assert.ok(refused && attempt < 3, `new session (attempt ${attempt}): ${JSON.stringify(created)}`);
    console.log(`# the driver refused a session (${created.value?.message}); asking again`);
    await sleep(1000);
  }
}

export class Session {
  constructor(base, id) { this.base = base; this.id = id; }
  // Every call is bounded: a driver or page that never answers fails the test with the call's
  // name instead of holding it until the suite's timeout.
  async call(method, path, body) {
    const res = await fetch(`${this.base}/session/${this.id}${path}`, {
      method, headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(CALL_TIMEOUT_MS),
    }).catch((err) => {
      throw err.name === 'TimeoutError' ? new Error(`${method} ${path}: no answer in ${CALL_TIMEOUT_MS / 1000} s`) : err;
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
    return json.value;
  }
  exec(script, args = []) { return this.call('POST', '/execute/sync', { script, args }); }
  execAsync(script, args = []) { return this.call('POST', '/execute/async', { script, args }); }
  // The WebDriver id of the first element matching `css`.
  async element(css) {
    return Object.values(await this.call('POST', '/element', { using: 'css selector', value: css }))[0];
  }
  async click(css) { await this.call('POST', `/element/${await this.element(css)}/click`, {}); }
  async type(css, text) { await this.call('POST', `/element/${await this.element(css)}/value`, { text }); }
  async clear(css) { await this.call('POST', `/element/${await this.element(css)}/clear`, {}); }
  // A picture of the window for a person to look at, kept in tests/artifacts.
  async screenshot(name) {
    // The picture is of what the window last painted: let the page draw its latest state first.
    await this.execAsync(`const done = arguments[arguments.length - 1];
      requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
    await sleep(400);
    mkdirSync(artifacts, { recursive: true });
    const png = await this.picture('/screenshot');
    writeFileSync(join(artifacts, name), png);
    return png;
  }
  // The PNG of one element (its WebDriver id).
  elementScreenshot(element) { return this.picture(`/element/${element}/screenshot`); }
  // Without compositing (the window's choice when there is no GPU) the driver's screenshot waits
  // for the page's next paint, which a still page never makes: a pixel in the corner that nobody
  // can see changes until the picture is taken.
  async picture(path) {
    await this.exec(`const dot = document.createElement('div');
      dot.id = '__harlox_screenshot_tick';
      dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;opacity:0.01';
      document.body.appendChild(dot);
      let n = 0;
      dot.dataset.timer = String(setInterval(() => { dot.style.opacity = n++ % 2 ? '0.01' : '0.02'; }, 16));
      return true;`);
    try {
      return Buffer.from(await this.call('GET', path), 'base64');
    } finally {
      await this.exec(`const dot = document.getElementById('__harlox_screenshot_tick');
        if (dot) { clearInterval(Number(dot.dataset.timer)); dot.remove(); }
        return true;`).catch(() => {});
    }
  }
  close() { return this.call('DELETE', '').catch(() => {}); }
}

// Every notification the page has shown since it loaded, in order. Each lives only three seconds
// and a busy page may answer WebDriver later than that, so the first call leaves an observer in
// the page that logs each one as it appears.
export function toastLog(session) {
  return session.exec(`if (!window.__toasts) {
    window.__toasts = [];
    const seen = new WeakSet();
    const collect = () => document.querySelectorAll('[role=status] [data-type]').forEach((t) => {
      if (!seen.has(t)) { seen.add(t); window.__toasts.push(t.textContent); }
    });
    new MutationObserver(collect).observe(document.body, { childList: true, subtree: true });
    collect();
  }
  return window.__toasts;`);
}

// Starts the desktop and the driver. `appEnv` is added to the environment of the driver and so of
// every harlox-browser it starts. `secretService` is the desktop's Secret Service: 'keyring' (an
// unlocked gnome-keyring), 'none' (the session bus has none at all, nor one it could start on
// demand) or 'silent' (one that takes every call and never answers, as a hung daemon would).
export async function startDesktop({ appEnv = {}, secretService = 'keyring' } = {}) {
  assert.ok(['keyring', 'none', 'silent'].includes(secretService), `secretService: ${secretService}`);
  const { start, stopAll } = childProcesses();

  const tmp = mkdtempSync(join(tmpdir(), 'harlox-window-'));
  const desktop = {
    env: null,
    tmp,
    async newSession(browserOptions = {}) {
      const created = await createSession(desktop.driverBase, { binary, args: [], ...browserOptions });
      const session = new Session(desktop.driverBase, created.value.sessionId);
      await waitFor(() => session.exec('return document.readyState === "complete" && !!window.__HARLOX__'), 30000,
        'the page to load');
      return session;
    },
    // The remembered key as another program of the desktop reads it, or null.
    rememberedKey() {
      try {
        return execFileSync('secret-tool', ['lookup', 'harlox-browser-api-key', 'default'], { env: desktop.env }).toString();
      } catch {
        return null;
      }
    },
    async stop() {
      stopAll();
      rmSync(tmp, { recursive: true, force: true });
    },
  };

  try {
    const home = join(tmp, 'home');
    const runtime = join(tmp, 'runtime');
    for (const d of [home, runtime]) mkdirSync(d, { recursive: true, mode: 0o700 });
    const env = {
      PATH: process.env.PATH, HOME: home, LANG: 'C.UTF-8',
      XDG_DATA_HOME: join(home, '.local/share'), XDG_CONFIG_HOME: join(home, '.config'),
      XDG_CACHE_HOME: join(home, '.cache'), XDG_RUNTIME_DIR: runtime,
      // GTK and WebKit keep caches that LeakSanitizer would report at exit in a sanitizer build.
      ASAN_OPTIONS: 'detect_leaks=0', NO_AT_BRIDGE: '1',
    };
    desktop.env = env;

    // X server on a free display number, which it reports on fd 3.
    const xvfb = start('Xvfb', ['-displayfd', '3', '-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`, '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
    env.DISPLAY = await new Promise((resolve, reject) => {
      let text = '';
      xvfb.stdio[3].on('data', (d) => { text += d; if (text.includes('\n')) resolve(`:${text.trim()}`); });
      xvfb.on('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
    });

    // A session bus of our own.
    const busConfig = secretService === 'keyring' ? ['--session'] : [`--config-file=${bareBusConfig(tmp)}`];
    const bus = start('dbus-daemon', [...busConfig, '--nofork', '--print-address=1'], { env });
    env.DBUS_SESSION_BUS_ADDRESS = await new Promise((resolve) => {
      createInterface({ input: bus.stdout }).once('line', (line) => resolve(line.trim()));
    });

    start('openbox', ['--sm-disable'], { env });
    if (secretService === 'keyring') await startKeyring(start, env);
    if (secretService === 'silent') {
      const service = start('/usr/bin/python3', [join(here, '..', 'support', 'silent_secret_service.py')],
        { env, stdio: ['pipe', 'pipe', 'pipe'] });
      await waitFor(() => service.output.includes('ready'), 20000, 'the silent secret service');
    }

    const port = await freePort();
    desktop.driverBase = `http://127.0.0.1:${port}`;
    // The driver's process, whose output is the program's too (it inherits the driver's).
    desktop.driverProcess = start(DRIVER, [`--port=${port}`], { env: { ...env, ...appEnv } });
    await waitFor(async () => (await (await fetch(`${desktop.driverBase}/status`)).json()).value?.ready, 20000,
      'WebKitWebDriver');
  } catch (err) {
    await desktop.stop();
    throw err;
  }
  return desktop;
}

// The desktop's Secret Service: gnome-keyring with a fresh login keyring, unlocked with a
// password on stdin.
async function startKeyring(start, env) {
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
}

// A session bus configuration that activates nothing: the standard one without its service
// folders (so no Secret Service, and no keyring daemon started on the first call for one).
function bareBusConfig(dir) {
  const services = join(dir, 'bus-services');
  mkdirSync(services, { recursive: true });
  const file = join(dir, 'bus.conf');
  writeFileSync(file, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${dir}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>${services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`);
  return file;
}

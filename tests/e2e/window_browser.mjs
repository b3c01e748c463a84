// What the browser-mode tests of the real window share: the set-up (the fake service REST API,
// the local test pages, the endpoint emulator in browser mode with binary frames, the desktop and
// a signed-in window) and a driver for the window and the remote pages.
//
//   const env = await startBrowserWindow();
//   const w = env.driver;  // w.panes(), w.launch(url), w.clickRemote('#id'), w.remote('expr'), ...
//   await env.stop();

import { startEmulator } from '../support/emulator.mjs';
import { startFakeApi } from '../support/fake_api.mjs';
import { startPagesServer } from '../support/pages-server.mjs';
import { ENTER, startDesktop, waitFor } from './window_harness.mjs';

export const KEY = 'hx-window-key';

export class WindowDriver {
  constructor(session, emu) {
    this.session = session;
    this.emu = emu;
  }

  // ---- the window ---------------------------------------------------------------------------

  exec(script, args) {
    return this.session.exec(script, args);
  }

  text(css) {
    return this.exec('const e = document.querySelector(arguments[0]); return e ? e.textContent : null;', [css]);
  }

  toasts() {
    return this.exec('return [...document.querySelectorAll("[role=status] [data-type]")].map((t) => t.textContent)');
  }

  // Each pane as the window shows it, in order: its id, status, and the frame counter of its header.
  panes() {
    return this.exec(`return [...document.querySelectorAll('[data-testid=browser-pane]')].map((p) => {
      const counter = [...p.querySelectorAll('span')].find((s) => /^\\d+f$/.test(s.textContent));
      return { id: p.dataset.paneId, status: p.querySelector('[data-testid=pane-status-dot]').dataset.status,
               frames: counter ? Number(counter.textContent.slice(0, -1)) : null };
    });`);
  }

  // Replaces the URL field's text the way a user does: a click into the field, which selects all
  // of it (the click that starts an edit does), then typing. (WebDriver's Element Clear sets the
  // value behind the interface's back, which keeps its own text.)
  async setUrl(url) {
    await this.session.click('input[aria-label=URL]');
    await this.keys([...url]);
    await waitFor(async () => (await this.exec('return document.querySelector("input[aria-label=URL]").value')) === url,
      5000, `the URL field to read ${url}`);
  }

  // Launches the active pane from the toolbar with `url`.
  async launch(url) {
    await this.setUrl(url);
    const launch = 'button[title="Launch remote browser session"]';
    await waitFor(() => this.exec(`return !!document.querySelector('${launch}')`), 5000, 'the Launch button');
    await this.session.click(launch);
  }

  async pointer(actions) {
    await this.session.call('POST', '/actions', {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }],
    });
  }

  async keys(values) {
    const actions = [];
    for (const v of values) actions.push({ type: 'keyDown', value: v }, { type: 'keyUp', value: v });
    await this.session.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  // A point of a pane's remote page (CSS pixels of its viewport) as a point of the window. The
  // frame on the canvas shows the whole viewport at the frame's own size (smaller than the
  // viewport when the pane is: the pane asks for frames at its displayed size), and the canvas
  // shows the frame centred, scaled down only when it does not fit. The viewport is read from the
  // pane's remote page (`conn`, the newest connection unless given), or given as `viewport`
  // ({ w, h }) where there is no remote page to ask.
  async windowPoint(pane, x, y, { conn = null, viewport = null } = {}) {
    const v = viewport ?? (this.emu ? await this.remote('({ w: innerWidth, h: innerHeight })', conn ?? this.newestConnection()) : null);
    return this.exec(`const c = document.querySelectorAll('[data-testid=pane-canvas] canvas')[arguments[0]];
      const v = arguments[3] ?? { w: c.width, h: c.height };
      const r = c.getBoundingClientRect();
      const s = Math.min(r.width / c.width, r.height / c.height, 1);
      const left = r.left + (r.width - c.width * s) / 2, top = r.top + (r.height - c.height * s) / 2;
      return { x: Math.round(left + (arguments[1] * c.width / v.w) * s), y: Math.round(top + (arguments[2] * c.height / v.h) * s) };`,
    [pane, x, y, v]);
  }

  // ---- the remote pages ---------------------------------------------------------------------

  // The emulator connection of the newest session (each launch or reconnection opens one).
  newestConnection() {
    return this.emu.connections[this.emu.connections.length - 1];
  }

  remote(expression, conn = this.newestConnection()) {
    return this.emu.evaluate(conn.id, expression);
  }

  async remoteAt(path, conn = this.newestConnection()) {
    try {
      return await waitFor(() => this.remote(`location.pathname === ${JSON.stringify(path)} && document.readyState === 'complete'`, conn),
        15000, `the remote page ${path}`);
    } catch (err) {
      const at = await this.remote('location.href', conn).catch((e) => `(${e.message})`);
      const field = await this.exec('return document.querySelector("input[aria-label=URL]")?.value').catch(() => '?');
      throw new Error(`${err.message}; the remote page is at ${at}, the URL field reads ${field}`);
    }
  }

  remoteCentre(selector, conn) {
    return this.remote(`(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()`, conn);
  }

  // A left click on the canvas of pane `pane` over the remote element.
  async clickRemote(selector, pane = 0, conn = this.newestConnection()) {
    const c = await this.remoteCentre(selector, conn);
    const p = await this.windowPoint(pane, c.x, c.y, { conn });
    await this.pointer([
      { type: 'pointerMove', origin: 'viewport', x: p.x, y: p.y, duration: 0 },
      { type: 'pointerDown', button: 0 },
      { type: 'pointerUp', button: 0 },
    ]);
  }
}

// Everything a browser-mode test needs, with the window signed in (the key screen's picture is
// kept as window-key-screen.png when `keyScreenShot` is set). `emulator` adds options of the
// endpoint emulator (such as a browser per connection), `appEnv` variables of the program's
// environment.
export async function startBrowserWindow({ keyScreenShot = false, emulator = {}, appEnv = {} } = {}) {
  const env = { api: null, pages: null, emu: null, desktop: null, session: null, driver: null };
  env.stop = async () => {
    await env.session?.close();
    await env.desktop?.stop();
    await env.emu?.stop();
    await env.pages?.stop();
    await env.api?.stop();
  };
  try {
    env.api = await startFakeApi();
    env.api.answer('/data/credits', { body: { data: { credits: 500000 } } });
    env.pages = await startPagesServer();
    env.emu = await startEmulator({ mode: 'browser', binaryFrames: true, ...emulator });
    env.desktop = await startDesktop({
      appEnv: { ...appEnv, HARLOX_API_URL: env.api.url, HARLOX_BROWSER_HOST: env.emu.host, SSL_CERT_FILE: env.emu.caFile },
    });
    env.session = await env.desktop.newSession({ certificates: [{ host: '127.0.0.1', certificateFile: env.api.certFile }] });
    env.driver = new WindowDriver(env.session, env.emu);
    await waitFor(() => env.session.exec('return document.activeElement?.id === "api-key"'), 15000, 'the key screen');
    if (keyScreenShot) await env.session.screenshot('window-key-screen.png');
    await env.session.type('#api-key', `${KEY}${ENTER}`);
    await waitFor(() => env.driver.text('[data-testid=balance] span:last-child'), 15000, 'the main layout with the balance');
  } catch (err) {
    await env.stop();
    throw err;
  }
  return env;
}

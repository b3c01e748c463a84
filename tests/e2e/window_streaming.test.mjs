// Using the real window while four panes stream, with real X input (x_input.mjs): keys typed
// fast into the toolbar's URL field, an address typed and sent with Enter just before a click on
// another pane's tab, keys typed into a remote page; and last a reload of the interface from the
// web view's own context menu, which must end every remote session of the page it replaces.
//
// The endpoint is the scripted emulator; this test sends each pane 30 frames a second, whether or
// not they are acknowledged (JPEG pictures of noise over the pane's whole size, the largest frames
// a page gives, made by the window's own canvas and sent as the service's binary frames). The
// machine is busy on purpose (see busyMachine), so the test runs alone (RUN_SERIAL): how much CPU
// the window gets must not depend on the tests beside it. What reaches the endpoint is read from
// the emulator's record of each connection; what reaches the page, from a log of its keydown
// events and of the frames each pane draws.

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { after, before, describe, test } from 'node:test';

import { encodeBinaryFrame, jpegSize, startEmulator } from '../support/emulator.mjs';
import { startFakeApi } from '../support/fake_api.mjs';
import { WindowDriver } from './window_browser.mjs';
import { ENTER, moduleBuilt, scriptedPage, sleep, startDesktop, waitFor } from './window_harness.mjs';
import { xInput } from './x_input.mjs';

const KEY = 'hx-streaming-key';
const PANES = 4;
const FIELD = 'input[aria-label=URL]';

let api, emu, desktop, session, w, x, pump;
const busyLoops = [];
const conns = [];
const framesSent = [];
let frameBytes;

before(async () => {
  if (!moduleBuilt) return;
  api = await startFakeApi();
  api.answer('/data/credits', { body: { data: { credits: 500000 } } });
  emu = await startEmulator({ mode: 'scripted' });
  desktop = await startDesktop({
    appEnv: { HARLOX_API_URL: api.url, HARLOX_BROWSER_HOST: emu.host, SSL_CERT_FILE: emu.caFile },
  });
  session = await desktop.newSession({ certificates: [{ host: '127.0.0.1', certificateFile: api.certFile }] });
  w = new WindowDriver(session, emu);
  await waitFor(() => session.exec('return document.activeElement?.id === "api-key"'), 15000, 'the key screen');
  await session.type('#api-key', `${KEY}${ENTER}`);
  await waitFor(() => w.text('[data-testid=balance] span:last-child'), 15000, 'the main layout');
  x = await xInput(desktop.env, session);

  for (let i = 0; i < PANES; i++) {
    if (i > 0) {
      await session.click('button[title="Add pane"]');
      await waitFor(async () => (await w.panes()).length === i + 1, 5000, 'the new pane');
    }
    const before = emu.connections.length;
    await w.launch(`https://pane${i + 1}.streaming.test/`);
    await waitFor(async () => (await w.panes())[i].status === 'connected' && emu.connections.length > before, 20000,
      `pane ${i + 1} to connect`);
    conns[i] = w.newestConnection();
    framesSent[i] = 0;
  }
  // Noise over the whole of a pane as the window shows it (in device pixels).
  const url = await session.exec(`const r = document.querySelector('[data-testid=pane-canvas]').getBoundingClientRect();
    const c = document.createElement('canvas');
    c.width = Math.round(r.width * devicePixelRatio); c.height = Math.round(r.height * devicePixelRatio);
    const g = c.getContext('2d'); const img = g.createImageData(c.width, c.height);
    for (let i = 0; i < img.data.length; i++) img.data[i] = (i % 4 === 3) ? 255 : Math.random() * 255;
    g.putImageData(img, 0, 0); return c.toDataURL('image/jpeg', 0.6);`);
  const jpeg = Buffer.from(url.slice(url.indexOf(',') + 1), 'base64');
  const { width, height } = jpegSize(jpeg);
  frameBytes = encodeBinaryFrame(width, height, jpeg.toString('base64'));

  // Thirty frames a second to every pane, on absolute deadlines.
  const start = performance.now();
  let tick = 0;
  const send = () => {
    conns.forEach((conn, i) => {
      if (!conn.closed && emu.send(conn.id, frameBytes)) framesSent[i]++;
    });
    tick++;
    pump = setTimeout(send, Math.max(0, start + (tick * 1000) / 30 - performance.now()));
  };
  send();
  await waitFor(async () => (await w.panes()).every((p) => p.frames > 10), 20000, 'every pane drawing frames');
  // A sanitized build is slow enough as it is.
  if (process.env.HARLOX_SANITIZED !== '1') busyMachine();
  await session.exec(`window.__keys = [];
    document.addEventListener('keydown', (e) => window.__keys.push({ key: e.key, at: performance.now(),
      target: e.target instanceof Element ? (e.target.getAttribute('aria-label') || e.target.tagName) : '' }), true);
    // When each pane's canvas last drew a frame (the page's clock).
    window.__drawnAt = new Map();
    const draw = CanvasRenderingContext2D.prototype.drawImage;
    CanvasRenderingContext2D.prototype.drawImage = function (...args) {
      window.__drawnAt.set(this.canvas, performance.now());
      return draw.apply(this, args);
    };
    return true;`);
});

after(async () => {
  for (const loop of busyLoops) loop.kill();
  clearTimeout(pump);
  await session?.close();
  await desktop?.stop();
  await emu?.stop();
  await api?.stop();
});

// The centre of the `index`th element that matches `css`, in the page's pixels.
const centreOf = (css, index = 0) => session.exec(`const r = document.querySelectorAll(arguments[0])[arguments[1]].getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`, [css, index]);
// The keydowns since `from` that type something (modifier keys left out).
const keysFrom = async (from) => (await session.exec('return window.__keys')).slice(from)
  .filter((k) => k.key.length === 1 || k.key === 'Enter');
const keyCount = () => session.exec('return window.__keys.length');
const fieldText = () => session.exec(`return document.querySelector('${FIELD}').value`);
const activeTab = () => session.exec(`return [...document.querySelectorAll('[data-testid=pane-tabs] [role=tab]')]
  .findIndex((t) => t.getAttribute('aria-selected') === 'true')`);
const sentOf = (conn, from = 0) => conn.messages.slice(from).filter((m) => !m.binary).map((m) => JSON.parse(m.data));

// A busy machine, where the window gets only part of the CPU time it asks for: its processes (the
// program and WebKit's) are held to two CPUs with four busy loops there beside them, and one more
// busy loop per CPU runs free, as when the machine is busy as a whole. Frames then cost the page
// several times more of its time, as on a slow or loaded machine. (The X server is left alone:
// starved, it repeats a key whose release it takes late, as a held key.)
function busyMachine() {
  const cpus = '0,1';
  const all = readdirSync('/proc').filter((d) => /^\d+$/.test(d)).map((pid) => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      return { pid: Number(pid), ppid: Number(fields[1]), comm: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')) };
    } catch {
      return null;
    }
  }).filter(Boolean);
  // Everything below the driver: the program and WebKit's processes.
  const held = new Set([desktop.driverProcess.pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of all) if (!held.has(p.pid) && held.has(p.ppid)) grew = held.add(p.pid);
  }
  for (const pid of held) execFileSync('taskset', ['-a', '-c', '-p', cpus, String(pid)], { stdio: 'ignore' });
  const loop = ['sh', '-c', 'while :; do :; done'];
  for (let i = 0; i < 4; i++) busyLoops.push(spawn('taskset', ['-c', cpus, ...loop], { stdio: 'ignore' }));
  for (let i = 0; i < availableParallelism(); i++) busyLoops.push(spawn(loop[0], loop.slice(1), { stdio: 'ignore' }));
}

// Every pane draws a frame after the page took the last key typed (the frames waited for the
// keys, and none of the panes is left frozen).
async function everyPaneDrawsAfterTheKeys() {
  const lastKeyAt = await session.exec('return window.__keys.at(-1).at');
  await waitFor(() => session.exec(`return [...document.querySelectorAll('[data-testid=pane-canvas] canvas')]
    .every((c) => (window.__drawnAt.get(c) ?? -1) > arguments[0])`, [lastKeyAt]), 20000,
  'every pane to draw after the keys').catch(async (e) => {
    throw new Error(`${e.message}; ${JSON.stringify(await session.exec(`return [...document.querySelectorAll('[data-testid=pane-canvas] canvas')]
      .map((c) => Math.round((window.__drawnAt.get(c) ?? -1) - arguments[0]))`, [lastKeyAt]))} ms after the last key`);
  });
}

// A new edit of the URL field, as a user starts one: the field loses the focus (a click on a spot
// that does nothing), then a click into it, which selects its text.
async function startEdit() {
  await x.clickAsync(await centreOf('[data-testid=pane-count]'));
  await sleep(150);
  await x.clickAsync(await centreOf(FIELD));
  await sleep(150);
}

describe('the interface while four panes stream', { skip: !moduleBuilt && 'the desktop module is not built' }, () => {
  test('keys typed 10 ms apart into the URL field all reach it, in order', async () => {
    for (const text of ['abcdefghijklmnopqrstuvwxyz0123456789abcd', 'the-second-burst.example/path?q=1']) {
      await startEdit();
      const from = await keyCount();
      await x.typeAsync(text, { delayMs: 10 });
      await waitFor(async () => (await fieldText()) === text, 20000, `the field to read ${text}`).catch(async (e) => {
        throw new Error(`${e.message}; it reads ${await fieldText()}`);
      });
      const keys = await keysFrom(from);
      assert.equal(keys.map((k) => k.key).join(''), text);
      assert.deepEqual(keys.filter((k) => k.target !== 'URL'), [], 'keys that went elsewhere than the field');
      await everyPaneDrawsAfterTheKeys();
    }
  });

  test('an address, Enter and a click on another tab 300 ms later: the address typed is navigated, exactly', async () => {
    let active = await activeTab();
    for (let trial = 0; trial < 3; trial++) {
      const conn = conns[active];
      const mark = conn.messages.length;
      const address = `https://pane${active + 1}.streaming.test/typed/${trial}`;
      const next = (active + 1) % PANES;
      const tab = await centreOf('[data-testid=pane-tabs] [role=tab]', next);
      await startEdit();
      const from = await keyCount();
      await x.typeAsync(address, { delayMs: 83 });
      await x.keysAsync('Return');
      await sleep(300);
      await x.clickAsync(tab);
      await waitFor(async () => (await activeTab()) === next, 5000, `pane ${next + 1} to be active`).catch(async (e) => {
        throw new Error(`${e.message}; pane ${await activeTab() + 1} is; keys ${JSON.stringify((await keysFrom(from)).map((k) => k.key).join(''))}`);
      });
      await waitFor(() => sentOf(conn, mark).some((m) => m.method === 'Page.navigate'), 10000, 'the navigation').catch(async (e) => {
        const navigations = conns.map((c, i) => `${i}: ${sentOf(c).filter((m) => m.method === 'Page.navigate').map((m) => m.params.url).slice(-2)}`);
        throw new Error(`${e.message}; pane ${active + 1}, keys ${JSON.stringify((await keysFrom(from)).map((k) => k.key).join(''))}, ` +
          `navigations ${navigations.join(' | ')}, field ${await fieldText()}; ${emu.describe()}`);
      });
      await sleep(500);
      assert.deepEqual(sentOf(conn, mark).filter((m) => m.method === 'Page.navigate').map((m) => m.params.url), [address]);
      const keys = await keysFrom(from);
      assert.equal(keys.map((k) => (k.key === 'Enter' ? '\n' : k.key)).join(''), `${address}\n`);
      assert.deepEqual(keys.filter((k) => k.target !== 'URL'), [], 'keys that went elsewhere than the field');
      active = next;
    }
  });

  test('keys typed into a remote page reach it in order', async () => {
    const pane = await activeTab();
    const conn = conns[pane];
    // A press on the pane's canvas gives the page the keyboard.
    await x.clickAsync(await centreOf('[data-testid=pane-canvas] canvas', pane));
    await sleep(200);
    const mark = conn.messages.length;
    const text = 'typed into the remote page, in order 0123456789';
    await x.typeAsync(text, { delayMs: 10 });
    // Each character is one key press that carries its text.
    const typed = () => sentOf(conn, mark).filter((m) => m.method === 'Input.dispatchKeyEvent' && m.params.text)
      .map((m) => m.params.text).join('');
    await waitFor(() => typed().length >= text.length, 20000, 'every character at the endpoint');
    assert.equal(typed(), text);
  });

  test('every frame sent is acknowledged, the ones the page never drew too', async () => {
    clearTimeout(pump);
    const acks = (conn) => conn.messages.filter((m) => !m.binary && m.data.includes('"Page.screencastFrameAck"')).length;
    await waitFor(() => conns.every((conn, i) => acks(conn) === framesSent[i]), 30000, 'every frame to be acknowledged')
      .catch((e) => {
        throw new Error(`${e.message}: ${conns.map((conn, i) => `${acks(conn)} of ${framesSent[i]}`).join(', ')}`);
      });
    await sleep(1000);
    assert.deepEqual(conns.map(acks), framesSent, 'no frame acknowledged twice');
  });

  test('a reload from the web view\'s context menu closes every remote session of the page before', async () => {
    for (const loop of busyLoops.splice(0)) loop.kill();
    await session.exec('window.__before_reload = true; return true;');
    const before = emu.connections.length;
    // A right press on an empty part of the collections sidebar opens the web view's own menu
    // (Back, Forward, Stop, Reload, of which only Reload can be chosen here).
    const sidebar = await session.exec(`const r = document.querySelector('[data-testid=collections-sidebar]').getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height * 0.6 };`);
    await x.clickAsync(sidebar, { button: 3 });
    await sleep(500);
    await x.keysAsync('Down', 'Return');
    const reloadedAt = Date.now();

    // Every socket of the old page gets its Close frame (no status code), within 5 s.
    await waitFor(() => conns.every((c) => c.closed), 5000, 'every pane\'s socket to close');
    for (const conn of conns) assert.equal(conn.closeCode, 1005, emu.describe());
    assert.ok(Date.now() - reloadedAt < 5000);
    await waitFor(() => session.exec('return document.readyState === "complete" && !window.__before_reload && !!window.__HARLOX__'),
      15000, 'the interface to load again');
    await waitFor(() => w.text('[data-testid=balance] span:last-child'), 15000, 'the main layout with the remembered key');
    const panes = await w.panes();
    assert.equal(panes.length, 1);
    assert.equal(panes[0].status, 'idle');

    // Nothing of the old page comes back: no connection is reopened, now or after a new launch
    // and its Stop, which closes only its own.
    await sleep(3000);
    assert.equal(emu.connections.length, before, emu.describe());
    await w.launch('https://after.streaming.test/');
    await waitFor(async () => (await w.panes())[0].status === 'connected' && emu.connections.length === before + 1, 20000,
      'the new launch');
    const fresh = w.newestConnection();
    await waitFor(() => w.exec('return !!document.querySelector("button[title=Disconnect]")'), 5000, 'the Stop button');
    await session.click('button[title=Disconnect]');
    await waitFor(() => fresh.closed, 5000, 'the new socket to close');
    await sleep(2000);
    assert.equal(emu.connections.length, before + 1, emu.describe());
    assert.ok(emu.connections.every((c) => c.closed), emu.describe());
  });
});

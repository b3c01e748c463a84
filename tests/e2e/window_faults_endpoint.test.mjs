// Faults of the remote browser endpoint, through the real window: two live panes on the scripted
// endpoint emulator, and the first one's socket misbehaving in turn: garbage (text that is not
// JSON, short and long binary junk, an image that is no JPEG, a text frame that is not UTF-8),
// a truncated JPEG, a socket dropped in the middle of a frame, an endpoint that stalls (it reads
// and answers nothing, or never answers the opening handshake), and one that refuses every
// reconnect. Each time the pane shows what the interface says for it, the
// second pane and the toolbar go on working, and what was stored before is still there.
//
// The frames are JPEG pictures that the window's own canvas makes, sent as the service's binary
// frames; what a pane drew is read back from its canvas.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { encodeBinaryFrame, startEmulator } from '../support/emulator.mjs';
import { startFakeApi } from '../support/fake_api.mjs';
import { WindowDriver } from './window_browser.mjs';
import { ENTER, moduleBuilt, scriptedPage as pageMethods, sleep, startDesktop, waitFor } from './window_harness.mjs';

const KEY = 'hx-faults-key';
const W = 320;
const H = 180;
// What the scripted endpoint answers an extraction (Runtime.evaluate) and a screenshot with.
const PAGE = { text: 'Stored before the faults', html: '<p>Stored before the faults</p>', links: ['https://example.com/kept'] };

let api, emu, desktop, session, w;
// The emulator connection of each pane, by position.
const conns = [];
const jpegs = {};
let stored;

before(async () => {
  if (!moduleBuilt) return;
  api = await startFakeApi();
  emu = await startEmulator({ mode: 'scripted' });
  emu.configure(scriptedPage());
  desktop = await startDesktop({
    appEnv: { HARLOX_API_URL: api.url, HARLOX_BROWSER_HOST: emu.host, SSL_CERT_FILE: emu.caFile },
  });
  session = await desktop.newSession({ certificates: [{ host: '127.0.0.1', certificateFile: api.certFile }] });
  w = new WindowDriver(session, emu);
  await waitFor(() => session.exec('return document.activeElement?.id === "api-key"'), 15000, 'the key screen');
  await session.type('#api-key', `${KEY}${ENTER}`);
  await waitFor(() => w.text('[data-testid=balance] span:last-child'), 15000, 'the main layout');
  for (const colour of ['red', 'green', 'blue', 'yellow']) jpegs[colour] = await makeJpeg(colour);
});

after(async () => {
  await session?.close();
  await desktop?.stop();
  await emu?.stop();
  await api?.stop();
});

function scriptedPage(extra = {}) {
  return { methods: pageMethods(PAGE), ...extra };
}

// A JPEG of one colour with a white square in its top left corner, made by the window's canvas.
async function makeJpeg(colour) {
  const url = await session.exec(`const c = document.createElement('canvas'); c.width = ${W}; c.height = ${H};
    const g = c.getContext('2d'); g.fillStyle = arguments[0]; g.fillRect(0, 0, c.width, c.height);
    g.fillStyle = '#fff'; g.fillRect(8, 8, 40, 40); return c.toDataURL('image/jpeg', 0.9);`, [colour]);
  return Buffer.from(url.slice(url.indexOf(',') + 1), 'base64');
}

const frame = (jpeg) => encodeBinaryFrame(W, H, jpeg.toString('base64'));
const statuses = async () => (await w.panes()).map((p) => p.status);
const frames = async (i) => (await w.panes())[i].frames;
const paneError = (i) => w.exec(`const p = document.querySelectorAll('[data-testid=browser-pane]')[arguments[0]];
  const e = p && p.querySelector('[role=alert]'); return e ? e.textContent : null;`, [i]);
const sentMethods = (conn) => conn.messages.filter((m) => !m.binary).map((m) => JSON.parse(m.data).method);

// The colour at the middle of a pane's canvas, as "r,g,b" rounded to the nearest 64.
const centreColour = (i) => w.exec(`const c = document.querySelectorAll('[data-testid=pane-canvas] canvas')[arguments[0]];
  const d = c.getContext('2d').getImageData(c.width >> 1, c.height >> 1, 1, 1).data;
  return [d[0], d[1], d[2]].map((v) => Math.min(255, Math.round(v / 64) * 64)).join(',');`, [i]);
const COLOURS = { red: '255,0,0', green: '0,128,0', blue: '0,0,255', yellow: '255,255,0' };

// Sends one whole frame to pane `i` and waits until it is drawn.
async function drawn(i, colour) {
  const before = await frames(i);
  emu.send(conns[i].id, frame(jpegs[colour]));
  await waitFor(async () => (await frames(i)) > before, 10000, `a ${colour} frame in pane ${i + 1}`);
  assert.equal(await centreColour(i), COLOURS[colour]);
}

async function clickTab(index) {
  const tabs = await session.call('POST', '/elements', { using: 'css selector', value: '[data-testid=pane-tabs] [role=tab]' });
  await session.call('POST', `/element/${Object.values(tabs[index])[0]}/click`, {});
  await waitFor(async () => (await w.exec(`return document.querySelectorAll('[role=tab]')[${index}]?.getAttribute('aria-selected')`)) === 'true',
    5000, `pane ${index + 1} to be active`);
}

// Stops the active pane from the toolbar (its button follows the pane at the root's next sample).
async function stopPane(index) {
  await waitFor(() => w.exec('return !!document.querySelector("button[title=Disconnect]")'), 5000, 'the Stop button');
  await session.click('button[title=Disconnect]');
  await waitFor(async () => (await statuses())[index] !== 'connected', 5000, `pane ${index + 1} to stop`);
}

// Launches the active pane (stopping it first when it is live: a launch then opens a connection
// of its own, which gets a reconnect cycle again) and waits until it is live with its screencast
// started.
async function launchPane(index, url) {
  if ((await statuses())[index] === 'connected') await stopPane(index);
  const before = emu.connections.length;
  await w.launch(url);
  await waitFor(async () => (await statuses())[index] === 'connected' && emu.connections.length > before, 20000,
    `pane ${index + 1} to connect`);
  conns[index] = w.newestConnection();
  await waitFor(() => sentMethods(conns[index]).includes('Page.startScreencast'), 15000, 'the screencast to start');
  // The launch navigates once the screencast runs: a fault made before that navigation reached
  // the endpoint would lose it, and its time-out would end up in a later test.
  await waitFor(() => sentMethods(conns[index]).includes('Page.navigate'), 15000, 'the launch\'s navigation');
}

// The second pane and the toolbar still work: a frame is drawn there, and a navigation from the
// toolbar reaches its endpoint (within `ms`).
async function secondPaneWorks(colour, ms = 5000) {
  await drawn(1, colour);
  await clickTab(1);
  const navigations = sentMethods(conns[1]).filter((m) => m === 'Page.navigate').length;
  await w.setUrl('https://example.com/still-working');
  await session.click('button[title=Navigate]');
  await waitFor(() => sentMethods(conns[1]).filter((m) => m === 'Page.navigate').length === navigations + 1, ms,
    'the navigation of pane 2');
  await clickTab(0);
}

const storedNow = () => w.exec(`return Object.fromEntries(Object.keys(localStorage).sort().map((k) => [k, localStorage.getItem(k)]));`);

describe('endpoint faults in the window', { skip: !moduleBuilt && 'the desktop module is not built' }, () => {
  test('two live panes draw their frames; a page is saved before the faults', async () => {
    await launchPane(0, 'https://example.com/one');
    await session.click('button[title="Add pane"]');
    await waitFor(async () => (await statuses()).length === 2, 5000, 'the second pane');
    await launchPane(1, 'https://example.com/two');
    await drawn(0, 'red');
    await drawn(1, 'green');

    await session.click('[data-testid=save-control] button');
    await waitFor(async () => (await w.toasts()).includes('Saved to "collection"'), 10000, 'the save');
    stored = await storedNow();
    assert.match(stored['harlox-browser-collections'], /Stored before the faults/);
    await clickTab(0);
  });

  test('garbage from the endpoint is dropped: nothing is drawn or counted, and the pane goes on', async () => {
    const before = await frames(0);
    const junk = [
      'not json at all',
      '{"id":',
      '',
      '[1,2,3]',
      '{"method":"Page.screencastFrame","params":{"data":"!!!not base64!!!","sessionId":0}}',
      '{"method":"Page.screencastFrame","params":{"data":"' + Buffer.from('no JPEG here').toString('base64') + '","sessionId":0}}',
      '{"id":100001,"result":{"late":"a reply to nothing"}}',
      '{"method":"Page.frameNavigated","params":{"frame":"not an object"}}',
      Buffer.from([1, 2, 3, 4, 5, 6, 7, 8]),
      Buffer.alloc(16, 0xff),
      Buffer.concat([Buffer.alloc(16), Buffer.from('definitely not a JPEG image, just text')]),
      Buffer.from(Array.from({ length: 4096 }, (_, i) => (i * 7919) & 0xff)),
    ];
    for (const message of junk) emu.send(conns[0].id, message);
    await drawn(0, 'blue');
    assert.equal(await frames(0), before + 1, 'only the whole frame counts');
    assert.deepEqual(await statuses(), ['connected', 'connected']);
    assert.equal(await paneError(0), null);
    await secondPaneWorks('yellow');
  });

  test('a truncated JPEG costs nothing but itself: the next whole frame is drawn', async () => {
    const cut = jpegs.green.subarray(0, jpegs.green.length >> 1);
    const before = await frames(0);
    emu.send(conns[0].id, frame(cut));
    await sleep(500);
    // The web view's decoder decides: it may draw what there is of the picture, or drop it.
    console.log(`# a truncated JPEG: ${(await frames(0)) > before ? 'drawn as far as it goes' : 'dropped'}`);
    await drawn(0, 'red');
    assert.deepEqual(await statuses(), ['connected', 'connected']);
    assert.equal(await paneError(0), null);
    await session.screenshot('faults-truncated-jpeg.png');
  });

  test('the socket dropped in the middle of a frame: reconnecting, then live again; the cut frame is never drawn', async () => {
    const count = emu.connections.length;
    const before = await frames(0);
    const shown = await centreColour(0);
    // The endpoint takes its time with the new connection, so the reconnecting state shows.
    emu.configure(scriptedPage({ upgrade: { delayMs: 3000 } }));
    const whole = frame(jpegs.blue);
    emu.dropMidFrame(conns[0].id, whole, whole.length - 100);
    await waitFor(async () => (await statuses())[0] === 'reconnecting', 5000, 'pane 1 to reconnect');
    assert.equal(await paneError(0), 'Reconnecting...');
    await session.screenshot('faults-reconnecting.png');
    // Meanwhile the other pane is live.
    await drawn(1, 'red');
    emu.configure(scriptedPage());

    await waitFor(async () => (await statuses())[0] === 'connected', 15000, 'pane 1 live again');
    await waitFor(() => emu.connections.length === count + 1, 5000, 'the new connection');
    conns[0] = w.newestConnection();
    assert.equal(await frames(0), before, 'the cut frame was not counted');
    assert.equal(await centreColour(0), shown, 'the cut frame was not drawn');
    await waitFor(() => sentMethods(conns[0]).includes('Page.startScreencast'), 10000, 'the screencast again');
    await drawn(0, 'yellow');
    assert.equal(await paneError(0), null);
  });

  test('a text frame that is not UTF-8 ends the socket as the protocol says; the pane reconnects', async () => {
    // A connection opened by a launch (a reopened one is not retried again).
    await launchPane(0, 'https://example.com/fresh');
    const count = emu.connections.length;
    emu.sendRawText(conns[0].id, Buffer.from([0x7b, 0x22, 0xc3, 0x28, 0xff, 0x22, 0x7d]));
    await waitFor(() => emu.connections.length === count + 1, 10000, 'the reconnection');
    conns[0] = w.newestConnection();
    await waitFor(async () => (await statuses())[0] === 'connected', 10000, 'pane 1 live again');
    await waitFor(() => sentMethods(conns[0]).includes('Page.startScreencast'), 10000, 'the screencast again');
    await drawn(0, 'green');
    assert.equal(await paneError(0), null);
    await secondPaneWorks('blue');
  });

  test('a stalled endpoint: awaited commands end in "CDP command timeout"; the other pane is unaffected', async () => {
    // Any command to pane 1 from the moment it falls silent may be the first to time out: the
    // navigation below, or one the interface sent just before it.
    const started = Date.now();
    emu.mute(conns[0].id);
    await w.setUrl('https://example.com/never');
    await session.click('button[title=Navigate]');
    // While pane 1 waits, pane 2 works.
    await secondPaneWorks('green');
    assert.equal(await waitFor(() => paneError(0), 15000, 'the timeout'), 'CDP command timeout');
    assert.ok(Date.now() - started >= 7000, 'not before a command\'s time limit');
    assert.deepEqual(await statuses(), ['connected', 'connected']);

    await session.click('button[title="Extract page content"]');
    await waitFor(async () => (await w.toasts()).includes('Extraction failed. Try again.'), 15000, 'the extraction failure');
    await session.screenshot('faults-stalled.png');
  });

  test('a stalled endpoint that reads nothing while the page keeps sending: the write gives up, the connection ends, the other pane goes on', async () => {
    await launchPane(0, 'https://example.com/fresh');
    emu.mute(conns[0].id);
    const count = emu.connections.length;
    // The page writes far more to the stalled socket than TCP buffers hold.
    const paneId = (await w.panes())[0].id;
    await session.exec(`const big = JSON.stringify({ id: 1, method: 'Input.insertText', params: { text: 'x'.repeat(1 << 20) } });
      const sends = [];
      for (let i = 0; i < 48; i++) sends.push(window.__HARLOX__.invoke('send_cdp', { paneId: arguments[0], message: big })
        .then(() => 'sent', (e) => String(e)));
      window.__stalledSends = null;
      Promise.all(sends).then((r) => { window.__stalledSends = r; });`, [paneId]);
    // The other pane's commands wait for the registry at most as long as the stalled write may take.
    await secondPaneWorks('blue', 20000);
    const outcomes = await waitFor(() => w.exec('return window.__stalledSends'), 20000, 'the sends to the stalled pane');
    assert.ok(outcomes.includes('Send failed: IO error: timed out'), outcomes.join());
    assert.ok(outcomes.every((o) => o === 'sent' || /^Send failed: |^Not connected$/.test(o)), outcomes.join());
    // The stalled connection has ended; the pane opens a new one.
    await waitFor(() => emu.connections.length === count + 1, 15000, 'the reconnection');
    conns[0] = w.newestConnection();
    await waitFor(async () => (await statuses())[0] === 'connected', 10000, 'pane 1 live again');
    await waitFor(() => sentMethods(conns[0]).includes('Page.startScreencast'), 10000, 'the screencast again');
    await drawn(0, 'green');
  });

  test('an endpoint that refuses every reconnect: "Reconnecting...", then "Connection closed"; launching again works', async () => {
    await launchPane(0, 'https://example.com/fresh');
    emu.configure(scriptedPage({ upgrade: { status: 503 } }));
    const refused = emu.refused.length;
    emu.drop(conns[0].id);
    await waitFor(async () => (await statuses())[0] === 'reconnecting', 5000, 'pane 1 to reconnect');
    const lost = Date.now();
    await secondPaneWorks('yellow');
    await waitFor(async () => (await statuses())[0] === 'error', 20000, 'pane 1 to give up');
    assert.ok(Date.now() - lost >= 6000, 'after the three attempts');
    assert.equal(emu.refused.length, refused + 3);
    assert.equal(await paneError(0), 'Connection closed');
    await waitFor(async () => (await w.text('[data-testid=error-strip]')) === 'Connection closed', 2000, 'the error strip');
    await session.screenshot('faults-connection-closed.png');

    emu.configure(scriptedPage());
    await launchPane(0, 'https://example.com/again');
    await drawn(0, 'red');
    assert.equal(await paneError(0), null);
  });

  test('a launch the endpoint never answers: connecting until the connect gives up, then its reason; the other pane goes on', async () => {
    await stopPane(0);
    emu.configure(scriptedPage({ upgrade: { stall: true } }));
    const started = Date.now();
    try {
      await w.launch('https://example.com/stalled');
      await waitFor(async () => (await statuses())[0] === 'connecting', 5000, 'pane 1 to connect');
      await secondPaneWorks('green');
      await waitFor(async () => (await statuses())[0] === 'error', 45000, 'the connect to give up');
    } finally {
      emu.configure(scriptedPage());
    }
    assert.ok(Date.now() - started >= 25000, 'not before the connect\'s own time limit');
    assert.equal(await paneError(0), 'WebSocket connection failed: IO error: timed out');
    // The strip follows the active pane at the root's next sample.
    assert.equal(await waitFor(() => w.text('[data-testid=error-strip]').catch(() => null), 3000, 'the error strip'),
      'WebSocket connection failed: IO error: timed out');
    await launchPane(0, 'https://example.com/after');
    await drawn(0, 'blue');
  });

  test('nothing stored was lost', async () => {
    assert.deepEqual(await storedNow(), stored);
    assert.equal(await w.text('[data-testid=collection] [data-testid=item-count]'), '1');
  });
});

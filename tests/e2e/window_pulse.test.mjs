// The pulse of the "connected" dots in the real window: it keeps its look (2 s, from full opacity
// to 0.7 and back) in a few steps a second, and every dot steps on one clock, also dots that
// appeared at different times (two panes that connected one after the other, and the footer's).
// Without compositing each change of a dot is a repaint of its own, so a smooth pulse, or dots
// that step at different moments, keep the window busy at rest.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startEmulator } from '../support/emulator.mjs';
import { startFakeApi } from '../support/fake_api.mjs';
import { WindowDriver } from './window_browser.mjs';
import { moduleBuilt, scriptedPage, signIn, sleep, startDesktop, waitFor } from './window_harness.mjs';

const KEY = 'hx-pulse-key';

let api, emu, desktop, session, w;

before(async () => {
  if (!moduleBuilt) return;
  api = await startFakeApi();
  emu = await startEmulator({ mode: 'scripted' });
  emu.configure({ methods: scriptedPage({ text: 'idle', html: '<p>idle</p>', links: [] }) });
  desktop = await startDesktop({
    appEnv: { HARLOX_API_URL: api.url, HARLOX_BROWSER_HOST: emu.host, SSL_CERT_FILE: emu.caFile },
  });
  session = await desktop.newSession({ certificates: [{ host: '127.0.0.1', certificateFile: api.certFile }] });
  w = new WindowDriver(session, emu);
  await signIn(session, KEY);
  // Two panes that connect well apart: their dots start pulsing at different moments.
  await w.launch('https://one.example/');
  await waitFor(async () => (await w.panes())[0].status === 'connected', 20000, 'pane 1 to connect');
  await sleep(1300);
  await session.click('button[title="Add pane"]');
  await waitFor(async () => (await w.panes()).length === 2, 5000, 'the second pane');
  await w.launch('https://two.example/');
  await waitFor(async () => (await w.panes())[1].status === 'connected', 20000, 'pane 2 to connect');
});

after(async () => {
  await session?.close();
  await desktop?.stop();
  await emu?.stop();
  await api?.stop();
});

// Every running pulse of the page: where it is and its start on the document timeline.
const pulses = () => session.exec(`return document.getAnimations().filter((a) => a.animationName === 'pulse-subtle')
  .map((a) => ({ where: a.effect.target.dataset.testid ?? a.effect.target.parentElement.dataset.testid, start: a.startTime }));`);

describe('the pulsing dots', { skip: !moduleBuilt && 'the desktop module is not built' }, () => {
  test('every dot steps on one clock, whenever it appeared', async () => {
    await waitFor(async () => (await pulses()).length === 3, 5000, 'the pulses of both panes and the footer');
    let seen = [];
    await waitFor(async () => {
      seen = await pulses();
      return new Set(seen.map((p) => p.start)).size === 1;
    }, 5000, 'one start for every pulse').catch((err) => assert.fail(`${err.message}: ${JSON.stringify(seen)}`));
    assert.deepEqual(seen.map((p) => p.where).sort(), ['footer-live', 'pane-status-dot', 'pane-status-dot']);
  });

  test('the pulse runs 2 s from full opacity (0.99) to 0.7 and back, in four steps', async () => {
    // A dot of its own, its pulse held at each moment of the cycle in turn (the panes' dots go on).
    const levels = await session.exec(`const dot = document.createElement('span');
      dot.className = 'h-1.5 w-1.5 rounded-full bg-accent animate-pulse-subtle';
      document.body.appendChild(dot);
      const pulse = dot.getAnimations()[0];
      pulse.pause();
      const levels = [];
      for (let t = 0; t <= 2000; t += 50) {
        pulse.currentTime = t;
        levels.push([t, Number(getComputedStyle(dot).opacity).toFixed(3)]);
      }
      dot.remove();
      return levels;`);
    const changes = levels.filter(([, o], i) => i > 0 && o !== levels[i - 1][1]).map(([t, o]) => `${t} ms: ${o}`);
    // Full opacity is 0.99: the dot never gains or loses the layer an opacity below 1 gives it.
    assert.deepEqual(changes, ['500 ms: 0.845', '1000 ms: 0.700', '1500 ms: 0.845', '2000 ms: 0.990'], JSON.stringify(levels));
    assert.equal(levels[0][1], '0.990');
  });
});

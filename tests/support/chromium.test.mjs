// The end of a headless Chromium: every helper of the browser ends before its profile is
// removed, so removing the profile never races a helper still writing into it.
// Run with: node --test tests/support/chromium.test.mjs

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { describe, test } from 'node:test';

import { CHROMIUM, launchChromium, liveMembers } from './chromium.mjs';

const skip = existsSync(CHROMIUM) ? false : `Chromium is not installed at ${CHROMIUM}`;

async function devtools(browser, method, path) {
  const res = await fetch(`${browser.url}${path}`, { method });
  assert.equal(res.status, 200, `${method} ${path}`);
  return res.json();
}

// A page that keeps the storage service writing into the profile (local storage and IndexedDB)
// while the browser is asked to end.
const BUSY_PAGE = `data:text/html,<script>
  let n = 0;
  const open = indexedDB.open('soak', 1);
  open.onupgradeneeded = () => open.result.createObjectStore('s');
  open.onsuccess = () => setInterval(() => {
    localStorage.setItem('k' + (n % 50), 'x'.repeat(10000));
    open.result.transaction('s', 'readwrite').objectStore('s').put('y'.repeat(10000), n++);
  }, 1);
</script>`;

describe('a headless Chromium of the tests', { skip }, () => {
  test('stop ends the browser and all its helpers, then removes the profile, also while pages write into it', async () => {
    for (let round = 0; round < 3; round++) {
      const browser = await launchChromium({ prefix: 'harlox-chromium-test-' });
      const group = browser.pid;
      assert.ok(existsSync(browser.profileDir));
      for (let i = 0; i < 3; i++) await devtools(browser, 'PUT', `/json/new?${encodeURIComponent(BUSY_PAGE)}`);
      // Helpers run in the browser's own process group: a zygote, renderers, the services.
      assert.ok(liveMembers(group).length > 1, 'the browser has helpers in its group');
      await new Promise((r) => setTimeout(r, 300));

      await browser.stop();
      assert.equal(browser.exited, true);
      assert.deepEqual(liveMembers(group), [], 'no process of the browser group is left');
      assert.equal(existsSync(browser.profileDir), false, 'the profile is removed');
    }
  });

  test('a browser that ended on its own is cleaned up the same way, and stop may be called again', async () => {
    const browser = await launchChromium({ prefix: 'harlox-chromium-test-' });
    const group = browser.pid;
    process.kill(browser.pid, 'SIGKILL');
    await browser.stop();
    await browser.stop();
    assert.deepEqual(liveMembers(group), []);
    assert.equal(existsSync(browser.profileDir), false);
  });
});

// What the window tests of the panels share (collections, extraction, actions, API mode, MCP
// setup): the user's gestures on the interface (clicks by text, hovering, replacing a field's
// text), the clipboard as another program of the desktop reads it, and the downloads the window
// saves.
//
//   const ui = new PanelDriver(session, desktop);
//   await ui.clickText('button', 'Export');
//   const text = ui.clipboard();
//   const file = await ui.download(/^my-shop-pages\.json$/);   // { name, path, bytes, text }

import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';

import { waitFor } from './window_harness.mjs';

const CONTROL = '\uE009';
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// The clipboard read by another X client, as a paste into another program would read it.
const READ_CLIPBOARD = `
import gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk, Gdk
print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or '', end='')`;

// An XPath string literal for any text (XPath 1.0 has no escapes).
function xpathLiteral(text) {
  if (!text.includes('"')) return `"${text}"`;
  if (!text.includes("'")) return `'${text}'`;
  return `concat(${text.split('"').map((part) => `"${part}"`).join(", '\"', ")})`;
}

export class PanelDriver {
  constructor(session, desktop) {
    this.session = session;
    this.desktop = desktop;
    // Names of downloads already taken by a test, so that a later wait finds only new ones.
    this.seen = new Set();
  }

  exec(script, args) {
    return this.session.exec(script, args);
  }

  text(css) {
    return this.exec('const e = document.querySelector(arguments[0]); return e ? e.textContent : null;', [css]);
  }

  // The texts of the notifications on screen, oldest first.
  toasts() {
    return this.exec('return [...document.querySelectorAll("[role=status] [data-type]")].map((t) => ({ text: t.textContent, type: t.dataset.type }))');
  }

  async toast(text, type = 'success', ms = 10000) {
    return waitFor(async () => (await this.toasts()).some((t) => t.text === text && t.type === type), ms,
      `the ${type} notification "${text}"`).catch(async (e) => {
      throw new Error(`${e.message}; on screen: ${JSON.stringify(await this.toasts())}`);
    });
  }

  // Lets every notification time out, so that none covers what a click or a picture needs.
  async noToasts() {
    await waitFor(async () => (await this.toasts()).length === 0, 8000, 'the notifications to go');
  }

  // WebDriver references of the elements that match `css`, inside `within` when it is given.
  async all(css, within) {
    const path = within ? `/element/${within}/elements` : '/elements';
    return (await this.session.call('POST', path, { using: 'css selector', value: css })).map((e) => e[ELEMENT]);
  }

  async one(css, within) {
    const [found] = await this.all(css, within);
    if (!found) throw new Error(`no element matches ${css}`);
    return found;
  }

  // The element `tag` whose whole text (white space at the ends ignored) is `text`.
  async byText(tag, text, within) {
    const path = within ? `/element/${within}/elements` : '/elements';
    const found = await this.session.call('POST', path,
      { using: 'xpath', value: `${within ? '.' : ''}//${tag}[normalize-space(.)=${xpathLiteral(text)}]` });
    if (found.length === 0) throw new Error(`no ${tag} reads "${text}"`);
    return found[0][ELEMENT];
  }

  async clickElement(id) {
    await this.session.call('POST', `/element/${id}/click`, {});
  }

  async click(css, within) {
    await this.clickElement(await this.one(css, within));
  }

  async clickText(tag, text, within) {
    await this.clickElement(await this.byText(tag, text, within));
  }

  // The pointer over the middle of an element, as a user's mouse resting on it.
  async hover(id) {
    await this.session.call('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', origin: { [ELEMENT]: id }, x: 0, y: 0, duration: 0 }] }] });
  }

  async doubleClick(id) {
    const press = [{ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }];
    await this.session.call('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', origin: { [ELEMENT]: id }, x: 0, y: 0, duration: 0 }, ...press, ...press] }] });
  }

  async keys(values) {
    const actions = [];
    for (const v of values) actions.push({ type: 'keyDown', value: v }, { type: 'keyUp', value: v });
    await this.session.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  // Replaces the text of the focused field the way a user does: select all, then type.
  async retype(text) {
    await this.session.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [
      { type: 'keyDown', value: CONTROL }, { type: 'keyDown', value: 'a' },
      { type: 'keyUp', value: 'a' }, { type: 'keyUp', value: CONTROL },
    ] }] });
    await this.keys([...text]);
  }

  // Clicks a field and replaces its text; resolves once the field reads `expected` (its own
  // reading of what was typed, such as a clamped number), `text` when not given.
  async fill(css, text, expected = text) {
    await this.click(css);
    await this.retype(text);
    await waitFor(async () => (await this.exec('return document.querySelector(arguments[0]).value', [css])) === expected,
      5000, `${css} to read ${expected}`).catch(async (e) => {
      throw new Error(`${e.message}; it reads ${JSON.stringify(await this.exec('return document.querySelector(arguments[0]).value', [css]))}`);
    });
  }

  // ---- the desktop ----------------------------------------------------------------------------

  clipboard() {
    return execFileSync('/usr/bin/python3', ['-c', READ_CLIPBOARD], { env: this.desktop.env }).toString();
  }

  get downloads() {
    return join(this.desktop.env.HOME, 'Downloads');
  }

  // The next download whose name matches `pattern`, once the window has finished saving it.
  // WebKit first reserves the name with an empty file, writes to "<name>.wkdownload" and renames
  // that over the empty file at the end: a file with content is complete (every download of
  // these tests has some).
  async download(pattern, ms = 10000) {
    const name = await waitFor(() => {
      if (!existsSync(this.downloads)) return null;
      return readdirSync(this.downloads).find((n) => pattern.test(n) && !this.seen.has(n)
        && statSync(join(this.downloads, n)).size > 0);
    }, ms, `a download named like ${pattern}`).catch(() => {
      const present = existsSync(this.downloads) ? readdirSync(this.downloads) : [];
      throw new Error(`no new download named like ${pattern}; the folder holds ${JSON.stringify(present)}`);
    });
    this.seen.add(name);
    const path = join(this.downloads, name);
    const bytes = readFileSync(path);
    return { name, path, bytes, text: bytes.toString('utf8') };
  }

  // Downloads present now that no test has taken.
  unclaimedDownloads() {
    if (!existsSync(this.downloads)) return [];
    return readdirSync(this.downloads).filter((n) => !this.seen.has(n));
  }
}

// Real pointer and keyboard input into the window, as a person gives it: xdotool sends X events
// through the X server (XTEST), so they reach GTK and WebKit the way a mouse and a keyboard do,
// with the focus, selection and pointer-grab behaviour that WebDriver's synthetic events skip.
//
//   const x = await xInput(desktop.env, session);
//   await x.click('input[aria-label=URL]');        // press and release over an element's centre
//   await x.type('example.org');                    // characters, one key each
//   await x.keys('ctrl+a', 'Return');               // key combinations by X key name
//   await x.down(p.x, p.y); await x.move(...); await x.up();   // a drag, in viewport pixels
//   await x.typeAsync('example.org', { delayMs: 83 });  // the same, while this process goes on
//
// type, keys and click block this process until xdotool is done; their *Async forms do not, for a
// test whose endpoint or pages run in this process and must go on streaming while the user types.

import { execFileSync, spawn } from 'node:child_process';
import { waitFor } from './window_harness.mjs';

function xdotool(env, args) {
  return execFileSync('xdotool', args, { env }).toString();
}

function xdotoolAsync(env, args) {
  return new Promise((resolve, reject) => {
    const child = spawn('xdotool', args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let err = '';
    child.stderr.on('data', (d) => { err += d; });
    child.once('error', reject);
    child.once('exit', (code) => (code === 0 ? resolve() : reject(new Error(`xdotool ${args[0]}: exit ${code} ${err}`))));
  });
}

// The X window of the running harlox-browser (the one titled "Harlox Browser" that is mapped).
function harloxWindow(env) {
  const ids = xdotool(env, ['search', '--onlyvisible', '--name', '^Harlox Browser$']).trim().split(/\s+/);
  return ids.filter(Boolean).at(-1);
}

export async function xInput(env, session) {
  const window = await waitFor(() => {
    try {
      return harloxWindow(env);
    } catch {
      return null;  // xdotool exits with 1 while nothing matches
    }
  }, 15000, 'the window on the X display');
  // Input goes to the focused window: give it the focus as a click on it would.
  xdotool(env, ['windowactivate', '--sync', window]);

  // The web view's origin on the screen: where the window's content begins.
  const origin = () => {
    // (xwininfo's absolute position: xdotool's own shifts it by the window manager's frame.)
    const info = execFileSync('xwininfo', ['-id', window], { env }).toString();
    return { x: Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]),
             y: Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1]) };
  };
  const toScreen = (x, y) => {
    const o = origin();
    return [String(Math.round(o.x + x)), String(Math.round(o.y + y))];
  };
  const centre = (css) => session.exec(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`, [css]);

  return {
    window,
    // Moves the pointer to a point of the page (viewport pixels).
    move(x, y) {
      const [sx, sy] = toScreen(x, y);
      // --sync waits for the pointer to move, which it never does when it is there already.
      const at = xdotool(env, ['getmouselocation', '--shell']);
      if (/X=(\d+)/.exec(at)[1] === sx && /Y=(\d+)/.exec(at)[1] === sy) return;
      xdotool(env, ['mousemove', '--sync', sx, sy]);
    },
    down(x, y, button = 1) {
      if (x !== undefined) this.move(x, y);
      xdotool(env, ['mousedown', String(button)]);
    },
    up(x, y, button = 1) {
      if (x !== undefined) this.move(x, y);
      xdotool(env, ['mouseup', String(button)]);
    },
    // A press and release at a point of the page, or over the centre of the first element
    // matching a CSS selector. `repeat` 2 is a double click.
    async click(target, { button = 1, repeat = 1, delayMs = 60 } = {}) {
      const p = typeof target === 'string' ? await centre(target) : target;
      this.move(p.x, p.y);
      xdotool(env, ['click', '--repeat', String(repeat), '--delay', String(delayMs), String(button)]);
    },
    // Types characters one key press each, `delayMs` apart.
    type(text, { delayMs = 12 } = {}) {
      xdotool(env, ['type', '--delay', String(delayMs), '--', text]);
    },
    // Presses key combinations by their X names ("ctrl+a", "Return", "shift+Tab"), in order.
    keys(...combos) {
      xdotool(env, ['key', '--delay', '40', ...combos]);
    },
    // The same as type, keys and click (at a point of the page), without blocking this process.
    typeAsync(text, { delayMs = 12 } = {}) {
      return xdotoolAsync(env, ['type', '--delay', String(delayMs), '--', text]);
    },
    keysAsync(...combos) {
      return xdotoolAsync(env, ['key', '--delay', '40', ...combos]);
    },
    async clickAsync(point, { button = 1 } = {}) {
      const [sx, sy] = toScreen(point.x, point.y);
      await xdotoolAsync(env, ['mousemove', sx, sy]);
      await xdotoolAsync(env, ['click', String(button)]);
    },
    // How many top-level windows of the display are shown (a menu that opens adds its own).
    shownWindows() {
      try {
        return xdotool(env, ['search', '--onlyvisible', '--maxdepth', '1', '--name', '']).trim().split(/\s+/).filter(Boolean).length;
      } catch {
        return 0;  // xdotool exits with 1 while nothing matches
      }
    },
    keyDown(combo) {
      xdotool(env, ['keydown', combo]);
    },
    keyUp(combo) {
      xdotool(env, ['keyup', combo]);
    },
  };
}

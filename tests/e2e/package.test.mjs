// The installed program, as the Debian package and `cmake --install` lay it out: the package is
// unpacked with dpkg-deb -x into a scratch folder and its files, control fields and desktop entry
// are checked, then the unpacked /usr/bin/harlox-browser is run in both modes.
//
// HARLOX_DEB names the package to check (scripts/test.sh passes the one scripts/package.sh
// made); without it the test makes one with CPack from the build tree under test
// (HARLOX_BUILD_DIR), so that ctest alone checks the packaging too.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const buildDir = process.env.HARLOX_BUILD_DIR;
const PRODUCT_NAME = 'Harlox Browser';
const DESCRIPTION = 'Harlox Scraping Browser - Cross-platform desktop app';
const IDENTIFIER = 'io.harlox.browser';

// Every file of the layout, relative to the prefix, with its mode.
const LAYOUT = new Map([
  ['bin/harlox-browser', 0o755],
  ['lib/harlox-browser/libharlox-desktop.so', 0o644],
  [`share/applications/${IDENTIFIER}.desktop`, 0o644],
  ['share/icons/hicolor/16x16/apps/harlox-browser.png', 0o644],
  ['share/icons/hicolor/32x32/apps/harlox-browser.png', 0o644],
  ['share/icons/hicolor/128x128/apps/harlox-browser.png', 0o644],
  ['share/icons/hicolor/256x256/apps/harlox-browser.png', 0o644],
  ['share/icons/hicolor/512x512/apps/harlox-browser.png', 0o644],
]);
const GUI_LIBRARIES = [/libgtk-3/, /libgdk-3/, /libwebkit2gtk/, /libjavascriptcoregtk/, /libayatana/, /libsecret/, /libharlox-desktop/];

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { encoding: 'utf8', timeout: 120000, ...options });
  if (result.error) throw result.error;
  return result;
}

function check(command, args, options) {
  const result = run(command, args, options);
  assert.equal(result.status, 0, `${command} ${args.join(' ')} failed:\n${result.stdout}${result.stderr}`);
  return result.stdout;
}

// The environment of a desktop with no display: window mode must get as far as opening one.
function noDisplayEnv() {
  const env = { ...process.env };
  for (const key of ['DISPLAY', 'WAYLAND_DISPLAY', 'GDK_BACKEND', 'BROADWAY_DISPLAY']) delete env[key];
  for (const key of Object.keys(env)) if (key.startsWith('HARLOX_')) delete env[key];
  return env;
}

// Window mode started from this executable: it must load its desktop module and end at the display.
function assertWindowModeReachesTheDisplay(executable) {
  const result = run(executable, [], { env: noDisplayEnv(), timeout: 30000 });
  assert.doesNotMatch(result.stderr, /desktop module/);
  assert.match(result.stderr, /window mode cannot open the display/);
  assert.equal(result.status, 101);
}

// Width and height from a PNG's header.
function pngSize(file) {
  const bytes = readFileSync(file);
  assert.equal(bytes.subarray(0, 8).toString('latin1'), '\x89PNG\r\n\x1a\n', `${file} is not a PNG`);
  assert.equal(bytes.subarray(12, 16).toString('latin1'), 'IHDR');
  return `${bytes.readUInt32BE(16)}x${bytes.readUInt32BE(20)}`;
}

// The keys of a desktop entry's [Desktop Entry] group.
function desktopEntry(file) {
  const entry = new Map();
  let group = null;
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    if (line.startsWith('[')) group = line;
    else if (group === '[Desktop Entry]' && line.includes('=')) entry.set(line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1));
  }
  return entry;
}

// The arguments of an Exec value: string escapes first (\\ for \), then words, each either bare
// or in double quotes with \", \`, \$ and \\ escaped.
function execArguments(value) {
  const text = value.replace(/\\(.)/g, (_, c) => ({ s: ' ', n: '\n', t: '\t', r: '\r' })[c] ?? c);
  const args = [];
  for (const [, quoted, bare] of text.matchAll(/"((?:[^"\\]|\\.)*)"|([^\s"]+)/g)) {
    args.push(quoted !== undefined ? quoted.replace(/\\(.)/g, '$1') : bare);
  }
  return args;
}

// The regular files under a folder, relative to it, with their permission bits.
function filesUnder(root, prefix = '') {
  const out = new Map();
  for (const name of readdirSync(join(root, prefix))) {
    const relative = prefix ? `${prefix}/${name}` : name;
    const info = statSync(join(root, relative));
    if (info.isDirectory()) for (const [k, v] of filesUnder(root, relative)) out.set(k, v);
    else out.set(relative, info.mode & 0o777);
  }
  return out;
}

// The desktop entry of an installed prefix: valid, named and iconed as the product, starting
// the executable of that prefix.
function checkDesktopEntry(prefixOnDisk, installedPrefix) {
  const file = join(prefixOnDisk, `share/applications/${IDENTIFIER}.desktop`);
  const validate = run('desktop-file-validate', [file]);
  assert.equal(validate.status, 0, validate.stdout + validate.stderr);
  assert.equal(validate.stdout + validate.stderr, '', 'desktop-file-validate has remarks');

  const entry = desktopEntry(file);
  assert.equal(entry.get('Type'), 'Application');
  assert.equal(entry.get('Name'), PRODUCT_NAME);
  assert.equal(entry.get('Comment'), DESCRIPTION);
  assert.deepEqual(execArguments(entry.get('Exec')), [`${installedPrefix}/bin/harlox-browser`]);
  assert.equal(entry.get('Terminal'), 'false');
  assert.match(entry.get('Categories'), /^([A-Za-z]+;)+$/);
  // The window's WM_CLASS is the program's name: the launcher ties the window to this entry.
  assert.equal(entry.get('StartupWMClass'), 'harlox-browser');
  // The icon is found in the hicolor theme of the same prefix, each image at its folder's size.
  assert.equal(entry.get('Icon'), 'harlox-browser');
  const sizes = readdirSync(join(prefixOnDisk, 'share/icons/hicolor')).sort();
  assert.deepEqual(sizes, ['128x128', '16x16', '256x256', '32x32', '512x512']);
  for (const size of sizes) {
    assert.equal(pngSize(join(prefixOnDisk, `share/icons/hicolor/${size}/apps/${entry.get('Icon')}.png`)), size);
  }
}

// A package's Depends clause holds when one of its alternatives is installed at a fitting version.
function installedVersion(name) {
  const query = run('dpkg-query', ['-W', '-f=${db:Status-Abbrev}|${Version}\n', name]);
  if (query.status !== 0) return null;
  const line = query.stdout.split('\n').find((l) => l.startsWith('ii'));
  return line ? line.split('|')[1] : null;
}

function satisfied(alternative) {
  const m = /^([a-z0-9][a-z0-9.+-]*)(?::[a-z0-9-]+)?(?: \((<<|<=|=|>=|>>) ([^)\s]+)\))?$/.exec(alternative.trim());
  assert.ok(m, `unreadable dependency "${alternative}"`);
  const version = installedVersion(m[1]);
  if (version === null) return false;
  if (!m[2]) return true;
  const op = { '<<': 'lt', '<=': 'le', '=': 'eq', '>=': 'ge', '>>': 'gt' }[m[2]];
  return run('dpkg', ['--compare-versions', version, op, m[3]]).status === 0;
}

let scratch;
let deb;
let root; // the unpacked package

before(() => {
  scratch = mkdtempSync(join(tmpdir(), 'harlox-package-'));
  deb = process.env.HARLOX_DEB;
  if (!deb) {
    assert.ok(buildDir, 'HARLOX_BUILD_DIR or HARLOX_DEB must name what to check');
    const out = join(scratch, 'cpack');
    // gzip rather than the package's xz: a sanitizer build's binaries take xz minutes to pack.
    check('cpack', ['--config', join(buildDir, 'CPackConfig.cmake'), '-G', 'DEB', '-D', 'CPACK_DEBIAN_COMPRESSION_TYPE=gzip', '-B', out],
          { timeout: 600000 });
    const made = readdirSync(out).filter((n) => n.endsWith('.deb'));
    assert.equal(made.length, 1, `cpack made ${made.join(', ') || 'no package'}`);
    deb = join(out, made[0]);
  }
  root = join(scratch, 'root');
  check('dpkg-deb', ['-x', deb, root]);
});

after(() => {
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

describe('the Debian package', () => {
  test('holds the executable, the desktop module, the icons and the desktop entry under /usr, and nothing else', () => {
    // The archive itself: every member owned by root, each file with its mode.
    const members = check('dpkg-deb', ['-c', deb]).trim().split('\n');
    const files = new Map();
    for (const line of members) {
      const [mode, owner, , , , path] = line.split(/\s+/);
      assert.equal(owner, 'root/root', line);
      if (!mode.startsWith('d')) files.set(path, mode);
    }
    const expected = new Map([...LAYOUT].map(([path, mode]) => [`./usr/${path}`, mode === 0o755 ? '-rwxr-xr-x' : '-rw-r--r--']));
    assert.deepEqual(new Map([...files].sort()), new Map([...expected].sort()));
    // What dpkg-deb -x unpacked matches.
    assert.deepEqual(new Map([...filesUnder(join(root, 'usr'))].sort()), new Map([...LAYOUT].sort()));
  });

  test('its control fields come from the package information', () => {
    const field = (name) => check('dpkg-deb', ['-f', deb, name]).trim();
    assert.equal(field('Package'), 'harlox-browser');
    assert.equal(field('Version'), '1.2.0');
    assert.equal(field('Architecture'), check('dpkg', ['--print-architecture']).trim());
    assert.match(field('Maintainer'), /^Harlox Cloud <[^<>\s]+@[^<>\s]+>$/);
    assert.equal(field('Section'), 'web');
    assert.equal(field('Priority'), 'optional');
    assert.equal(field('Recommends'), 'fonts-liberation');
    const description = field('Description').split('\n');
    assert.equal(description[0], DESCRIPTION);
    assert.ok(description.length > 1, 'the description has no long part');
    // Each line of the long part as the control file holds it (one leading space) fits 80 columns.
    for (const line of description.slice(1)) assert.ok(line.length <= 80, `description line too long: ${line}`);
  });

  test('Depends names the libraries of the executable and of the desktop module, and each is installed here', () => {
    const depends = check('dpkg-deb', ['-f', deb, 'Depends']).trim().split(/,\s*/);
    const names = depends.map((clause) => clause.split('|')[0].trim().split(/[\s:(]/)[0]);
    // The executable (MCP mode) needs only the C and C++ runtimes and OpenSSL; the window's
    // libraries come in through the module.
    for (const library of ['libc6', 'libstdc++6', 'libssl3', 'libgtk-3-0', 'libwebkit2gtk-4.1-0',
                           'libayatana-appindicator3-1', 'libsecret-1-0', 'libbrotli1']) {
      assert.ok(names.includes(library), `Depends lacks ${library}: ${depends.join(', ')}`);
    }
    for (const clause of depends) {
      assert.ok(clause.split('|').some(satisfied), `not satisfied on this system: ${clause}`);
    }
  });

  test('its desktop entry is valid and starts /usr/bin/harlox-browser with the icon of the hicolor theme', () => {
    checkDesktopEntry(join(root, 'usr'), '/usr');
  });

  test('the unpacked /usr/bin/harlox-browser --mcp answers initialize, maps no GUI library and ends with its input', async () => {
    const child = spawn(join(root, 'usr/bin/harlox-browser'), ['--mcp'], { env: noDisplayEnv(), stdio: ['pipe', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    const exited = once(child, 'exit');
    const firstLine = new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no reply; stderr: ${stderr}`)), 20000);
      child.stdout.on('data', (d) => {
        stdout += d;
        if (stdout.includes('\n')) {
          clearTimeout(timer);
          resolve(stdout.slice(0, stdout.indexOf('\n')));
        }
      });
    });
    child.stdin.write(JSON.stringify({
      jsonrpc: '2.0', id: 1, method: 'initialize',
      params: { protocolVersion: '2024-11-05', capabilities: {}, clientInfo: { name: 'package-test', version: '1' } },
    }) + '\n');
    const reply = JSON.parse(await firstLine);
    assert.equal(reply.jsonrpc, '2.0');
    assert.equal(reply.id, 1);
    assert.equal(reply.result.protocolVersion, '2024-11-05');
    assert.deepEqual(reply.result.serverInfo, { name: 'harlox-browser', version: '1.2.0' });
    assert.ok(reply.result.capabilities.tools, 'no tools capability');

    const maps = readFileSync(`/proc/${child.pid}/maps`, 'utf8');
    for (const lib of GUI_LIBRARIES) assert.doesNotMatch(maps, lib);

    child.stdin.end();
    const [code] = await exited;
    assert.equal(code, 0);
    assert.equal(stderr, '');
  });

  test('window mode of the unpacked executable loads its desktop module from /usr/lib/harlox-browser', () => {
    assertWindowModeReachesTheDisplay(join(root, 'usr/bin/harlox-browser'));
  });
});

// What a desktop's launcher makes of an installed prefix: GIO's list of applications (as the
// desktop shells read it, from XDG_DATA_DIRS) and GTK's icon theme lookup at launcher sizes.
const LAUNCHER_SIZES = [16, 24, 32, 48, 64, 96, 128, 256, 512];
const LAUNCHER_PROBE = `
import json, sys
import gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gio, GLib, Gtk
prefix, sizes = sys.argv[1], [int(s) for s in sys.argv[2].split(',')]
apps = [a for a in Gio.AppInfo.get_all() if a.get_id() == '${IDENTIFIER}.desktop']
theme = Gtk.IconTheme.new()
theme.set_search_path([prefix + '/share/icons', '/usr/share/icons'])
def icon_file(name, size):
    info = theme.lookup_icon(name, size, 0)
    return info.get_filename() if info else None
print(json.dumps([{
    'name': a.get_name(), 'shown': a.should_show(), 'argv': GLib.shell_parse_argv(a.get_commandline())[1],
    'icons': {str(size): icon_file(a.get_icon().to_string(), size) for size in sizes},
} for a in apps]))
`;

describe('cmake --install', { skip: !buildDir && 'HARLOX_BUILD_DIR not set' }, () => {
  let prefix;
  before(() => {
    // A space in the prefix: the desktop entry must quote the executable's path.
    prefix = join(scratch, 'install prefix');
    check('cmake', ['--install', buildDir, '--prefix', prefix]);
  });

  test('lays out the same files under another prefix, with a desktop entry naming that prefix', () => {
    assert.deepEqual(new Map([...filesUnder(prefix)].sort()), new Map([...LAYOUT].sort()));
    checkDesktopEntry(prefix, prefix);
  });

  test('the desktop launcher lists "Harlox Browser", starting the installed executable, with its icon', () => {
    const env = noDisplayEnv();
    Object.assign(env, { XDG_DATA_DIRS: join(prefix, 'share'), XDG_DATA_HOME: join(scratch, 'no-data-home') });
    const out = check('/usr/bin/python3', ['-c', LAUNCHER_PROBE, prefix, LAUNCHER_SIZES.join(',')], { env });
    const apps = JSON.parse(out);
    assert.equal(apps.length, 1, out);
    assert.equal(apps[0].name, PRODUCT_NAME);
    assert.equal(apps[0].shown, true);
    // The command line as the launcher runs it (GIO lists an entry only when its program exists).
    assert.deepEqual(apps[0].argv, [join(prefix, 'bin/harlox-browser')]);
    for (const size of LAUNCHER_SIZES) {
      assert.ok(apps[0].icons[size]?.startsWith(join(prefix, 'share/icons/hicolor/')), `no icon at ${size} px: ${apps[0].icons[size]}`);
    }
  });

  test('window mode finds its module from there, also when started through a symbolic link elsewhere', () => {
    assertWindowModeReachesTheDisplay(join(prefix, 'bin/harlox-browser'));
    // As from a folder on PATH: the module is found from the executable's real place, not from
    // the link's (whose ../lib does not exist).
    mkdirSync(join(scratch, 'elsewhere'));
    symlinkSync(join(prefix, 'bin/harlox-browser'), join(scratch, 'elsewhere/harlox-browser'));
    assert.ok(!existsSync(join(scratch, 'lib')));
    assertWindowModeReachesTheDisplay(join(scratch, 'elsewhere/harlox-browser'));
  });
});

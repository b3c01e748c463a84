// The MCP setup dialog in the real window, and its promise kept: the configuration it copies
// (read back from the desktop's clipboard by another X client) is valid JSON for each form, the
// shown text never holds the key, and the entry for Linux, with the path of the installed Debian
// package, starts the real program in MCP mode, which answers `initialize`. The package is the one
// HARLOX_DEB names (scripts/test.sh makes it with scripts/package.sh), or one that CPack makes
// here from the build tree under test (HARLOX_BUILD_DIR); it is unpacked with dpkg-deb -x and the
// entry's /usr/bin/harlox-browser is run from there with exactly the entry's arguments and
// environment. A screenshot of the dialog goes to tests/artifacts.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before, describe, test } from 'node:test';

import { startFakeApi } from '../support/fake_api.mjs';
import { ENTER, moduleBuilt, startDesktop, waitFor } from './window_harness.mjs';
import { PanelDriver } from './window_panels.mjs';

const KEY = 'hx-mcp-key-7f3a"\\9';
const MASK = '••••••••••••••••';
const INSTALLED = '/usr/bin/harlox-browser';

let api, desktop, session, ui, scratch, root;

function check(command, args, options = {}) {
  const result = spawnSync(command, args, { encoding: 'utf8', timeout: 600000, ...options });
  if (result.error) throw result.error;
  assert.equal(result.status, 0, `${command} ${args.join(' ')} failed:\n${result.stdout}${result.stderr}`);
  return result.stdout;
}

// The package to install: the one named, or one packed from the build tree.
function debianPackage() {
  if (process.env.HARLOX_DEB) return process.env.HARLOX_DEB;
  const build = process.env.HARLOX_BUILD_DIR;
  assert.ok(build, 'HARLOX_DEB or HARLOX_BUILD_DIR must name the package to install');
  const out = join(scratch, 'cpack');
  // gzip rather than the package's xz: a sanitizer build's binaries take xz minutes to pack.
  check('cpack', ['--config', join(build, 'CPackConfig.cmake'), '-G', 'DEB', '-D', 'CPACK_DEBIAN_COMPRESSION_TYPE=gzip', '-B', out]);
  const made = readdirSync(out).filter((n) => n.endsWith('.deb'));
  assert.equal(made.length, 1, `cpack made ${made.join(', ') || 'no package'}`);
  return join(out, made[0]);
}

before(async () => {
  if (!moduleBuilt) return;
  scratch = mkdtempSync(join(tmpdir(), 'harlox-mcp-setup-'));
  root = join(scratch, 'root');
  check('dpkg-deb', ['-x', debianPackage(), root]);

  api = await startFakeApi();
  desktop = await startDesktop({ appEnv: { HARLOX_API_URL: api.url } });
  session = await desktop.newSession({ certificates: [{ host: '127.0.0.1', certificateFile: api.certFile }] });
  ui = new PanelDriver(session, desktop);
  await waitFor(() => session.exec('return document.activeElement?.id === "api-key"'), 15000, 'the key screen');
  await session.type('#api-key', `${KEY}${ENTER}`);
  await waitFor(() => ui.text('[data-testid=balance] span:last-child'), 15000, 'the main layout');
});

after(async () => {
  await session?.close();
  await desktop?.stop();
  await api?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const dialog = () => ui.one('[role=dialog]');
const shown = () => ui.text('[data-testid=mcp-config]');

// Copy, and the clipboard as another program then reads it (each copy here differs from the one
// before, so the wait ends with this copy's text).
let lastCopied = '';
async function copied() {
  const copy = await ui.byText('button', 'Copy', await dialog());
  await ui.clickElement(copy);
  await ui.byText('button', 'Copied', await dialog());
  lastCopied = await waitFor(() => {
    const text = ui.clipboard();
    return text !== lastCopied && text;
  }, 5000, 'the configuration on the clipboard');
  return lastCopied;
}

// The server entry read back from a configuration text, whatever its form.
const entryOf = (config) => (config.mcpServers ?? config.mcp.servers)['harlox-browser'];

describe('the MCP setup dialog in the window', { skip: !moduleBuilt && 'the desktop module is not built' }, () => {
  test('opens on Claude Desktop and Linux and copies a JSON entry with the whole key; the shown text masks it', async () => {
    await ui.clickText('button', 'MCP Setup for AI');
    const box = await waitFor(() => dialog(), 5000, 'the dialog');
    await ui.byText('h2', 'MCP Setup for AI Clients', box);
    assert.deepEqual(await ui.exec('return [...document.querySelectorAll("[role=dialog] button[aria-pressed=true]")].map((b) => b.textContent)'),
      ['CClaude Desktop', 'Linux']);
    assert.equal(await ui.text('[data-testid=mcp-location]'), '~/Library/Application Support/Claude/claude_desktop_config.json');
    assert.equal(await ui.text('[data-testid=mcp-steps]'),
      'Steps: 1. Copy the config above. 2. Paste it into claude_desktop_config.json. 3. Restart your AI client. 4. Ask it to navigate to any URL and it will launch Harlox Browser automatically.');
    assert.equal(await ui.text('[data-testid=mcp-hint]'),
      'Optional env vars: HARLOX_BROWSER (default: chrome-h) and HARLOX_STEALTH (default: 2, range 1-3) can be added to the env block to customize the browser backend and stealth level.');

    const text = await copied();
    const config = JSON.parse(text);
    assert.deepEqual(config, { mcpServers: { 'harlox-browser': { command: INSTALLED, args: ['--mcp'], env: { HARLOX_API_KEY: KEY } } } });
    assert.equal(text, JSON.stringify(config, null, 2));
    // The shown text is the same but for the key, which it never shows, nor its length.
    assert.equal(await shown(), text.replace(JSON.stringify(KEY), JSON.stringify(MASK)));
    assert.equal(await ui.exec('return document.body.innerText.includes(arguments[0])', [KEY]), false);
    await session.screenshot('window-mcp-setup.png');
    // The button says so for two seconds.
    await waitFor(async () => (await ui.byText('button', 'Copy', await dialog()).catch(() => null)) !== null, 4000, '"Copy" again');
  });

  test('each client and system gives its own form and location; the Windows path reads back whole', async () => {
    const box = await dialog();
    const cases = [
      ['VS Code', 'Linux', 'VS Code settings.json', (c) => assert.deepEqual(Object.keys(c), ['mcp']), INSTALLED],
      ['Cursor', 'macOS', '.cursor/mcp.json (in your project root)', (c) => assert.deepEqual(Object.keys(c), ['mcpServers']),
        '/Applications/Harlox Browser.app/Contents/MacOS/harlox-browser'],
      ['Claude Desktop', 'Windows', '%APPDATA%\\Claude\\claude_desktop_config.json', (c) => assert.deepEqual(Object.keys(c), ['mcpServers']),
        'C:\\Program Files\\Harlox Browser\\harlox-browser.exe'],
    ];
    for (const [client, system, location, form, command] of cases) {
      await ui.clickElement(await ui.byText('button', client === 'VS Code' ? `V${client}` : client === 'Cursor' ? `{}${client}` : `C${client}`, box));
      await ui.clickText('button', system, box);
      assert.equal(await ui.text('[data-testid=mcp-location]'), location, `${client} on ${system}`);
      // Wait for the flag of the copy before to clear, so that this copy's "Copied" is its own.
      await waitFor(async () => (await ui.byText('button', 'Copy', box).catch(() => null)) !== null, 4000, '"Copy"');
      const config = JSON.parse(await copied());
      form(config);
      assert.deepEqual(entryOf(config), { command, args: ['--mcp'], env: { HARLOX_API_KEY: KEY } }, `${client} on ${system}`);
      assert.equal(await shown(), JSON.stringify(config, null, 2).replace(JSON.stringify(KEY), JSON.stringify(MASK)));
    }
    // The Windows location has no "/": the steps repeat it whole.
    assert.match(await ui.text('[data-testid=mcp-steps]'), /Paste it into %APPDATA%\\Claude\\claude_desktop_config\.json\. 3\./);
    assert.match(await ui.exec('return document.querySelector("[data-testid=mcp-config]").textContent'), /"C:\\\\Program Files\\\\Harlox Browser\\\\harlox-browser\.exe"/);
  });

  test('closing keeps the choice; the Linux entry starts the installed program in MCP mode, which answers initialize', async () => {
    const box = await dialog();
    await ui.clickText('button', 'Linux', box);
    await ui.click('[role=dialog] button[aria-label=Close]');
    await waitFor(async () => (await ui.all('[role=dialog]')).length === 0, 3000, 'the dialog to close');
    await ui.clickText('button', 'MCP Setup for AI');
    await waitFor(() => dialog(), 5000, 'the dialog again');
    assert.deepEqual(await ui.exec('return [...document.querySelectorAll("[role=dialog] button[aria-pressed=true]")].map((b) => b.textContent)'),
      ['CClaude Desktop', 'Linux']);
    await waitFor(async () => (await ui.byText('button', 'Copy', await dialog()).catch(() => null)) !== null, 4000, '"Copy"');
    const entry = entryOf(JSON.parse(await copied()));
    assert.equal(entry.command, INSTALLED);

    // What the AI client does with the entry, with the package installed (unpacked) under `root`.
    const executable = join(root, entry.command);
    assert.ok(existsSync(executable), `${entry.command} is in the package`);
    const child = spawn(executable, entry.args, { env: entry.env, stdio: ['pipe', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    const exited = once(child, 'exit');
    const lines = createInterface({ input: child.stdout });
    const replies = [];
    const reply = (id) => waitFor(() => replies.find((r) => r.id === id), 20000, `the reply to request ${id}; stderr: ${stderr}`);
    lines.on('line', (line) => replies.push(JSON.parse(line)));
    try {
      child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize',
        params: { protocolVersion: '2024-11-05', capabilities: {}, clientInfo: { name: 'window-mcp-test', version: '1' } } })}\n`);
      const init = await reply(1);
      assert.equal(init.result.protocolVersion, '2024-11-05');
      assert.deepEqual(init.result.serverInfo, { name: 'harlox-browser', version: '1.2.0' });
      child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' })}\n`);
      child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', id: 2, method: 'tools/list' })}\n`);
      const list = await reply(2);
      assert.equal(list.result.tools.length, 17);
      assert.ok(list.result.tools.some((t) => t.name === 'harlox_navigate'));
    } finally {
      child.stdin.end();
    }
    const [code] = await exited;
    assert.equal(code, 0);
    assert.equal(stderr, '');
  });
});

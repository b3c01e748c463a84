// The official MCP TypeScript SDK client drives the real binary, which drives a real headless
// Chromium through the endpoint emulator. Every tool is called, and its effect is checked in the
// page itself, not only in the reply text.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { startEmulator, CHROMIUM } from '../support/emulator.mjs';
import { startPagesServer } from '../support/pages-server.mjs';
import { binary, emulatorEnv } from './harness.mjs';

const skip = existsSync(CHROMIUM) ? false : `Chromium is not installed at ${CHROMIUM}`;

let emu;
let pages;
let client;

before(async () => {
  if (skip) return;
  emu = await startEmulator({ mode: 'browser' });
  pages = await startPagesServer();
  client = new Client({ name: 'harlox-e2e', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: binary, args: ['--mcp'], env: emulatorEnv(emu), stderr: 'inherit' }));
});

after(async () => {
  await client?.close();
  await pages?.stop();
  await emu?.stop();
});

async function call(name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  assert.ok(!result.isError, `${name} failed: ${JSON.stringify(result.content)}`);
  return result.content[0].type === 'text' ? result.content[0].text : result.content[0];
}

// A value read from the page through the evaluate tool.
async function pageValue(expression) {
  return JSON.parse(await call('harlox_evaluate', { expression }));
}

async function eventually(expression, expected, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await pageValue(expression);
    if (JSON.stringify(value) === JSON.stringify(expected) || Date.now() > deadline) return value;
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function open(page) {
  const url = pages.url(page);
  assert.match(await call('harlox_navigate', { url }), new RegExp(`^Navigated to ${url.replace(/[.?]/g, '\\$&')}\\. Frame ID: [0-9A-F]+$`));
  assert.equal(await eventually('document.readyState', 'complete'), 'complete');
}

test('the catalogue as the SDK client sees it', { skip }, async () => {
  const { tools } = await client.listTools();
  assert.equal(tools.length, 17);
  const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
  assert.deepEqual(byName.harlox_navigate.inputSchema, {
    type: 'object',
    properties: { url: { type: 'string', description: 'The URL to navigate to' } },
    required: ['url'],
  });
  assert.equal(byName.harlox_select_option.description, 'Select an option in a <select> element by value or label text.');
  assert.ok(!('required' in byName.harlox_click.inputSchema));
  assert.equal(client.getServerVersion().name, 'harlox-browser');
});

test('form: click, type, press keys, select options, read title and URL', { skip }, async () => {
  await open('form.html');
  assert.equal(await call('harlox_get_title'), 'Form page');
  assert.equal(await call('harlox_get_url'), pages.url('form.html'));

  assert.match(await call('harlox_click', { selector: '#name' }), /^Clicked at \(\d+, \d+\)$/);
  assert.equal(await call('harlox_type', { text: 'héllo wörld' }), 'Typed 11 characters');
  assert.equal(await pageValue("document.querySelector('#name').value"), 'héllo wörld');
  assert.equal(await pageValue("document.querySelector('#mirror').textContent"), 'héllo wörld');

  assert.equal(await call('harlox_press_key', { key: 'a', modifiers: ['Shift'] }), 'Pressed key: a');
  assert.equal(await pageValue("document.querySelector('#keys').textContent"), 'a|shift');
  assert.equal(await pageValue("document.querySelector('#name').value"), 'héllo wörlda');
  assert.equal(await call('harlox_press_key', { key: 'Backspace' }), 'Pressed key: Backspace');
  assert.equal(await pageValue("document.querySelector('#name').value"), 'héllo wörld');
  assert.equal(await call('harlox_press_key', { key: 'Enter', modifiers: ['Control', 'Alt'] }), 'Pressed key: Enter');
  assert.equal(await pageValue("document.querySelector('#keys').textContent"), 'Enter|ctrl+alt');

  assert.equal(await call('harlox_select_option', { selector: '#fruit', label: 'Apple' }), 'Selected option in #fruit');
  assert.equal(await pageValue("document.querySelector('#selected').textContent"), 'a');
  assert.equal(await call('harlox_select_option', { selector: '#fruit', value: 'c' }), 'Selected option in #fruit');
  assert.equal(await pageValue("document.querySelector('#fruit').value"), 'c');
  assert.equal(await pageValue("document.querySelector('#selected').textContent"), 'c');
  const missing = await client.callTool({ name: 'harlox_select_option', arguments: { selector: '#fruit', label: ' Apple' } });
  assert.deepEqual(missing, { content: [{ type: 'text', text: 'Error: Option not found' }], isError: true });
  const noSelect = await client.callTool({ name: 'harlox_select_option', arguments: { selector: '#nope', value: 'a' } });
  assert.equal(noSelect.content[0].text, 'Error: Element not found');

  assert.match(await call('harlox_click', { selector: '#go' }), /^Clicked at/);
  assert.equal(await pageValue("document.querySelector('#out').textContent"), 'clicked');
  const notFound = await client.callTool({ name: 'harlox_click', arguments: { selector: '#absent' } });
  assert.deepEqual(notFound.content, [{ type: 'text', text: 'Error: Element not found: #absent' }]);
});

test('coordinates: a click at the checkbox centre ticks it', { skip }, async () => {
  await open('form.html');
  const rect = await pageValue("JSON.stringify(document.querySelector('#agree').getBoundingClientRect())");
  const { x, y, width, height } = JSON.parse(rect);
  const cx = x + width / 2;
  const cy = y + height / 2;
  assert.equal(await call('harlox_click', { x: cx, y: cy }), `Clicked at (${Math.round(cx)}, ${Math.round(cy)})`);
  assert.equal(await pageValue("document.querySelector('#agree').checked"), true);
});

test('evaluate: values, objects, promises and thrown errors', { skip }, async () => {
  await open('form.html');
  assert.equal(await call('harlox_evaluate', { expression: '1+1' }), '2');
  assert.equal(await call('harlox_evaluate', { expression: "'s'" }), '"s"');
  assert.equal(await call('harlox_evaluate', { expression: '({b: 1, a: [true, null]})' }), '{\n  "a": [\n    true,\n    null\n  ],\n  "b": 1\n}');
  assert.equal(await call('harlox_evaluate', { expression: 'undefined' }), 'null');
  assert.equal(await call('harlox_evaluate', { expression: 'new Promise(r => setTimeout(() => r(42), 50))' }), '42');
  assert.match(await call('harlox_evaluate', { expression: 'null.x' }), /^TypeError: Cannot read properties of null/);
});

test('extract content: title, URL, text, markup and http links without repeats', { skip }, async () => {
  await open('links.html');
  const content = JSON.parse(await call('harlox_extract_content'));
  assert.equal(content.title, 'Links page');
  assert.equal(content.url, pages.url('links.html'));
  assert.match(content.text, /Links page/);
  assert.match(content.html, /^<html lang="en"><head>/);
  assert.deepEqual(content.links, [
    'http://example.com/plain',
    'https://example.org/secure?q=1#top',
    pages.url('a.html'),
    pages.url('b.html'),
  ]);
});

test('screenshot: PNG by default, JPEG on request', { skip }, async () => {
  await open('form.html');
  const png = await call('harlox_screenshot');
  assert.equal(png.mimeType, 'image/png');
  assert.deepEqual([...Buffer.from(png.data, 'base64').subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const jpeg = await call('harlox_screenshot', { format: 'jpeg', quality: 50 });
  assert.equal(jpeg.mimeType, 'image/jpeg');
  assert.deepEqual([...Buffer.from(jpeg.data, 'base64').subarray(0, 2)], [0xff, 0xd8]);
});

test('wait: an element that appears later, one that never does, a fixed delay', { skip }, async () => {
  await open('delayed.html');
  assert.equal(await call('harlox_wait', { selector: '#late', timeout_ms: 5000 }), 'Element #late found');
  assert.equal(await pageValue("!!document.querySelector('#late')"), true);
  assert.equal(await call('harlox_wait', { selector: '#never', timeout_ms: 300 }), 'Timed out waiting for #never (300ms)');
  assert.equal(await call('harlox_wait', { delay_ms: 50 }), 'Waited 50ms');
});

test('history: back and forward between pages', { skip }, async () => {
  await open('a.html');
  await open('b.html');
  assert.equal(await call('harlox_go_back'), 'Navigated back');
  assert.equal(await eventually('document.title', 'Page A'), 'Page A');
  assert.equal(await call('harlox_get_url'), pages.url('a.html'));
  assert.equal(await call('harlox_go_forward'), 'Navigated forward');
  assert.equal(await eventually('document.title', 'Page B'), 'Page B');
});

test('scroll and hover on a tall page', { skip }, async () => {
  await open('tall.html');
  assert.equal(await call('harlox_scroll', { y: 1000 }), 'Scrolled by (0, 1000)');
  assert.equal(await eventually('window.scrollY', 1000), 1000);
  assert.equal(await call('harlox_scroll', { y: -1000 }), 'Scrolled by (0, -1000)');
  assert.equal(await eventually('window.scrollY', 0), 0);
  assert.match(await call('harlox_hover', { selector: '#hov' }), /^Hovered at \(\d+, \d+\)$/);
  assert.equal(await pageValue("document.querySelector('#out').textContent"), 'hovered');
  assert.equal(await call('harlox_scroll', { selector: '#bottom' }), 'Scrolled to element: #bottom');
  const y = await eventually('window.scrollY > 4000', true);
  assert.equal(y, true);
  const missing = await client.callTool({ name: 'harlox_scroll', arguments: { selector: '#nothing' } });
  assert.equal(missing.content[0].text, 'Error: Element not found');
});

test('raw DevTools commands and a fresh session after disconnect', { skip }, async () => {
  const version = JSON.parse(await call('harlox_send_cdp', { method: 'Browser.getVersion' }));
  assert.match(version.product, /Chrome/);
  const failed = await client.callTool({ name: 'harlox_send_cdp', arguments: { method: 'No.suchMethod' } });
  assert.equal(failed.isError, true);
  assert.match(failed.content[0].text, /^Error: CDP error: .+/);

  await open('form.html');
  const before = emu.connections.length;
  assert.equal(await call('harlox_disconnect'), 'Disconnected from browser');
  // The next call opens a new session on a new page.
  assert.equal(await call('harlox_get_url'), 'about:blank');
  assert.equal(emu.connections.length, before + 1);
});

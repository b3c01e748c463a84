// The real binary against the endpoint emulator in scripted mode: what goes over the socket,
// byte for byte, and how every failure of the remote side comes back to the MCP client.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startEmulator } from '../support/emulator.mjs';
import { McpProcess, emulatorEnv, cleanEnv, resultText } from './harness.mjs';

let emu;
before(async () => {
  emu = await startEmulator({ mode: 'scripted' });
});
after(async () => {
  await emu?.stop();
});

const evalValue = (value) => ({ result: { result: { type: typeof value, value } } });

// A fresh process and fresh rules for each test; connections are counted from here.
async function session(rules = {}, env = {}) {
  emu.configure(rules);
  const first = emu.connections.length;
  const p = new McpProcess({ env: emulatorEnv(emu, env) });
  const conns = () => emu.connections.slice(first);
  const sent = (i = 0) => conns()[i]?.messages.map((m) => m.data) ?? [];
  return { p, conns, sent };
}

test('first session: query, enable commands with ids 1-3, tool commands from 4', async () => {
  const { p, conns, sent } = await session({ methods: { 'Runtime.evaluate': evalValue('Title é') } });
  const result = await p.call('harlox_get_title', {});
  assert.deepEqual(result, { content: [{ text: 'Title é', type: 'text' }] });
  assert.equal(conns().length, 1);
  assert.equal(conns()[0].url, '/v1/browser?token=test-key&browser=chrome-h&stealth=2');
  assert.deepEqual(sent(), [
    '{"id":1,"method":"Page.enable","params":{}}',
    '{"id":2,"method":"Network.enable","params":{}}',
    '{"id":3,"method":"Runtime.enable","params":{}}',
    '{"id":4,"method":"Runtime.evaluate","params":{"expression":"document.title","returnByValue":true}}',
  ]);
  assert.equal(conns()[0].headers['sec-websocket-protocol'], undefined);
  await p.close();
});

test('environment: key, engine and stealth go into the query as read at each opening', async () => {
  const cases = [
    [{ HARLOX_API_KEY: 'a b+c/d=e%f&g~h*i-j.k_l', HARLOX_STEALTH: '+007' }, 'token=a+b%2Bc%2Fd%3De%25f%26g%7Eh*i-j.k_l&browser=chrome-h&stealth=7'],
    [{ HARLOX_API_KEY: '', HARLOX_BROWSER: '', HARLOX_STEALTH: '256' }, 'token=&browser=&stealth=2'],
    [{ HARLOX_BROWSER: 'é', HARLOX_STEALTH: '255' }, 'token=test-key&browser=%C3%A9&stealth=255'],
    [{ HARLOX_STEALTH: ' 3' }, 'token=test-key&browser=chrome-h&stealth=2'],
  ];
  for (const [env, query] of cases) {
    const { p, conns } = await session({}, env);
    await p.call('harlox_get_url', {});
    assert.equal(conns()[0].url, '/v1/browser?' + query);
    await p.close();
  }
});

test('connection failures come back as tool errors and the next call tries again', async () => {
  const { p, conns } = await session({ upgrade: { status: 401 } });
  const first = await p.call('harlox_navigate', { url: 'example.com' });
  assert.deepEqual(first, {
    content: [{ text: 'Error: WebSocket connection failed: HTTP error: 401 Unauthorized', type: 'text' }],
    isError: true,
  });
  emu.configure({ upgrade: { status: 499 } });
  assert.equal(resultText(await p.call('harlox_get_url', {})), 'Error: WebSocket connection failed: HTTP error: 499 <unknown status code>');
  emu.configure({ methods: { 'Runtime.evaluate': evalValue('https://x/') } });
  assert.equal(resultText(await p.call('harlox_get_url', {})), 'https://x/');
  assert.equal(conns().length, 1); // refused upgrades never became connections
  await p.close();
});

test('an untrusted certificate or a closed port fails with the stage named', async () => {
  const untrusted = await startEmulator({ mode: 'scripted', tlsCert: 'untrusted' });
  try {
    const p = new McpProcess({ env: emulatorEnv(untrusted, { SSL_CERT_FILE: emu.caFile }) });
    assert.match(resultText(await p.call('harlox_get_url', {})), /^Error: WebSocket connection failed: TLS error: .+/);
    await p.close();
  } finally {
    await untrusted.stop();
  }
  const p = new McpProcess({ env: cleanEnv({ HARLOX_API_KEY: 'k', HARLOX_BROWSER_HOST: '127.0.0.1:1', SSL_CERT_FILE: emu.caFile }) });
  assert.match(resultText(await p.call('harlox_get_url', {})), /^Error: WebSocket connection failed: IO error: .+/);
  await p.close();
});

test('names outside the catalogue fail only after the session is open', async () => {
  const noKey = new McpProcess({ env: cleanEnv() });
  assert.equal(resultText(await noKey.call('', {})), 'Error: Not connected. Set HARLOX_API_KEY environment variable for auto-connect.');
  assert.equal(resultText(await noKey.call('harlox_wait', {})), 'Error: Not connected. Set HARLOX_API_KEY environment variable for auto-connect.');
  await noKey.close();
  const { p } = await session();
  for (const name of ['Harlox_navigate', ' harlox_navigate', 'harlox_navigate ', '']) {
    assert.equal(resultText(await p.call(name, {})), 'Error: Unknown tool: ' + name);
  }
  await p.close();
});

test('harlox_send_cdp: params of any type, results as pretty text, errors as sent', async () => {
  const { p, sent } = await session({
    methods: {
      'X.empty': { result: {} },
      'X.none': { raw: '{"id":$ID}' },
      'X.nested': { result: { b: [1, { d: null }], a: 'x', c: 1.5 } },
      'X.fail': { error: { code: -32000, message: 'boom' } },
      'X.failNull': { raw: '{"id":$ID,"error":null,"result":{}}' },
      'X.failNoMessage': { error: { code: 1 } },
    },
  });
  const call = async (args) => resultText(await p.call('harlox_send_cdp', args));
  assert.equal(await call({ method: 'X.empty' }), '{}');
  assert.equal(await call({ method: 'X.none', params: null }), 'null');
  assert.equal(await call({ method: 'X.nested', params: [1, 'a'] }), '{\n  "a": "x",\n  "b": [\n    1,\n    {\n      "d": null\n    }\n  ],\n  "c": 1.5\n}');
  assert.equal(await call({ method: 'X.fail', params: 'text' }), 'Error: CDP error: boom');
  assert.equal(await call({ method: 'X.failNull' }), 'Error: CDP error: unknown');
  assert.equal(await call({ method: 'X.failNoMessage', params: { z: 1, a: { y: 2, b: 3 } } }), 'Error: CDP error: unknown');
  assert.equal(await call({ params: {} }), "Error: Missing 'method' parameter");
  assert.equal(resultText(await p.call('harlox_send_cdp', ['X.empty'])), "Error: Missing 'method' parameter");
  assert.deepEqual(sent().slice(3), [
    '{"id":4,"method":"X.empty","params":{}}',
    '{"id":5,"method":"X.none","params":null}',
    '{"id":6,"method":"X.nested","params":[1,"a"]}',
    '{"id":7,"method":"X.fail","params":"text"}',
    '{"id":8,"method":"X.failNull","params":{}}',
    '{"id":9,"method":"X.failNoMessage","params":{"a":{"b":3,"y":2},"z":1}}',
  ]);
  await p.close();
});

test('page tools: navigate, screenshot, evaluate, extract, history', async () => {
  const { p, sent } = await session({
    methods: {
      'Page.navigate': { result: { frameId: 'F1', loaderId: 'L' } },
      'Page.captureScreenshot': { result: { data: 'iVBORw0KGgo=' } },
    },
  });
  const text = async (name, args) => resultText(await p.call(name, args));
  assert.equal(await text('harlox_navigate', { url: 'example.com' }), 'Navigated to https://example.com. Frame ID: F1');
  assert.equal(await text('harlox_navigate', { url: 'http://a.test/x' }), 'Navigated to http://a.test/x. Frame ID: F1');
  assert.equal(await text('harlox_navigate', { url: 'HTTPS://a' }), 'Navigated to https://HTTPS://a. Frame ID: F1');
  assert.equal(await text('harlox_navigate', { url: '' }), 'Navigated to https://. Frame ID: F1');
  assert.equal(await text('harlox_navigate', { url: 5 }), "Error: Missing 'url' parameter");
  emu.configure({ methods: { 'Page.navigate': { result: { frameId: 7 } }, 'Page.captureScreenshot': { result: {} } } });
  assert.equal(await text('harlox_navigate', { url: 'https://b' }), 'Navigated to https://b. Frame ID: unknown');
  assert.deepEqual(await p.call('harlox_screenshot', { format: 'jpeg', quality: 80 }), {
    content: [{ data: '', mimeType: 'image/jpeg', type: 'image' }],
  });
  assert.equal((await p.call('harlox_screenshot', { format: 'JPEG', quality: 80.5 })).content[0].mimeType, 'image/png');
  assert.equal((await p.call('harlox_screenshot', { quality: -1 })).content[0].mimeType, 'image/png');
  assert.equal((await p.call('harlox_screenshot', { quality: 500 })).content[0].mimeType, 'image/png');
  const shots = sent().filter((m) => m.includes('captureScreenshot'));
  assert.deepEqual(shots.map((m) => JSON.stringify(JSON.parse(m).params)), [
    '{"format":"jpeg","quality":80}',
    '{"format":"JPEG"}',
    '{"format":"png"}',
    '{"format":"png","quality":500}',
  ]);

  const evalReplies = [
    [evalValue(2), '2'],
    [evalValue('s'), '"s"'],
    [{ result: { result: { type: 'object', value: { b: 1, a: [true] } } } }, '{\n  "a": [\n    true\n  ],\n  "b": 1\n}'],
    [{ result: { result: { type: 'undefined' } } }, 'null'],
    [{ result: { result: { type: 'object', subtype: 'error', description: 'Error: x\n    at <anonymous>:1:7' }, exceptionDetails: {} } }, 'Error: x\n    at <anonymous>:1:7'],
    [{ result: { result: { type: 'object', value: null, description: '' } } }, 'null'],
  ];
  for (const [reply, expected] of evalReplies) {
    emu.configure({ methods: { 'Runtime.evaluate': reply } });
    assert.equal(await text('harlox_evaluate', { expression: '1+1' }), expected);
  }
  assert.equal(await text('harlox_evaluate', { expression: 5 }), "Error: Missing 'expression' parameter");
  assert.ok(sent().at(-1).startsWith('{"id":'));
  assert.match(sent().at(-1), /"params":\{"awaitPromise":true,"expression":"1\+1","returnByValue":true\}\}$/);

  emu.configure({ methods: { 'Runtime.evaluate': { result: { result: { type: 'number', value: 1 } } } } });
  assert.equal(await text('harlox_extract_content'), '{}');
  assert.equal(await text('harlox_get_url'), 'about:blank');
  assert.equal(await text('harlox_get_title'), '');
  const started = Date.now();
  assert.equal(await text('harlox_go_back'), 'Navigated back');
  assert.ok(Date.now() - started >= 200);
  assert.equal(await text('harlox_go_forward'), 'Navigated forward');
  assert.match(sent().at(-1), /"params":\{"expression":"history.forward\(\)","returnByValue":true\}\}$/);
  await p.close();
});

test('pointer tools: coordinates, element centres and their failures', async () => {
  const { p, sent } = await session({ methods: { 'Runtime.evaluate': evalValue('{"x":412.5,"y":96}') } });
  const text = async (name, args) => resultText(await p.call(name, args));
  const before = () => sent().length;

  let n = 3; // the session opens with this call: its three enable commands come first
  assert.equal(await text('harlox_click', { selector: '#go', x: 1, y: 2 }), 'Clicked at (413, 96)');
  const clickMessages = sent().slice(n);
  assert.equal(clickMessages.length, 3);
  assert.match(clickMessages[0], /"expression":"\(\(\) => \{\\n {24}const el = document.querySelector\(\\"#go\\"\);/);
  assert.match(clickMessages[1], /"method":"Input.dispatchMouseEvent","params":\{"button":"left","clickCount":1,"type":"mousePressed","x":413,"y":96\}\}$/);
  assert.match(clickMessages[2], /"params":\{"button":"left","clickCount":1,"type":"mouseReleased","x":413,"y":96\}\}$/);

  assert.equal(await text('harlox_click', { selector: 5, x: 10, y: 20 }), 'Clicked at (10, 20)');
  assert.equal(await text('harlox_click', {}), "Error: Missing 'x' or 'selector'");
  assert.equal(await text('harlox_click', { y: 1 }), "Error: Missing 'x' or 'selector'");
  assert.equal(await text('harlox_click', { x: 1 }), "Error: Missing 'y'");
  assert.equal(await text('harlox_click', { x: '10', y: 1 }), "Error: Missing 'x' or 'selector'");
  assert.equal(await text('harlox_click', { x: 1e300, y: -1e300 }), 'Clicked at (9223372036854775807, -9223372036854775808)');
  assert.match(sent().at(-1), /"x":9223372036854775807,"y":-9223372036854775808\}\}$/);
  assert.equal(await text('harlox_hover', { x: 3.5, y: -2.5 }), 'Hovered at (4, -3)');
  assert.match(sent().at(-1), /"method":"Input.dispatchMouseEvent","params":\{"type":"mouseMoved","x":4,"y":-3\}\}$/);

  emu.configure({ methods: { 'Runtime.evaluate': evalValue('{"error":null}') } });
  n = before();
  assert.equal(await text('harlox_click', { selector: 'a[title="x\\y"]' }), 'Error: Element not found: a[title="x\\y"]');
  assert.equal(sent().length - n, 1);
  assert.ok(sent().at(-1).includes('document.querySelector(\\"a[title=\\\\\\"x\\\\\\\\y\\\\\\"]\\")'));

  emu.configure({ methods: { 'Runtime.evaluate': { result: { result: { type: 'object', subtype: 'error' } } } } });
  assert.equal(await text('harlox_click', { selector: '###' }), 'Clicked at (0, 0)');
  assert.equal(await text('harlox_scroll', { selector: '###' }), 'Error: unknown');
  assert.equal(await text('harlox_select_option', { selector: '#s', value: 'a' }), 'Error: unknown');
  assert.equal(await text('harlox_scroll', []), 'Scrolled by (0, 500)');
  assert.match(sent().at(-1), /"params":\{"expression":"window.scrollBy\(0, 500\)","returnByValue":true\}\}$/);
  assert.equal(await text('harlox_scroll', { x: -12.5, y: 0.1 }), 'Scrolled by (-12.5, 0.1)');
  assert.equal(await text('harlox_scroll', { y: 1e21 }), 'Scrolled by (0, 1000000000000000000000)');

  emu.configure({ methods: { 'Runtime.evaluate': evalValue('Element not found') } });
  assert.equal(await text('harlox_scroll', { selector: '#nothing' }), 'Error: Element not found');
  emu.configure({ methods: { 'Runtime.evaluate': evalValue('ok') } });
  assert.equal(await text('harlox_scroll', { selector: '#b' }), 'Scrolled to element: #b');
  assert.equal(await text('harlox_select_option', { value: 'a' }), "Error: Missing 'selector' parameter");
  assert.equal(await text('harlox_select_option', { selector: '#s' }), "Error: Missing 'value' or 'label' parameter");
  assert.equal(await text('harlox_select_option', { selector: '#s', value: 'v', label: 'L' }), 'Selected option in #s');
  assert.ok(sent().at(-1).includes('sel.value = \\"v\\";'));
  assert.equal(await text('harlox_select_option', { selector: '#s', value: 1, label: 'L' }), 'Selected option in #s');
  assert.ok(sent().at(-1).includes('o.text.trim() === \\"L\\"'));
  emu.configure({ methods: { 'Runtime.evaluate': evalValue('Option not found') } });
  assert.equal(await text('harlox_select_option', { selector: '#s', label: 'L' }), 'Error: Option not found');

  emu.configure({ methods: { 'Input.dispatchMouseEvent': { error: { message: 'press refused' } } } });
  n = before();
  assert.equal(await text('harlox_click', { x: 1, y: 2 }), 'Error: CDP error: press refused');
  assert.equal(sent().length - n, 1); // no release after a failed press
  await p.close();
});

test('keyboard and wait tools', async () => {
  const { p, sent } = await session({ methods: { 'Runtime.evaluate': evalValue('found') } });
  const text = async (name, args) => resultText(await p.call(name, args));
  assert.equal(await text('harlox_type', { text: 'héllo' }), 'Typed 5 characters');
  assert.equal(sent().at(-1), '{"id":4,"method":"Input.insertText","params":{"text":"héllo"}}');
  assert.equal(await text('harlox_type', { text: '' }), 'Typed 0 characters');
  assert.equal(await text('harlox_type', { text: 42 }), "Error: Missing 'text' parameter");

  let n = sent().length;
  assert.equal(await text('harlox_press_key', { key: 'a', modifiers: ['Shift'] }), 'Pressed key: a');
  assert.deepEqual(sent().slice(n).map((m) => m.replace(/^\{"id":\d+,/, '{')), [
    '{"method":"Input.dispatchKeyEvent","params":{"key":"a","modifiers":8,"nativeVirtualKeyCode":65,"type":"keyDown","windowsVirtualKeyCode":65}}',
    '{"method":"Input.dispatchKeyEvent","params":{"key":"a","modifiers":8,"text":"a","type":"char"}}',
    '{"method":"Input.dispatchKeyEvent","params":{"key":"a","modifiers":8,"nativeVirtualKeyCode":65,"type":"keyUp","windowsVirtualKeyCode":65}}',
  ]);
  const ids = sent().slice(n).map((m) => JSON.parse(m).id);
  assert.deepEqual(ids, [ids[0], ids[0] + 1, ids[0] + 2]);
  n = sent().length;
  assert.equal(await text('harlox_press_key', { key: 'Enter', modifiers: 'Shift' }), 'Pressed key: Enter');
  assert.deepEqual(sent().slice(n).map((m) => JSON.parse(m).params), [
    { key: 'Enter', modifiers: 0, nativeVirtualKeyCode: 13, type: 'keyDown', windowsVirtualKeyCode: 13 },
    { key: 'Enter', modifiers: 0, nativeVirtualKeyCode: 13, type: 'keyUp', windowsVirtualKeyCode: 13 },
  ]);
  assert.equal(await text('harlox_press_key', { key: '' }), 'Pressed key: ');
  assert.equal(await text('harlox_press_key', {}), "Error: Missing 'key' parameter");

  emu.configure({ methods: { 'Input.dispatchKeyEvent': { error: { message: 'no' } } } });
  n = sent().length;
  assert.equal(await text('harlox_press_key', { key: 'a' }), 'Error: CDP error: no');
  assert.equal(sent().length - n, 1);

  emu.configure({ methods: { 'Runtime.evaluate': evalValue('found') } });
  assert.equal(await text('harlox_wait', { selector: '#go', timeout_ms: '300', delay_ms: 5 }), 'Element #go found');
  assert.ok(sent().at(-1).includes('const timeout = 5000;'));
  assert.ok(sent().at(-1).includes('"awaitPromise":true'));
  emu.configure({ methods: { 'Runtime.evaluate': evalValue('timeout') } });
  assert.equal(await text('harlox_wait', { selector: '[a="b"]', timeout_ms: 300 }), 'Timed out waiting for [a="b"] (300ms)');
  assert.ok(sent().at(-1).includes('const sel = \\"[a=\\\\\\"b\\\\\\"]\\";'));
  n = sent().length;
  assert.equal(await text('harlox_wait', { delay_ms: 0 }), 'Waited 0ms');
  const started = Date.now();
  assert.equal(await text('harlox_wait', { selector: 7, delay_ms: 250.5 }), 'Waited 1000ms');
  assert.ok(Date.now() - started >= 1000);
  assert.equal(sent().length, n); // fixed delays send nothing
  await p.close();
});

test('disconnect closes the socket; the next call opens a new one and ids go on', async () => {
  const { p, conns, sent } = await session({ methods: { 'Runtime.evaluate': evalValue('u') } });
  await p.call('harlox_get_url', {});
  assert.equal(resultText(await p.call('harlox_disconnect', {})), 'Disconnected from browser');
  await emu.waitFor(() => conns()[0].closed, 5000);
  assert.equal(conns()[0].closeCode, 1005); // a Close frame without a status code
  assert.equal(resultText(await p.call('harlox_disconnect', {})), 'Disconnected from browser');
  await p.call('harlox_get_url', {});
  assert.equal(conns().length, 2);
  assert.deepEqual(sent(1).map((m) => JSON.parse(m).id), [5, 6, 7, 8]);
  await p.close();
});

test('a dropped socket is reopened by the next call, with ids going on', async () => {
  const { p, conns, sent } = await session({ methods: { 'Runtime.evaluate': evalValue('u') } });
  await p.call('harlox_get_url', {});
  emu.dropAll();
  await emu.waitFor(() => conns()[0].closed, 5000);
  await new Promise((r) => setTimeout(r, 200)); // let the reader see the end
  assert.equal(resultText(await p.call('harlox_get_url', {})), 'u');
  assert.equal(conns().length, 2);
  assert.equal(JSON.parse(sent(1)[0]).id, 5);

  await p.close();
});

test('a peer that closes but keeps its connection open: the next call opens a new session at once', async () => {
  const { p, conns } = await session({
    methods: {
      // Answered, then a Close frame and silence: no answer read, no end of the TCP connection.
      'X.closeHalfway': { result: {}, then: [{ delayMs: 100 }, { halfClose: true }] },
      'Runtime.evaluate': evalValue('u'),
    },
  });
  assert.equal(resultText(await p.call('harlox_send_cdp', { method: 'X.closeHalfway' })), '{}');
  await new Promise((r) => setTimeout(r, 500)); // the Close has arrived
  const started = Date.now();
  assert.equal(resultText(await p.call('harlox_get_url', {}, 2, 15000)), 'u');
  assert.ok(Date.now() - started < 4000, `took ${Date.now() - started} ms`);
  assert.equal(conns().length, 2);
  assert.equal(await p.request({ jsonrpc: '2.0', id: 3, method: 'ping' }, 5000), '{"jsonrpc":"2.0","id":3,"result":{}}');
  p.end();
  const exit = await Promise.race([p.exit, new Promise((r) => setTimeout(() => r('still running'), 8000))]);
  assert.deepEqual(exit, { code: 0, signal: null });
});

test('disconnect from a peer that never answers the Close: returned within the close timeout', async () => {
  const { p, conns } = await session({
    methods: { 'X.mute': { result: {}, then: [{ mute: true }] }, 'Runtime.evaluate': evalValue('u') },
  });
  assert.equal(resultText(await p.call('harlox_send_cdp', { method: 'X.mute' })), '{}');
  const started = Date.now();
  assert.equal(resultText(await p.call('harlox_disconnect', {}, 2, 40000)), 'Disconnected from browser');
  const took = Date.now() - started;
  assert.ok(took >= 4500 && took < 10000, `took ${took} ms`);
  assert.equal(resultText(await p.call('harlox_get_url', {}, 3)), 'u');
  assert.equal(conns().length, 2);
  await p.close();
});

test('disconnect while a frame is unfinished, whatever the peer answers: returned within the close timeout', async () => {
  // The endpoint sends 12 of a text frame's 60 payload bytes, then answers the Close inside that
  // frame: with a Close frame of its own, plain text, or nothing; its TCP connection stays open.
  // One process per case, side by side.
  const answers = ['close', 'bytes', 'none'];
  const methods = { 'Runtime.evaluate': evalValue('u') };
  for (const answer of answers) methods[`X.halfFrame.${answer}`] = { result: {}, then: [{ halfFrame: answer }] };
  emu.configure({ methods });
  await Promise.all(answers.map(async (answer) => {
    const key = `half-frame-${answer}`;
    const p = new McpProcess({ env: emulatorEnv(emu, { HARLOX_API_KEY: key }) });
    const mine = () => emu.connections.filter((c) => c.url.includes(`token=${key}&`));
    assert.equal(resultText(await p.call('harlox_send_cdp', { method: `X.halfFrame.${answer}` })), '{}');
    await new Promise((r) => setTimeout(r, 300)); // the reader is inside the frame
    const started = Date.now();
    assert.equal(resultText(await p.call('harlox_disconnect', {}, 2, 40000)), 'Disconnected from browser');
    const took = Date.now() - started;
    assert.ok(took < 8000, `${answer}: took ${took} ms`);
    assert.ok(mine()[0].closeFrameRead, `${answer}: the endpoint never read the Close`);
    // The session goes on: pings are answered and the next call opens a new socket.
    assert.equal(await p.request({ jsonrpc: '2.0', id: 3, method: 'ping' }, 5000), '{"jsonrpc":"2.0","id":3,"result":{}}');
    assert.equal(resultText(await p.call('harlox_get_url', {}, 4)), 'u');
    assert.equal(mine().length, 2);
    await emu.waitFor(() => mine()[0].closed, 5000);
    p.end();
    const exit = await Promise.race([p.exit, new Promise((r) => setTimeout(() => r('still running'), 8000))]);
    assert.deepEqual(exit, { code: 0, signal: null }, answer);
  }));
});

test('binary replies: JSON text beginning with { completes its command; other binary is dropped', async () => {
  const { p } = await session({
    methods: {
      'Runtime.evaluate': {
        binary: evalValue('from binary'),
        then: [{ sendBinary: Buffer.from([0xff, 0x00, 0x7b]).toString('base64') }, { sendBinary: '' }],
      },
    },
  });
  assert.equal(resultText(await p.call('harlox_get_title', {})), 'from binary');
  assert.equal(resultText(await p.call('harlox_get_title', {})), 'from binary');
  await p.close();
});

test('input that ends while a tool call waits: the call is answered, then the queue, then exit 0', async () => {
  const { p } = await session({ methods: { 'X.slow': { result: { done: 1 }, delayMs: 1500 } } });
  p.send({ id: 1, method: 'tools/call', params: { name: 'harlox_send_cdp', arguments: { method: 'X.slow' } } });
  p.send({ id: 2, method: 'ping' });
  p.end();
  assert.equal(await p.nextLine(), '{"jsonrpc":"2.0","id":1,"result":{"content":[{"text":"{\\n  \\"done\\": 1\\n}","type":"text"}]}}');
  assert.equal(await p.nextLine(), '{"jsonrpc":"2.0","id":2,"result":{}}');
  assert.deepEqual(await p.exit, { code: 0, signal: null });
});

// The real binary over stdio, byte for byte: request lines in, reply lines out.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { McpProcess, binary, cleanEnv } from './harness.mjs';

const INIT_RESULT =
  '{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"harlox-browser","version":"1.2.0"}}';
const NO_KEY =
  '{"content":[{"text":"Error: Not connected. Set HARLOX_API_KEY environment variable for auto-connect.","type":"text"}],"isError":true}';

// Feeds all input at once, closes stdin, and returns everything the process wrote.
function runWhole(input, { args = ['--mcp'], env = cleanEnv() } = {}) {
  const r = spawnSync(binary, args, { input, env, timeout: 20000 });
  return { code: r.status, stdout: r.stdout.toString('utf8'), stderr: r.stderr.toString('utf8'), raw: r.stdout };
}

// [request line, expected reply line or null for no reply]
const exchanges = [
  ['{"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}', `{"jsonrpc":"2.0","id":1,"result":${INIT_RESULT}}`],
  [
    '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2099-01-01","capabilities":{"x":1},"clientInfo":{"name":"c"}}}',
    `{"jsonrpc":"2.0","id":1,"result":${INIT_RESULT}}`,
  ],
  ['{"jsonrpc":"2.0","id":2,"method":"ping"}', '{"jsonrpc":"2.0","id":2,"result":{}}'],
  ['{"jsonrpc":"2.0","method":"ping"}', '{"jsonrpc":"2.0","id":null,"result":{}}'],
  ['{"jsonrpc":"2.0","method":"initialize"}', `{"jsonrpc":"2.0","id":null,"result":${INIT_RESULT}}`],
  [
    '{"jsonrpc":"2.0","id":3,"method":"resources/list"}',
    '{"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Method not found: resources/list"}}',
  ],
  ['{"jsonrpc":"2.0","method":"resources/list"}', null],
  ['{"jsonrpc":"2.0","id":null,"method":"resources/list"}', null],
  [
    '{"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"harlox_get_url","arguments":{}}}',
    `{"jsonrpc":"2.0","id":4,"result":${NO_KEY}}`,
  ],
  [
    '{"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"harlox_disconnect"}}',
    '{"jsonrpc":"2.0","id":5,"result":{"content":[{"text":"Disconnected from browser","type":"text"}]}}',
  ],
  ['{"jsonrpc":"2.0","method":"tools/call","params":{"name":"nope"}}', `{"jsonrpc":"2.0","id":null,"result":${NO_KEY}}`],
  ['{"jsonrpc":"2.0","id":6,"method":"tools/call"}', `{"jsonrpc":"2.0","id":6,"result":${NO_KEY}}`],
  ['{"id":7,"method":"ping"}', '{"jsonrpc":"2.0","id":7,"result":{}}'],
  ['{"jsonrpc":null,"id":7,"method":"ping"}', '{"jsonrpc":"2.0","id":7,"result":{}}'],
  ['{"jsonrpc":"1.0","id":7,"method":"ping"}', '{"jsonrpc":"2.0","id":7,"result":{}}'],
  ['{"jsonrpc":2,"id":7,"method":"ping"}', null],
  ['{"id":7}', null],
  ['{"id":7,"method":null}', null],
  ['{"id":7,"method":5}', null],
  ['{"id":8,"method":""}', '{"jsonrpc":"2.0","id":8,"error":{"code":-32601,"message":"Method not found: "}}'],
  ['{"ID":1,"method":"ping"}', '{"jsonrpc":"2.0","id":null,"result":{}}'],
  ['{"id":null,"id":1,"method":"ping"}', null],
  ['{"id":1,"params":1,"params":2,"method":"ping"}', null],
  ['{"id":1,"method":"ping","method":"ping"}', null],
  ['{"id":1,"x":[[[{"y":[]}]]],"x":{"deep":[1,2,{"z":null}]},"method":"ping"}', '{"jsonrpc":"2.0","id":1,"result":{}}'],
  ['["2.0",9,"ping",null]', '{"jsonrpc":"2.0","id":9,"result":{}}'],
  ['["2.0",9,"ping"]', null],
  ['["2.0",9,"ping",null,1]', null],
  ['[{"jsonrpc":"2.0","id":1,"method":"ping"}]', null],
  [' \t{"id":10,"method":"ping"}\t ', '{"jsonrpc":"2.0","id":10,"result":{}}'],
  ['{"id":10,"method":"ping"} {"id":11,"method":"ping"}', null],
  ['{"id":10,"method":"ping"},', null],
  ['{"id":0,"method":"resources/list"}', '{"jsonrpc":"2.0","id":0,"error":{"code":-32601,"message":"Method not found: resources/list"}}'],
  ['{"id":"","method":"resources/list"}', '{"jsonrpc":"2.0","id":"","error":{"code":-32601,"message":"Method not found: resources/list"}}'],
  ['{"id":false,"method":"ping"}', '{"jsonrpc":"2.0","id":false,"result":{}}'],
  ['{"id":{"b":1,"a":2},"method":"ping"}', '{"jsonrpc":"2.0","id":{"a":2,"b":1},"result":{}}'],
  ['{"id":"abc","method":"ping"}', '{"jsonrpc":"2.0","id":"abc","result":{}}'],
  ['{"id":1.5,"method":"ping"}', '{"jsonrpc":"2.0","id":1.5,"result":{}}'],
  ['{"id":[1,"a"],"method":"ping"}', '{"jsonrpc":"2.0","id":[1,"a"],"result":{}}'],
  ['{"id":1e2,"method":"ping"}', '{"jsonrpc":"2.0","id":100.0,"result":{}}'],
  ['{"id":-0,"method":"ping"}', '{"jsonrpc":"2.0","id":-0.0,"result":{}}'],
  ['{"id":1e22,"method":"ping"}', '{"jsonrpc":"2.0","id":1e22,"result":{}}'],
  ['{"id":1e400,"method":"ping"}', null],
  ['{"id":18446744073709551615,"method":"ping"}', '{"jsonrpc":"2.0","id":18446744073709551615,"result":{}}'],
  ['{"id":-9223372036854775808,"method":"ping"}', '{"jsonrpc":"2.0","id":-9223372036854775808,"result":{}}'],
  ['{"id":9,"method":"initialized"}', null],
  ['{"id":9,"method":"notifications/initialized"}', null],
  ['{"id":9,"method":"PING"}', '{"jsonrpc":"2.0","id":9,"error":{"code":-32601,"message":"Method not found: PING"}}'],
  ['{"id":9,"method":" ping"}', '{"jsonrpc":"2.0","id":9,"error":{"code":-32601,"message":"Method not found:  ping"}}'],
  [
    '{"id":9,"method":"a\\"b\\\\c\\nd\\u00e9\\u0001"}',
    '{"jsonrpc":"2.0","id":9,"error":{"code":-32601,"message":"Method not found: a\\"b\\\\c\\nd\u00e9\\u0001"}}',
  ],
  ['42', null],
  ['"ping"', null],
  ['{"id":1,"method":"ping"', null],
  ['\u00a0{"id":1,"method":"ping"}', null],
  ['\ufeff{"id":1,"method":"ping"}', null],
];

test('every request line gets exactly its reply, in order', () => {
  // A marker ping after each request shows where a request got no reply.
  let input = '';
  const expected = [];
  exchanges.forEach(([request, reply], i) => {
    input += request + '\n';
    if (reply !== null) expected.push(reply);
    input += `{"id":"mark-${i}","method":"ping"}\n`;
    expected.push(`{"jsonrpc":"2.0","id":"mark-${i}","result":{}}`);
  });
  const r = runWhole(input);
  assert.equal(r.code, 0);
  assert.equal(r.stderr, '');
  assert.ok(r.stdout.endsWith('\n'));
  assert.ok(!r.stdout.includes('\r'));
  assert.deepEqual(r.stdout.split('\n').slice(0, -1), expected);
});

test('nesting: 127 levels in params decode, 128 do not; skipped members have no limit', () => {
  const nest = (levels) => '['.repeat(levels) + ']'.repeat(levels);
  // The request object is level 1, so params may hold 126 more levels.
  const ok = `{"id":1,"method":"ping","params":${nest(126)}}`;
  const tooDeep = `{"id":2,"method":"ping","params":${nest(127)}}`;
  const deepOther = `{"id":3,"method":"ping","other":${nest(100000)}}`;
  const r = runWhole([ok, tooDeep, deepOther].join('\n') + '\n');
  assert.equal(r.code, 0);
  assert.deepEqual(r.stdout.split('\n'), ['{"jsonrpc":"2.0","id":1,"result":{}}', '{"jsonrpc":"2.0","id":3,"result":{}}', '']);
});

test('line rules: blank lines, CR LF, Unicode white space, a last line without LF', () => {
  const input =
    '\n   \t \n\u00a0\u3000\n\r\n' +
    '{"id":1,"method":"ping"}\r\n' +
    '{"id":2,"method":"ping"}\r\r\n' + // one CR goes with the LF; the other is JSON white space
    '{"id":3,"method":"ping"}';
  const r = runWhole(input);
  assert.equal(r.code, 0);
  assert.deepEqual(r.stdout.split('\n'), [
    '{"jsonrpc":"2.0","id":1,"result":{}}',
    '{"jsonrpc":"2.0","id":2,"result":{}}',
    '{"jsonrpc":"2.0","id":3,"result":{}}',
    '',
  ]);
});

test('invalid UTF-8 ends the input after the lines before it are answered', () => {
  const input = Buffer.concat([
    Buffer.from('{"id":1,"method":"ping"}\n{"id":2,"method":"ping"}\n'),
    Buffer.from([0x7b, 0xff, 0xfe, 0x7d, 0x0a]),
    Buffer.from('{"id":3,"method":"ping"}\n'),
  ]);
  const r = runWhole(input);
  assert.equal(r.code, 0);
  assert.deepEqual(r.stdout.split('\n'), ['{"jsonrpc":"2.0","id":1,"result":{}}', '{"jsonrpc":"2.0","id":2,"result":{}}', '']);
});

test('a 10 MB line is handled and the next line still answered', () => {
  const big = `{"id":1,"method":"nope","params":{"blob":"${'x'.repeat(10 * 1024 * 1024)}"}}`;
  const r = runWhole(big + '\n' + '{"id":2,"method":"ping"}\n');
  assert.equal(r.code, 0);
  assert.deepEqual(r.stdout.split('\n'), [
    '{"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Method not found: nope"}}',
    '{"jsonrpc":"2.0","id":2,"result":{}}',
    '',
  ]);
});

// Address space for the whole process: enough to start and to answer small requests, too little
// for the big line of each case (a sanitizer build reserves terabytes of shadow memory: no limit
// can be set on it).
const LIMIT = 300_000_000;
test('out of memory on a huge request: the lines before are answered, then a message and exit 101',
  { skip: process.env.HARLOX_SANITIZED === '1' && 'a sanitizer build cannot run under an address-space limit' }, () => {
    const cases = [
      // Too long to be read as a line at all.
      ['a 350 MB string', `{"id":2,"method":"ping","params":{"x":"${'a'.repeat(350_000_000)}"}}`, 'out of memory while reading standard input'],
      // Read, but too large once parsed (every element a JSON value).
      ['30 MB of array elements', `{"id":2,"method":"ping","params":{"x":[${'0,'.repeat(15_000_000)}0]}}`, 'out of memory'],
    ];
    for (const [what, line, message] of cases) {
      const input = `{"id":1,"method":"ping"}\n${line}\n{"id":3,"method":"ping"}\n`;
      const r = spawnSync('prlimit', [`--as=${LIMIT}`, '--', binary, '--mcp'], {
        input, env: cleanEnv(), timeout: 60000, maxBuffer: 1 << 20,
      });
      assert.equal(r.status, 101, `${what}: exit ${r.status} (signal ${r.signal}), stderr: ${r.stderr}`);
      assert.equal(r.stdout.toString(), '{"jsonrpc":"2.0","id":1,"result":{}}\n', what);
      assert.equal(r.stderr.toString(), `harlox-browser: fatal error: ${message}\n`, what);
    }
  });

test('tools/list: seventeen tools, byte-identical every time, 4,479 characters of catalogue', () => {
  const r = runWhole('{"jsonrpc":"2.0","id":6,"method":"tools/list"}\n{"id":7,"method":"tools/list","params":{"cursor":"x"}}\n');
  const [first, second] = r.stdout.split('\n');
  assert.ok(first.startsWith('{"jsonrpc":"2.0","id":6,"result":{"tools":[{"description":"Navigate the remote browser to a URL.",'));
  const catalogue = first.slice('{"jsonrpc":"2.0","id":6,"result":{"tools":'.length, -2);
  assert.equal(catalogue.length, 4479);
  assert.equal(second, first.replace('"id":6', '"id":7'));
  assert.deepEqual(
    JSON.parse(first).result.tools.map((t) => t.name),
    ['harlox_navigate', 'harlox_screenshot', 'harlox_click', 'harlox_type', 'harlox_evaluate', 'harlox_extract_content',
      'harlox_get_url', 'harlox_send_cdp', 'harlox_scroll', 'harlox_hover', 'harlox_select_option', 'harlox_wait',
      'harlox_go_back', 'harlox_go_forward', 'harlox_press_key', 'harlox_get_title', 'harlox_disconnect'],
  );
});

test('mode choice: --mcp anywhere selects MCP mode; near misses select window mode', () => {
  for (const args of [['--mcp'], ['a', '--mcp'], ['--mcp', 'b', '--window'], ['x', '--mcp', '--MCP']]) {
    const r = runWhole('{"id":1,"method":"ping"}\n', { args });
    assert.equal(r.code, 0, `args ${args}`);
    assert.equal(r.stdout, '{"jsonrpc":"2.0","id":1,"result":{}}\n');
  }
  // Without a display, window mode ends at once with its fatal exit; that is how these runs tell
  // the modes apart without opening windows.
  const headless = cleanEnv();
  delete headless.DISPLAY;
  delete headless.WAYLAND_DISPLAY;
  for (const args of [[], ['--MCP'], ['-mcp'], ['mcp'], ['--mcp=1'], [' --mcp'], ['--mcp ']]) {
    const r = runWhole('', { args, env: headless });
    assert.equal(r.code, 101, `args ${JSON.stringify(args)}`);
    assert.equal(r.stdout, '');
    assert.match(r.stderr, /window mode/);
  }
  // A program path that is itself "--mcp" selects MCP mode.
  const r = spawnSync(binary, [], { argv0: '--mcp', input: '', env: cleanEnv(), timeout: 10000 });
  assert.equal(r.status, 0);
  assert.equal(r.stdout.length, 0);
});

test('empty input: no output, exit code 0', () => {
  const r = runWhole('');
  assert.equal(r.code, 0);
  assert.equal(r.stdout, '');
  assert.equal(r.stderr, '');
});

test('a closed standard output loses replies and nothing else', async () => {
  const p = new McpProcess();
  p.child.stdout.destroy();
  for (let i = 0; i < 50; i++) p.send({ id: i, method: 'ping' });
  p.end();
  const { code, signal } = await p.exit;
  assert.equal(signal, null);
  assert.equal(code, 0);
});

test('requests are answered one at a time, in order, while input keeps arriving', async () => {
  const p = new McpProcess();
  const ids = Array.from({ length: 200 }, (_, i) => i);
  for (const id of ids) p.send({ jsonrpc: '2.0', id, method: id % 2 ? 'ping' : 'tools/list' });
  for (const id of ids) assert.equal(JSON.parse(await p.nextLine()).id, id);
  const { code } = await p.close();
  assert.equal(code, 0);
});

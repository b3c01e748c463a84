// Self-test of the endpoint emulator, its certificates and the pages server.
// Run with: node --test tests/support/   (after `npm ci --prefix tests`)

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { X509Certificate } from 'node:crypto';
import { once } from 'node:events';
import { existsSync, readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import WebSocket from 'ws';

import { makeTestCerts } from './cert.mjs';
import { CHROMIUM, encodeBinaryFrame, jpegSize, startEmulator } from './emulator.mjs';
import { startPagesServer } from './pages-server.mjs';

const EMULATOR_SCRIPT = fileURLToPath(new URL('./emulator.mjs', import.meta.url));
const QUERY = 'token=test-key&browser=chrome-h&stealth=2&record=true';

// A client of the emulator that keeps every message it gets, in order.
async function connect(emu, { query = QUERY, host = emu.host } = {}) {
  const ws = new WebSocket(`wss://${host}/v1/browser?${query}`, {
    ca: readFileSync(emu.caFile),
    perMessageDeflate: false,
    maxPayload: 512 * 1024 * 1024,
  });
  const inbox = [];
  let wake = null;
  ws.on('message', (data, isBinary) => {
    inbox.push(isBinary ? { binary: true, data: Buffer.from(data) } : { binary: false, data: data.toString() });
    wake?.();
  });
  const closed = new Promise((resolve) => ws.on('close', (code) => { wake?.(); resolve(code); }));
  ws.on('error', () => {});
  await once(ws, 'open');
  let nextId = 0;
  const client = {
    ws,
    inbox,
    closed,
    /** The next message not yet taken; rejects after timeoutMs. */
    async next(timeoutMs = 5000) {
      const deadline = Date.now() + timeoutMs;
      while (inbox.length === 0) {
        if (ws.readyState === WebSocket.CLOSED) throw new Error('connection closed while waiting for a message');
        if (Date.now() > deadline) throw new Error(`no message within ${timeoutMs} ms`);
        await new Promise((resolve) => {
          const timer = setTimeout(resolve, Math.max(1, deadline - Date.now()));
          wake = () => { clearTimeout(timer); wake = null; resolve(); };
        });
      }
      return inbox.shift();
    },
    send(obj) {
      ws.send(typeof obj === 'string' ? obj : JSON.stringify(obj));
    },
    /** Sends a command and returns the parsed text reply with its id (events in between are skipped). */
    async call(method, params = {}, timeoutMs = 15_000) {
      const id = ++nextId;
      ws.send(JSON.stringify({ id, method, params }));
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        const m = await client.next(Math.max(1, deadline - Date.now()));
        if (m.binary) continue;
        const msg = JSON.parse(m.data);
        if (msg.id === id) return msg;
      }
    },
  };
  return client;
}

// The upgrade's HTTP status when the server refuses it.
function refusedStatus(emu, path = '/v1/browser?token=bad') {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(`wss://${emu.host}${path}`, { ca: readFileSync(emu.caFile) });
    ws.on('unexpected-response', (req, res) => {
      resolve(res.statusCode);
      req.destroy();
    });
    ws.on('open', () => {
      ws.terminate();
      reject(new Error('the upgrade was accepted'));
    });
    ws.on('error', () => {});
  });
}

describe('test certificates', () => {
  let certs;
  before(async () => { certs = await makeTestCerts(); });
  after(() => certs?.remove());

  test('the server certificate is issued by the CA for localhost, 127.0.0.1 and ::1', () => {
    const ca = new X509Certificate(certs.ca);
    const server = new X509Certificate(certs.trusted.cert);
    assert.equal(ca.ca, true);
    assert.equal(server.ca, false);
    assert.equal(server.checkIssued(ca), true);
    assert.equal(server.verify(ca.publicKey), true);
    assert.equal(server.checkHost('localhost'), 'localhost');
    assert.equal(server.checkIP('127.0.0.1'), '127.0.0.1');
    assert.equal(server.checkIP('::1'), '::1');
    assert.equal(server.checkHost('example.com'), undefined);
  });

  test('the untrusted certificate names the same hosts but is not issued by the CA', () => {
    const ca = new X509Certificate(certs.ca);
    const untrusted = new X509Certificate(certs.untrusted.cert);
    assert.equal(untrusted.checkHost('localhost'), 'localhost');
    assert.equal(untrusted.checkIP('127.0.0.1'), '127.0.0.1');
    assert.equal(untrusted.checkIssued(ca), false);
    assert.equal(untrusted.verify(ca.publicKey), false);
  });

  test('OpenSSL accepts the chain under strict X.509 checks', async () => {
    const child = spawn('openssl', ['verify', '-x509_strict', '-CAfile', 'ca.pem', 'server.pem'], { cwd: certs.dir });
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { out += d; });
    const [code] = await once(child, 'close');
    assert.equal(code, 0, out);
    assert.match(out, /server\.pem: OK/);
  });
});

describe('scripted mode', () => {
  let emu;
  before(async () => { emu = await startEmulator({ mode: 'scripted' }); });
  after(() => emu?.stop());

  test('serves 127.0.0.1 and writes the CA file', () => {
    assert.equal(emu.host, `127.0.0.1:${emu.port}`);
    assert.ok(emu.port > 0);
    assert.match(readFileSync(emu.caFile, 'utf8'), /BEGIN CERTIFICATE/);
  });

  test('records the request and every message before answering it', async () => {
    emu.configure({});
    const client = await connect(emu);
    const conn = emu.connections.at(-1);
    assert.equal(conn.url, `/v1/browser?${QUERY}`);
    assert.equal(conn.headers.host, emu.host);
    assert.equal(conn.closed, false);

    const command = '{"id":41,"method":"Page.enable","params":{}}';
    client.send(command);
    const reply = await client.next();
    assert.deepEqual(reply, { binary: false, data: '{"id":41,"result":{}}' });
    assert.deepEqual(conn.messages, [{ data: command, binary: false }]);

    // Events, junk and id-less messages are recorded and get no answer; the next command
    // is still answered, and first.
    client.send('{"method":"Some.event","params":{}}');
    client.send('not json');
    client.send('{"id":42,"method":"Runtime.enable"}');
    assert.deepEqual(await client.next(), { binary: false, data: '{"id":42,"result":{}}' });
    assert.deepEqual(conn.messages.map((m) => m.data).slice(1),
      ['{"method":"Some.event","params":{}}', 'not json', '{"id":42,"method":"Runtime.enable"}']);

    client.ws.close(1000);
    assert.equal(await client.closed, 1000);
    await emu.waitFor(() => conn.closed);
    assert.equal(conn.closeCode, 1000);
  });

  test('replies are written as the rules say', async () => {
    const cases = [
      { name: 'result', reply: { result: { a: [1, 'x'] } }, text: '{"id":7,"result":{"a":[1,"x"]}}' },
      { name: 'error', reply: { error: { code: -32000, message: 'No node' } }, text: '{"id":7,"error":{"code":-32000,"message":"No node"}}' },
      { name: 'raw with $ID', reply: { raw: '{"id":$ID,"weird": $ID }' }, text: '{"id":7,"weird": 7 }' },
      { name: 'raw, not JSON', reply: { raw: 'garbage' }, text: 'garbage' },
      { name: 'binary', reply: { binary: { result: {} } }, binaryText: '{"id":7,"result":{}}' },
      { name: 'binary raw', reply: { binary: { raw: '{' } }, binaryText: '{' },
    ];
    const client = await connect(emu);
    for (const c of cases) {
      emu.configure({ methods: { 'Test.method': c.reply } });
      client.send({ id: 7, method: 'Test.method' });
      const m = await client.next();
      if (c.text !== undefined) assert.deepEqual(m, { binary: false, data: c.text }, c.name);
      else assert.deepEqual(m, { binary: true, data: Buffer.from(c.binaryText) }, c.name);
    }
    client.ws.close();
  });

  test('the default reply applies to methods not listed', async () => {
    emu.configure({
      methods: { 'Listed.method': { result: { listed: true } } },
      default: { error: { code: -32601, message: 'unknown' } },
    });
    const client = await connect(emu);
    assert.deepEqual(await client.call('Listed.method'), { id: 1, result: { listed: true } });
    assert.deepEqual(await client.call('Other.method'), { id: 2, error: { code: -32601, message: 'unknown' } });
    client.ws.close();
  });

  test('a silent method gets no reply; a delayed one is overtaken', async () => {
    emu.configure({
      methods: {
        'Quiet.method': { silent: true },
        'Slow.method': { result: { slow: true }, delayMs: 150 },
      },
    });
    const client = await connect(emu);
    client.send({ id: 1, method: 'Quiet.method' });
    client.send({ id: 2, method: 'Slow.method' });
    client.send({ id: 3, method: 'Fast.method' });
    assert.equal((await client.next()).data, '{"id":3,"result":{}}');
    assert.equal((await client.next()).data, '{"id":2,"result":{"slow":true}}');
    client.send({ id: 4, method: 'Fast.method' });
    // Nothing for id 1 ever came in between.
    assert.equal((await client.next()).data, '{"id":4,"result":{}}');
    assert.equal(client.inbox.length, 0);
    client.ws.close();
  });

  test('"then" actions follow the reply in order', async () => {
    emu.configure({
      methods: {
        'Page.navigate': {
          result: { frameId: 'F' },
          then: [
            { send: '{"method":"Page.frameNavigated","params":{}}' },
            { delayMs: 20 },
            { sendBinary: Buffer.from([1, 2, 3]).toString('base64') },
            { send: { method: 'Page.loadEventFired', params: { timestamp: 1 } } },
          ],
        },
      },
    });
    const client = await connect(emu);
    client.send({ id: 5, method: 'Page.navigate', params: { url: 'about:blank' } });
    assert.equal((await client.next()).data, '{"id":5,"result":{"frameId":"F"}}');
    assert.equal((await client.next()).data, '{"method":"Page.frameNavigated","params":{}}');
    assert.deepEqual(await client.next(), { binary: true, data: Buffer.from([1, 2, 3]) });
    assert.equal((await client.next()).data, '{"method":"Page.loadEventFired","params":{"timestamp":1}}');
    client.ws.close();
  });

  test('onConnect actions run right after the handshake', async () => {
    const frame = encodeBinaryFrame(320, 200, Buffer.from([0xff, 0xd8, 0xff, 0xd9]).toString('base64'));
    emu.configure({
      onConnect: [
        { send: '{"method":"Target.hello","params":{}}' },
        { sendBinary: frame.toString('base64') },
      ],
    });
    const client = await connect(emu);
    assert.equal((await client.next()).data, '{"method":"Target.hello","params":{}}');
    const m = await client.next();
    assert.equal(m.binary, true);
    assert.equal(m.data.length, 20);
    assert.deepEqual(m.data.subarray(0, 12), Buffer.alloc(12));
    assert.equal(m.data.readUInt16LE(12), 320);
    assert.equal(m.data.readUInt16LE(14), 200);
    client.ws.close();
  });

  test('a close reply ends the connection with that code', async () => {
    emu.configure({ methods: { 'Bye.method': { close: 4001 } } });
    const client = await connect(emu);
    const conn = emu.connections.at(-1);
    client.send({ id: 1, method: 'Bye.method' });
    assert.equal(await client.closed, 4001);
    await emu.waitFor(() => conn.closed);
    assert.equal(conn.closeCode, 4001);
  });

  test('a close reply without a code sends a Close frame with no status', async () => {
    emu.configure({ methods: { 'Bye.method': { close: null } } });
    const client = await connect(emu);
    client.send({ id: 1, method: 'Bye.method' });
    assert.equal(await client.closed, 1005);
  });

  test('a drop reply destroys the socket without a Close frame', async () => {
    emu.configure({ methods: { 'Drop.method': { drop: true } } });
    const client = await connect(emu);
    const conn = emu.connections.at(-1);
    client.send({ id: 1, method: 'Drop.method' });
    assert.equal(await client.closed, 1006);
    await emu.waitFor(() => conn.closed);
    assert.equal(conn.closeCode, 1006);
  });

  test('an upgrade rule refuses the handshake with its status, and the attempt is recorded', async () => {
    emu.configure({ upgrade: { status: 401 } });
    const accepted = emu.connections.length;
    assert.equal(await refusedStatus(emu, '/v1/browser?token=bad&browser=chrome-h&stealth=2'), 401);
    const attempt = emu.refused.at(-1);
    assert.equal(attempt.status, 401);
    assert.equal(attempt.url, '/v1/browser?token=bad&browser=chrome-h&stealth=2');
    assert.equal(attempt.headers.upgrade, 'websocket');
    assert.equal(emu.connections.length, accepted, 'a refused upgrade is no connection');
    emu.configure({});
    const client = await connect(emu);
    assert.equal(emu.connections.length, accepted + 1);
    client.ws.close();
  });

  test('any other path is refused with 404', async () => {
    emu.configure({});
    assert.equal(await refusedStatus(emu, '/v2/browser?token=x'), 404);
    assert.deepEqual([emu.refused.at(-1).status, emu.refused.at(-1).url], [404, '/v2/browser?token=x']);
  });

  test('sendToAll, closeAll and dropAll reach every open connection', async () => {
    emu.configure({});
    const a = await connect(emu);
    const b = await connect(emu);
    emu.sendToAll('{"method":"Broadcast.text"}');
    emu.sendToAll(Buffer.from('bin'));
    for (const c of [a, b]) {
      assert.deepEqual(await c.next(), { binary: false, data: '{"method":"Broadcast.text"}' });
      assert.deepEqual(await c.next(), { binary: true, data: Buffer.from('bin') });
    }
    emu.closeAll(4002);
    assert.deepEqual(await Promise.all([a.closed, b.closed]), [4002, 4002]);

    const c = await connect(emu);
    emu.dropAll();
    assert.equal(await c.closed, 1006);
  });

  test('halfFrame leaves a text frame unfinished and answers the Close inside it', async () => {
    emu.configure({});
    const unfinished = Buffer.concat([Buffer.from([0x81, 60]), Buffer.from('{"id":1,"res')]);
    const cases = [['close', Buffer.from([0x88, 0x00])], ['bytes', Buffer.from('plain text')], ['none', Buffer.alloc(0)]];
    for (const [answer, reply] of cases) {
      const client = await connect(emu);
      const conn = emu.connections.at(-1);
      let wire = Buffer.alloc(0);
      client.ws._socket.on('data', (chunk) => { wire = Buffer.concat([wire, chunk]); });
      emu.halfFrame(conn.id, answer);
      for (let waited = 0; wire.length < unfinished.length && waited < 2000; waited += 10) {
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
      client.ws.close(); // its Close frame goes out; the frame it reads stays unfinished
      await emu.waitFor(() => conn.closeFrameRead, 2000);
      await new Promise((resolve) => setTimeout(resolve, 200));
      assert.deepEqual(wire, Buffer.concat([unfinished, reply]), answer);
      assert.equal(conn.closed, false, `${answer}: the connection stays open`);
      client.ws.terminate();
      await emu.waitFor(() => conn.closed, 2000);
    }
  });

  test('waitFor resolves with the predicate value and times out with a description', async () => {
    assert.equal(await emu.waitFor((e) => e.connections.length > 0 && 'yes', 100), 'yes');
    await assert.rejects(emu.waitFor(() => false, 50), /timed out after 50 ms; #0 \/v1\/browser.*refused 401/);
  });
});

describe('untrusted certificate', () => {
  let emu;
  before(async () => { emu = await startEmulator({ mode: 'scripted', tlsCert: 'untrusted' }); });
  after(() => emu?.stop());

  test('a client that trusts only the CA refuses the server', async () => {
    const ws = new WebSocket(`wss://${emu.host}/v1/browser?${QUERY}`, { ca: readFileSync(emu.caFile) });
    const [err] = await once(ws, 'error');
    assert.match(err.code ?? err.message, /SELF_SIGNED|self-signed/i);
    await emu.waitFor((e) => e.tlsErrors.length > 0);
    assert.equal(emu.connections.length, 0);
  });
});

describe('trusted certificate by name', () => {
  test('a client reaching the server as "localhost" accepts it', async () => {
    const emu = await startEmulator();
    try {
      const client = await connect(emu, { host: `localhost:${emu.port}` });
      assert.deepEqual(await client.call('Any.method'), { id: 1, result: {} });
      client.ws.close();
    } finally {
      await emu.stop();
    }
  });
});

describe('command line', () => {
  // The emulator as a child process, with its stdout read line by line as events.
  function startCli(args = []) {
    const child = spawn(process.execPath, [EMULATOR_SCRIPT, ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
    const events = [];
    let wake = null;
    createInterface({ input: child.stdout }).on('line', (line) => {
      events.push(JSON.parse(line));
      wake?.();
    });
    const exited = new Promise((resolve) => child.on('exit', (code) => { wake?.(); resolve(code); }));
    const cli = {
      child,
      exited,
      async event(pred, timeoutMs = 10_000) {
        const deadline = Date.now() + timeoutMs;
        for (;;) {
          const i = events.findIndex(pred);
          if (i >= 0) return events.splice(i, 1)[0];
          if (child.exitCode !== null || Date.now() > deadline) {
            throw new Error(`no such event; seen: ${JSON.stringify(events)}`);
          }
          await new Promise((resolve) => {
            const timer = setTimeout(resolve, 100);
            wake = () => { clearTimeout(timer); wake = null; resolve(); };
          });
        }
      },
      command(obj) {
        child.stdin.write(`${JSON.stringify(obj)}\n`);
      },
    };
    return cli;
  }

  test('prints ready, relays commands and events, exits when stdin ends', async () => {
    const cli = startCli();
    try {
      const ready = await cli.event((e) => e.event === 'ready');
      assert.ok(ready.port > 0);
      assert.ok(existsSync(ready.caFile));
      const emu = { host: `127.0.0.1:${ready.port}`, caFile: ready.caFile };

      cli.command({ cmd: 'configure', rules: { methods: { 'Cli.method': { result: { via: 'cli' } } } } });
      assert.deepEqual(await cli.event((e) => e.event === 'ack'), { event: 'ack', cmd: 'configure' });

      const client = await connect(emu);
      const connection = await cli.event((e) => e.event === 'connection');
      assert.deepEqual(connection, { event: 'connection', conn: 0, url: `/v1/browser?${QUERY}` });

      assert.deepEqual(await client.call('Cli.method'), { id: 1, result: { via: 'cli' } });
      assert.deepEqual(await cli.event((e) => e.event === 'message'), {
        event: 'message', conn: 0, binary: false, data: '{"id":1,"method":"Cli.method","params":{}}',
      });
      client.ws.send(Buffer.from([0, 255]), { binary: true });
      assert.deepEqual(await cli.event((e) => e.event === 'message'), {
        event: 'message', conn: 0, binary: true, data: Buffer.from([0, 255]).toString('base64'),
      });

      cli.command({ cmd: 'send', conn: 0, text: '{"method":"From.cli"}' });
      assert.deepEqual(await client.next(), { binary: false, data: '{"method":"From.cli"}' });
      cli.command({ cmd: 'send', conn: 0, binary: Buffer.from('frame').toString('base64') });
      assert.deepEqual(await client.next(), { binary: true, data: Buffer.from('frame') });

      cli.command({ cmd: 'close', conn: 0, code: 4003 });
      assert.equal(await client.closed, 4003);
      assert.deepEqual(await cli.event((e) => e.event === 'closed'), { event: 'closed', conn: 0, code: 4003 });

      const second = await connect(emu);
      await cli.event((e) => e.event === 'connection' && e.conn === 1);
      cli.command({ cmd: 'drop', conn: 1 });
      assert.equal(await second.closed, 1006);
      assert.deepEqual(await cli.event((e) => e.event === 'closed'), { event: 'closed', conn: 1, code: 1006 });

      cli.command({ cmd: 'no-such-command' });
      assert.equal((await cli.event((e) => e.event === 'error')).cmd, 'no-such-command');

      cli.child.stdin.end();
      assert.equal(await cli.exited, 0);
      assert.equal(existsSync(ready.caFile), false, 'the temporary CA folder is removed');
    } finally {
      cli.child.kill();
    }
  });

  test('--untrusted and --rules take effect from the start', async () => {
    const cli = startCli(['--untrusted', '--rules', JSON.stringify({ upgrade: { status: 403 } })]);
    try {
      const ready = await cli.event((e) => e.event === 'ready');
      const ws = new WebSocket(`wss://127.0.0.1:${ready.port}/v1/browser?x=1`, { ca: readFileSync(ready.caFile) });
      const [err] = await once(ws, 'error');
      assert.match(err.code ?? err.message, /SELF_SIGNED|self-signed/i);
      // Accepting the certificate shows the refusal rule.
      const status = await new Promise((resolve) => {
        const ws2 = new WebSocket(`wss://127.0.0.1:${ready.port}/v1/browser?x=2`, { rejectUnauthorized: false });
        ws2.on('unexpected-response', (req, res) => { resolve(res.statusCode); req.destroy(); });
        ws2.on('error', () => {});
      });
      assert.equal(status, 403);
      assert.deepEqual(await cli.event((e) => e.event === 'refused'),
        { event: 'refused', url: '/v1/browser?x=2', status: 403 });
      cli.child.stdin.end();
      assert.equal(await cli.exited, 0);
    } finally {
      cli.child.kill();
    }
  });
});

// Navigates and waits until the new document has loaded (until then document.title is the old one).
async function navigate(client, pages, name) {
  await client.call('Page.enable');
  const nav = await client.call('Page.navigate', { url: pages.url(name) });
  assert.equal(nav.error, undefined, JSON.stringify(nav));
  // Generous: on a loaded machine (the whole suite runs in parallel) a load can take seconds.
  for (let i = 0; i < 400; i++) {
    const r = await client.call('Runtime.evaluate', { expression: 'location.href + "|" + document.readyState', returnByValue: true });
    // While the document is swapped an evaluation may fail; that is just "not yet".
    if (r.result?.result?.value === `${pages.url(name)}|complete`) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`${name} did not load`);
}

const noChromium = existsSync(CHROMIUM) ? false : `${CHROMIUM} is missing: apt-get install -y chromium`;

describe('browser mode', { skip: noChromium, timeout: 120_000 }, () => {
  let emu;
  let pages;
  before(async () => {
    pages = await startPagesServer();
    emu = await startEmulator({ mode: 'browser' });
  });
  after(async () => {
    await emu?.stop();
    await pages?.stop();
  });

  const title = async (client) =>
    (await client.call('Runtime.evaluate', { expression: 'document.title', returnByValue: true })).result.result.value;

  test('relays CDP to a real page: navigate, then read the title', async () => {
    const client = await connect(emu);
    await navigate(client, pages, 'links.html');
    assert.equal(await title(client), 'Links page');
    const conn = emu.connections.at(-1);
    assert.ok(conn.messages.some((m) => m.data.includes('"Page.navigate"')));
    client.ws.close();
  });

  test('two clients get two different targets; a target closes with its client', async () => {
    const a = await connect(emu);
    const b = await connect(emu);
    const infoA = await a.call('Target.getTargetInfo');
    const infoB = await b.call('Target.getTargetInfo');
    assert.equal(infoA.result.targetInfo.type, 'page');
    assert.notEqual(infoA.result.targetInfo.targetId, infoB.result.targetInfo.targetId);

    await navigate(a, pages, 'a.html');
    await navigate(b, pages, 'b.html');
    assert.equal(await title(a), 'Page A');
    assert.equal(await title(b), 'Page B');

    const idA = infoA.result.targetInfo.targetId;
    a.ws.close();
    await a.closed;
    let open = true;
    for (let i = 0; i < 100 && open; i++) {
      const list = await b.call('Target.getTargets');
      open = list.result.targetInfos.some((t) => t.targetId === idA);
      if (open) await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.equal(open, false, 'the first client\'s page is closed');
    b.ws.close();
  });

  test('Page.goBack and Page.goForward move through the page history', async () => {
    const client = await connect(emu);
    await navigate(client, pages, 'a.html');
    await navigate(client, pages, 'b.html');
    const waitTitle = async (want) => {
      for (let i = 0; i < 100; i++) {
        if (await title(client) === want) return;
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      assert.equal(await title(client), want);
    };
    assert.deepEqual((await client.call('Page.goBack')).result, {});
    await waitTitle('Page A');
    assert.deepEqual((await client.call('Page.goForward')).result, {});
    await waitTitle('Page B');
    client.ws.close();
  });

  test('the test pages behave as the end-to-end tests expect', async () => {
    const client = await connect(emu);
    const value = async (expression) => {
      const r = await client.call('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
      assert.equal(r.result.exceptionDetails, undefined, JSON.stringify(r.result.exceptionDetails));
      return r.result.result.value;
    };
    const text = (selector) => value(`document.querySelector('${selector}').textContent`);

    await navigate(client, pages, 'form.html');
    // Autofocus takes effect at the page's next rendering update, which a loaded machine may
    // hold back a little after the load.
    let focused = '';
    for (let i = 0; i < 100 && focused !== 'name'; i++) {
      focused = await value('document.activeElement.id');
      if (focused !== 'name') await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.equal(focused, 'name');
    await client.call('Input.insertText', { text: 'hi' });
    assert.equal(await text('#mirror'), 'hi');
    await client.call('Input.dispatchKeyEvent', { type: 'keyDown', key: 'A', code: 'KeyA', modifiers: 8 });
    await client.call('Input.dispatchKeyEvent', { type: 'keyUp', key: 'A', code: 'KeyA', modifiers: 8 });
    assert.equal(await text('#keys'), 'A|shift');
    assert.deepEqual(await value("[...document.querySelectorAll('#fruit option')].map((o) => [o.value, o.textContent])"),
      [['a', '  Apple '], ['b', 'Banana'], ['c', 'Cherry']]);
    await value("(() => { const s = document.querySelector('#fruit'); s.value = 'b'; s.dispatchEvent(new Event('change')); })()");
    assert.equal(await text('#selected'), 'b');
    await value("document.querySelector('#go').click()");
    assert.equal(await text('#out'), 'clicked');
    assert.equal(await value("document.querySelectorAll('textarea, input[type=checkbox]').length"), 2);

    await navigate(client, pages, 'links.html');
    assert.equal(await value('document.title'), 'Links page');
    assert.deepEqual(await value("[...document.links].map((a) => a.getAttribute('href'))"), [
      'http://example.com/plain', 'https://example.org/secure?q=1#top', 'a.html', '/b.html',
      'mailto:someone@example.com', 'https://example.org/secure?q=1#top', 'a.html',
    ]);

    await navigate(client, pages, 'delayed.html');
    // [present, ms since the load event began]: the timer starts in the load handler, so the
    // element is absent whenever clearly less than 700 ms have passed since then.
    const late = "[!!document.querySelector('#late'), performance.now() - performance.getEntriesByType('navigation')[0].loadEventStart]";
    const [presentEarly, sinceLoad] = await value(late);
    if (sinceLoad < 650) assert.equal(presentEarly, false);
    assert.equal(await value("new Promise((r) => setTimeout(() => r(!!document.querySelector('#late')), 1500))"), true);

    await navigate(client, pages, 'tall.html');
    assert.equal(await value('document.documentElement.scrollHeight'), 5000);
    const box = await value("(() => { const r = document.querySelector('#hov').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()");
    await client.call('Input.dispatchMouseEvent', { type: 'mouseMoved', x: box[0], y: box[1] });
    assert.equal(await text('#out'), 'hovered');
    assert.equal(await value("document.querySelector('#bottom').getBoundingClientRect().bottom + scrollY"), 5000);

    for (const [name, title] of [['a.html', 'Page A'], ['b.html', 'Page B'], ['c.html', 'Page C']]) {
      await navigate(client, pages, name);
      assert.equal(await value('document.title'), title);
      assert.deepEqual(await value("[...document.links].map((a) => a.getAttribute('href'))"), ['a.html', 'b.html', 'c.html']);
    }
    client.ws.close();
  });

  test('scripted methods take precedence over the browser', async () => {
    emu.configure({ methods: { 'Page.captureScreenshot': { error: { code: -32000, message: 'scripted failure' } } } });
    try {
      const client = await connect(emu);
      assert.deepEqual(await client.call('Page.captureScreenshot'),
        { id: 1, error: { code: -32000, message: 'scripted failure' } });
      assert.equal(await title(client), '');
      client.ws.close();
    } finally {
      emu.configure({});
    }
  });
});

describe('browser mode with binary frames', { skip: noChromium, timeout: 120_000 }, () => {
  let emu;
  let pages;
  before(async () => {
    pages = await startPagesServer();
    emu = await startEmulator({ mode: 'browser', binaryFrames: true });
  });
  after(async () => {
    await emu?.stop();
    await pages?.stop();
  });

  test('screencast frames arrive as binary messages with the size and a JPEG', async () => {
    const client = await connect(emu);
    await client.call('Emulation.setDeviceMetricsOverride', { width: 640, height: 480, deviceScaleFactor: 1, mobile: false });
    await navigate(client, pages, 'tall.html');
    const started = await client.call('Page.startScreencast', { format: 'jpeg', quality: 60 });
    assert.deepEqual(started.result, {}, JSON.stringify(started));

    const nextFrame = async () => {
      for (;;) {
        const m = await client.next(15_000);
        if (m.binary) return m.data;
        assert.doesNotMatch(m.data, /Page\.screencastFrame"/, 'no frame goes out as text');
      }
    };
    const frame = await nextFrame();
    assert.deepEqual(frame.subarray(0, 12), Buffer.alloc(12));
    assert.equal(frame.readUInt16LE(12), 640);
    assert.equal(frame.readUInt16LE(14), 480);
    assert.deepEqual([...frame.subarray(16, 18)], [0xff, 0xd8]);

    // Clients ack binary frames with session id 0; that is answered, and frames keep coming.
    const ack = await client.call('Page.screencastFrameAck', { sessionId: 0 });
    assert.deepEqual(ack.result, {});
    await client.call('Runtime.evaluate', { expression: 'document.body.style.background = "#f80"; window.scrollTo(0, 2000)' });
    const second = await nextFrame();
    assert.deepEqual([...second.subarray(16, 18)], [0xff, 0xd8]);
    assert.deepEqual(second.subarray(0, 12), Buffer.alloc(12));
    assert.equal(emu.connections.at(-1).trace, undefined, 'no trace unless asked for');

    // A screencast bounded below the viewport: the header gives the image's own size, as the
    // service's frames do (Chromium's metadata would give the viewport's).
    await client.call('Page.stopScreencast', {});
    await client.call('Page.startScreencast', { format: 'jpeg', quality: 60, maxWidth: 320, maxHeight: 320 });
    await client.call('Runtime.evaluate', { expression: 'document.body.style.background = "#08f"; true' });
    let small = await nextFrame();
    for (let i = 0; i < 5 && small.readUInt16LE(12) !== 320; i++) small = await nextFrame();
    assert.deepEqual([small.readUInt16LE(12), small.readUInt16LE(14)], [320, 240]);
    assert.deepEqual(jpegSize(small.subarray(16)), { width: 320, height: 240 });
    client.ws.close();
  });

  test('traceFrames: each frame numbered in bytes 0-3 and timed from capture to the socket, each ack timed', async () => {
    const local = await startEmulator({ mode: 'browser', binaryFrames: true, traceFrames: true });
    try {
      const client = await connect(local);
      const received = []; // { seq, at, bytes } as the client got them
      client.ws.on('message', (data, isBinary) => {
        if (isBinary) received.push({ seq: data.readUInt32LE(0), at: Date.now(), bytes: data.length - 16, rest: data.subarray(4, 12) });
      });
      await client.call('Emulation.setDeviceMetricsOverride', { width: 320, height: 240, deviceScaleFactor: 1, mobile: false });
      await navigate(client, pages, 'tall.html');
      await client.call('Page.startScreencast', { format: 'jpeg', quality: 60 });
      for (let n = 0; received.length < 3; n++) {
        assert.ok(n < 100, `three frames, got ${received.length}`);
        await client.call('Runtime.evaluate', { expression: `document.body.style.background = '#${n % 10}a${n % 7}'; window.scrollTo(0, ${n * 40})` });
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      for (let i = 0; i < received.length; i++) await client.call('Page.screencastFrameAck', { sessionId: 0 });

      const { trace } = local.connections[0];
      assert.deepEqual(received.map((f) => f.seq), received.map((_, i) => i + 1), 'numbered from 1 in order');
      assert.ok(received.every((f) => f.rest.equals(Buffer.alloc(8))), 'bytes 4-11 stay zero');
      const traced = trace.frames.slice(0, received.length);
      assert.deepEqual(traced.map((f) => [f.seq, f.bytes]), received.map((f) => [f.seq, f.bytes]));
      for (const [i, f] of traced.entries()) {
        // Chromium's capture time is on the same clock; it is its compositor frame's time, which
        // may lie a frame interval or so after the message left (measured: -11 to +12 ms).
        assert.ok(f.capturedAt !== null && Math.abs(f.receivedAt - f.capturedAt) < 2000, JSON.stringify(f));
        assert.ok(f.receivedAt <= f.sentAt && f.sentAt <= f.writtenAt && f.writtenAt <= received[i].at, JSON.stringify([f, received[i]]));
      }
      assert.equal(trace.acks.length, received.length, 'every acknowledgement is timed');
      assert.ok(trace.acks.every((at, i) => at >= received.at(-1).at && (i === 0 || at >= trace.acks[i - 1])), JSON.stringify(trace.acks));
      client.ws.close();
    } finally {
      await local.stop();
    }
  });
});

// The Chromium processes this process started (the emulator runs in it): their helpers are the
// browsers' own children, not ours.
function ownChromiums() {
  return execFileSync('ps', ['-o', 'pid=,comm=', '--ppid', String(process.pid)]).toString()
    .split('\n').filter((line) => /chromium/.test(line)).map((line) => Number(line.trim().split(/\s+/)[0]));
}

describe('browser mode with a browser per connection', { skip: noChromium, timeout: 120_000 }, () => {
  let emu;
  let pages;
  before(async () => {
    pages = await startPagesServer();
    emu = await startEmulator({ mode: 'browser', binaryFrames: true, browserPerConnection: true });
  });
  after(async () => {
    await emu?.stop();
    await pages?.stop();
  });

  test('no browser runs before a client comes', () => {
    assert.deepEqual(ownChromiums(), []);
  });

  test('two clients stream at the same time from browsers of their own; a browser ends with its client', async () => {
    const clients = [await connect(emu), await connect(emu)];
    // Neither browser knows the other's page.
    const ids = [];
    for (const client of clients) ids.push((await client.call('Target.getTargetInfo')).result.targetInfo.targetId);
    assert.equal(ownChromiums().length, 2);
    const seen = (await clients[0].call('Target.getTargets')).result.targetInfos.map((t) => t.targetId);
    assert.ok(seen.includes(ids[0]) && !seen.includes(ids[1]), JSON.stringify(seen));

    // Both pages paint: with one shared browser only the foreground page (the last opened) would.
    for (const client of clients) {
      await navigate(client, pages, 'tall.html');
      await client.call('Page.startScreencast', { format: 'jpeg', quality: 60 });
    }
    for (const [i, client] of clients.entries()) {
      let frames = 0;
      for (let n = 0; n < 3; n++) {
        // Something new to paint each time, so the screencast goes on.
        await client.call('Runtime.evaluate', { expression: `window.scrollTo(0, ${(n + 1) * 300}); document.body.style.background = '#${n}${i}8'` });
        for (;;) {
          const m = await client.next(15_000);
          if (m.binary) {
            assert.deepEqual([...m.data.subarray(16, 18)], [0xff, 0xd8]);
            frames++;
            break;
          }
        }
      }
      assert.equal(frames, 3, `client ${i + 1} streams`);
    }

    const [first] = ownChromiums();
    clients[0].ws.close();
    await clients[0].closed;
    for (let i = 0; i < 200 && ownChromiums().length !== 1; i++) await new Promise((resolve) => setTimeout(resolve, 50));
    assert.equal(ownChromiums().length, 1, 'the first client\'s browser ended');
    assert.ok(!ownChromiums().includes(first));
    // The other client still works.
    assert.equal((await clients[1].call('Runtime.evaluate', { expression: '1 + 1', returnByValue: true })).result.result.value, 2);
    clients[1].ws.close();
    await clients[1].closed;
  });

  test('stop ends every browser and removes its profile', async () => {
    // The browsers of the test above end with their clients, a moment after.
    for (let i = 0; i < 200 && ownChromiums().length > 0; i++) await new Promise((resolve) => setTimeout(resolve, 50));
    assert.deepEqual(ownChromiums(), []);
    const local = await startEmulator({ mode: 'browser', browserPerConnection: true });
    const clients = [await connect(local), await connect(local)];
    for (const client of clients) await client.call('Target.getTargetInfo');
    const running = ownChromiums();
    assert.equal(running.length, 2);
    const profiles = running.map((pid) => readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')
      .find((arg) => arg.startsWith('--user-data-dir=')).slice('--user-data-dir='.length));
    assert.ok(profiles.every((dir) => existsSync(dir)));
    await local.stop();
    assert.deepEqual(ownChromiums(), []);
    assert.deepEqual(profiles.filter((dir) => existsSync(dir)), [], 'no profile left behind');
  });
});

describe('pages server', () => {
  let pages;
  before(async () => { pages = await startPagesServer(); });
  after(() => pages?.stop());

  test('serves the test pages as HTML and nothing outside the folder', async () => {
    const form = await fetch(pages.url('form.html'));
    assert.equal(form.status, 200);
    assert.match(form.headers.get('content-type'), /^text\/html/);
    assert.match(await form.text(), /<select id="fruit">/);
    for (const path of ['missing.html', '../emulator.mjs', '%2e%2e/emulator.mjs']) {
      const res = await fetch(`${pages.baseUrl}${path}`);
      assert.equal(res.status, 404, path);
      await res.arrayBuffer();
    }
  });
});

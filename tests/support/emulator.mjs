// Endpoint emulator: a TLS WebSocket server on 127.0.0.1 that stands in for the service's
// remote browser endpoint (wss://HOST/v1/browser?token=..&browser=..&stealth=..).
//
// Two modes:
//  - scripted: every CDP command is answered from rules the test sets (replies, errors,
//    silence, raw text, binary frames, close, drop, a refused upgrade);
//  - browser: a real headless Chromium is started once, each incoming connection gets its
//    own new page target and CDP text is relayed both ways; with `binaryFrames` the
//    Page.screencastFrame events leave as binary frames, the way the service sends them;
//    with `browserPerConnection` each connection gets a Chromium of its own instead, which
//    ends with the connection (headless Chromium paints only its foreground page, so
//    clients that each want a live screencast at the same time need a browser each);
//    with `traceFrames` (binary frames only, for the soak's timing of each frame) every
//    connection keeps `trace`: { frames: [...], acks: [...] }, see #traceFrame below, and
//    each binary frame carries its number in that connection (uint32 LE) in bytes 0-3,
//    which clients do not read. The caller empties the arrays as it reads them.
//
// In-process use (Node tests):
//   const emu = await startEmulator({ mode: 'scripted', tlsCert: 'trusted', binaryFrames: false,
//                                     browserPerConnection: false });
//   ... emu.host, emu.caFile, emu.connections, emu.configure(rules), emu.waitFor(pred, ms) ...
//   await emu.stop();
// As a child process (C++ tests): see main() at the bottom; one JSON object per line on
// stdout (events) and on stdin (commands); it exits when stdin ends.
//
// Scripted rules (all optional), given to configure() or as {"cmd":"configure","rules":..}:
//   upgrade:   { status, body?, delayMs?, headerBytes?, stall?, match? }  refuse the handshake with
//              that HTTP status (headerBytes: a padding header that long in the answer); stall: never
//              answer at all (the TLS connection stays open); match: only for URLs holding that text
//   onConnect: [action...]                   run right after the handshake
//   methods:   { "<CDP method>": reply }     default: { result: {} }
//   default:   reply                         for methods not listed
// reply:  {result: R} -> {"id":<id>,"result":R} | {error: E} -> {"id":<id>,"error":E}
//         | {silent: true} | {raw: "text, $ID replaced by the command's id as JSON"}
//         | {binary: reply} (its text as a binary frame) | {close: code|null} | {drop: true}
//         each may add delayMs: n and then: [action...]
// action: {send: text|object} | {sendBinary: base64} | {close: code|null} | {drop: true}
//         | {halfClose: true} (a Close frame, then silence: nothing more is read, the client's
//           Close goes unanswered and the TCP connection stays open) | {mute: true} (nothing more
//           is read, the client's Close included) | {halfFrame: answer} (see halfFrame below)
//         | {delayMs: n}
// Only messages with an id and a method are answered; everything received is recorded in
// connections[i].messages first.
//
// Besides the basics:
//  - refused upgrades (a rule, or a path other than /v1/browser: 404) are no connections;
//    they are kept in emu.refused ({url, headers, status}) and printed as {"event":"refused"};
//  - failed TLS handshakes are counted in emu.tlsErrors;
//  - send(id, data), drop(id), close(id, code), halfClose(id), mute(id) act on one connection,
//    sendLarge(id, bytes, binary) sends one frame of that many bytes, dropMidFrame(id, payload,
//    sent) dies in the middle of a binary frame, sendRawText(id, bytes) sends a text frame of any
//    bytes (invalid UTF-8 too), halfFrame(id, answer) leaves a text frame unfinished and answers
//    the client's Close inside it ('close': a Close frame without a status code, 'bytes': plain
//    text, 'none': nothing; the TCP connection stays open); the CLI prints
//    {"event":"ack","cmd":..} once a command took effect and {"event":"error",..} otherwise,
//    and takes --rules JSON for rules in force from the start;
//  - in browser mode, methods listed in the rules are answered from the script instead of
//    the browser; Page.goBack / Page.goForward (which CDP lacks, but the window's toolbar
//    sends) move through the page history; with binaryFrames the emulator acknowledges each
//    frame to Chromium itself and answers the clients' Page.screencastFrameAck locally.

import { EventEmitter } from 'node:events';
import { rmSync } from 'node:fs';
import { realpath } from 'node:fs/promises';
import http, { STATUS_CODES } from 'node:http';
import https from 'node:https';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import WebSocket, { WebSocketServer } from 'ws';

import { makeTestCerts } from './cert.mjs';
import { CHROMIUM, launchChromium } from './chromium.mjs';

export { CHROMIUM };
export const ENDPOINT_PATH = '/v1/browser';

const DEFAULT_REPLY = Object.freeze({ result: {} });
// Screenshots of large pages come back as multi-MB Base64 strings; never cut them.
const MAX_PAYLOAD = 512 * 1024 * 1024;
// Commands the emulator itself sends to a page target use ids far above any client's
// (the clients count from 1 or from 100001), so their replies can be told apart.
const INTERNAL_ID_BASE = 1_900_000_000;
const FATAL_SIGNALS = ['SIGINT', 'SIGTERM', 'SIGHUP'];

/** Starts an emulator; see the header of this file. */
export async function startEmulator(options = {}) {
  const emu = new Emulator(options);
  await emu.start();
  return emu;
}

export class Emulator extends EventEmitter {
  mode;
  binaryFrames;
  browserPerConnection;
  traceFrames;
  tlsCert;
  rules;
  port = 0;
  host = '';
  caFile = '';
  /** One entry per accepted WebSocket connection, in arrival order; `id` is the index. */
  connections = [];
  /** Refused upgrade requests ({ url, headers, status }), in arrival order. */
  refused = [];
  /** Messages of TLS handshakes that failed (for instance a client refusing the certificate). */
  tlsErrors = [];

  #certs = null;
  #server = null;
  #wss = null;
  #rawSockets = new Set();
  #sockets = new Map(); // connection id -> ws of an open client connection
  #targets = new Map(); // connection id -> page target state (browser mode)
  #waiters = new Set();
  #sleepers = new Set();
  #stopping = null;
  #chromium = null; // the shared Chromium, a ChromiumProcess
  #ownBrowsers = new Set(); // the connections' own Chromiums (browserPerConnection)
  #browserStarts = new Set(); // launches of those still starting
  #browserStops = new Set(); // stops of those still running
  #exitHook = null;
  #signalHook = null;
  #internalId = INTERNAL_ID_BASE;

  constructor({ mode = 'scripted', tlsCert = 'trusted', binaryFrames = false, browserPerConnection = false, traceFrames = false,
    rules = {} } = {}) {
    super();
    if (mode !== 'scripted' && mode !== 'browser') throw new Error(`unknown emulator mode: ${mode}`);
    if (tlsCert !== 'trusted' && tlsCert !== 'untrusted') throw new Error(`unknown tlsCert: ${tlsCert}`);
    this.mode = mode;
    this.tlsCert = tlsCert;
    this.binaryFrames = Boolean(binaryFrames);
    this.browserPerConnection = Boolean(browserPerConnection);
    this.traceFrames = Boolean(traceFrames) && this.binaryFrames;
    this.rules = normalizeRules(rules);
  }

  async start() {
    // Whatever this process leaves behind when it ends abruptly (a failed test that never
    // reaches stop()) is cleaned here, synchronously, as 'exit' handlers must be.
    this.#exitHook = () => this.#cleanupSync();
    process.on('exit', this.#exitHook);
    // A signal ends a Node process without 'exit' handlers, which would orphan Chromium (a
    // test runner or CI time limit ends test processes this way). Clean up, then let the
    // signal do what it would have done, unless someone else handles it.
    this.#signalHook = (signal) => {
      this.#cleanupSync();
      this.#removeProcessHooks();
      if (process.listenerCount(signal) === 0) process.kill(process.pid, signal);
    };
    for (const signal of FATAL_SIGNALS) process.on(signal, this.#signalHook);
    try {
      this.#certs = await makeTestCerts();
      this.caFile = this.#certs.caFile;
      if (this.mode === 'browser' && !this.browserPerConnection) await this.#startChromium();
      await this.#listen();
    } catch (err) {
      await this.stop();
      throw err;
    }
  }

  /** Replaces the scripted rules (all members optional). */
  configure(rules = {}) {
    this.rules = normalizeRules(rules);
  }

  /**
   * Resolves with pred's first truthy value; pred(emu) is checked now and after every event
   * (connection, refused upgrade, message, close, TLS handshake failure). Rejects after timeoutMs with a summary of the state.
   */
  waitFor(pred, timeoutMs = 10_000) {
    return new Promise((resolve, reject) => {
      let timer = null;
      const waiter = {
        check: () => {
          let value;
          try {
            value = pred(this);
          } catch (err) {
            finish();
            reject(err);
            return;
          }
          if (value) {
            finish();
            resolve(value);
          }
        },
        abort: (err) => {
          finish();
          reject(err);
        },
      };
      const finish = () => {
        if (timer) clearTimeout(timer);
        this.#waiters.delete(waiter);
      };
      this.#waiters.add(waiter);
      waiter.check();
      if (!this.#waiters.has(waiter)) return;
      timer = setTimeout(() => {
        waiter.abort(new Error(`emulator waitFor timed out after ${timeoutMs} ms; ${this.describe()}`));
      }, timeoutMs);
    });
  }

  /** A short human-readable account of the connections, for failure messages. */
  describe() {
    const refused = this.refused.map((r) => `refused ${r.status}: ${r.url}`);
    if (this.connections.length === 0) return ['no connections', ...refused].join('; ');
    return this.connections.map((c) => {
      const state = c.closed ? `closed ${c.closeCode}` : 'open';
      const last = c.messages.slice(-3).map((m) =>
        m.binary ? `<binary ${m.data.length} bytes>` : truncate(m.data, 160));
      return `#${c.id} ${c.url} [${state}] ${c.messages.length} messages${last.length ? ': ' + last.join(' | ') : ''}`;
    }).concat(refused).join('; ');
  }

  /** Sends text (a string) or a binary frame (a Buffer/Uint8Array) on one open connection. */
  send(id, data) {
    const ws = this.#sockets.get(id);
    if (!isOpen(ws)) return false;
    sendData(ws, data);
    return true;
  }

  /** Destroys one connection's socket without a Close frame. */
  drop(id) {
    const ws = this.#sockets.get(id);
    if (!ws) return false;
    ws.terminate();
    return true;
  }

  /** Starts the close handshake on one connection (no status code when code is null). */
  close(id, code = 1000) {
    const ws = this.#sockets.get(id);
    if (!ws) return false;
    closeSocket(ws, code);
    return true;
  }

  /** Sends a Close frame and then stays silent with the TCP connection open. */
  halfClose(id) {
    const ws = this.#sockets.get(id);
    if (!isOpen(ws)) return false;
    halfCloseSocket(ws);
    return true;
  }

  /** Stops reading one connection: what the client sends, its Close included, goes unread. */
  mute(id) {
    const ws = this.#sockets.get(id);
    if (!isOpen(ws)) return false;
    ws._socket.pause();
    return true;
  }

  /**
   * Starts a binary frame of `payload` (a Buffer), writes only its first `sent` bytes and destroys
   * the socket: the connection dies in the middle of a frame.
   */
  dropMidFrame(id, payload, sent = payload.length >> 1) {
    const ws = this.#sockets.get(id);
    if (!isOpen(ws)) return false;
    ws._socket.write(Buffer.concat([frameHeader(0x2, payload.length), payload.subarray(0, sent)]),
      () => ws._socket.destroy());
    return true;
  }

  /**
   * Writes the header of a 60-byte text frame and its first 12 payload bytes, and from then on
   * reads the client's frames past the library: the client's Close is answered with `answer`
   * ('close': a Close frame without a status code, 'bytes': plain text, 'none': nothing), which the
   * client can only take as more payload of the unfinished frame. Nothing more is sent, and the
   * TCP connection stays open until the client ends it (or stop()).
   */
  halfFrame(id, answer = 'close') {
    const ws = this.#sockets.get(id);
    if (!isOpen(ws)) return false;
    const conn = this.connections[id];
    halfFrameSocket(ws, answer, () => {
      conn.closeFrameRead = true;
      this.#notify('closeFrame', conn);
    });
    return true;
  }

  /** Sends one text frame whose payload is written as given, valid UTF-8 or not. */
  sendRawText(id, bytes) {
    const ws = this.#sockets.get(id);
    if (!isOpen(ws)) return false;
    const payload = Buffer.from(bytes);
    ws._socket.write(Buffer.concat([frameHeader(0x1, payload.length), payload]));
    return true;
  }

  /** Sends one frame of `bytes` bytes ('x' as text, or zero bytes as binary). */
  sendLarge(id, bytes, binary = false) {
    const ws = this.#sockets.get(id);
    if (!isOpen(ws)) return false;
    if (binary) ws.send(Buffer.alloc(bytes), { binary: true });
    else ws.send('x'.repeat(bytes));
    return true;
  }

  sendToAll(data) {
    for (const id of [...this.#sockets.keys()]) this.send(id, data);
  }

  dropAll() {
    for (const id of [...this.#sockets.keys()]) this.drop(id);
  }

  closeAll(code = 1000) {
    for (const id of [...this.#sockets.keys()]) this.close(id, code);
  }

  /**
   * Browser mode: sends one CDP command to the page target of one connection, beside the
   * client's own traffic, and resolves with its result (for tests that look at or steer the
   * remote page themselves).
   */
  command(id, method, params = {}) {
    const target = this.#targets.get(id);
    if (!target) return Promise.reject(new Error(`no page target for connection ${id}`));
    return this.#internal(target, method, params);
  }

  /** Browser mode: the value of an expression in one connection's page (promises awaited). */
  async evaluate(id, expression) {
    const reply = await this.command(id, 'Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
    if (reply.exceptionDetails) throw new Error(`evaluate: ${JSON.stringify(reply.exceptionDetails)}`);
    return reply.result?.value;
  }

  /** Closes every socket and server, kills Chromium and removes the temporary folders. */
  stop() {
    this.#stopping ??= this.#doStop();
    return this.#stopping;
  }

  // ---------------------------------------------------------------------------------------
  // server side

  async #listen() {
    const pair = this.tlsCert === 'untrusted' ? this.#certs.untrusted : this.#certs.trusted;
    const server = https.createServer({ key: pair.key, cert: pair.cert }, (req, res) => {
      const body = `This is a WebSocket endpoint: ${ENDPOINT_PATH}\n`;
      res.writeHead(426, { 'content-type': 'text/plain', connection: 'close', 'content-length': Buffer.byteLength(body) });
      res.end(body);
    });
    this.#server = server;
    const track = (socket) => {
      this.#rawSockets.add(socket);
      socket.once('close', () => this.#rawSockets.delete(socket));
    };
    server.on('connection', track);
    server.on('secureConnection', track);
    server.on('tlsClientError', (err) => {
      this.tlsErrors.push(err.message);
      this.#notify('tlsError', err);
    });
    this.#wss = new WebSocketServer({ noServer: true, perMessageDeflate: false, maxPayload: MAX_PAYLOAD });
    server.on('upgrade', (req, socket, head) => {
      this.#onUpgrade(req, socket, head).catch((err) => {
        socket.destroy();
        this.#reportError(err);
      });
    });
    await new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(0, '127.0.0.1', () => {
        server.off('error', reject);
        resolve();
      });
    });
    this.port = server.address().port;
    this.host = `127.0.0.1:${this.port}`;
  }

  async #onUpgrade(req, socket, head) {
    socket.on('error', () => {}); // a client vanishing mid-handshake is not our failure
    const configured = this.rules.upgrade ?? {};
    const rule = configured.match === undefined || req.url.includes(configured.match) ? configured : {};
    if (rule.stall) {
      this.#notify('stalled', { url: req.url });
      return; // the upgrade is never answered; stop() ends the socket
    }
    if (rule.delayMs > 0) await this.#sleep(rule.delayMs);
    if (this.#stopping || socket.destroyed) {
      socket.destroy();
      return;
    }
    const path = req.url.split('?')[0];
    const status = path !== ENDPOINT_PATH ? 404 : rule.status;
    if (status !== undefined && status !== 101) {
      const attempt = { url: req.url, headers: { ...req.headers }, status };
      this.refused.push(attempt);
      const body = rule.body ?? `${STATUS_CODES[status] ?? 'Refused'}\n`;
      const padding = rule.headerBytes > 0 ? `X-Padding: ${'p'.repeat(rule.headerBytes)}\r\n` : '';
      socket.end(
        `HTTP/1.1 ${status} ${STATUS_CODES[status] ?? 'Refused'}\r\n` +
        'Connection: close\r\nContent-Type: text/plain\r\n' + padding +
        `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
      this.#notify('refused', attempt);
      return;
    }
    this.#wss.handleUpgrade(req, socket, head, (ws) => this.#onOpen(ws, req));
  }

  #newConnection(req) {
    const conn = {
      id: this.connections.length,
      url: req.url,
      headers: { ...req.headers },
      messages: [],
      closed: false,
      closeCode: null,
    };
    if (this.traceFrames) conn.trace = { frames: [], acks: [] };
    this.connections.push(conn);
    return conn;
  }

  #onOpen(ws, req) {
    const conn = this.#newConnection(req);
    if (this.#stopping) {
      ws.terminate();
      conn.closed = true;
      conn.closeCode = 1006;
      return;
    }
    this.#sockets.set(conn.id, ws);
    ws.on('error', () => {}); // protocol errors end in 'close', which records them
    ws.on('message', (data, isBinary) => this.#onMessage(conn, ws, data, isBinary));
    ws.on('close', (code) => {
      this.#sockets.delete(conn.id);
      conn.closed = true;
      conn.closeCode = code;
      this.#closeTarget(conn.id);
      this.#notify('closed', conn);
    });
    this.#notify('connection', conn);
    if (this.mode === 'browser') this.#attachTarget(conn, ws);
    const actions = this.rules.onConnect;
    if (actions.length > 0) this.#runActions(ws, actions).catch((err) => this.#reportError(err));
  }

  #onMessage(conn, ws, data, isBinary) {
    const at = conn.trace ? Date.now() : 0;
    const record = isBinary
      ? { data: Buffer.from(data), binary: true }
      : { data: data.toString('utf8'), binary: false };
    conn.messages.push(record);
    this.#notify('message', conn, record);

    const command = parseCommand(record.binary ? record.data.toString('utf8') : record.data);
    if (this.mode === 'scripted') {
      if (!command) return; // events, junk and id-less messages get no answer
      const { methods } = this.rules;
      const reply = Object.hasOwn(methods, command.method)
        ? methods[command.method]
        : (this.rules.default ?? DEFAULT_REPLY);
      this.#reply(ws, reply, command.id);
      return;
    }
    this.#relayFromClient(conn, ws, record, command, at);
  }

  // Sends one scripted reply. Without delays everything happens synchronously, so replies
  // leave in the order the commands came.
  async #reply(ws, reply, id) {
    try {
      if (reply.delayMs > 0) await this.#sleep(reply.delayMs);
      if (!isOpen(ws)) return;
      if (reply.binary !== undefined) {
        const text = replyText(reply.binary, id);
        if (text !== null) ws.send(Buffer.from(text, 'utf8'), { binary: true });
      } else if (reply.close !== undefined) {
        closeSocket(ws, reply.close);
      } else if (reply.drop) {
        ws.terminate();
      } else {
        const text = replyText(reply, id);
        if (text !== null) ws.send(text);
      }
      if (Array.isArray(reply.then)) await this.#runActions(ws, reply.then);
    } catch (err) {
      this.#reportError(err);
    }
  }

  async #runActions(ws, actions) {
    for (const action of actions) {
      if (action.delayMs > 0) await this.#sleep(action.delayMs);
      if (!isOpen(ws)) return;
      if (action.send !== undefined) {
        ws.send(typeof action.send === 'string' ? action.send : JSON.stringify(action.send));
      } else if (action.sendBinary !== undefined) {
        ws.send(Buffer.from(action.sendBinary, 'base64'), { binary: true });
      } else if (action.close !== undefined) {
        closeSocket(ws, action.close);
      } else if (action.drop) {
        ws.terminate();
      } else if (action.halfClose) {
        halfCloseSocket(ws);
      } else if (action.mute) {
        ws._socket.pause();
      } else if (action.halfFrame !== undefined) {
        const conn = this.connections.find((c) => this.#sockets.get(c.id) === ws);
        this.halfFrame(conn.id, action.halfFrame);
      }
    }
  }

  // A sleep that stop() cuts short, so no timer outlives the emulator.
  #sleep(ms) {
    return new Promise((resolve) => {
      const entry = { resolve };
      entry.timer = setTimeout(() => {
        this.#sleepers.delete(entry);
        resolve();
      }, ms);
      this.#sleepers.add(entry);
    });
  }

  #notify(event, ...args) {
    this.emit(event, ...args);
    for (const waiter of [...this.#waiters]) waiter.check();
  }

  #reportError(err) {
    if (this.listenerCount('error') > 0) this.emit('error', err);
    else process.stderr.write(`emulator: ${err?.stack ?? err}\n`);
  }

  // ---------------------------------------------------------------------------------------
  // browser mode

  async #startChromium() {
    const launch = launchChromium({ prefix: 'harlox-emu-chromium-' });
    if (!this.browserPerConnection) {
      this.#chromium = await launch;
      return this.#chromium;
    }
    // stop() waits for launches still running, and ends what they bring.
    const started = launch.then((chromium) => {
      this.#ownBrowsers.add(chromium);
      if (this.#stopping) this.#stopOwnBrowser(chromium);
      return chromium;
    });
    this.#browserStarts.add(started);
    started.catch(() => {}).finally(() => this.#browserStarts.delete(started));
    return started;
  }

  #devtools(method, path, chromium = this.#chromium) {
    return new Promise((resolve, reject) => {
      const req = http.request({
        host: '127.0.0.1', port: chromium.devtoolsPort, method, path, agent: false,
        headers: { connection: 'close' },
      }, (res) => {
        let body = '';
        res.setEncoding('utf8');
        res.on('data', (d) => { body += d; });
        res.on('end', () => {
          if (res.statusCode !== 200) reject(new Error(`DevTools ${method} ${path}: ${res.statusCode} ${body}`));
          else resolve(body);
        });
      });
      req.on('error', reject);
      req.end();
    });
  }

  async #attachTarget(conn, ws) {
    const target = { socket: null, targetId: null, queue: [], pending: new Map(), closed: false, chromium: null, trace: conn.trace ?? null };
    this.#targets.set(conn.id, target);
    try {
      if (this.browserPerConnection) {
        const chromium = await this.#startChromium();
        if (target.closed) {
          // The client left while its browser started.
          this.#stopOwnBrowser(chromium);
          return;
        }
        target.chromium = chromium;
      }
      const chromium = target.chromium ?? this.#chromium;
      const info = JSON.parse(await this.#devtools('PUT', '/json/new?about:blank', chromium));
      target.targetId = info.id;
      conn.targetId = info.id;
      if (target.closed) {
        // The client left while the page was being made (its own browser, if any, is
        // being stopped already).
        if (!target.chromium) await this.#devtools('GET', `/json/close/${info.id}`, chromium).catch(() => {});
        return;
      }
      const socket = new WebSocket(info.webSocketDebuggerUrl, { perMessageDeflate: false, maxPayload: MAX_PAYLOAD });
      target.socket = socket;
      socket.on('open', () => {
        for (const text of target.queue) socket.send(text);
        target.queue = [];
      });
      socket.on('message', (data) => this.#relayFromTarget(ws, target, data.toString('utf8')));
      socket.on('error', (err) => {
        if (!target.closed) this.#reportError(new Error(`page target of connection ${conn.id}: ${err.message}`));
      });
      socket.on('close', () => {
        for (const { reject } of target.pending.values()) reject(new Error('page target closed'));
        target.pending.clear();
        // The page went away under a live client (it closed itself, or crashed): end the
        // client's connection as the service would.
        if (!target.closed && isOpen(ws)) closeSocket(ws, 1011);
      });
    } catch (err) {
      // A browser that stop() ended during its start is no failure of the connection.
      if (!this.#stopping) this.#reportError(new Error(`could not open a page target for connection ${conn.id}: ${err.message}`));
      if (isOpen(ws)) closeSocket(ws, 1011);
    }
  }

  #closeTarget(id) {
    const target = this.#targets.get(id);
    if (!target || target.closed) return;
    target.closed = true;
    this.#targets.delete(id);
    if (target.socket) target.socket.terminate();
    if (target.chromium) {
      this.#stopOwnBrowser(target.chromium);
    } else if (target.targetId && this.#chromium && !this.#chromium.exited && !this.#stopping) {
      this.#devtools('GET', `/json/close/${target.targetId}`).catch(() => {});
    }
  }

  // Ends a connection's own browser; stop() waits for every such stop still running.
  #stopOwnBrowser(chromium) {
    const stopping = chromium.stop().finally(() => {
      this.#ownBrowsers.delete(chromium);
      this.#browserStops.delete(stopping);
    });
    this.#browserStops.add(stopping);
    return stopping;
  }

  #relayFromClient(conn, ws, record, command, at) {
    const target = this.#targets.get(conn.id);
    if (!target) return;
    if (command) {
      // Scripted answers take precedence in browser mode too, so a test can make one
      // method of a real browser fail, stall or misbehave.
      if (Object.hasOwn(this.rules.methods, command.method)) {
        this.#reply(ws, this.rules.methods[command.method], command.id);
        return;
      }
      if (this.binaryFrames && command.method === 'Page.screencastFrameAck') {
        // Binary frames carry no session id (clients ack them with 0); the emulator has
        // already acknowledged each frame to Chromium itself.
        conn.trace?.acks.push(at);
        ws.send(JSON.stringify({ id: command.id, result: {} }));
        return;
      }
      if (command.method === 'Page.goBack' || command.method === 'Page.goForward') {
        // Not CDP methods: the service moves through the page's history for them.
        this.#historyStep(ws, target, command, command.method === 'Page.goBack' ? -1 : 1);
        return;
      }
    }
    const text = record.binary ? record.data.toString('utf8') : record.data;
    if (target.socket?.readyState === WebSocket.OPEN) target.socket.send(text);
    else target.queue.push(text);
  }

  #relayFromTarget(ws, target, text) {
    const receivedAt = target.trace ? Date.now() : 0;
    if (target.pending.size > 0 && text.startsWith('{"id":')) {
      const msg = JSON.parse(text);
      const waiter = target.pending.get(msg.id);
      if (waiter) {
        target.pending.delete(msg.id);
        if (msg.error) waiter.reject(new Error(msg.error.message ?? JSON.stringify(msg.error)));
        else waiter.resolve(msg.result);
        return;
      }
    }
    if (this.binaryFrames && text.includes('"Page.screencastFrame"')) {
      const msg = JSON.parse(text);
      if (msg.method === 'Page.screencastFrame' && msg.params) {
        const { data = '', metadata = {}, sessionId } = msg.params;
        // The service's frames carry the image's own size (Chromium's metadata gives the viewport's).
        const size = jpegSize(Buffer.from(data, 'base64')) ?? { width: metadata.deviceWidth, height: metadata.deviceHeight };
        const frame = encodeBinaryFrame(size.width, size.height, data);
        if (target.trace) this.#traceFrame(ws, target, frame, metadata, receivedAt);
        else if (isOpen(ws)) ws.send(frame, { binary: true });
        this.#internal(target, 'Page.screencastFrameAck', { sessionId }).catch(() => {});
        return;
      }
    }
    if (isOpen(ws)) ws.send(text);
  }

  // One frame's times, all in ms of Date.now() (one clock with Chromium's and the window's on
  // one machine): capturedAt, Chromium's own metadata.timestamp of the frame; receivedAt, when
  // its message came from Chromium; sentAt, when it went to the client's socket (null when the
  // client had gone); writtenAt, when the socket took the last of it (later than sentAt when
  // the client reads slowly and the bytes wait here); buffered, the bytes still waiting for the
  // client at sentAt. bytes is the JPEG's size. acks holds the time of each acknowledgement.
  #traceFrame(ws, target, frame, metadata, receivedAt) {
    target.frameSeq = (target.frameSeq ?? 0) + 1;
    const entry = {
      seq: target.frameSeq,
      capturedAt: typeof metadata.timestamp === 'number' ? metadata.timestamp * 1000 : null,
      receivedAt,
      sentAt: null,
      writtenAt: null,
      buffered: 0,
      bytes: frame.length - 16,
    };
    target.trace.frames.push(entry);
    frame.writeUInt32LE(entry.seq >>> 0, 0);
    if (!isOpen(ws)) return;
    entry.buffered = ws.bufferedAmount;
    entry.sentAt = Date.now();
    ws.send(frame, { binary: true }, (err) => {
      if (!err) entry.writtenAt = Date.now();
    });
  }

  #internal(target, method, params = {}) {
    return new Promise((resolve, reject) => {
      if (target.socket?.readyState !== WebSocket.OPEN) {
        reject(new Error('page target not open'));
        return;
      }
      const id = ++this.#internalId;
      target.pending.set(id, { resolve, reject });
      target.socket.send(JSON.stringify({ id, method, params }));
    });
  }

  async #historyStep(ws, target, command, delta) {
    let reply;
    try {
      const history = await this.#internal(target, 'Page.getNavigationHistory');
      const entry = history.entries[history.currentIndex + delta];
      if (entry) await this.#internal(target, 'Page.navigateToHistoryEntry', { entryId: entry.id });
      reply = { id: command.id, result: {} };
    } catch (err) {
      reply = { id: command.id, error: { code: -32000, message: err.message } };
    }
    if (isOpen(ws)) ws.send(JSON.stringify(reply));
  }

  // ---------------------------------------------------------------------------------------
  // shutdown

  async #doStop() {
    for (const entry of this.#sleepers) {
      clearTimeout(entry.timer);
      entry.resolve();
    }
    this.#sleepers.clear();
    for (const waiter of [...this.#waiters]) waiter.abort(new Error('emulator stopped'));
    for (const ws of this.#sockets.values()) ws.terminate();
    for (const id of [...this.#targets.keys()]) this.#closeTarget(id);
    if (this.#wss) this.#wss.close();
    if (this.#server) {
      const closed = new Promise((resolve) => this.#server.close(() => resolve()));
      this.#server.closeAllConnections?.();
      for (const socket of this.#rawSockets) socket.destroy();
      await closed;
    }
    // Every connection's own browser, those still starting included.
    await Promise.allSettled([...this.#browserStarts]);
    for (const chromium of [...this.#ownBrowsers]) this.#stopOwnBrowser(chromium);
    await Promise.all([...this.#browserStops]);
    // The browser and every helper of its process group end before its profile is removed.
    await this.#chromium?.stop();
    if (this.#certs) await this.#certs.remove();
    this.#removeProcessHooks();
  }

  #removeProcessHooks() {
    if (this.#exitHook) process.off('exit', this.#exitHook);
    if (this.#signalHook) for (const signal of FATAL_SIGNALS) process.off(signal, this.#signalHook);
  }

  #cleanupSync() {
    const browsers = [this.#chromium, ...this.#ownBrowsers].filter(Boolean);
    for (const chromium of browsers) chromium.killNow();
    for (const dir of [...browsers.map((b) => b.profileDir), this.#certs?.dir]) {
      if (dir) try { rmSync(dir, { recursive: true, force: true }); } catch { /* best effort at exit */ }
    }
  }
}

// -----------------------------------------------------------------------------------------
// helpers

function normalizeRules(rules) {
  if (rules === null || typeof rules !== 'object' || Array.isArray(rules)) {
    throw new Error('emulator rules must be an object');
  }
  return {
    upgrade: rules.upgrade,
    onConnect: Array.isArray(rules.onConnect) ? rules.onConnect : [],
    methods: rules.methods && typeof rules.methods === 'object' ? rules.methods : {},
    default: rules.default,
  };
}

/** A CDP command ({id, method, ...}) or null for anything else. */
function parseCommand(text) {
  if (!text.startsWith('{') && !text.trimStart().startsWith('{')) return null;
  let msg;
  try {
    msg = JSON.parse(text);
  } catch {
    return null;
  }
  if (msg === null || typeof msg !== 'object' || Array.isArray(msg)) return null;
  if (msg.id === undefined || typeof msg.method !== 'string') return null;
  return msg;
}

/** The text a reply puts on the wire, or null for a reply that sends nothing. */
function replyText(reply, id) {
  if (reply === null || typeof reply !== 'object') return null;
  if (reply.raw !== undefined) return String(reply.raw).replaceAll('$ID', JSON.stringify(id));
  if (reply.result !== undefined) return JSON.stringify({ id, result: reply.result });
  if (reply.error !== undefined) return JSON.stringify({ id, error: reply.error });
  return null; // {"silent": true} and anything unknown
}

/** The service's binary screencast frame: 16-byte header (size at 12..15, LE) + JPEG bytes. */
export function encodeBinaryFrame(width, height, base64Jpeg) {
  const header = Buffer.alloc(16);
  header.writeUInt16LE(clampU16(width), 12);
  header.writeUInt16LE(clampU16(height), 14);
  return Buffer.concat([header, Buffer.from(base64Jpeg, 'base64')]);
}

/** Width and height of a JPEG image from its frame header (SOF marker), or null. */
export function jpegSize(jpeg) {
  let at = 2;
  while (at + 9 <= jpeg.length && jpeg[at] === 0xff) {
    const marker = jpeg[at + 1];
    // SOF0..SOF15, except DHT (C4), JPG (C8) and DAC (CC).
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      return { width: jpeg.readUInt16BE(at + 7), height: jpeg.readUInt16BE(at + 5) };
    }
    at += 2 + jpeg.readUInt16BE(at + 2);
  }
  return null;
}

function clampU16(value) {
  const n = Math.round(Number(value) || 0);
  return Math.min(Math.max(n, 0), 0xffff);
}

function isOpen(ws) {
  return ws !== undefined && ws !== null && ws.readyState === WebSocket.OPEN;
}

function sendData(ws, data) {
  if (typeof data === 'string') ws.send(data);
  else ws.send(Buffer.from(data), { binary: true });
}

// The header of one unmasked final frame (server to client) of `opcode` with a payload of `length`.
function frameHeader(opcode, length) {
  if (length < 126) return Buffer.from([0x80 | opcode, length]);
  if (length < 0x10000) {
    const header = Buffer.from([0x80 | opcode, 126, 0, 0]);
    header.writeUInt16BE(length, 2);
    return header;
  }
  const header = Buffer.alloc(10);
  header[0] = 0x80 | opcode;
  header[1] = 127;
  header.writeBigUInt64BE(BigInt(length), 2);
  return header;
}

// A Close frame (status 1000) written past the library, which is then kept from reading: the
// client's answering Close is never read, nothing is answered and the TCP connection stays open
// until the client ends it (or stop()).
function halfCloseSocket(ws) {
  ws._socket.pause();
  ws._socket.write(Buffer.from([0x88, 0x02, 0x03, 0xe8]));
}

// What halfFrame sends when the client's Close arrives.
const HALF_FRAME_ANSWERS = Object.freeze({
  close: Buffer.from([0x88, 0x00]),
  bytes: Buffer.from('plain text'),
  none: Buffer.alloc(0),
});

function halfFrameSocket(ws, answer, onClientClose) {
  const reply = HALF_FRAME_ANSWERS[answer];
  if (reply === undefined) throw new Error(`unknown halfFrame answer: ${answer}`);
  const socket = ws._socket;
  // The library reads nothing more; the client's frames are followed here, only to find its Close.
  socket.removeAllListeners('data');
  let unread = Buffer.alloc(0);
  let answered = false;
  socket.on('data', (chunk) => {
    unread = Buffer.concat([unread, chunk]);
    for (let frame; (frame = nextClientFrame(unread)) !== null;) {
      unread = unread.subarray(frame.size);
      if (frame.opcode !== 0x8 || answered) continue;
      answered = true;
      if (reply.length > 0) socket.write(reply);
      onClientClose();
    }
  });
  socket.write(Buffer.concat([frameHeader(0x1, 60), Buffer.from('{"id":1,"res')]));
}

// The opcode and size of the first whole (masked) client frame in `bytes`, or null.
function nextClientFrame(bytes) {
  if (bytes.length < 2) return null;
  let length = bytes[1] & 0x7f;
  let header = 2;
  if (length === 126) {
    if (bytes.length < 4) return null;
    length = bytes.readUInt16BE(2);
    header = 4;
  } else if (length === 127) {
    if (bytes.length < 10) return null;
    length = Number(bytes.readBigUInt64BE(2));
    header = 10;
  }
  if ((bytes[1] & 0x80) !== 0) header += 4;
  if (bytes.length < header + length) return null;
  return { opcode: bytes[0] & 0x0f, size: header + length };
}

// code null/true: a Close frame without a status code.
function closeSocket(ws, code) {
  if (ws.readyState !== WebSocket.OPEN) return;
  if (typeof code === 'number') ws.close(code);
  else ws.close();
}

function truncate(text, n) {
  return text.length > n ? `${text.slice(0, n)}...` : text;
}

// -----------------------------------------------------------------------------------------
// command line

function parseArgs(argv) {
  const options = { mode: 'scripted', tlsCert: 'trusted', binaryFrames: false, browserPerConnection: false, rules: {} };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${arg} needs a value`);
      return argv[++i];
    };
    if (arg === '--mode') options.mode = value();
    else if (arg.startsWith('--mode=')) options.mode = arg.slice(7);
    else if (arg === '--untrusted') options.tlsCert = 'untrusted';
    else if (arg === '--binary-frames') options.binaryFrames = true;
    else if (arg === '--browser-per-connection') options.browserPerConnection = true;
    else if (arg === '--rules') options.rules = JSON.parse(value());
    else throw new Error(`unknown argument: ${arg}`);
  }
  return options;
}

async function main() {
  const print = (obj) => process.stdout.write(`${JSON.stringify(obj)}\n`);
  let emu;
  try {
    emu = new Emulator(parseArgs(process.argv.slice(2)));
  } catch (err) {
    process.stderr.write(`usage: node emulator.mjs [--mode scripted|browser] [--untrusted] [--binary-frames] [--browser-per-connection] [--rules JSON]\n${err.message}\n`);
    process.exit(2);
  }
  emu.on('error', (err) => print({ event: 'error', message: err.message }));
  emu.on('connection', (conn) => print({ event: 'connection', conn: conn.id, url: conn.url }));
  emu.on('refused', (attempt) => print({ event: 'refused', url: attempt.url, status: attempt.status }));
  emu.on('message', (conn, m) => print({
    event: 'message', conn: conn.id, binary: m.binary,
    data: m.binary ? m.data.toString('base64') : m.data,
  }));
  emu.on('closed', (conn) => print({ event: 'closed', conn: conn.id, code: conn.closeCode }));
  emu.on('stalled', (attempt) => print({ event: 'stalled', url: attempt.url }));
  emu.on('closeFrame', (conn) => print({ event: 'closeFrame', conn: conn.id }));

  let exiting = false;
  const shutdown = async (code) => {
    if (exiting) return;
    exiting = true;
    await emu.stop().catch((err) => process.stderr.write(`emulator stop: ${err.message}\n`));
    process.exit(code);
  };
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, () => shutdown(0));

  try {
    await emu.start();
  } catch (err) {
    process.stderr.write(`emulator: ${err.message}\n`);
    process.exit(1);
  }
  print({ event: 'ready', port: emu.port, caFile: emu.caFile, host: emu.host });

  const handle = (cmd) => {
    switch (cmd.cmd) {
      case 'configure': emu.configure(cmd.rules ?? {}); break;
      case 'send':
        if (cmd.binary !== undefined) emu.send(cmd.conn, Buffer.from(cmd.binary, 'base64'));
        else emu.send(cmd.conn, String(cmd.text ?? ''));
        break;
      case 'drop': emu.drop(cmd.conn); break;
      case 'close': emu.close(cmd.conn, cmd.code === undefined ? 1000 : cmd.code); break;
      case 'halfClose': emu.halfClose(cmd.conn); break;
      case 'mute': emu.mute(cmd.conn); break;
      case 'sendLarge': emu.sendLarge(cmd.conn, cmd.bytes, Boolean(cmd.binary)); break;
      case 'halfFrame': emu.halfFrame(cmd.conn, cmd.answer ?? 'close'); break;
      default: throw new Error(`unknown command: ${cmd.cmd}`);
    }
  };
  const lines = createInterface({ input: process.stdin, crlfDelay: Infinity });
  lines.on('line', (line) => {
    if (line.trim() === '') return;
    let cmd;
    try {
      cmd = JSON.parse(line);
      handle(cmd);
      // Lets a test know its command took effect before it goes on (e.g. rules in force
      // before it starts the program under test).
      print({ event: 'ack', cmd: cmd.cmd });
    } catch (err) {
      print({ event: 'error', cmd: cmd?.cmd ?? null, message: err.message });
    }
  });
  lines.on('close', () => shutdown(0));
}

const invokedPath = process.argv[1] ? await realpath(process.argv[1]).catch(() => null) : null;
if (invokedPath === fileURLToPath(import.meta.url)) await main();

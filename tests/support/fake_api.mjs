// Fake service REST API: an HTTPS server on 127.0.0.1 that stands in for the service the web
// interface calls itself (the key check and credit balance at GET /data/credits, and the
// operations at POST /v1/<mode>). Its certificate is issued by a test CA made for the run
// (cert.mjs); clients trust that CA (or, in the window, the server's own certificate).
//
//   const api = await startFakeApi();
//   api.url        "https://127.0.0.1:<port>" (what HARLOX_API_URL is set to)
//   api.caFile     the test CA;  api.certFile  the server's certificate (PEM)
//   api.requests   every request in arrival order: { method, path, query, headers, body }
//                  (headers as Node gives them: names in lower case; body as UTF-8 text)
//   api.answer(path, answer)   scripts the answer for one path (exact, without the query);
//                  answer: { status = 200, body, headers, delayMs, never, drop } or a function
//                  of the recorded request that returns one. `body` is sent as it stands when
//                  it is a string, else as JSON. `never` leaves the request open until stop();
//                  `drop` destroys the connection without an answer (a network failure to the
//                  client). delayMs waits before answering (or dropping).
//   api.reset()    forgets the scripted answers and the recorded requests
//   api.waitFor(predicate, ms)  resolves with the first recorded request that matches
//   await api.stop()
//
// Without a script, GET /data/credits answers {"data":{"credits":DEFAULT_CREDITS}} and
// POST /v1/<mode> for the six modes a page object; anything else is 404.
//
// The interface calls from its own origin (harlox://localhost), so every answer carries CORS
// headers for the caller's origin, and preflight requests (OPTIONS) are answered 204 with the
// methods and headers asked for. Preflights are recorded too, with method "OPTIONS".

import https from 'node:https';
import { join } from 'node:path';

import { makeTestCerts } from './cert.mjs';

export const DEFAULT_CREDITS = 123456;
export const MODES = ['scrape', 'crawl', 'search', 'links', 'screenshot', 'transform'];

const DEFAULT_PAGE = Object.freeze({
  url: 'https://example.com/',
  content: 'Example Domain',
  raw_content: '<html><body><h1>Example Domain</h1></body></html>',
  links: ['https://www.iana.org/domains/example'],
});

function defaultAnswer(method, path) {
  if (method === 'GET' && path === '/data/credits') return { status: 200, body: { data: { credits: DEFAULT_CREDITS } } };
  const mode = /^\/v1\/([a-z]+)$/.exec(path)?.[1];
  if (method === 'POST' && MODES.includes(mode)) return { status: 200, body: [DEFAULT_PAGE] };
  return { status: 404, body: { error: 'not found' } };
}

export async function startFakeApi() {
  const certs = await makeTestCerts();
  const requests = [];
  const scripts = new Map();
  const open = new Set(); // sockets, for stop()
  const waiters = new Set();
  const timers = new Set();

  const sleep = (ms) => new Promise((resolve) => {
    const t = setTimeout(() => { timers.delete(t); resolve(); }, ms);
    timers.add(t);
  });

  const cors = (req) => ({
    'access-control-allow-origin': req.headers.origin ?? '*',
    vary: 'Origin',
  });

  const server = https.createServer({ key: certs.trusted.key, cert: certs.trusted.cert }, (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const target = new URL(req.url, 'https://127.0.0.1');
      const record = {
        method: req.method,
        path: target.pathname,
        query: target.search,
        headers: { ...req.headers },
        body: Buffer.concat(chunks).toString('utf8'),
      };
      requests.push(record);
      for (const w of [...waiters]) {
        if (w.predicate(record)) {
          waiters.delete(w);
          clearTimeout(w.timer);
          w.resolve(record);
        }
      }

      if (req.method === 'OPTIONS') {
        res.writeHead(204, {
          ...cors(req),
          'access-control-allow-methods': 'GET, POST, OPTIONS',
          'access-control-allow-headers': req.headers['access-control-request-headers'] ?? 'authorization, content-type',
          'access-control-max-age': '0',
        });
        res.end();
        return;
      }

      const script = scripts.get(record.path);
      let answer = script === undefined ? defaultAnswer(record.method, record.path) : script;
      if (typeof answer === 'function') answer = answer(record) ?? defaultAnswer(record.method, record.path);
      if (answer.delayMs) await sleep(answer.delayMs);
      if (answer.never) return;
      if (answer.drop) {
        req.socket.destroy();
        return;
      }
      const body = answer.body === undefined ? '' : typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body);
      const type = typeof answer.body === 'string' ? 'text/plain; charset=utf-8' : 'application/json';
      if (res.destroyed) return;
      res.writeHead(answer.status ?? 200, { 'content-type': type, ...cors(req), ...(answer.headers ?? {}) });
      res.end(body);
    });
  });
  // Each request on a connection of its own: a dropped answer never takes a neighbour with it.
  server.keepAliveTimeout = 1;
  server.on('connection', (socket) => {
    open.add(socket);
    socket.on('close', () => open.delete(socket));
  });
  // Clients that refuse the certificate end the handshake; that is theirs to report.
  server.on('tlsClientError', () => {});

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();

  return {
    url: `https://127.0.0.1:${port}`,
    host: `127.0.0.1:${port}`,
    port,
    caFile: certs.caFile,
    certFile: join(certs.dir, 'server.pem'),
    requests,
    answer(path, answer) {
      scripts.set(path, answer);
    },
    reset() {
      scripts.clear();
      requests.length = 0;
    },
    waitFor(predicate, ms = 10_000) {
      const found = requests.find(predicate);
      if (found) return Promise.resolve(found);
      return new Promise((resolve, reject) => {
        const w = { predicate, resolve };
        w.timer = setTimeout(() => {
          waiters.delete(w);
          reject(new Error(`no matching request within ${ms} ms`));
        }, ms);
        waiters.add(w);
      });
    },
    async stop() {
      for (const t of timers) clearTimeout(t);
      timers.clear();
      for (const w of waiters) {
        clearTimeout(w.timer);
        w.resolve(undefined);
      }
      waiters.clear();
      for (const s of open) s.destroy();
      await new Promise((resolve) => server.close(() => resolve()));
      await certs.remove();
    },
  };
}

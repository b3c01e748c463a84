// A tiny static HTTP server for the local test pages (tests/support/pages), on 127.0.0.1
// with a free port, so the browser-mode tests never need the network.
//
//   const pages = await startPagesServer();
//   pages.url('form.html')   // "http://127.0.0.1:<port>/form.html"
//   await pages.stop();
//
// As a child process: `node tests/support/pages-server.mjs` prints
//   {"event":"ready","port":P,"baseUrl":"http://127.0.0.1:P/"}
// and exits when its stdin ends.

import { readFile, realpath } from 'node:fs/promises';
import http from 'node:http';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

export const PAGES_DIR = fileURLToPath(new URL('./pages/', import.meta.url));

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.svg': 'image/svg+xml',
  '.txt': 'text/plain; charset=utf-8',
};

export async function startPagesServer({ root = PAGES_DIR } = {}) {
  const base = normalize(root.endsWith(sep) ? root : root + sep);
  const sockets = new Set();
  const server = http.createServer(async (req, res) => {
    const send = (status, type, body) => {
      // No caching: a test that reloads must see the page as served now.
      res.writeHead(status, { 'content-type': type, 'cache-control': 'no-store' });
      res.end(req.method === 'HEAD' ? undefined : body);
    };
    if (req.method !== 'GET' && req.method !== 'HEAD') return send(405, 'text/plain', 'method not allowed\n');
    let path;
    try {
      path = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    } catch {
      return send(400, 'text/plain', 'bad path\n');
    }
    if (path === '/') path = '/index.html';
    const file = normalize(join(base, path));
    if (!file.startsWith(base)) return send(404, 'text/plain', 'not found\n');
    try {
      const body = await readFile(file);
      send(200, TYPES[extname(file)] ?? 'application/octet-stream', body);
    } catch {
      send(404, 'text/plain', 'not found\n');
    }
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.once('close', () => sockets.delete(socket));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      server.off('error', reject);
      resolve();
    });
  });
  const port = server.address().port;
  const baseUrl = `http://127.0.0.1:${port}/`;
  let stopping = null;
  return {
    port,
    baseUrl,
    url: (name) => new URL(name, baseUrl).href,
    stop() {
      stopping ??= new Promise((resolve) => {
        server.close(() => resolve());
        for (const socket of sockets) socket.destroy();
      });
      return stopping;
    },
  };
}

async function main() {
  const pages = await startPagesServer();
  process.stdout.write(`${JSON.stringify({ event: 'ready', port: pages.port, baseUrl: pages.baseUrl })}\n`);
  const shutdown = async () => {
    await pages.stop();
    process.exit(0);
  };
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, shutdown);
  process.stdin.on('end', shutdown);
  process.stdin.on('error', shutdown);
  process.stdin.resume();
}

const invokedPath = process.argv[1] ? await realpath(process.argv[1]).catch(() => null) : null;
if (invokedPath === fileURLToPath(import.meta.url)) await main();

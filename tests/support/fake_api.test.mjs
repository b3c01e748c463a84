// Self-test of the fake service REST API.
// Run with: node --test tests/support/fake_api.test.mjs

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import https from 'node:https';
import { after, before, beforeEach, describe, test } from 'node:test';

import { DEFAULT_CREDITS, MODES, startFakeApi } from './fake_api.mjs';

let api;
let ca;

before(async () => {
  api = await startFakeApi();
  ca = readFileSync(api.caFile);
});
after(() => api?.stop());
beforeEach(() => api.reset());

// One request; resolves with { status, headers, body } or rejects with the network error.
function request(method, path, { headers = {}, body, trust = ca, timeoutMs = 5000 } = {}) {
  return new Promise((resolve, reject) => {
    const req = https.request(`${api.url}${path}`, { method, headers, ca: trust ?? undefined, agent: false }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
      res.on('error', reject);
    });
    req.setTimeout(timeoutMs, () => req.destroy(new Error('timed out')));
    req.on('error', reject);
    req.end(body);
  });
}

describe('fake service REST API', () => {
  test('answers the credits and every mode by default', async () => {
    const credits = await request('GET', '/data/credits', { headers: { authorization: 'Bearer k' } });
    assert.equal(credits.status, 200);
    assert.match(credits.headers['content-type'], /^application\/json/);
    assert.deepEqual(JSON.parse(credits.body), { data: { credits: DEFAULT_CREDITS } });
    for (const mode of MODES) {
      const res = await request('POST', `/v1/${mode}`, { headers: { 'content-type': 'application/json' }, body: '{}' });
      assert.equal(res.status, 200, mode);
      assert.ok(Array.isArray(JSON.parse(res.body)), mode);
    }
    assert.equal((await request('GET', '/v1/unknown')).status, 404);
    assert.equal((await request('GET', '/v1/scrape')).status, 404, 'the modes are POST only');
  });

  test('records method, path, query, headers and body of every request in order', async () => {
    await request('GET', '/data/credits?x=1', { headers: { authorization: 'Bearer key-1' } });
    await request('POST', '/v1/scrape', {
      headers: { authorization: 'Bearer key-2', 'content-type': 'application/json' },
      body: JSON.stringify({ url: 'https://a.test/', formats: ['text'] }),
    });
    assert.equal(api.requests.length, 2);
    const [get, post] = api.requests;
    assert.deepEqual([get.method, get.path, get.query, get.body], ['GET', '/data/credits', '?x=1', '']);
    assert.equal(get.headers.authorization, 'Bearer key-1');
    assert.deepEqual([post.method, post.path], ['POST', '/v1/scrape']);
    assert.equal(post.headers['content-type'], 'application/json');
    assert.deepEqual(JSON.parse(post.body), { url: 'https://a.test/', formats: ['text'] });
  });

  test('plays scripted answers: status, text or JSON body, headers, and answers that depend on the request', async () => {
    api.answer('/data/credits', { status: 401, body: 'unauthorized', headers: { 'x-reason': 'revoked' } });
    const refused = await request('GET', '/data/credits');
    assert.deepEqual([refused.status, refused.body, refused.headers['x-reason']], [401, 'unauthorized', 'revoked']);
    assert.match(refused.headers['content-type'], /^text\/plain/);

    api.answer('/data/credits', (req) => (req.headers.authorization === 'Bearer good'
      ? { body: { data: { credits: 5000 } } }
      : { status: 401, body: { error: 'invalid key' } }));
    assert.equal((await request('GET', '/data/credits', { headers: { authorization: 'Bearer good' } })).body,
      '{"data":{"credits":5000}}');
    assert.equal((await request('GET', '/data/credits', { headers: { authorization: 'Bearer bad' } })).status, 401);

    api.reset();
    assert.equal((await request('GET', '/data/credits')).status, 200, 'reset forgets the scripts');
  });

  test('delays an answer, never answers, or drops the connection', async () => {
    api.answer('/v1/crawl', { delayMs: 300, body: [] });
    const started = Date.now();
    assert.equal((await request('POST', '/v1/crawl')).status, 200);
    assert.ok(Date.now() - started >= 290, `answered after ${Date.now() - started} ms`);

    api.answer('/v1/search', { never: true });
    await assert.rejects(request('POST', '/v1/search', { timeoutMs: 400 }), /timed out/);

    api.answer('/data/credits', { drop: true });
    await assert.rejects(request('GET', '/data/credits'), (e) => e.code === 'ECONNRESET' || /socket hang up/.test(e.message));
    // The server goes on serving after a drop.
    api.answer('/data/credits', { body: { data: { credits: 1 } } });
    assert.equal((await request('GET', '/data/credits')).status, 200);
  });

  test('answers CORS preflights and names the caller\'s origin on every answer', async () => {
    const preflight = await request('OPTIONS', '/data/credits', {
      headers: { origin: 'harlox://localhost', 'access-control-request-method': 'GET',
        'access-control-request-headers': 'authorization' },
    });
    assert.equal(preflight.status, 204);
    assert.equal(preflight.headers['access-control-allow-origin'], 'harlox://localhost');
    assert.match(preflight.headers['access-control-allow-methods'], /GET/);
    assert.equal(preflight.headers['access-control-allow-headers'], 'authorization');
    const get = await request('GET', '/data/credits', { headers: { origin: 'harlox://localhost' } });
    assert.equal(get.headers['access-control-allow-origin'], 'harlox://localhost');
    assert.deepEqual(api.requests.map((r) => r.method), ['OPTIONS', 'GET']);
  });

  test('is trusted only through the test CA', async () => {
    await assert.rejects(request('GET', '/data/credits', { trust: null }), (e) => /certificate/i.test(e.message));
    assert.match(readFileSync(api.certFile, 'utf8'), /BEGIN CERTIFICATE/);
  });

  test('waitFor resolves with a request that came, or one that comes later', async () => {
    await request('GET', '/data/credits', { headers: { authorization: 'Bearer first' } });
    const first = await api.waitFor((r) => r.headers.authorization === 'Bearer first', 100);
    assert.equal(first.path, '/data/credits');
    const later = api.waitFor((r) => r.path === '/v1/links', 5000);
    await request('POST', '/v1/links', { body: '{}' });
    assert.equal((await later).method, 'POST');
    await assert.rejects(api.waitFor(() => false, 50), /no matching request/);
  });
});

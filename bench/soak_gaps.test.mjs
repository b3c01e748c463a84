// The soak's gap attribution (bench/soak_gaps.mjs) on made-up timelines of known cause.
// Run with: node --test bench/soak_gaps.test.mjs

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { joinPane, paneFigures, paneGaps } from './soak_gaps.mjs';

// One pane's records from a list of frames, each { c, r, s, a, d } (captured, received, sent,
// arrived, drawn: null when it never got there) and its JPEG size; `conn` splits them between
// connections. The endpoint acknowledges each arrival 2 ms after it.
function records(list) {
  const connections = [];
  const page = { arrivals: [], draws: [] };
  let number = 0;
  for (const [k, f] of list.entries()) {
    const id = f.conn ?? 0;
    let c = connections.find((x) => x.id === id);
    if (!c) connections.push(c = { id, frames: [], acks: [] });
    c.frames.push({ seq: c.frames.length + 1, capturedAt: f.c ?? f.s - 5, receivedAt: f.r ?? f.s, sentAt: f.s, writtenAt: f.s, buffered: 0, bytes: f.bytes ?? 1000 + k });
    if (f.a === null) continue;
    number++;
    page.arrivals.push([number, f.a, f.bytes ?? 1000 + k]);
    c.acks.push(f.a + 2);
    if (f.d !== null) page.draws.push([number, f.d]);
  }
  return { connections, page };
}

// Frames every 33 ms from `start` until `end` (exclusive), each arriving 5 ms and drawn 15 ms after it was sent.
function steady(start, end, extra = {}) {
  const out = [];
  for (let t = start; t < end; t += 33) out.push({ s: t, a: t + 5, d: t + 15, ...extra });
  return out;
}

function run(list, options = {}) {
  const { connections, page } = records(list);
  const joined = joinPane(connections, page);
  const span = { from: 0, to: options.to ?? Math.max(...list.map((f) => f.d ?? 0)), ...options };
  const gaps = paneGaps(joined, span);
  return { joined, gaps, over: gaps.filter((g) => g.ms > 1000), figures: paneFigures(joined, gaps, span) };
}

describe('soak gap attribution', () => {
  test('a steady stream has no gap; every stage is timed', () => {
    const { over, figures } = run(steady(0, 10_000));
    assert.deepEqual(over, []);
    assert.equal(figures.drawn, figures.framesSent);
    assert.equal(figures.stagesMs.sentToDrawn.p50, 15);
    assert.equal(figures.stagesMs.sentToAcked.p50, 7);
    assert.equal(figures.stagesMs.capturedToReceived.p50, 5);
  });

  // Each case: the frames around one gap in a steady stream, and what the gap must be called.
  const cases = [
    {
      name: 'Chromium captures nothing for 1.5 s: the remote',
      around: [],
      pause: 1500,
      kind: 'remote',
      check: (g) => {
        assert.ok(g.remoteParts.notCaptured > 1400, JSON.stringify(g));
        assert.ok(g.windowMs < 20, JSON.stringify(g));
      },
    },
    {
      name: 'Chromium captured the frame but its message came 1.3 s later: the remote, not received',
      around: [{ c: 2000, r: 3300, s: 3300, a: 3305, d: 3315 }],
      kind: 'remote',
      check: (g) => assert.ok(g.remoteParts.notReceived > 1200 && g.remoteParts.notCaptured < 100, JSON.stringify(g)),
    },
    {
      name: 'frames keep coming but none is drawn for 1.3 s: the window',
      // Sent in time, taken by the page late, the first ones passed over.
      around: [
        { s: 1985, a: 3200, d: null }, { s: 2018, a: 3250, d: null }, { s: 2051, a: 3300, d: 3320 },
      ],
      kind: 'window',
      check: (g) => {
        assert.ok(g.windowMs > 1200 && g.remoteMs < 30, JSON.stringify(g));
        // N was sent (and captured) before A was drawn: the remote has no part at all.
        assert.deepEqual(g.remoteParts, { notCaptured: 0, notReceived: 0, notSent: 0 });
        assert.equal(g.passedOver, 2);
        assert.ok(g.lastFrame.toPage > 1200, JSON.stringify(g));
      },
    },
    {
      name: 'a remote pause of 0.8 s, then the window holds the next frame 0.4 s: both',
      around: [{ s: 2800, a: 3180, d: 3200 }],
      kind: 'both',
      check: (g) => assert.ok(g.remoteMs > 750 && g.windowMs > 350, JSON.stringify(g)),
    },
    {
      name: 'a remote pause of 1.2 s, the next frame drawn 0.3 s late: the remote, with the window\'s part kept',
      around: [{ s: 3200, a: 3480, d: 3500 }],
      kind: 'remote',
      check: (g) => assert.ok(g.windowMs > 290 && g.remoteMs > 1150, JSON.stringify(g)),
    },
  ];
  for (const { name, around, kind, check } of cases) {
    test(name, () => {
      // Steady until 2000, the case's frames, steady again from just after the last of them.
      const after = around.length ? Math.max(...around.map((f) => f.s)) + 33 : 3500;
      const list = [...steady(0, 1990), ...around, ...steady(after, 8000)];
      const { over, figures } = run(list);
      assert.equal(over.length, 1, JSON.stringify(over));
      assert.equal(over[0].kind, kind, JSON.stringify(over[0]));
      check(over[0]);
      assert.equal(figures.gapsOver1s, 1);
      assert.equal(figures[kind].count, 1);
    });
  }

  test('a replaced connection within the gap is a reconnection', () => {
    const list = [...steady(0, 2000, { conn: 0 }), ...steady(4000, 6000, { conn: 1 })];
    const { over } = run(list, { reconnections: [3000] });
    assert.equal(over.length, 1);
    assert.equal(over[0].kind, 'reconnection');
  });

  test('frames are matched by size in order across frames that never reached the page and equal sizes', () => {
    // Frame 3 is lost with its socket; frames 5 and 6 have the same size as each other.
    const list = steady(0, 330).map((f, k) => ({ ...f, bytes: [10, 11, 12, 13, 14, 14, 16, 17, 18, 19][k] }));
    list[3] = { ...list[3], a: null, d: null };
    const { joined, figures } = run(list);
    assert.deepEqual(joined.frames.map((f) => f.arrivedAt === null), list.map((f) => f.a === null));
    assert.deepEqual(joined.frames.map((f) => f.drawnAt), list.map((f) => f.d));
    assert.equal(figures.unmatchedArrivals, 0);
    assert.equal(figures.notArrived, 1);
    // Each ack goes with its connection's arrivals in order.
    assert.deepEqual(joined.frames.filter((f) => f.arrivedAt !== null).map((f) => f.ackedAt - f.arrivedAt), Array(9).fill(2));
  });

  test('a pane that stops drawing has an open gap up to the end; an arrival the endpoint never sent is unmatched', () => {
    const list = [...steady(0, 2000), ...steady(2000, 5000).map((f) => ({ ...f, d: null }))];
    const { connections, page } = records(list);
    page.arrivals.push([page.arrivals.length + 1, 5100, 99]);
    const joined = joinPane(connections, page);
    const gaps = paneGaps(joined, { from: 0, to: 5200 });
    assert.equal(gaps.length, 1);
    assert.equal(gaps[0].open, true);
    assert.equal(gaps[0].kind, 'window');
    assert.equal(paneFigures(joined, gaps, { from: 0, to: 5200 }).unmatchedArrivals, 1);
  });

  test('the user script\'s actions and the endpoint\'s stalls within a gap are named', () => {
    const list = [...steady(0, 1990), ...steady(3500, 5000)];
    const { over } = run(list, {
      actions: [{ action: 'navigate', start: 1900, end: 2600 }, { action: 'click', start: 4000, end: 4100 }],
      stalls: [{ start: 2100, end: 2400 }],
    });
    assert.deepEqual(over[0].actions, ['navigate']);
    assert.equal(over[0].endpointStallMs, 300);
  });
});

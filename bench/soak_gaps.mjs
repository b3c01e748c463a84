// The soak's account of each frame and of each gap between drawn frames (bench/soak.mjs).
//
// Stages of a frame, all in ms of one clock (Date.now() in Node and in the page, Chromium's
// wall-clock metadata.timestamp; everything runs on one machine):
//   captured  Chromium's own time of the frame (its compositor frame)
//   received  the endpoint emulator got the frame's message from that Chromium
//   sent      the emulator handed the binary frame to the window's socket
//   written   the socket took the frame's last byte (later than sent when the window reads slowly)
//   arrived   the page took the frame (its "browser:cdp" event), from the page's trace
//   drawn     the page drew it on the canvas (never, for a frame the drawer passed over)
//   acked     the endpoint got the window's acknowledgement of it
// Frames carry no id into the page: the page's arrivals are matched in order, by the JPEG's
// size, to the frames the endpoint sent on the pane's connections; acknowledgements in order
// to the frames of their connection.
//
// A gap is the time between two frames drawn one after the other in a pane, from draw a (frame A)
// to draw b. N is the first frame the endpoint sent after A. Until N was sent there was nothing
// new to draw: that part of the gap is the remote's (split into: Chromium captured nothing, up to
// N's capture; Chromium had captured N but its message had not reached the endpoint; the endpoint
// had it but had not sent it). From then on the window held a frame it had been sent: that part
// is the window's. A gap over the threshold is
//   remote        when the remote's part alone is over the threshold (the window's part beside it
//                 is kept: how much the window added to a gap that was there anyway);
//   window        when the window's part alone is;
//   both          when neither is alone: the window's hold took a shorter remote pause over it;
//   reconnection  when the pane's connection was replaced within it;
//   unattributed  when frame A is not found at the endpoint.

export const GAP_MS = 1000;
// Gaps this long are listed (gaps.csv, the plot); only those over GAP_MS are classified.
export const LISTED_GAP_MS = 500;
// How far ahead of the last matched frame the next arrival's frame is looked for.
const LOOKAHEAD = 256;
// Times are whole ms in Node and in the page; Chromium's are finer.
const CLOCK_SLACK_MS = 2;

const percentile = (sorted, p) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))] : null);

function spread(values) {
  const sorted = values.filter((v) => v !== null && Number.isFinite(v)).sort((x, y) => x - y);
  if (sorted.length === 0) return null;
  const round = (v) => Number(v.toFixed(1));
  return { n: sorted.length, p50: round(percentile(sorted, 0.5)), p99: round(percentile(sorted, 0.99)), max: round(sorted.at(-1)), min: round(sorted[0]) };
}

/**
 * Joins the endpoint's and the page's records of one pane.
 * connections: the pane's connections in order, each { id, frames: [endpoint frame...], acks: [ms...] };
 * page: { arrivals: [[number, ms, bytes]...], draws: [[number, ms]...] }.
 * Returns { frames: endpoint frames sent, each with conn, arrivedAt, drawnAt, ackedAt added (null when
 * not seen), unmatchedArrivals: the times of arrivals found at no endpoint, draws: [{ at, frame }] in
 * order (frame null when not matched) }.
 */
export function joinPane(connections, page) {
  const frames = [];
  for (const c of connections) {
    c.frames.forEach((f) => {
      if (f.sentAt === null) return;
      frames.push({ ...f, conn: c.id, ackedAt: null, arrivedAt: null, drawnAt: null });
    });
  }
  const byArrival = new Map(); // the page's arrival number -> frame
  let next = 0;
  const unmatchedArrivals = [];
  for (const [number, at, bytes] of page.arrivals) {
    let found = -1;
    for (let j = next; j < frames.length && j < next + LOOKAHEAD; j++) {
      if (frames[j].sentAt > at + CLOCK_SLACK_MS) break;
      if (frames[j].bytes === bytes) {
        found = j;
        break;
      }
    }
    if (found < 0) {
      unmatchedArrivals.push(at);
      continue;
    }
    frames[found].arrivedAt = at;
    byArrival.set(number, frames[found]);
    next = found + 1;
  }
  // Acknowledgements follow the frames the page took, in order: a frame of a connection that
  // never reached the page (lost with its socket) has none, so a connection's acks are matched
  // to its arrived frames.
  for (const c of connections) {
    const arrived = frames.filter((f) => f.conn === c.id && f.arrivedAt !== null);
    arrived.forEach((f, k) => { f.ackedAt = c.acks[k] ?? null; });
  }
  const draws = page.draws.map(([number, at]) => {
    const frame = byArrival.get(number) ?? null;
    if (frame) frame.drawnAt = at;
    return { at, frame };
  });
  return { frames, unmatchedArrivals, draws };
}

/**
 * The gaps of one joined pane of LISTED_GAP_MS or more between `from` and `to` (ms), each with
 * its parts and kind. reconnections: times (ms) the pane's connection was replaced; actions:
 * [{ action, start, end }] of the user script on this pane; stalls: [{ start, end }] when the
 * endpoint's own process (Node) ran late.
 */
export function paneGaps({ frames, draws }, { from, to, reconnections = [], actions = [], stalls = [] }) {
  const index = new Map(frames.map((f, i) => [f, i]));
  const gaps = [];
  const inRun = draws.filter((d) => d.at >= from && d.at <= to);
  // The time after the last draw counts as a gap too (a pane that stopped drawing).
  const ends = [...inRun.slice(1), { at: to, frame: null, open: true }];
  inRun.forEach((a, k) => {
    const b = ends[k];
    const ms = b.at - a.at;
    if (ms < LISTED_GAP_MS) return;
    const gap = { start: a.at, end: b.at, ms, open: Boolean(b.open), kind: '' };
    const overlaps = (s, e) => s < b.at && e > a.at;
    gap.actions = [...new Set(actions.filter((x) => overlaps(x.start, x.end ?? to)).map((x) => x.action))];
    gap.endpointStallMs = Math.max(0, ...stalls.filter((s) => overlaps(s.start, s.end)).map((s) => Math.min(s.end, b.at) - Math.max(s.start, a.at)));
    const reconnected = reconnections.some((t) => t >= a.at && t <= b.at);
    const i = a.frame ? index.get(a.frame) : undefined;
    if (i === undefined) {
      gap.kind = ms > GAP_MS ? (reconnected ? 'reconnection' : 'unattributed') : '';
      gaps.push(gap);
      return;
    }
    const n = frames[i + 1] ?? null;
    // Nothing sent after A before the end: the whole gap is the remote's.
    const sentN = n && n.sentAt <= b.at ? n.sentAt : b.at;
    gap.windowMs = b.at - Math.max(a.at, sentN);
    gap.remoteMs = ms - gap.windowMs;
    // The remote's part, along N's way: not yet captured, captured but not at the endpoint, at the endpoint but not sent.
    // (Each bound within the remote's part: N may have been sent, even captured, before A was drawn.)
    const b3 = Math.max(sentN, a.at);
    const within = (t, lo) => Math.min(Math.max(t, lo), b3);
    const b1 = n?.capturedAt != null ? within(n.capturedAt, a.at) : a.at;
    const b2 = n ? within(n.receivedAt, b1) : b3;
    gap.remoteParts = { notCaptured: b1 - a.at, notReceived: b2 - b1, notSent: b3 - b2 };
    // The window's part: frames sent after A that it took but did not draw, and the way of the
    // frame that ended the gap.
    const end = b.frame ? index.get(b.frame) : undefined;
    const between = frames.slice(i + 1, end ?? frames.length).filter((f) => f.sentAt <= b.at);
    gap.passedOver = between.filter((f) => f.arrivedAt !== null && f.drawnAt === null).length;
    gap.notArrived = between.filter((f) => f.arrivedAt === null || f.arrivedAt > b.at).length;
    if (b.frame) {
      const f = b.frame;
      gap.lastFrame = {
        writeWait: f.writtenAt !== null ? f.writtenAt - f.sentAt : null,
        toPage: f.arrivedAt - (f.writtenAt ?? f.sentAt),
        toCanvas: f.drawnAt - f.arrivedAt,
      };
    }
    if (ms > GAP_MS) {
      if (reconnected) gap.kind = 'reconnection';
      else if (gap.remoteMs > GAP_MS) gap.kind = 'remote';
      else if (gap.windowMs > GAP_MS) gap.kind = 'window';
      else gap.kind = 'both';
    }
    gaps.push(gap);
  });
  return gaps;
}

const KINDS = ['remote', 'window', 'both', 'reconnection', 'unattributed'];

/** One pane's figures: what reached each stage, the time between stages, the gaps by kind. */
export function paneFigures({ frames, unmatchedArrivals }, gaps, { from, to }) {
  const sent = frames.filter((f) => f.sentAt >= from && f.sentAt <= to);
  const arrived = sent.filter((f) => f.arrivedAt !== null);
  const drawn = arrived.filter((f) => f.drawnAt !== null);
  const over = gaps.filter((g) => g.ms > GAP_MS);
  const byKind = {};
  for (const kind of KINDS) {
    const list = over.filter((g) => g.kind === kind);
    byKind[kind] = { count: list.length, longestMs: list.length ? Math.max(...list.map((g) => g.ms)) : 0 };
  }
  const remote = over.filter((g) => g.kind === 'remote');
  return {
    framesSent: sent.length,
    arrived: arrived.length,
    drawn: drawn.length,
    passedOverByTheDrawer: arrived.length - drawn.length,
    notArrived: sent.length - arrived.length,
    unmatchedArrivals: unmatchedArrivals.filter((at) => at >= from && at <= to).length,
    stagesMs: {
      capturedToReceived: spread(sent.map((f) => (f.capturedAt != null ? f.receivedAt - f.capturedAt : null))),
      receivedToSent: spread(sent.map((f) => f.sentAt - f.receivedAt)),
      sentToWritten: spread(sent.map((f) => (f.writtenAt !== null ? f.writtenAt - f.sentAt : null))),
      sentToArrived: spread(arrived.map((f) => f.arrivedAt - f.sentAt)),
      arrivedToDrawn: spread(drawn.map((f) => f.drawnAt - f.arrivedAt)),
      sentToDrawn: spread(drawn.map((f) => f.drawnAt - f.sentAt)),
      sentToAcked: spread(arrived.map((f) => (f.ackedAt !== null ? f.ackedAt - f.sentAt : null))),
    },
    gapsOver1s: over.length,
    ...byKind,
    // Of the remote's gaps: those in which Chromium captured nothing for over a second.
    remoteNothingCaptured: remote.filter((g) => g.remoteParts.notCaptured > GAP_MS).length,
    // The most the window added to a gap over a second that the remote made.
    longestWindowPartOfRemoteGapsMs: remote.length ? Math.max(...remote.map((g) => g.windowMs)) : 0,
    // The window's longest part of any gap listed (half a second or more), whatever its kind.
    longestWindowPartMs: Math.max(0, ...gaps.filter((g) => g.windowMs !== undefined).map((g) => g.windowMs)),
  };
}

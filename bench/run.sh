#!/usr/bin/env bash
# Benchmarks of harlox-browser: MCP mode, and window mode's frame path. Not part of the test suite:
# run it by hand.
#
#   bash bench/run.sh           full run (about 6 minutes on 8 cores)
#   bash bench/run.sh --quick   fewer samples and shorter runs, for trying the scripts out
#
# Installs what is missing (Debian packages through scripts/setup.sh, GNU time, the Node peers into
# bench/peers from bench/peers.package*.json), builds Release into build-bench/ (BUILD_DIR to
# change it), then runs:
#   1. ldd of the binary: MCP mode must link no GUI library
#   2. the Google Benchmark kernels (bench/kernels.cpp, bench/frames.cpp)
#   3. the whole-process comparison with @playwright/mcp and chrome-devtools-mcp (bench/compare.mjs)
#   4. the frame path: four panes at 30 fps of 100 KB frames (bench/frame_path.cpp), on window
#      mode's worker pool, then on one worker thread for comparison
#   5. the real window (Xvfb, WebKitWebDriver): four panes streaming 30 fps of JPEG frames of a
#      1280x720 viewport at the size the panes ask for, drawn share, endpoint send to drawn
#      latency and whole-window CPU per frame beside the native floor (a GTK window with
#      libjpeg-turbo and cairo), the page alone and the bare decode of the same frames, and
#      pointer press to endpoint latency (bench/window_frames.mjs); then typing into the window
#      with real X input while the four panes stream (bench/window_input.mjs), once on the quiet
#      machine and once starved (pages of noise, the window held to two CPUs beside four busy
#      loops, one more loop per CPU running free); then the
#      interface root's redraws while a pane streams (bench/root_redraws.mjs); then the window at
#      rest, four connected idle panes, beside the same window with every animation off
#      (bench/window_rest.mjs)
#   6. tool calls of the real binary (a small reply, and a 4 MiB screenshot), each beside a plain
#      OpenSSL client making the same exchange with the same peer (mcp_probe calls)
# and prints a summary. Raw results: $BUILD_DIR/kernels.json, $BUILD_DIR/bench-results.json,
# $BUILD_DIR/frame_path.json, $BUILD_DIR/frame_path_1worker.json, $BUILD_DIR/window_frames.json,
# $BUILD_DIR/window_input.json, $BUILD_DIR/window_input_busy.json, $BUILD_DIR/root_redraws.json, $BUILD_DIR/window_rest.json,
# $BUILD_DIR/big_collection.json and $BUILD_DIR/calls.json.
#
# The build is made with HARLOX_UI_BENCH=ON: the interface then counts its root's redraws for
# step 5 (a counter in the page; nothing else differs). MCP mode never loads the interface.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-$root/build-bench}
quick=()
kernel_reps=5
frame_seconds=20
window_seconds=20
presses=200
shot_rounds=40
collection_rounds=3
rest_seconds=10
rest_rounds=3
input_bursts=5
input_trials=20
if [ "${1:-}" = "--quick" ]; then
  quick=(--quick)
  kernel_reps=1
  frame_seconds=5
  window_seconds=8
  presses=40
  shot_rounds=10
  collection_rounds=1
  rest_seconds=5
  rest_rounds=1
  input_bursts=2
  input_trials=4
fi

# --- set-up ---------------------------------------------------------------------------------
bash scripts/setup.sh
# GNU time, and libjpeg-turbo's headers for the bare decode (bench/jpeg_decode.cpp).
bench_missing=()
for p in time libjpeg62-turbo-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || bench_missing+=("$p")
done
if ((${#bench_missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${bench_missing[@]}"
fi

# The peers, at the exact versions of the committed lock file.
mkdir -p bench/peers
if ! cmp -s bench/peers.package-lock.json bench/peers/package-lock.json || [ ! -d bench/peers/node_modules ]; then
  cp bench/peers.package.json bench/peers/package.json
  cp bench/peers.package-lock.json bench/peers/package-lock.json
  npm ci --prefix bench/peers --no-audit --no-fund --loglevel=error
fi

# --- build ----------------------------------------------------------------------------------
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHARLOX_BUILD_TESTS=OFF -DHARLOX_BUILD_BENCH=ON \
  -DHARLOX_UI_BENCH=ON >/dev/null
cmake --build "$build" --target harlox-browser harlox-desktop harlox_kernels mcp_probe frame_path jpeg_decode native_floor

# --- 1. no GUI library in MCP mode ----------------------------------------------------------
echo
echo "== ldd $build/src/harlox-browser"
ldd "$build/src/harlox-browser" | tee "$build/ldd.txt"
if grep -Eiq 'gtk|webkit|gdk|glib|gobject|soup|ayatana|appindicator|secret|X11|wayland' "$build/ldd.txt"; then
  echo "ldd: a GUI library is linked"
  gui="GUI library linked"
else
  gui="no GUI library linked"
fi

# --- 2. kernels -----------------------------------------------------------------------------
echo
echo "== kernels (Google Benchmark, $kernel_reps repetitions, medians)"
"$build/bench/harlox_kernels" --benchmark_repetitions="$kernel_reps" \
  --benchmark_report_aggregates_only="$([ "$kernel_reps" -gt 1 ] && echo true || echo false)" \
  --benchmark_out="$build/kernels.json" --benchmark_out_format=json 2>&1 | grep -Ev '_(mean|stddev|cv)( |$)'

# --- 3. whole processes ---------------------------------------------------------------------
echo
echo "== whole processes: harlox-browser vs @playwright/mcp vs chrome-devtools-mcp"
# A failure here is reported in the summary; the other figures are still taken and printed.
compare_rc=0
node bench/compare.mjs --probe "$build/bench/mcp_probe" --binary "$build/src/harlox-browser" \
  --out "$build/bench-results.json" "${quick[@]}" | tee "$build/compare.txt" || compare_rc=$?

# --- 4. the frame path -----------------------------------------------------------------------
# A pane whose rate is off, a wrong payload or a dropped pane makes frame_path exit 1: the summary
# says so, and the other figures are still printed.
echo
echo "== frame path: 4 panes x 30 fps x 100 KB frames, ${frame_seconds} s, window mode's worker pool"
rm -f "$build/frame_path.json" "$build/frame_path_1worker.json"
frame_rc=0
"$build/bench/frame_path" --seconds "$frame_seconds" --json "$build/frame_path.json" | tee "$build/frame_path.txt" || frame_rc=$?
echo
echo "== frame path again on one worker thread (for comparison; window mode runs hardware-concurrency workers)"
frame1_rc=0
"$build/bench/frame_path" --seconds "$frame_seconds" --workers 1 --json "$build/frame_path_1worker.json" |
  tee "$build/frame_path_1worker.txt" || frame1_rc=$?

# --- 5. the real window ---------------------------------------------------------------------
echo
echo "== the real window: 4 panes x 30 fps of JPEG at the panes' size, ${window_seconds} s; ${presses} pointer presses"
rm -f "$build/window_frames.json" "$build/root_redraws.json"
window_rc=0
node bench/window_frames.mjs --binary "$build/src/harlox-browser" --decoder "$build/bench/jpeg_decode" \
  --seconds "$window_seconds" --presses "$presses" --json "$build/window_frames.json" >/dev/null || window_rc=$?
echo
echo "== typing into the real window while 4 panes stream: ${input_bursts} bursts of 40 keys, ${input_trials} address + Enter + tab-click trials"
rm -f "$build/window_input.json"
input_rc=0
node bench/window_input.mjs --binary "$build/src/harlox-browser" --bursts "$input_bursts" --trials "$input_trials" \
  --json "$build/window_input.json" >/dev/null || input_rc=$?
echo
echo "== the same, starved: pages of noise, the window on CPUs 0,1 beside 4 busy loops, $(nproc) more loops running free"
rm -f "$build/window_input_busy.json"
input_busy_rc=0
node bench/window_input.mjs --binary "$build/src/harlox-browser" --bursts "$input_bursts" --trials "$input_trials" \
  --page noise --busy 4 --cpus 0,1 --free "$(nproc)" --x-free --json "$build/window_input_busy.json" >/dev/null ||
  input_busy_rc=$?
echo
echo "== the interface root's redraws while a pane streams, ${window_seconds} s per window"
redraws_rc=0
node bench/root_redraws.mjs --binary "$build/src/harlox-browser" --seconds "$window_seconds" \
  >"$build/root_redraws.json" || redraws_rc=$?
echo
echo "== the window at rest: four connected idle panes, ${rest_seconds} s per variant, ${rest_rounds} rounds"
rm -f "$build/window_rest.json"
rest_rc=0
node bench/window_rest.mjs --binary "$build/src/harlox-browser" --seconds "$rest_seconds" --rounds "$rest_rounds" \
  --json "$build/window_rest.json" >/dev/null || rest_rc=$?
echo
echo "== a collection of 3,000 items in the real window: open and remove, ${collection_rounds} windows"
rm -f "$build/big_collection.json"
collection_rc=0
node bench/big_collection.mjs --binary "$build/src/harlox-browser" --rounds "$collection_rounds" \
  --json "$build/big_collection.json" >/dev/null || collection_rc=$?
# --- 6. tool calls beside a plain OpenSSL client --------------------------------------------
echo
echo "== tool calls of the binary beside a plain OpenSSL client: harlox_get_url x $((10 * shot_rounds)), harlox_screenshot (4 MiB) x $shot_rounds"
rm -f "$build/calls.json"
calls_rc=0
"$build/bench/mcp_probe" calls "$shot_rounds" 4194304 -- "$build/src/harlox-browser" --mcp >"$build/calls.json" || calls_rc=$?

echo
echo "== summary"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "ldd: $gui"
node -e '
const all = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).benchmarks;
const aggregated = all.some((b) => b.aggregate_name);
const rows = all.filter((b) => (aggregated ? b.aggregate_name === "median" : b.run_type === "iteration"));
const goal = (ok) => (ok ? "met" : "MISSED");
for (const b of rows) {
  const gbs = b.bytes_per_second ? b.bytes_per_second / 1e9 : 0;
  let line = `kernel ${b.run_name}: ${b.real_time.toPrecision(4)} ${b.time_unit} wall, ${b.cpu_time.toPrecision(4)} ${b.time_unit} CPU`;
  if (gbs) line += `, ${gbs.toFixed(2)} GB/s`;
  if (/JsonParse|JsonToCompact|EncodeResponse/.test(b.run_name)) line += ` [goal GB/s: ${goal(gbs >= 1)}]`;
  // Frame kernels count image bytes; "several GB/s" is taken as at least 3.
  if (/SynthesizeScreencastFrame|FrameEventPayload/.test(b.run_name)) line += ` [goal several GB/s of image: ${goal(gbs >= 3)}]`;
  if (/ToolCall_(GetUrl|Navigate)/.test(b.run_name)) {
    const cpuMs = b.cpu_time / ({ ns: 1e6, us: 1e3, ms: 1, s: 1e-3 })[b.time_unit];
    line += ` [goal tool-call overhead < 1 ms CPU: ${goal(cpuMs < 1)}]`;
  }
  console.log(line);
}' "$build/kernels.json"
echo
if [ "$compare_rc" -ne 0 ]; then
  echo "whole processes: the comparison failed (exit $compare_rc); its output so far:"
fi
cat "$build/compare.txt"
echo
node -e '
const fs = require("fs");
const goal = (ok) => (ok ? "met" : "MISSED");
for (const [file, pool, rc] of [[process.argv[1], true, process.argv[3]], [process.argv[2], false, process.argv[4]]]) {
  const label = pool ? "window mode\x27s pool" : "comparison";
  if (!fs.existsSync(file)) { console.log(`frame path (${label}): no result (exit ${rc})`); continue; }
  const r = JSON.parse(fs.readFileSync(file, "utf8"));
  const rates = r.frames_per_pane_per_second.map((x) => x.toFixed(2)).join(" ");
  const ok = r.rate_ok && r.wrong_payloads === 0 && r.stayed_connected;
  console.log(`frame path, ${r.workers} worker thread${r.workers === 1 ? "" : "s"} (${label}): ${r.panes} panes x ${r.fps} fps of ${r.image_bytes / 1000} KB, ` +
    `frames/s per pane ${rates} [${ok ? "all frames, all checked" : "FRAMES MISSING OR WRONG"}], ` +
    `CPU ${r.cpu_percent_of_one_core.toFixed(2)} % of one core (${r.cpu_us_per_frame.toFixed(0)} us per frame), ` +
    `peak RSS ${(r.peak_rss_kib / 1024).toFixed(1)} MiB` +
    (pool ? ` [goal a few percent (under 5 %) of one core: ${goal(r.cpu_percent_of_one_core < 5)}]` : ""));
}' "$build/frame_path.json" "$build/frame_path_1worker.json" "$frame_rc" "$frame1_rc"
node -e '
const fs = require("fs");
const goal = (ok) => (ok ? "met" : "MISSED");
const [framesFile, redrawsFile, framesRc, redrawsRc] = process.argv.slice(1);
if (fs.existsSync(framesFile)) {
  const r = JSON.parse(fs.readFileSync(framesFile, "utf8"));
  const w = r.window;
  console.log(`window, 4 panes x 30 fps of ${r.frames.width}x${r.frames.height} JPEG (${(r.frames.meanJpegBytes / 1000).toFixed(0)} kB; ` +
    `the size the panes ask for, of a 1280x720 viewport): ` +
    `drawn ${(w.drawnShare * 100).toFixed(1)} % of ${w.sentPerPane.reduce((a, b) => a + b, 0)} sent [goal at least 99 %: ${goal(w.drawnShare >= 0.99)}]`);
  const floor = r.nativeFloor;
  console.log(`window CPU ${w.cpuMsPerDrawnFrame} ms per drawn frame (${w.cpuPercentOfOneCore} % of one core; X server ${w.xServerMsPerDrawnFrame} ms more); ` +
    (floor ? `native floor (GTK 3, libjpeg-turbo, cairo, same frames) ${floor.cpuMsPerPaintedFrame} ms (X server ${floor.xServerMsPerPaintedFrame} ms more, ` +
      `${(floor.paintedShare * 100).toFixed(1)} % painted): with the X server on both sides ${r.ratios.windowToNativeFloorWithX}x ` +
      `(without it ${r.ratios.windowToNativeFloor}x) [goal below 3x: ${goal(r.ratios.windowToNativeFloorWithX < 3)}]; ` : "native floor: not run; ") +
    `the page alone decoding and drawing the same frames from data URLs: ${r.pageAlone.cpuMsPerDrawnFrame} ms, from Blob URLs held ` +
    `${r.pageAloneBlob.cpuMsPerDrawnFrame} ms (X server ${r.pageAloneBlob.xServerMsPerDrawnFrame} ms more` +
    (floor ? `; ${r.ratios.pageAloneBlobToNativeFloorWithX}x the native floor with the X server` : "") +
    `); bare decode ${r.bareDecode.cpuMsPerFrame} ms (${r.ratios.windowToBareDecode}x)`);
  console.log(`endpoint send to drawn, per frame: p50 ${w.sendToDrawnMs.p50} ms, p99 ${w.sendToDrawnMs.p99} ms (${w.sendToDrawnMs.n} frames; ` +
    `clocks matched within ${w.pageClock.uncertaintyMs} ms) [goal p50 at most 30 ms: ${goal(w.sendToDrawnMs.p50 <= 30)}]`);
  for (const k of ["inputStreaming", "inputIdle"]) {
    const i = r[k];
    console.log(`press to endpoint (${i.label}): page mousedown p50 ${i.pageMousedownToEndpointMs.p50} ms, p99 ${i.pageMousedownToEndpointMs.p99} ms; ` +
      `WebDriver request p50 ${i.webDriverRequestToEndpointMs.p50} ms, p99 ${i.webDriverRequestToEndpointMs.p99} ms` +
      (k === "inputStreaming" ? ` [goal p99 within 16 ms: ${goal(i.pageMousedownToEndpointMs.p99 <= 16)}]` : ""));
  }
} else {
  console.log(`window frames: no result (exit ${framesRc})`);
}
if (fs.existsSync(redrawsFile) && fs.statSync(redrawsFile).size > 0) {
  const r = JSON.parse(fs.readFileSync(redrawsFile, "utf8"));
  console.log(`root redraws: ${r.streamingPaneActive.rootRedrawsPerSecond}/s with the streaming pane active (${r.streamingPaneActive.framesDrawnPerSecond} frames/s drawn), ` +
    `${r.streamingPaneNotActive.rootRedrawsPerSecond}/s with another pane active [goal at most 5/s: ${goal(r.streamingPaneActive.rootRedrawsPerSecond <= 5)}]`);
} else {
  console.log(`root redraws: no result (exit ${redrawsRc})`);
}' "$build/window_frames.json" "$build/root_redraws.json" "$window_rc" "$redraws_rc"
node -e '
const fs = require("fs");
const [file, rc] = [process.argv[1], process.argv[2]];
if (!fs.existsSync(file)) { console.log(`typing while panes stream: no result (exit ${rc})`); process.exit(0); }
const r = JSON.parse(fs.readFileSync(file, "utf8"));
const s = r.summary;
const goal = (ok) => (ok ? "met" : "MISSED");
const [right, of] = s.trialsRight.split(" of ").map(Number);
console.log(`typing while ${r.panes} panes stream: 40 keys 10 ms apart arrive over ${s.burstSpreadMs.median} ms (max ${s.burstSpreadMs.max}), ` +
  `${s.burstsAllInOrderInField ? "all in order in the field" : "NOT all in order in the field"} [goal within 300 ms: ${goal(s.burstSpreadMs.max <= 300 && s.burstsAllInOrderInField)}]; ` +
  `keys typed after a context menu taken ${s.lastKeyAfterMenuMsMax} ms at most after typing, ${s.menusRight} right [goal 100 ms: ${goal(s.lastKeyAfterMenuMsMax <= 100)}]; ` +
  `address + Enter + tab click: ${s.trialsRight} right [goal all: ${goal(right === of)}]; ` +
  `web process main thread busy ${r.steady.webProcessMainThread} of the time [goal under 0.5: ${goal(r.steady.webProcessMainThread < 0.5)}]; ` +
  `frames drawn ${(100 * r.steady.frames.drawnShare).toFixed(1)} % steady, ${(100 * r.burstFrames.drawnShare).toFixed(1)} % while typing ` +
  `(${r.burstFrames.drawnPerPanePerSecond} per pane per second: the panes give way to late input)`);
' "$build/window_input.json" "$input_rc"
node -e '
const fs = require("fs");
const [file, rc] = [process.argv[1], process.argv[2]];
if (!fs.existsSync(file)) { console.log(`typing on a starved machine: no result (exit ${rc})`); process.exit(0); }
const r = JSON.parse(fs.readFileSync(file, "utf8"));
const s = r.summary;
const goal = (ok) => (ok ? "met" : "MISSED");
const [right, of] = s.trialsRight.split(" of ").map(Number);
console.log(`typing on a starved machine (${r.busy.loops} loops beside the window on CPUs ${r.busy.cpus}, ${r.busy.free} free), pages of noise: ` +
  `the last of 40 keys taken ${s.lastKeyAfterTypedMs.median} ms (max ${s.lastKeyAfterTypedMs.max}) after it was typed, ` +
  `${s.burstsAllInOrderInField ? "all in order in the field" : "NOT all in order in the field"} [goal within 1,000 ms every burst: ${goal(s.lastKeyAfterTypedMs.max <= 1000 && s.burstsAllInOrderInField)}]; ` +
  `address + Enter + tab click: ${s.trialsRight} right [goal all: ${goal(right === of)}]; ` +
  `every pane drew ${s.paneDrawAfterTypedMsMax} ms at most after the typing; every frame acknowledged: ${s.everyFrameAcknowledged} [goal: ${goal(s.everyFrameAcknowledged)}]`);
' "$build/window_input_busy.json" "$input_busy_rc"
node -e '
const fs = require("fs");
const [file, rc] = [process.argv[1], process.argv[2]];
if (!fs.existsSync(file)) { console.log(`window at rest: no result (exit ${rc})`); process.exit(0); }
const r = JSON.parse(fs.readFileSync(file, "utf8"));
const p = r.percentOfOneCore;
const goal = (ok) => (ok ? "met" : "MISSED");
console.log(`window at rest, four connected idle panes (${r.pulsingElements} pulsing dots), medians of ${r.rounds} x ${r.seconds} s: ` +
  `${p.asBuilt.wholeWindow} % of one core for the whole window (our process ${p.asBuilt.byProcess["harlox-browser"] ?? 0}, ` +
  `WebKit ${(p.asBuilt.windowProcesses - (p.asBuilt.byProcess["harlox-browser"] ?? 0)).toFixed(2)}, X server ${p.asBuilt.xServer}); ` +
  `every animation off ${p.off.wholeWindow} %; the smooth pulse as it was ${p.smoothPulse.wholeWindow} % ` +
  `[goal under 3 %: ${goal(p.asBuilt.wholeWindow < 3)}]`);
' "$build/window_rest.json" "$rest_rc"
node -e '
const fs = require("fs");
const [file, rc] = [process.argv[1], process.argv[2]];
if (!fs.existsSync(file)) { console.log(`3,000-item collection: no result (exit ${rc})`); process.exit(0); }
const r = JSON.parse(fs.readFileSync(file, "utf8"));
const m = Object.values(r.runs)[0].median;
const goal = (ok) => (ok ? "met" : "MISSED");
console.log(`3,000-item collection (${(r.storedChars / 1e6).toFixed(1)} M characters stored), click to painted, medians: ` +
  `open ${m.openMs} ms (max ${m.openMaxMs}; the first after the start ${m.firstOpenMs} ms), a one-item collection ${m.openSmallMs} ms; ` +
  `remove ${m.removeMs} ms to the row gone and the list stored (max ${m.removeMaxMs}) [goal open and remove under 50 ms: ${goal(m.openMs < 50 && m.removeMs < 50)}]`);
' "$build/big_collection.json" "$collection_rc"
echo
node -e '
const fs = require("fs");
const [file, rc] = [process.argv[1], process.argv[2]];
if (!fs.existsSync(file) || fs.statSync(file).size === 0) { console.log(`tool calls: no result (exit ${rc})`); process.exit(0); }
const r = JSON.parse(fs.readFileSync(file, "utf8"));
const ms = (us) => (us / 1000).toFixed(2);
const s = r.small;
console.log(`tool call ${s.tool} (small reply, medians of ${s.tool_wall.n}): ${ms(s.tool_wall.median_us)} ms wall, server CPU ${ms(s.tool_server_cpu.median_us)} ms; ` +
  `the plain OpenSSL round trip of the same command ${ms(s.plain_wall.median_us)} ms; overhead ${ms(s.tool_wall.median_us - s.plain_wall.median_us)} ms ` +
  `[goal tool-call overhead under 1 ms: ${s.tool_wall.median_us - s.plain_wall.median_us < 1000 ? "met" : "MISSED"}]`);
const t = r.screenshot;
const gbs = (us) => r.image_base64_bytes / us / 1e3;
console.log(`tool call ${t.tool} (4 MiB of Base64, medians of ${t.tool_wall.n}): ${ms(t.tool_wall.median_us)} ms wall = ${gbs(t.tool_wall.median_us).toFixed(2)} GB/s of image ` +
  `(first byte of the reply at ${ms(t.tool_first_byte.median_us)} ms; server CPU ${ms(t.tool_server_cpu.median_us)} ms = ${gbs(t.tool_server_cpu.median_us).toFixed(2)} GB/s); ` +
  `the plain OpenSSL read of the same reply ${ms(t.plain_wall.median_us)} ms = ${gbs(t.plain_wall.median_us).toFixed(2)} GB/s (CPU ${ms(t.plain_cpu.median_us)} ms); ` +
  `the peer ${ms(t.peer_cpu_per_reply_us)} ms CPU per reply [goal at least 1 GB/s of image end to end: ${gbs(t.tool_wall.median_us) >= 1 ? "met" : "MISSED"}]`);
if (t.floor_wall) {
  // The least any server does with that reply: decrypt it and copy it through the pipe.
  const toPlain = t.tool_wall.median_us / t.plain_wall.median_us;
  console.log(`screenshot beside its floors: ${toPlain.toFixed(2)}x the plain OpenSSL read [goal at most 1.2x: ${toPlain <= 1.2 ? "met" : "MISSED"}]; ` +
    `the relay floor (the plain read, then the reply line written through the same pipe, nothing parsed) ${ms(t.floor_wall.median_us)} ms = ` +
    `${(t.floor_wall.median_us / t.plain_wall.median_us).toFixed(2)}x the plain read, server CPU ${ms(t.floor_server_cpu.median_us)} ms; ` +
    `the tool call ${(t.tool_wall.median_us / t.floor_wall.median_us).toFixed(2)}x the relay floor`);
}
' "$build/calls.json" "$calls_rc"

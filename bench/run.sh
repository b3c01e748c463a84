#!/usr/bin/env bash
# Benchmarks of harlox-browser's MCP mode. Not part of the test suite: run it by hand.
#
#   bash bench/run.sh           full run (about 3 minutes on 8 cores)
#   bash bench/run.sh --quick   fewer samples, for trying the scripts out
#
# Installs what is missing (Debian packages through scripts/setup.sh, GNU time, the Node peers into
# bench/peers from bench/peers.package*.json), builds Release into build-bench/ (BUILD_DIR to
# change it), then runs:
#   1. ldd of the binary: MCP mode must link no GUI library
#   2. the Google Benchmark kernels (bench/kernels.cpp)
#   3. the whole-process comparison with @playwright/mcp and chrome-devtools-mcp (bench/compare.mjs)
# and prints a summary. Raw results: $BUILD_DIR/kernels.json and $BUILD_DIR/bench-results.json.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-$root/build-bench}
quick=()
kernel_reps=5
if [ "${1:-}" = "--quick" ]; then
  quick=(--quick)
  kernel_reps=1
fi

# --- set-up ---------------------------------------------------------------------------------
bash scripts/setup.sh
if ! dpkg-query -W -f='${Status}' time 2>/dev/null | grep -q "install ok installed"; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends time
fi

# The peers, at the exact versions of the committed lock file.
mkdir -p bench/peers
if ! cmp -s bench/peers.package-lock.json bench/peers/package-lock.json || [ ! -d bench/peers/node_modules ]; then
  cp bench/peers.package.json bench/peers/package.json
  cp bench/peers.package-lock.json bench/peers/package-lock.json
  npm ci --prefix bench/peers --no-audit --no-fund --loglevel=error
fi

# --- build ----------------------------------------------------------------------------------
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHARLOX_BUILD_TESTS=OFF -DHARLOX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target harlox-browser harlox_kernels mcp_probe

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
node bench/compare.mjs --probe "$build/bench/mcp_probe" --binary "$build/src/harlox-browser" \
  --out "$build/bench-results.json" "${quick[@]}" | tee "$build/compare.txt"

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
  if (/ToolCall_(GetUrl|Navigate)/.test(b.run_name)) {
    const cpuMs = b.cpu_time / ({ ns: 1e6, us: 1e3, ms: 1, s: 1e-3 })[b.time_unit];
    line += ` [goal tool-call overhead < 1 ms CPU: ${goal(cpuMs < 1)}]`;
  }
  console.log(line);
}' "$build/kernels.json"
echo
cat "$build/compare.txt"

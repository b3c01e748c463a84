#!/usr/bin/env bash
# The soak of harlox-browser: the real window with four streaming panes and a user script, and an
# MCP session of many tool calls, sampled every 10 s, every frame traced and every gap between
# drawn frames attributed (bench/soak.mjs); then the plots (bench/soak_plot.py). Not part of the
# test suite: run it by hand.
#
#   bash bench/soak.sh           30 minutes, 100,000 MCP calls; results in bench/soak/
#   bash bench/soak.sh --quick   4 minutes, 5,000 MCP calls; results in $BUILD_DIR/soak-quick/
#
# Installs what is missing (Debian packages through scripts/setup.sh, and python3-matplotlib for
# the plots), builds Release into build-bench/ (BUILD_DIR to change it), and passes any further
# arguments to bench/soak.mjs (--minutes, --mcp-calls, --out, ...).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-$root/build-bench}
args=()
out=$root/bench/soak
if [ "${1:-}" = "--quick" ]; then
  shift
  args=(--quick)
  out=$build/soak-quick
fi
# An --out of the caller's is where the plots go too.
prev=
for a in "$@"; do
  case "$a" in --out=*) out=${a#--out=} ;; esac
  [ "$prev" = "--out" ] && out=$a
  prev=$a
done

# --- set-up ---------------------------------------------------------------------------------
bash scripts/setup.sh
if ! dpkg-query -W -f='${Status}' python3-matplotlib 2>/dev/null | grep -q "install ok installed"; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends python3-matplotlib
fi

# --- build ----------------------------------------------------------------------------------
# The interface's benchmark mode keeps the page's frame trace, by which every gap is attributed.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHARLOX_BUILD_TESTS=OFF -DHARLOX_BUILD_BENCH=ON -DHARLOX_UI_BENCH=ON >/dev/null
# The machine may be shared: four build jobs, not one per core.
cmake --build "$build" --parallel 4 --target harlox-browser harlox-desktop

# --- run and plot ---------------------------------------------------------------------------
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
rc=0
# The headless Chromiums behind the endpoint emulator stand in for the service's remote browsers,
# which never run on the user's machine: they get cores of their own (3 and up), and the program
# under test (the window, WebKit's processes, the MCP process, the driver) the first three.
cores=$(nproc)
client_cpus=0-2
chromium_cpus=3-$((cores - 1))
if [ "$cores" -lt 6 ]; then client_cpus=0-$((cores - 1)); chromium_cpus=$client_cpus; fi
echo "cores: the program under test $client_cpus, the endpoint's Chromiums $chromium_cpus"
HARLOX_CHROMIUM_CPUS=$chromium_cpus taskset -c "$client_cpus" \
  node bench/soak.mjs --binary "$build/src/harlox-browser" "${args[@]}" "$@" --out "$out" || rc=$?
if [ -f "$out/samples.csv" ]; then
  /usr/bin/python3 bench/soak_plot.py "$out"
fi
exit "$rc"

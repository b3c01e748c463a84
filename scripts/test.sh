#!/usr/bin/env bash
# Sets up, builds and runs every test: unit, integration and end-to-end (the real binary against
# the endpoint emulator and headless Chromium; the Debian package that scripts/package.sh makes,
# unpacked and run), then all of them again with everything built
# under AddressSanitizer and UndefinedBehaviorSanitizer (the end-to-end tests then drive the
# instrumented binary), then the integration tests of the sockets, the MCP session and the panes
# built with clang under ThreadSanitizer, and last the libFuzzer targets for a short while each.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test -j "$jobs"
deb=$(bash scripts/package.sh)
HARLOX_DEB="$deb" ctest --test-dir build/test --output-on-failure -j "$jobs"

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHARLOX_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

# ThreadSanitizer: only the core libraries, the four integration tests and the pane registry's own
# test are built (no window mode, no interface); any report fails its test (tests/tsan.supp says
# what is suppressed and why).
CXX=clang++ cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHARLOX_TSAN=ON \
  -DHARLOX_BUILD_WINDOW=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target integration_ws integration_ws_stall integration_cdp integration_panes unit_pane_state
ctest --test-dir build/tsan --output-on-failure -j "$jobs"

CXX=clang++ cmake -S fuzz -B build/fuzz -G Ninja >/dev/null
cmake --build build/fuzz -j "$jobs"
ctest --test-dir build/fuzz --output-on-failure -j "$jobs"

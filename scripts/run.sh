#!/usr/bin/env bash
# Sets up, builds and runs harlox-browser. Arguments go to the program (for example --mcp).
# Everything the script itself prints goes to standard error: standard output belongs to the
# program alone (in MCP mode it is the protocol stream of whoever started the script).
set -euo pipefail
cd "$(dirname "$0")/.."
exec 3>&1 1>&2
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DHARLOX_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target harlox-browser
exec build/release/src/harlox-browser "$@" 1>&3 3>&-

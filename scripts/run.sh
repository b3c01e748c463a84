#!/usr/bin/env bash
# Sets up, builds and runs harlox-browser. Arguments go to the program (for example --mcp).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DHARLOX_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target harlox-browser
exec build/release/src/harlox-browser "$@"

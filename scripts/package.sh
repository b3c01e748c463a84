#!/usr/bin/env bash
# Builds the Debian package of harlox-browser: a Release build without the tests in build/package,
# then CPack's DEB generator. Prints the path of the .deb on standard output (the build's own
# output goes to standard error). Install it with
#   sudo apt install ./build/package/harlox-browser_<version>_<arch>.deb
# HARLOX_JOBS sets the number of parallel build jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >&2

build=build/package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHARLOX_BUILD_TESTS=OFF >&2
cmake --build "$build" -j "${HARLOX_JOBS:-$(nproc)}" >&2
# Only this run's package is left in the folder, so the path printed is never a stale one.
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB) >&2
debs=("$build"/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "package: cpack made no single .deb in $build" >&2
  exit 1
fi
realpath "${debs[0]}"

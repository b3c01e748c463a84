#!/usr/bin/env bash
# The style checks that CI runs (as the CTest entries lint_format and lint_tidy):
#   bash scripts/lint.sh format             every tracked C++ file laid out as .clang-format says
#   bash scripts/lint.sh tidy <build dir>   clang-tidy (.clang-tidy) over src/ with that build's
#                                           compile database
# Each fails on the first file that drifts or on any finding whose place is in this tree.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  format)
    mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h')
    # --dry-run -Werror prints each difference as an error and fails.
    clang-format --dry-run -Werror "${files[@]}"
    echo "lint: ${#files[@]} C++ files follow .clang-format"
    ;;
  tidy)
    build=${2:?usage: scripts/lint.sh tidy <build dir>}
    report=$(mktemp)
    trap 'rm -f "$report"' EXIT
    # The analyzer also reports inside Boost.Asio's coroutine machinery, on paths it cannot follow
    # through coroutine frames (see .clang-tidy); only findings placed in our own files count.
    run-clang-tidy -p "$build" -j "$(nproc)" -quiet -extra-arg=-Wno-unknown-warning-option \
      "$PWD/src/.*\.cpp$" >"$report" 2>&1 || true
    sed -i 's/\x1b\[[0-9;]*m//g' "$report"
    if grep -qE "^Error while processing|clang-tidy.*not found" "$report"; then
      cat "$report"
      exit 1
    fi
    if grep -E "^$PWD/(src|tests|tools|bench|fuzz)/[^:]+:[0-9]+:[0-9]+: (warning|error):" "$report"; then
      echo "lint: clang-tidy findings in src/ (above)"
      exit 1
    fi
    echo "lint: clang-tidy finds nothing in src/"
    ;;
  *)
    echo "usage: scripts/lint.sh format | tidy <build dir>" >&2
    exit 2
    ;;
esac

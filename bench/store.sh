#!/usr/bin/env bash
# Catalogue store benchmarks on a generated catalogue of 20,000 paper parts:
#   the product search over HTTP (in-process server on a loopback port the
#   system chooses) against the same query and reply on a kept-open
#   connection (target: time per request at most 1.5 x), and the import of
#   the 20,000 parts through importData against the same inserts in one
#   explicit transaction (target: at least 0.5 of its rate).
# Usage: bench/store.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DTESSAVO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target tessavo_store_search_bench tessavo_store_import_bench >/dev/null
"$build/bench/tessavo_store_search_bench" 2>/dev/null
"$build/bench/tessavo_store_import_bench"

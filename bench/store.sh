#!/usr/bin/env bash
# Catalogue store benchmarks on a generated catalogue of 20,000 paper parts:
#   the product search over HTTP (in-process server on a loopback port the
#   system chooses, the keyword index in use) for keywords finding 20, 200, 0
#   and 2,000 parts against the plain LIKE scan of the same query on a
#   kept-open connection, with each keyword's target; the same at 200,000
#   parts (STORE_LARGE_PARTS; 0 leaves it out); and the import of the 20,000
#   parts through importData, the keyword index kept in step, against the
#   same inserts in one explicit transaction (target: at least 0.5 of its
#   rate), beside the floor of one commit per insert (the same inserts
#   committing one by one without the keyword index), with the keyword
#   index's size on disk.
# Usage: bench/store.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DTESSAVO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target tessavo_store_search_bench tessavo_store_import_bench >/dev/null
"$build/bench/tessavo_store_search_bench" 2>/dev/null
large=${STORE_LARGE_PARTS:-200000}
if [ "$large" != 0 ]; then "$build/bench/tessavo_store_search_bench" "$large" 20 2>/dev/null; fi
"$build/bench/tessavo_store_import_bench"

#!/usr/bin/env bash
# Update pass benchmark: one update pass (the service's 1.0 s polls) over a
# generated catalogue of 20,000 paper records without pictures, served by the
# fixture catalogue server on loopback, against a direct Expat + SQLite loop
# over the same feed; the time outside the polls per 1,000 records for both,
# medians of 3, and their ratio (target <= 1.5). About 45 s.
# Usage: bench/update_pass.sh [RECORDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DTESSAVO_BUILD_BENCH=ON >/dev/null
cmake --build "${BUILD_DIR:-$root/build}" --target tessavo_update_pass_bench >/dev/null
"${BUILD_DIR:-$root/build}/bench/tessavo_update_pass_bench" "$@"

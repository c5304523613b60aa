#!/usr/bin/env bash
# Every route of build/tessavo-service at 20,000 paper parts (ROUTE_PARTS), on
# one kept-alive connection: the median of 40 (ROUTE_REQUESTS) of each, its
# reply size and its ratio to the unrouted path (the HTTP floor) of the same
# run. Targets: 1.0 ms for each reply up to 100 kB, 0.15 ms for LIST and LIST&P.
# The service starts with a throw-away home; its tables are made by the
# setup request and the catalogue written straight into the file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
parts=${ROUTE_PARTS:-20000}
requests=${ROUTE_REQUESTS:-40}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DTESSAVO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target tessavo_route_bench >/dev/null

work=$(mktemp -d /tmp/tessavo-routes-XXXXXX)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=lib/start_service.sh
. "$root/bench/lib/start_service.sh"
start_service routes /dbAccess/UPDATE_STATUS_DB
curl -s -o /dev/null "http://127.0.0.1:$port/dbAccess/DB_URL"
"$build/bench/tessavo_route_bench" fill "$work/share/Vantrelo.Tessavo.V3/data/tsprint.db" "$parts"
echo "routes: $parts paper parts, $requests requests of each"
"$build/bench/tessavo_route_bench" measure "$port" "$requests"

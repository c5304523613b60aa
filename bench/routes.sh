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

# shellcheck source=lib/catalogue_service.sh
. "$root/bench/lib/catalogue_service.sh"
start_catalogue_service routes "$parts"
echo "routes: $parts paper parts, $requests requests of each"
"$build/bench/tessavo_route_bench" measure "$port" "$requests"

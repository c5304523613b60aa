#!/usr/bin/env bash
# Mixed soak of build/tessavo-service at 20,000 paper parts (SOAK_PARTS): 64
# (SOAK_CONNECTIONS) keep-alive connections, each taking in turn a SEARCH, LIST,
# LIST&P, DETAIL, RECENT, UPDATE_STATUS_DB, a SEARCH that finds nothing and a
# LOG, for 300 s (SOAK_SECONDS). Prints requests/s, p50/p99 latency and errors
# (targets: at least 1,500 requests/s, p99 at most 100 ms), and the service's
# memory (VmRSS, VmHWM) and open descriptors before and after.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
parts=${SOAK_PARTS:-20000}
seconds=${SOAK_SECONDS:-300}
connections=${SOAK_CONNECTIONS:-64}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DTESSAVO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target tessavo_route_bench tessavo_load_client >/dev/null

# shellcheck source=lib/catalogue_service.sh
. "$root/bench/lib/catalogue_service.sh"
start_catalogue_service soak "$parts"
curl -s -o /dev/null "http://127.0.0.1:$port/dbAccess/SEARCH@usage=SEL-0012&category_id=99"  # the keyword index

state() {
  echo "$1: $(grep -E '^(VmRSS|VmHWM)' "/proc/$pid/status" | tr -s ' \t' ' ' | tr '\n' ' ')fds $(ls "/proc/$pid/fd" | wc -l)"
}
state before
echo "soak: $connections keep-alive connections, $parts paper parts, ${seconds}s"
"$build/bench/tessavo_load_client" --port "$port" --connections "$connections" --slow 0 --vanish 0 \
  --seconds "$seconds" --max-seconds "$seconds" --drain-seconds 30 \
  --path '/dbAccess/SEARCH@usage=SEL-0012&category_id=99' --path /dbAccess/LIST --path '/dbAccess/LIST&P' \
  --path /dbAccess/DETAIL@searchSelNo=SEL-000123 --path /dbAccess/RECENT@mac_address=x \
  --path /dbAccess/UPDATE_STATUS_DB --path '/dbAccess/SEARCH@usage=zzqqzz&category_id=99' \
  --path '/dbAccess/LOG@product=SEL-000123&time=2026-05-01%2010:00:00' | grep -E '^(elapsed|requests|errors|latency)'
state after

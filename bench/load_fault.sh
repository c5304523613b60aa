#!/usr/bin/env bash
# Load and fault run of build/tessavo-service, loopback only, bounded in time
# and count. Starts the service with a throw-away home folder and a small
# catalogue (categories, paper sizes, LOAD_PRODUCTS products), then runs
# bench/load_client for LOAD_SECONDS (default 30), and on until every
# vanishing client has vanished (at most LOAD_MAX_SECONDS, default 240):
#   500 keep-alive connections issuing "/dbAccess/SEARCH" requests one after
#   the other, 50 slow clients trickling header bytes, 20 clients announcing
#   a 64 MiB body and vanishing halfway (once each; bodies are read on the
#   same serial queue as the searches, so reaching halfway takes a while).
# Prints the client's figures, the service's peak memory (VmHWM) and whether it
# still answers. Exits non-zero when the service died or a normal client saw
# an error. Every connection is served on the one serial connection queue,
# so the latency figures are queueing behind 500 clients by design.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
seconds=${LOAD_SECONDS:-30}
max_seconds=${LOAD_MAX_SECONDS:-240}
products=${LOAD_PRODUCTS:-2000}
normal=${LOAD_CONNECTIONS:-500}
slow=${LOAD_SLOW:-50}
vanish=${LOAD_VANISH:-20}
# A keyword search finding 11 products (about 9 KB of reply).
search_path=${LOAD_PATH:-'/dbAccess/SEARCH@usage=A123&category_id=99'}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DTESSAVO_BUILD_BENCH=ON >/dev/null
ulimit -n 8192 2>/dev/null || ulimit -n "$(ulimit -Hn)" || true

work=$(mktemp -d /tmp/tessavo-load-XXXXXX)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=lib/start_service.sh
. "$root/bench/lib/start_service.sh"
start_service load_fault /dbAccess/CHK_DB

# The catalogue: tables made by the service, rows added here.
curl -s -o /dev/null "http://127.0.0.1:$port/dbAccess/DB_URL"
db="$work/share/Vantrelo.Tessavo.V3/data/tsprint.db"
if [ -f "$db" ]; then
  {
    echo "BEGIN;"
    for c in 1 2 3 4 5; do echo "INSERT INTO categories(categoryId,name) VALUES($c,'Category $c');"; done
    for s in 1 2 3 13; do echo "INSERT INTO paper_size_infos(paperSizeId,name,sizeH,sizeW) VALUES($s,'A$s',297,210);"; done
    for i in $(seq 1 "$products"); do
      echo "INSERT INTO paper_infos(id,paperInfoId,category_id,goods,goodsPartsNo,searchNo,searchSelNo,goodsBackFront,paperSizeInfo_id,paperFieldsNo) VALUES($i,$i,$((i % 5 + 1)),'Label A$i','P$i','S$i','S$((i / 2))','表',$((i % 4 == 0 ? 13 : 1)),10);"
    done
    echo "COMMIT;"
  } | sqlite3 "$db"
else
  echo "load_fault: no database at $db; searches answer the empty list" >&2
fi
reply_bytes=$(curl -s "http://127.0.0.1:$port$search_path" | wc -c)

echo "load_fault: $normal keep-alive clients on $search_path ($reply_bytes-byte reply), $slow slow, $vanish vanishing, ${seconds}s (up to ${max_seconds}s)"
timeout $((max_seconds + 120)) "$build/bench/tessavo_load_client" --port "$port" --connections "$normal" --slow "$slow" \
  --vanish "$vanish" --vanish-rounds 1 --body-mib 64 --seconds "$seconds" --max-seconds "$max_seconds" --drain-seconds 30 \
  --path "$search_path" | tee "$work/client.txt"

alive=no
if kill -0 "$pid" 2>/dev/null && [ "$(curl -s -m 10 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/dbAccess/CHK_DB")" = 200 ]; then
  alive=yes
fi
peak=$(sed -n 's/^VmHWM:[[:space:]]*//p' "/proc/$pid/status" 2>/dev/null || echo "unknown")
echo "service_peak_memory: $peak"
echo "service_still_answering: $alive"

errors=$(sed -n 's/^errors: \([0-9]*\).*/\1/p' "$work/client.txt")
[ "$alive" = yes ] && [ "${errors:-1}" = 0 ]

#!/usr/bin/env bash
# Attacks on build/tessavo-service under a 1,024 descriptor limit, loopback
# only, one after the other, each for ATTACK_SECONDS (default 20) from
# ATTACK_FROM (default 127.0.0.2) beside ATTACK_NORMAL (default 20)
# keep-alive clients from 127.0.0.1 searching the catalogue:
#   idle-body      1,100 connections announcing a 10-byte body to /x, never sending it
#   trickle-head   300 heads sent one header line every 2 s
#   chunked-idle   300 chunked bodies whose chunk of size ffffffffffffffff goes quiet
#   big-body-drop  20 bodies of 64 MiB to a path no route takes
#   big-body-save  20 bodies of 64 MiB to /savets/save
#   big-head       1,000 whole heads of 98 field lines (96 of 8 KiB) whose body never comes
# For each: normal requests served, failed, their p99 and longest wait; new
# connections from 127.0.0.1 (one request each, every 0.25 s, as an editor
# opening a connection) without a 200 reply; the service's peak RSS (sampled
# every 0.1 s) against the buffer budget; its RSS 30 s (ATTACK_SETTLE) after
# the attack against its idle RSS. Targets: no normal request or new
# connection fails, none waits over 2 s, peak <= budget + 64 MiB, RSS after
# <= 2 x idle. Exits non-zero when the service died or a target missed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
seconds=${ATTACK_SECONDS:-20}
settle=${ATTACK_SETTLE:-30}
normal=${ATTACK_NORMAL:-20}
only=${ATTACK_ONLY:-}
attack_from=${ATTACK_FROM:-127.0.0.2}
budget_mib=512   # http_limits kDefaultBufferBudgetBytes
search_path='/dbAccess/SEARCH@usage=A123&category_id=99'

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DTESSAVO_BUILD_BENCH=ON >/dev/null
ulimit -n 8192 2>/dev/null || ulimit -n "$(ulimit -Hn)" || true

work=$(mktemp -d /tmp/tessavo-attack-XXXXXX)
pid=""
sampler=""
cleanup() {
  [ -n "$sampler" ] && kill "$sampler" 2>/dev/null || true
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

SERVICE_WRAPPER="prlimit --nofile=1024:1024 --"
# shellcheck source=lib/start_service.sh
. "$root/bench/lib/start_service.sh"
start_service load_attack /dbAccess/CHK_DB
curl -s -o /dev/null "http://127.0.0.1:$port/dbAccess/DB_URL"
db="$work/share/Vantrelo.Tessavo.V3/data/tsprint.db"
{
  echo "BEGIN;"
  for c in 1 2 3 4 5; do echo "INSERT INTO categories(categoryId,name) VALUES($c,'Category $c');"; done
  for i in $(seq 1 2000); do
    echo "INSERT INTO paper_infos(id,paperInfoId,category_id,goods,goodsPartsNo,searchNo,searchSelNo,goodsBackFront,paperSizeInfo_id,paperFieldsNo) VALUES($i,$i,$((i % 5 + 1)),'Label A$i','P$i','S$i','S$((i / 2))','表',1,10);"
  done
  echo "COMMIT;"
} | sqlite3 "$db"
rss_kib() { sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$pid/status"; }
for _ in $(seq 1 50); do curl -s -o /dev/null "http://127.0.0.1:$port$search_path"; done
sleep 2
idle=$(rss_kib)
echo "load_attack: service under prlimit --nofile=1024, idle RSS $((idle / 1024)) MiB, buffer budget $budget_mib MiB," \
  "$normal normal clients on $search_path, ${seconds}s per attack from $attack_from"
printf '%-14s %8s %7s %9s %9s %11s %10s %12s %10s\n' attack served failed p99_ms max_ms new_lost peak_MiB \
  after_${settle}s_MiB verdict
status=0
run_attack() {
  local name=$1; shift
  if [ -n "$only" ] && [ "$only" != "$name" ]; then return; fi
  : >"$work/rss.txt"
  ( while kill -0 "$pid" 2>/dev/null; do rss_kib >>"$work/rss.txt"; sleep 0.1; done ) &
  sampler=$!
  : >"$work/new.txt"
  ( sleep 2
    end=$((SECONDS + seconds - 4))
    while [ $SECONDS -lt $end ]; do
      curl -s -m 5 -o /dev/null -w '%{http_code}\n' "http://127.0.0.1:$port/dbAccess/CHK_DB" >>"$work/new.txt" || true
      sleep 0.25
    done ) &
  prober=$!
  timeout $((seconds + 120)) "$build/bench/tessavo_load_client" --port "$port" --connections "$normal" --slow 0 \
    --vanish 0 --seconds "$seconds" --max-seconds "$seconds" --drain-seconds 10 --path "$search_path" \
    --attack-from "$attack_from" "$@" \
    >"$work/$name.txt"
  kill "$sampler" 2>/dev/null || true
  wait "$sampler" 2>/dev/null || true
  sampler=""
  wait "$prober" 2>/dev/null || true
  local peak served failed p99 max after verdict=ok newTotal newLost
  newTotal=$(wc -l <"$work/new.txt")
  newLost=$(grep -vc '^200$' "$work/new.txt" || true)
  peak=$(sort -n "$work/rss.txt" | tail -1)
  served=$(sed -n 's/^requests_served: //p' "$work/$name.txt")
  failed=$(sed -n 's/^errors: \([0-9]*\).*/\1/p' "$work/$name.txt")
  p99=$(sed -n 's/^latency_ms: .*p99 \([0-9.]*\).*/\1/p' "$work/$name.txt")
  max=$(sed -n 's/^latency_ms: .*max \([0-9.]*\).*/\1/p' "$work/$name.txt")
  sleep "$settle"
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "$name: the service died" >&2
    status=1
    return
  fi
  after=$(rss_kib)
  if [ "${failed:-1}" != 0 ] || [ "$newLost" != 0 ] || awk -v m="$max" 'BEGIN { exit !(m > 2000) }'; then
    verdict="SLOW/FAILED"
  fi
  if [ $((peak / 1024)) -gt $((budget_mib + 64)) ]; then verdict="$verdict PEAK"; fi
  if [ "$after" -gt $((2 * idle)) ]; then verdict="$verdict AFTER"; fi
  [ "$verdict" = ok ] || status=1
  printf '%-14s %8s %7s %9s %9s %11s %10s %12s %10s\n' "$name" "$served" "$failed" "$p99" "$max" \
    "$newLost/$newTotal" $((peak / 1024)) $((after / 1024)) "$verdict"
  sed -n 's/^attack: /    attack: /p' "$work/$name.txt"
}
run_attack idle-body --attack idle-body --attackers 1100
run_attack trickle-head --attack trickle-head --attackers 300 --trickle-ms 2000
run_attack chunked-idle --attack chunked-idle --attackers 300
run_attack big-body-drop --attack big-body --attackers 20 --body-mib 64 --attack-path /x
run_attack big-body-save --attack big-body --attackers 20 --body-mib 64 --attack-path '/savets/save?name=a.tsv'
run_attack big-head --attack big-head --attackers 1000
answer=$(curl -s -m 10 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/dbAccess/CHK_DB" || true)
echo "service_still_answering: $([ "$answer" = 200 ] && echo yes || echo no)"
echo "limit lines logged: $(grep -c -E 'Request refused|Connection closed|Connection from|accept failed' "$work/service.log" || true)"
grep -E 'accept failed' "$work/service.log" | head -3 || true
[ "$answer" = 200 ] || status=1
exit $status

#!/usr/bin/env bash
# HTTP throughput and memory of build/tessavo-service against nginx, loopback
# only, in one run:
#   - idle RSS of the service after start-up (target <= 10 MiB);
#   - peak RSS (VmHWM, reset before) while one 64 MiB POST body is received
#     on an unrouted path (target <= 1.5 x the body);
#   - requests/s of Debian's wrk with keep-alive on an unrouted path of the
#     service, and on an empty file served by nginx (one worker, own temp
#     prefix and config, stopped at the end); their ratio (target >= 2).
# Settings: WRK_SECONDS (default 5), WRK_CONNECTIONS (16), WRK_THREADS (2),
# WRK_ROUNDS (2, alternating, best of each), BODY_MIB (64).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
seconds=${WRK_SECONDS:-5}
connections=${WRK_CONNECTIONS:-16}
threads=${WRK_THREADS:-2}
body_mib=${BODY_MIB:-64}
rounds=${WRK_ROUNDS:-2}
path=/bench/unrouted

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DTESSAVO_BUILD_BENCH=ON >/dev/null

work=$(mktemp -d /tmp/tessavo-wrk-XXXXXX)
pid=""
nginx_pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; wait "$pid" 2>/dev/null || true; fi
  if [ -n "$nginx_pid" ] && kill -0 "$nginx_pid" 2>/dev/null; then kill "$nginx_pid"; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

kib() { sed -n "s/^$1:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$2/status"; }
rps() { sed -n 's/^Requests\/sec:[[:space:]]*\([0-9.]*\).*/\1/p'; }
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# shellcheck source=lib/start_service.sh
. "$root/bench/lib/start_service.sh"
start_service http_wrk "$path"
sleep 0.5
idle_kib=$(kib VmRSS "$pid")
idle_anon_kib=$(kib RssAnon "$pid")

# One big body. Peak RSS is measured from a reset high-water mark.
head -c "$((body_mib * 1024 * 1024))" /dev/zero | tr '\0' 'b' >"$work/body"
echo 5 >"/proc/$pid/clear_refs"
before_kib=$(kib VmHWM "$pid")
curl -s -o /dev/null -H 'Expect:' --data-binary @"$work/body" "http://127.0.0.1:$port$path"
peak_kib=$(kib VmHWM "$pid")
after_kib=$(kib VmRSS "$pid")
rm -f "$work/body"

# nginx: one worker serving an empty file on a loopback port.
nginx_port=$(free_port)
mkdir -p "$work/nginx/www" "$work/nginx/logs"
: >"$work/nginx/www/empty"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
master_process off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/nginx/www;
    location / { try_files /empty =404; }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 1 50); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port$path" && break; sleep 0.1; done

# Alternating rounds, best of each, so that a burst of other load on the
# machine does not decide the ratio.
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a + 0 > b + 0) ? a : b }'; }
service_rps=0
nginx_rps=0
for _ in $(seq 1 "$rounds"); do
  service_rps=$(best "$service_rps" "$(wrk -t"$threads" -c"$connections" -d"${seconds}s" "http://127.0.0.1:$port$path" | rps)")
  nginx_rps=$(best "$nginx_rps" "$(wrk -t"$threads" -c"$connections" -d"${seconds}s" "http://127.0.0.1:$nginx_port$path" | rps)")
done
kill -0 "$pid" || { echo "http_wrk: the service died" >&2; exit 1; }

awk -v s="$service_rps" -v n="$nginx_rps" -v idle="$idle_kib" -v anon="$idle_anon_kib" -v peak="$peak_kib" -v before="$before_kib" \
    -v after="$after_kib" -v mib="$body_mib" -v c="$connections" -v r="$rounds" -v t="$threads" -v d="$seconds" 'BEGIN {
  printf "wrk -t%d -c%d -d%ds, keep-alive, unrouted path / empty file, best of %d alternating rounds\n", t, c, d, r
  printf "service requests/s     %12.0f\n", s
  printf "nginx requests/s       %12.0f\n", n
  printf "ratio service/nginx    %12.2f   (target >= 2)\n", s / n
  printf "idle RSS               %12.1f MiB (target <= 10 MiB; anonymous %.1f MiB, the rest shared-library pages)\n", idle / 1024, anon / 1024
  printf "peak RSS, %d MiB body  %12.1f MiB = %.2f x body (target <= 1.5; before %.1f MiB, after %.1f MiB)\n", \
    mib, peak / 1024, peak / 1024 / mib, before / 1024, after / 1024
}'

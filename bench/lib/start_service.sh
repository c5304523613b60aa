# Shell function for the benchmark scripts: starts build/tessavo-service with a
# throw-away home and waits until it answers. Sourced; uses $build and $work,
# sets $pid (the service) and $port (its IPv4 port). $SERVICE_WRAPPER, when
# set, is a command that runs the service (e.g. "prlimit --nofile=1024:1024 --").

# start_service NAME PROBE_PATH: NAME prefixes the messages; PROBE_PATH is the
# request that must answer. Port 3210 may be held by another test for a
# while, so a start that fails is retried; the script exits when none works.
start_service() {
  local name=$1 probe=$2 attempt
  for attempt in $(seq 1 30); do
    env -u TESSAVO_CATALOGUE_URL -u DISPLAY HOME="$work" XDG_DATA_HOME="$work/share" XDG_CONFIG_HOME="$work/config" \
      TESSAVO_PRINT_PANEL=cancel TESSAVO_SAVE_PANEL=cancel ${SERVICE_WRAPPER:-} "$build/tessavo-service" 2>"$work/service.log" &
    pid=$!
    for _ in $(seq 1 100); do
      port=$(sed -n 's/.*PORT = \([0-9][0-9]*\).*/\1/p' "$work/service.log" | head -1)
      if [ -n "$port" ] && curl -s -o /dev/null "http://127.0.0.1:$port$probe"; then return 0; fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=""
    echo "$name: service did not start (attempt $attempt; port 3210 busy?), retrying" >&2
    sleep 2
  done
  echo "$name: the service does not start; log:" >&2
  cat "$work/service.log" >&2
  exit 1
}

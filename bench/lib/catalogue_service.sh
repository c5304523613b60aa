# Shell function for the benchmark scripts: build/tessavo-service with a
# throw-away home (stopped and removed when the script exits) and a generated
# catalogue written straight into its database. Sourced; uses $root and
# $build, sets $work, $pid and $port.

# start_catalogue_service NAME PARTS: the tables made by the setup request,
# then 40 categories, 20 paper sizes and PARTS paper parts.
start_catalogue_service() {
  local name=$1 parts=$2
  work=$(mktemp -d "/tmp/tessavo-$name-XXXXXX")
  pid=""
  trap 'if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; wait "$pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
  # shellcheck source=start_service.sh
  . "$root/bench/lib/start_service.sh"
  start_service "$name" /dbAccess/UPDATE_STATUS_DB
  curl -s -o /dev/null "http://127.0.0.1:$port/dbAccess/DB_URL"
  "$build/bench/tessavo_route_bench" fill "$work/share/Vantrelo.Tessavo.V3/data/tsprint.db" "$parts"
}

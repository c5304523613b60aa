#!/usr/bin/env bash
# Demo: starts the sample catalogue server (tests/fixtures/catalogue_server.py
# on a loopback port the system chooses) and runs the service pointed at it,
# in the foreground. The service keeps its data in a demo home
# ($TESSAVO_DEMO_HOME, default /tmp/tessavo-demo), not in your own one.
# Ctrl-C stops both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

demo_home=${TESSAVO_DEMO_HOME:-/tmp/tessavo-demo}
mkdir -p "$demo_home"
export HOME="$demo_home" XDG_DATA_HOME="$demo_home/share" XDG_CONFIG_HOME="$demo_home/config"

port_file=$(mktemp)
python3 "$root/tests/fixtures/catalogue_server.py" --root "$root/tests/fixtures/catalogue" >"$port_file" &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; rm -f "$port_file"' EXIT
for _ in $(seq 100); do
  grep -q '^PORT ' "$port_file" && break
  sleep 0.05
done
port=$(awk '/^PORT /{print $2}' "$port_file")
[ -n "$port" ] || { echo "demo: the catalogue server did not start" >&2; exit 1; }

export TESSAVO_CATALOGUE_URL="http://127.0.0.1:$port"
echo "demo: sample catalogue at $TESSAVO_CATALOGUE_URL, data in $XDG_DATA_HOME" >&2
"$root/build/tessavo-service"

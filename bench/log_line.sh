#!/usr/bin/env bash
# What one log line of the service costs (platform/log.h) against a plain
# fprintf of a line of the same length to the same descriptor, in one run:
# standard error to /dev/null (the formatting and the write call) and to a
# file (LOG_FILE, default a temporary one). LOG_LINES lines of each kind
# (default 200000).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
lines=${LOG_LINES:-200000}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DTESSAVO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target tessavo_log_line_bench >/dev/null

file=${LOG_FILE:-$(mktemp /tmp/tessavo-log-XXXXXX)}
trap '[ -n "${LOG_FILE:-}" ] || rm -f "$file"' EXIT
"$build/bench/tessavo_log_line_bench" /dev/null "$lines"
"$build/bench/tessavo_log_line_bench" "$file" "$lines"

#!/usr/bin/env bash
# Installs what is missing, builds, and runs the service in the foreground.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
exec "$root/build/tessavo-service"

#!/usr/bin/env bash
# Runs the try-out page's end-to-end tests: installs the npm packages pinned
# in package-lock.json when they are missing or older than the lock file,
# then runs node's test runner on tryout.test.mjs (or $E2E_TEST.test.mjs).
# Arguments: the service binary and a folder for screenshots of failed steps
# (ctest passes both).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export TESSAVO_SERVICE_BIN=${1:-${TESSAVO_SERVICE_BIN:-$here/../../build/tessavo-service}}
export E2E_ARTIFACTS=${2:-${E2E_ARTIFACTS:-$here/../../build/e2e-artifacts}}
cd "$here"
stamp=node_modules/.package-lock.json
if [ ! -f "$stamp" ] || [ package-lock.json -nt "$stamp" ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
# Run in this process (not a test-runner child), so that a signal from ctest
# reaches the code that stops the service, printer and catalogue server.
exec node "${E2E_TEST:-tryout}.test.mjs"

#!/usr/bin/env bash
# Configures and builds the service and its tests into build/ (or $BUILD_DIR).
# The benchmarks are left out unless the arguments turn them on
# (-DTESSAVO_BUILD_BENCH=ON, as the bench/*.sh scripts do).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} -DTESSAVO_WERROR=ON -DTESSAVO_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"

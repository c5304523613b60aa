#!/usr/bin/env bash
# Unpacking benchmark: the service's unpack code against Info-ZIP's
# `unzip -o -q` on one archive of 1,000 files (about 50 MiB), median of 3
# each, their ratio (target <= 0.4), and the unpack code's peak memory for
# that archive and one a tenth of its size. Usage: bench/unpack.sh [WORKDIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DTESSAVO_BUILD_BENCH=ON >/dev/null
cmake --build "${BUILD_DIR:-$root/build}" --target tessavo_unpack_bench >/dev/null
"${BUILD_DIR:-$root/build}/bench/tessavo_unpack_bench" "$@"

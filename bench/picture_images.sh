#!/usr/bin/env bash
# Picture listing benchmark: the "images" request of one top-level picture
# group whose folder holds 10,000 files, over HTTP to an in-process server on
# a loopback port the system chooses, against `find FOLDER -mindepth 1
# -maxdepth 1` on the same folder; medians of 15 runs each and their ratio
# (target <= 1.2). Usage: bench/picture_images.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" -DTESSAVO_BUILD_BENCH=ON >/dev/null
cmake --build "${BUILD_DIR:-$root/build}" --target tessavo_picture_images_bench >/dev/null
"${BUILD_DIR:-$root/build}/bench/tessavo_picture_images_bench"

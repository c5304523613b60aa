#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs them.
#   fuzz/run.sh TARGET SECONDS     one target (e.g. path_pieces) for SECONDS
#   fuzz/run.sh all SECONDS        every target, side by side, SECONDS each
# Seeds come from fuzz/corpus/<target>/ (never written); what a run finds is
# kept in build-fuzz/corpus/<target>/, crashing inputs in
# build-fuzz/artifacts/<target>/, logs in build-fuzz/logs/<target>.log.
# Exits non-zero when any target crashed, leaked, timed out or ran out of memory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
target=${1:?usage: fuzz/run.sh TARGET|all SECONDS}
seconds=${2:?usage: fuzz/run.sh TARGET|all SECONDS}

"$root/scripts/install-deps.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSAVO_FUZZ=ON -DTESSAVO_BUILD_TESTS=OFF >/dev/null
mkdir -p "$build/logs"
if ! cmake --build "$build" --target fuzzers -j "$(nproc)" >"$build/logs/build.log" 2>&1; then
  grep -E 'error|Error' "$build/logs/build.log" | head -30 >&2
  echo "fuzz: build failed, see $build/logs/build.log" >&2
  exit 1
fi

if [ "$target" = all ]; then
  targets=$(cd "$root/fuzz/corpus" && ls)
else
  targets=$target
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
pids=()
for t in $targets; do
  bin="$build/fuzz/fuzz_$t"
  [ -x "$bin" ] || { echo "fuzz: no target '$t' ($bin)" >&2; exit 2; }
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t" "$build/logs"
  dict=()
  [ -f "$root/fuzz/dict/$t.dict" ] && dict=(-dict="$root/fuzz/dict/$t.dict")
  (cd "$build/corpus/$t" && exec "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
     -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" "${dict[@]}" \
     "$build/corpus/$t" "$root/fuzz/corpus/$t") >"$build/logs/$t.log" 2>&1 &
  pids+=("$t:$!")
done

failed=0
for entry in "${pids[@]}"; do
  t=${entry%%:*}
  pid=${entry#*:}
  if wait "$pid"; then
    status=ok
  else
    status=FAILED
    failed=1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$t.log" | grep -o '[0-9]*$' || echo "?")
  time=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$build/logs/$t.log" | grep -o 'in [0-9]*' | grep -o '[0-9]*' || echo "$seconds")
  cov=$(grep -o 'cov: [0-9]*' "$build/logs/$t.log" | tail -1 | grep -o '[0-9]*' || echo "?")
  printf 'fuzz %-14s %s  %s s, %s runs, coverage %s\n' "$t" "$status" "$time" "$runs" "$cov"
  if [ "$status" = FAILED ]; then
    grep -E 'ERROR|SUMMARY|Test unit written|runtime error' "$build/logs/$t.log" | head -8 | sed 's/^/    /'
  fi
done
exit "$failed"

#!/usr/bin/env bash
# Builds and runs the test suite under the sanitizers:
#   build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer, every test;
#   build-tsan/  ThreadSanitizer, the tests labelled "threads" (ctest -L threads);
#                both with assert() on, so that precondition checks run;
#   build-fuzz/  every libFuzzer target for $FUZZ_SECONDS (default 30) s, side by side;
#   build-locks/ the whole tree built with clang -Wthread-safety -Werror (build only),
#                and a file that breaks the lock rules must fail to compile.
# Any sanitizer report fails the test that caused it, and so this script.
# Usage: scripts/test-sanitizers.sh [locks|asan|tsan|fuzz]...   (default: all four)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc)
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(locks asan tsan fuzz)

# Reports go to stderr and stop the process at the first finding.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:history_size=4:suppressions=$root/scripts/tsan.supp}

for kind in "${kinds[@]}"; do
  case $kind in
    locks)
      CC=clang CXX=clang++ BUILD_DIR="$root/build-locks" "$root/scripts/build.sh" -DTESSAVO_THREAD_SAFETY=ON
      broken=$root/tests/platform/lock_rules/broken_lock_rules.cpp
      if clang++ -std=c++20 -I"$root" -fsyntax-only -Wthread-safety -Werror "$broken" 2>/dev/null; then
        echo "test-sanitizers: $broken compiled; the lock annotations are not checked" >&2
        exit 1
      fi
      ;;
    asan)
      BUILD_DIR="$root/build-asan" "$root/scripts/build.sh" -DTESSAVO_SANITIZE=address -DTESSAVO_ASSERTS=ON
      # The package tests build and check their own Release package, not this build.
      (cd "$root/build-asan" && ctest --output-on-failure -j "$jobs" --timeout 300 -LE package)
      ;;
    tsan)
      BUILD_DIR="$root/build-tsan" "$root/scripts/build.sh" -DTESSAVO_SANITIZE=thread -DTESSAVO_ASSERTS=ON
      # ThreadSanitizer's shadow memory layout does not fit the kernel's full
      # address randomisation; setarch -R turns it off for these runs only.
      run=()
      if setarch "$(uname -m)" -R true 2>/dev/null; then run=(setarch "$(uname -m)" -R); fi
      (cd "$root/build-tsan" && "${run[@]}" ctest --output-on-failure -j "$jobs" --timeout 300 -L threads)
      ;;
    fuzz)
      "$root/fuzz/run.sh" all "${FUZZ_SECONDS:-30}"
      ;;
    *) echo "test-sanitizers: unknown kind '$kind' (locks, asan, tsan or fuzz)" >&2; exit 2 ;;
  esac
done

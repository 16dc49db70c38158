#!/usr/bin/env bash
# The reliability checks: the whole test suite again under AddressSanitizer
# with UndefinedBehaviorSanitizer and under ThreadSanitizer, then a short run
# of every fuzz target (FUZZ_SECONDS each, default 60).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
fuzz_seconds=${FUZZ_SECONDS:-60}

for sanitizer in address thread; do
  build="$root/build-$sanitizer"
  echo "== test suite under the $sanitizer sanitizer"
  "$root/scripts/setup.sh" "$build" -DSILKBRIDGE_SANITIZE="$sanitizer" >/dev/null
  (
    cd "$build"
    export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
    ctest --output-on-failure -j"$(nproc)" --timeout 900
  )
done

echo "== fuzzing, ${fuzz_seconds}s per target"
"$root/scripts/fuzz.sh" "$fuzz_seconds"

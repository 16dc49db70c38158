#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default
# 60). Inputs that crash are kept under fuzz/regressions/TARGET/ and replayed
# first on every run. With --grow, new interesting inputs are merged into the
# committed corpus (fuzz/corpus/TARGET/); otherwise the corpus is only read.
# Usage: scripts/fuzz.sh [SECONDS] [--grow]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
grow=${2:-}
build="$root/build-fuzz"
targets=(json_binding base64_decode http_request redirect_location output_probe encoder_paths decoder_paths)

"$root/scripts/install-packages.sh" clang libclang-rt-dev
# The codec sources for the encoder and decoder targets.
"$root/scripts/fetch-silk-sdk.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSILKBRIDGE_FUZZ=ON -DSILKBRIDGE_SANITIZE=fuzzer -DSILKBRIDGE_TESTS=OFF -DSILKBRIDGE_TOOLS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/%/_fuzz}" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fuzz_one() {
  local target=$1
  local binary="$build/fuzz/${target}_fuzz"
  local regressions="$root/fuzz/regressions/$target"
  mkdir -p "$regressions" "$work/$target"
  if compgen -G "$regressions/*" >/dev/null; then
    "$binary" "$regressions"/* >/dev/null 2>&1 || { echo "$target: a kept crash input fails again" >&2; return 1; }
  fi
  local corpus="$work/$target"
  [[ "$grow" == "--grow" ]] && corpus="$root/fuzz/corpus/$target"
  local log="$work/$target.log"
  if ! "$binary" "$corpus" "$root/fuzz/corpus/$target" -max_total_time="$seconds" -max_len=65536 \
      -artifact_prefix="$regressions/" -print_final_stats=1 >"$log" 2>&1; then
    tail -40 "$log" >&2
    echo "$target: crash found, input kept in $regressions" >&2
    return 1
  fi
  local runs
  runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
  echo "fuzz $target: ${runs:-?} executions in ${seconds}s, no crash"
}

# Each run keeps one core busy: as many targets at a time as there are
# cores, each for the full time.
status=0
running=0
for target in "${targets[@]}"; do
  if ((running >= $(nproc))); then
    wait -n || status=1
    running=$((running - 1))
  fi
  fuzz_one "$target" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || status=1
  running=$((running - 1))
done
exit "$status"

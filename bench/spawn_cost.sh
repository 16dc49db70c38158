#!/usr/bin/env bash
# What starting a tool costs the service: an older service binary against
# this build's, alternating in this one run, on the same tools.
#   overhead: /silkto pcm of a 10 s clip over HTTP against the decoder started
#             directly (bench_client paired, 25 pairs a round);
#   burst:    32 /tosilk mp3 of a 30 s clip sent at the same moment.
# Runs in a private network namespace; needs root and a build with
# -DSILKBRIDGE_BENCH=ON (bench/run.sh makes one).
# Usage: bench/spawn_cost.sh BEFORE_BINARY [BUILD]   (ROUNDS=3 by default)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
before=$(realpath "$1")
build=$(cd "${2:-$root/build}" && pwd)
source "$root/bench/common.sh"
enter_own_network "$@"

rounds=${ROUNDS:-3}
bench_paired_setup

bench_speech_clips "$build" 10 30

value() { awk -v key="$1" '$1 == key { print $2 }' <<<"$2"; }

load_at_start=$(cut -d' ' -f1-3 /proc/loadavg)
: >"$work/figures"
for round in $(seq "$rounds"); do
  for side in before after; do
    binary=$([[ $side == before ]] && echo "$before" || echo "$build/silkbridge")
    bench_start_service "$binary"
    paired=$("$client" paired /silkto pcm "$work/clip10.silk" 25 "$tools" "$work/direct")
    burst=$("$client" burst 32 /tosilk mp3 "$work/clip30.mp3")
    stop_service
    echo "$side $(value ratio "$paired") $(value service_seconds "$paired") $(value direct_seconds "$paired")" \
      "$(value per_s "$burst") $(value total_s "$burst") $(value mean_s "$burst")" >>"$work/figures"
  done
done
load_at_end=$(cut -d' ' -f1-3 /proc/loadavg)

column_median() { awk -v side="$1" -v n="$2" '$1 == side {print $n}' "$work/figures" | median; }
echo "# spawn cost: $(nproc) CPUs; $rounds rounds; load average $load_at_start at the start, $load_at_end at the end"
echo "| measure | before | after | after ÷ before |"
echo "|---|---:|---:|---:|"
for measure in "2 /silkto pcm 10 s: service ÷ decoder started directly" "3 /silkto pcm 10 s: s per conversion" \
  "4 the decoder started directly: s" "5 burst of 32 /tosilk mp3: conversions/s" "6 burst of 32 /tosilk mp3: total s" \
  "7 burst of 32 /tosilk mp3: mean latency s"; do
  read -r n label <<<"$measure"
  b=$(column_median before "$n"); a=$(column_median after "$n")
  echo "| $label | $b | $a | $(awk -v a="$a" -v b="$b" 'BEGIN {printf "%.3f", a / b}') |"
done
echo
echo "Each round (side, ratio, service s, direct s, burst conv/s, burst total s, burst mean s):"
sed 's/^/    /' "$work/figures"

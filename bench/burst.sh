#!/usr/bin/env bash
# Bursts and floods against job slots and the body memory budget, each figure
# measured side by side in this one run (the machine is shared and noisy):
#   burst: N = 8, 32 and 128 conversions of a 30 s clip sent at the same moment
#          (/tosilk mp3 and /silkto mp3), with SILKBRIDGE_JOBS=0 (no bound, the
#          "before"), 1x and 2x the CPUs: total, mean, p50, p99, max, throughput;
#   flood: 100 bodies of 60 MiB sent at the same moment, with SILKBRIDGE_BODY_MEMORY=0
#          (the "before") and the default budget: the service's peak resident memory.
# Runs in a private network namespace; needs root and a build with
# -DSILKBRIDGE_BENCH=ON (bench/run.sh makes one).
# Usage: bench/burst.sh [BUILD]   (SIZES="8 32", FLOOD="20 60" to shorten it; FLOOD=none to skip it)
# On a machine shared with other work, an unbounded burst's many processes take
# a larger share of the CPUs from the neighbours than a few slots do, which
# flatters its throughput; NICE=-20 runs the service and its tools ahead of
# the neighbours, closer to a machine of their own.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
source "$root/bench/common.sh"
enter_own_network "$@"

client="$build/bench/bench_client"
sizes=${SIZES:-8 32 128}
read -r flood_count flood_mib <<<"${FLOOD:-100 60}"
bench_work_folder
bench_link_tools "$build" "$work/service"
bench_speech_clips "$build" 30

start_service() { bench_start_service "$build/silkbridge" "$@"; }
peak_mib() { awk '/VmHWM/ { printf "%.0f", $2 / 1024 }' "/proc/$service_pid/status"; }
value() { awk -v key="$1" '$1 == key { print $2 }' <<<"$2"; }

cpus=$(nproc)
echo "# burst: $cpus CPUs; nice ${NICE:-0}; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "| route | N | slots | total s | mean s | p50 s | p99 s | max s | conv/s | conv/s ÷ unbounded | mean ÷ total |"
echo "|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|"
for kind in "/tosilk mp3 $work/clip30.mp3" "/silkto mp3 $work/clip30.silk"; do
  read -r route type file <<<"$kind"
  for n in $sizes; do
    unbounded_rate=
    for slots in 0 "$cpus" $((2 * cpus)); do
      start_service SILKBRIDGE_JOBS="$slots"
      figures=$("$client" burst "$n" "$route" "$type" "$file")
      stop_service
      total=$(value total_s "$figures"); mean=$(value mean_s "$figures"); rate=$(value per_s "$figures")
      [[ $slots == 0 ]] && unbounded_rate=$rate
      label=$([[ $slots == 0 ]] && echo "0 (unbounded)" || echo "$slots")
      echo "| $route $type | $n | $label | $total | $mean | $(value p50_s "$figures") | $(value p99_s "$figures") |" \
        "$(value max_s "$figures") | $rate | $(awk -v a="$rate" -v b="$unbounded_rate" 'BEGIN { printf "%.2f", a / b }') |" \
        "$(awk -v a="$mean" -v b="$total" 'BEGIN { printf "%.2f", a / b }') |"
    done
  done
done

[[ ${FLOOD:-} == none ]] && exit 0
echo
echo "# flood: $flood_count bodies of $flood_mib MiB at once"
echo "| body budget | answered | total s | peak resident MiB |"
echo "|---|---:|---:|---:|"
for budget in 0 default; do
  if [[ $budget == default ]]; then start_service; else start_service SILKBRIDGE_BODY_MEMORY=0; fi
  figures=$("$client" flood "$flood_count" "$flood_mib")
  peak=$(peak_mib)
  stop_service
  label=$([[ $budget == 0 ]] && echo "0 (none, before)" || echo "default (128 MiB)")
  echo "| $label | $(value answered "$figures") | $(value total_s "$figures") | $peak |"
done

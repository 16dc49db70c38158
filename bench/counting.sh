#!/usr/bin/env bash
# What counting for the metrics costs: the front and job rows of
# bench/RESULTS.md with the admin listener off (SILKBRIDGE_ADMIN_LISTEN=,
# nothing counted) and on (the default, scraped every second as Prometheus
# would), in alternating rounds of one run; medians of 3 rounds. Runs in a
# private network namespace; needs root. With --record the table goes to
# bench/counting.md, which bench/run.sh --record appends to RESULTS.md.
# Usage: bench/counting.sh [--record]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/common.sh"
if outside_own_network; then
  "$root/scripts/setup.sh" "$root/build" -DSILKBRIDGE_BENCH=ON >/dev/null
  "$root/scripts/install-packages.sh" wrk
fi
enter_own_network "$@"

record=${1:-}
bench_paired_setup
bench_speech_clips "$build" 10
clip="$work/clip10"
cat >"$work/post.lua" <<'LUA'
wrk.method = "POST"
wrk.body = '{"type":"flac","file":""}'
LUA

scraper_pid=
start_counting() {  # off | on
  local admin=
  [[ "$1" == on ]] && admin=127.0.0.1:9099
  bench_start_service "$build/silkbridge" SILKBRIDGE_ADMIN_LISTEN="$admin"
  if [[ "$1" == on ]]; then
    (while sleep 1; do curl -sf -o /dev/null http://127.0.0.1:9099/metrics || true; done) &
    scraper_pid=$!
  fi
}
stop_counting() {
  [[ -n "$scraper_pid" ]] && { kill "$scraper_pid"; wait "$scraper_pid" 2>/dev/null || true; scraper_pid=; }
  stop_service
}
value() { awk -v key="$1" '$1 == key {print $2}'; }

cases=("/silkto pcm silk" "/silkto mp3 silk" "/silkto wav silk" "/tosilk mp3 mp3" "/tosilk wav wav")
for round in 1 2 3; do
  for mode in off on; do
    start_counting "$mode"
    wrk -t2 -c64 -d5s --latency -s "$work/post.lua" http://127.0.0.1:9098/silkto |
      awk '/Requests\/sec/ {print $2}' >>"$work/front.$mode"
    for i in "${!cases[@]}"; do
      read -r route type suffix <<<"${cases[$i]}"
      pairs=11
      [[ "$route $type" == "/silkto pcm" ]] && pairs=25
      "$client" paired "$route" "$type" "$clip.$suffix" "$pairs" "$tools" "$work/direct" >"$work/job"
      # The service's time, and its ratio to the tools started directly in
      # the same pairs (which cancels much of the machine's noise).
      echo "$(value service_seconds <"$work/job") $(value ratio <"$work/job")" >>"$work/job$i.$mode"
    done
    stop_counting
  done
done

rows=()
off=$(median <"$work/front.off") on=$(median <"$work/front.on")
rows+=("| Front: req/s, wrk 2 threads 64 connections 5 s | $off | $on | $(ratio "$on" "$off") |")
for i in "${!cases[@]}"; do
  read -r route type suffix <<<"${cases[$i]}"
  off=$(awk '{print $1}' "$work/job$i.off" | median) on=$(awk '{print $1}' "$work/job$i.on" | median)
  off_ratio=$(awk '{print $2}' "$work/job$i.off" | median) on_ratio=$(awk '{print $2}' "$work/job$i.on" | median)
  rows+=("| Job $route $type, 10 s clip: s per conversion | $off | $on | $(ratio "$on" "$off") |")
  rows+=("| Job $route $type: the same ÷ the tools started directly in the same pairs | $off_ratio | $on_ratio | $(ratio "$on_ratio" "$off_ratio") |")
done
# Counting one request in isolation (micro_bench), against the core time
# one front request takes with counting off.
count_ns=$("$build/bench/micro_bench" --benchmark_filter='CountOneRequest/threads:1' --benchmark_min_time=0.3 \
  --benchmark_format=csv 2>/dev/null | awk -F, '/CountOneRequest/ {printf "%.1f", $4}')
front_ns=$(awk -v rps="$(median <"$work/front.off")" -v cores="$(nproc)" 'BEGIN {printf "%.0f", cores / rps * 1e9}')
rows+=("| Counting one request alone (micro_bench BM_CountOneRequest): CPU ns, against the core ns of one front request counted off | $front_ns | $count_ns | $(awk -v a="$count_ns" -v b="$front_ns" 'BEGIN {printf "%.5f", a / b}') |")
table=$(
  echo "## What counting costs"
  echo
  echo "Made by \`bench/counting.sh --record\` ($(nproc) cores, $(date -u +%Y-%m-%d)): the same build with the admin"
  echo "listener off (\`SILKBRIDGE_ADMIN_LISTEN=\`: nothing counted) and on (counted, /metrics scraped every"
  echo "second), alternating, medians of 3 rounds. A ratio near 1 is no measurable cost. The rows"
  echo "divided by the tools started directly cancel much of a shared machine's drift."
  echo
  echo "| Measure | Off | On | On ÷ off |"
  echo "|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
)
echo "$table"
[[ "$record" == --record ]] && echo "$table" >"$root/bench/counting.md"
exit 0

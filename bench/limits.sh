#!/usr/bin/env bash
# What tool limits and confinement cost a conversion: the same conversions
# through the service with its defaults (limits on, tools confined) and with
# every limit and the confinement off, in alternating rounds, side by side.
# Prints, per route, seconds and CPU seconds (service and tools) per
# conversion, and the ratio on/off. Runs in a private network namespace;
# needs root.
# Usage: bench/limits.sh [BUILD_DIR] [ROUNDS] [CONVERSIONS_PER_ROUND]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/common.sh"
enter_own_network "$@"
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-5}
per_round=${3:-20}
samples="$root/../shared/samples/generated"
ffmpeg_path=$(grep -m1 '^SILKBRIDGE_FFMPEG:' "$build/CMakeCache.txt" | cut -d= -f2-)

bench_work_folder
link_tools "$build/tools/decoder" "$build/tools/encoder" "${ffmpeg_path:-$(command -v ffmpeg)}" "$work"

# A 10 s clip: SILK for /silkto, MP3 for /tosilk.
if [[ -f "$samples/cmn-8s-tencent.silk" ]]; then
  cp "$samples/cmn-8s-tencent.silk" "$work/clip.silk"
else
  espeak-ng -w "$work/clip.wav" "A voice message of about ten seconds, spoken slowly, for the benchmark of the limits." 2>/dev/null
  ffmpeg -loglevel error -i "$work/clip.wav" -ac 1 -ar 24000 -f s16le "$work/clip.pcm"
  "$build/tools/encoder" "$work/clip.pcm" "$work/clip.silk" -tencent >/dev/null
fi
"$build/tools/decoder" "$work/clip.silk" "$work/clip.pcm" >/dev/null
ffmpeg -loglevel error -f s16le -ar 24000 -ac 1 -i "$work/clip.pcm" "$work/clip.mp3"
for kind in silk mp3; do
  printf '{"type":"mp3","file":"%s"}' \
    "$(base64 -w0 "$work/clip.$kind")" >"$work/body-$kind.json"
done
printf '{"type":"pcm","file":"%s"}' "$(base64 -w0 "$work/clip.silk")" >"$work/body-pcm.json"

start_service() {  # mode: on | off
  local unlimited=()
  [[ $1 == off ]] && unlimited=(SILKBRIDGE_MAX_AUDIO_SECONDS=0 SILKBRIDGE_TOOL_TIMEOUT=0 SILKBRIDGE_TOOL_MEMORY=0
    SILKBRIDGE_CONFINE_TOOLS=0)
  start_service_in "$work" "$work/log-$1" env "${unlimited[@]}" "$build/silkbridge" || exit 1
}

# CPU seconds of the service (utime+stime) and of its reaped tools (cutime+cstime).
cpu_of() {
  local ticks
  ticks=$(getconf CLK_TCK)
  awk -v t="$ticks" '{ printf "%.4f %.4f\n", ($14+$15)/t, ($16+$17)/t }' "/proc/$1/stat"
}

declare -A wall cpu_service cpu_tools
routes=("silkto-pcm /silkto pcm" "silkto-mp3 /silkto silk" "tosilk-mp3 /tosilk mp3")
for ((round = 0; round < rounds; round++)); do
  for mode in on off; do
    start_service "$mode"
    for entry in "${routes[@]}"; do
      read -r name path body <<<"$entry"
      read -r s0 t0 < <(cpu_of "$service_pid")
      begin=$(date +%s.%N)
      for ((i = 0; i < per_round; i++)); do
        curl -s -o /dev/null --data-binary @"$work/body-$body.json" "http://127.0.0.1:9098$path"
      done
      end=$(date +%s.%N)
      read -r s1 t1 < <(cpu_of "$service_pid")
      key="$name-$mode"
      wall[$key]=$(echo "${wall[$key]:-0} + $end - $begin" | bc -l)
      cpu_service[$key]=$(echo "${cpu_service[$key]:-0} + $s1 - $s0" | bc -l)
      cpu_tools[$key]=$(echo "${cpu_tools[$key]:-0} + $t1 - $t0" | bc -l)
    done
    stop_service
  done
done

count=$((rounds * per_round))
echo "| Measure | Limits+confinement on | Off | Ratio on/off |"
echo "|---|---:|---:|---:|"
for entry in "${routes[@]}"; do
  read -r name _ _ <<<"$entry"
  for what in wall cpu; do
    if [[ $what == wall ]]; then
      on=$(echo "${wall[$name-on]} / $count" | bc -l)
      off=$(echo "${wall[$name-off]} / $count" | bc -l)
      label="Job $name, 8 s clip: s per conversion"
    else
      on=$(echo "(${cpu_service[$name-on]} + ${cpu_tools[$name-on]}) / $count" | bc -l)
      off=$(echo "(${cpu_service[$name-off]} + ${cpu_tools[$name-off]}) / $count" | bc -l)
      label="CPU $name, 8 s clip: CPU s per conversion (service + tools)"
    fi
    printf '| %s | %.5f | %.5f | %.3f |\n' "$label" "$on" "$off" "$(echo "$on / $off" | bc -l)"
  done
done

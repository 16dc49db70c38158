#!/usr/bin/env bash
# Soaks the service with mixed traffic (real tools; conversions both ways,
# refused bodies, unknown paths) for SECONDS, sampling its resident memory,
# descriptors and threads every 10 s, and ends with a table and a verdict on
# stability (scripts/soak-verdict.sh). Runs in a private network namespace, so
# it needs root.
# Usage: scripts/soak.sh [SECONDS]   (default 600)
# Environment: SILKBRIDGE_BUILD (build folder, default build/), SOAK_WORKERS
# (parallel clients, default 4).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
duration=${1:-600}
build=${SILKBRIDGE_BUILD:-$root/build}
workers=${SOAK_WORKERS:-4}
sample_every=10
source "$root/scripts/lib/own_network.sh"
source "$root/scripts/lib/service.sh"
source "$root/scripts/lib/tone.sh"

if outside_own_network; then
  for program in curl ffmpeg base64 python3 unshare; do
    command -v "$program" >/dev/null || { echo "soak: $program is needed" >&2; exit 2; }
  done
  for binary in silkbridge tools/decoder tools/encoder; do
    [[ -x "$build/$binary" ]] || { echo "soak: $build/$binary is missing; build first" >&2; exit 2; }
  done
fi
enter_own_network "$@"

work=$(mktemp -d)
service_pid=
cleanup() {
  [[ -n "$(jobs -p)" ]] && kill $(jobs -p) 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Inputs: a one-second tone in every form the routes take, and request bodies.
mkdir -p "$work/bodies" "$work/results"
link_tools "$build/tools/decoder" "$build/tools/encoder" "$(command -v ffmpeg)" "$work/service"
make_tone 1 "$work/tone.pcm"
ffmpeg -loglevel error -f s16le -ar 24000 -ac 1 -i "$work/tone.pcm" "$work/tone.mp3"
ffmpeg -loglevel error -f s16le -ar 24000 -ac 1 -i "$work/tone.pcm" "$work/tone.wav"
"$build/tools/encoder" "$work/tone.pcm" "$work/tone.silk" -tencent >/dev/null

body() { printf '{"type":"%s","file":"%s"}' "$1" "$(base64 -w0 "$2")" >"$work/bodies/$3"; }
body pcm "$work/tone.silk" silk-pcm
body mp3 "$work/tone.silk" silk-mp3
body wav "$work/tone.silk" silk-wav
body mp3 "$work/tone.mp3" mp3-silk
body wav "$work/tone.wav" wav-silk
printf '{"type":"flac","file":""}' >"$work/bodies/flac"
printf '{"type":"mp3","file":"!!!"}' >"$work/bodies/bad-base64"
printf '{"type":' >"$work/bodies/bad-json"

# One request per line: target, body, and what the reply must be: a file
# starting with the given bytes (hex), or a status and exact text.
kinds=(
  "/silkto silk-pcm file:"
  "/silkto silk-mp3 file:494433"
  "/silkto silk-wav file:52494646"
  "/tosilk mp3-silk file:02232153494c4b5f5633"
  "/tosilk wav-silk file:02232153494c4b5f5633"
  "/silkto flac text:200:音乐格式不支持!"
  "/tosilk bad-base64 text:200:转码失败!"
  "/silkto bad-json text:200:参数错误!"
  "/nowhere flac text:404:Not Found"
)

# Sends requests round the list until the deadline; one line per request in
# the worker's result file: "ok" or "FAIL <what> <why>".
worker() {
  local number=$1 deadline=$2 i=$1 out="$work/results/$1" reply="$work/reply.$1"
  : >"$out"
  while ((SECONDS < deadline)); do
    read -r target body expect <<<"${kinds[i % ${#kinds[@]}]}"
    i=$((i + 1))
    local status
    status=$(curl -s -o "$reply" -w '%{http_code}' --max-time 60 --data-binary "@$work/bodies/$body" \
      "http://127.0.0.1:9098$target") || status="curl-$?"
    case $expect in
      file:*)
        local head=${expect#file:}
        if [[ "$status" == 200 ]] && base64 -d "$reply" >"$reply.bin" 2>/dev/null && [[ -s "$reply.bin" ]] &&
          [[ "$(head -c $((${#head} / 2)) "$reply.bin" | od -An -tx1 | tr -d ' \n')" == "$head" ]]; then
          echo ok >>"$out"
        else
          echo "FAIL $target $body: $status $(head -c 80 "$reply")" >>"$out"
        fi
        ;;
      text:*)
        local want=${expect#text:}
        if [[ "$status" == "${want%%:*}" && "$(cat "$reply")" == "${want#*:}" ]]; then
          echo ok >>"$out"
        else
          echo "FAIL $target $body: $status $(head -c 80 "$reply")" >>"$out"
        fi
        ;;
    esac
  done
}

requests() { cat "$work/results/"* 2>/dev/null | wc -l; }
failures() { cat "$work/results/"* 2>/dev/null | grep -c '^FAIL' || true; }
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$service_pid/status"; }
threads() { awk '/^Threads/ {print $2}' "/proc/$service_pid/status"; }
descriptors() { ls "/proc/$service_pid/fd" | wc -l; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }

start_service_in "$work/service" "$work/service.out" "$build/silkbridge" || exit 1
sleep 0.5  # the idle figures after start-up's own allocations, as at the end
idle_rss=$(rss_kib) idle_fds=$(descriptors) idle_threads=$(threads)

echo "soak: ${duration} s, $workers workers, service pid $service_pid"
start=$SECONDS
deadline=$((start + duration))
for number in $(seq 0 $((workers - 1))); do worker "$number" "$deadline" & done

rows=()
samples_rss=()
sample() {
  local rss fds
  rss=$(rss_kib) fds=$(descriptors)
  samples_rss+=("$rss")
  rows+=("$(printf '| %5d | %7s | %3d | %3d | %8d | %4d |' $((SECONDS - start)) "$(mib "$rss")" "$fds" \
    "$(threads)" "$(requests)" "$(failures)")")
}
while ((SECONDS < deadline)); do
  sleep "$sample_every"
  if ! kill -0 "$service_pid" 2>/dev/null; then
    echo "soak: the service died" >&2
    "$root/scripts/soak-verdict.sh" died_after=$((SECONDS - start)) || exit
    exit 1
  fi
  sample
done
wait $(jobs -p | grep -v "^$service_pid$") 2>/dev/null || true

# Idle again: what the service holds now against what it held at the start.
sleep 2
end_rss=$(rss_kib) end_fds=$(descriptors) end_threads=$(threads)
left_files=$(find "$work/service" -mindepth 1 -not -type l | wc -l)
children=$({ grep -l "^PPid:[[:space:]]*$service_pid\$" /proc/[0-9]*/status 2>/dev/null || true; } | wc -l)
stop_service
exit_status=$service_status

total=$(requests) failed=$(failures)
echo
echo "| t (s) | RSS MiB | fds | thr | requests | fail |"
echo "|------:|--------:|----:|----:|---------:|-----:|"
printf '%s\n' "${rows[@]}"
echo
echo "idle before: $(mib "$idle_rss") MiB, $idle_fds fds, $idle_threads threads;" \
  "idle after: $(mib "$end_rss") MiB, $end_fds fds, $end_threads threads"
echo "requests: $total ($(awk -v n="$total" -v s="$duration" 'BEGIN {printf "%.1f", n / s}')/s), failures: $failed"
if ((failed > 0)); then
  echo "first failures:"
  cat "$work/results/"* | grep '^FAIL' | head -5
fi

# The verdict's exit status is the soak's.
"$root/scripts/soak-verdict.sh" failed="$failed" idle_fds="$idle_fds" end_fds="$end_fds" \
  idle_threads="$idle_threads" end_threads="$end_threads" left_files="$left_files" children="$children" \
  exit_status="$exit_status" -- "${samples_rss[@]}"

#!/usr/bin/env bash
# silkbridge-convert on a folder of 200 voice messages (real samples and
# generated speech, 1 to 60 s) against the same tools with the same
# arguments run by `xargs -P N` (no skipping, no progress, no confinement),
# at N = 1, 2 and the usable cores, in alternating rounds. Prints, for each
# N, the median seconds of both and the throughput ratio (xargs seconds ÷
# convert seconds; the goal is ≥ 0.97). Both write every MP3 afresh each
# round. Run by hand on an idle machine: on a loaded one the figures are
# not results. Usage: bench/convert_folder.sh [ROUNDS]   (default 5)
# Environment: SILKBRIDGE_SAMPLES (the shared samples; default ../shared/samples).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/common.sh"
build="$root/build"
rounds=${1:-5}
bench_work_folder
bench_link_tools "$build" "$work/tools"
tools="$work/tools"

# Generated speech of every length from 1 to 60 s, three real SILK samples,
# each copied under chat-app names until there are 200 messages.
lengths=($(seq 1 3 60))
bench_speech_clips "$build" "${lengths[@]}"
sources=("$work"/clip*.silk)
samples=${SILKBRIDGE_SAMPLES:-"$root/../shared/samples"}  # a worktree elsewhere names the shared samples
for sample in "$samples/silk/youthlin-hao.amr" "$samples/generated/cmn-60s-tencent.silk" \
              "$samples/generated/en-30s-tencent.silk"; do
  [[ -f "$sample" ]] && sources+=("$sample")
done
messages="$work/messages"
mkdir -p "$messages"
for i in $(seq 0 199); do
  mkdir -p "$messages/$((i / 50))"
  cp "${sources[$((i % ${#sources[@]}))]}" "$messages/$((i / 50))/msg_$i.amr"
done
audio_seconds=$(for f in "$messages"/*/*.amr; do
  "$tools/decoder" "$f" "$work/len.pcm" >/dev/null 2>&1 && stat -c %s "$work/len.pcm"; done |
  awk '{s += $1} END {printf "%.0f", s / 48000}')

# The service's two calls for a SILK file to MP3, per file, as a shell loop would run them.
xargs_run() {  # N OUT
  find "$messages" -type f -print0 |
    xargs -0 -P "$1" -I{} sh -c \
      'pcm="$3/$(basename "$1").pcm"; "$2/decoder" "$1" "$pcm" >/dev/null 2>&1 &&
       "$2/ffmpeg" -xerror -f s16le -ar 24000 -i "$pcm" -ac 1 "$3/$(basename "$1").mp3" >/dev/null 2>&1; rm -f "$pcm"' \
      _ {} "$tools" "$2"
}

convert_run() {  # N OUT
  SILKBRIDGE_TOOLS="$tools" "$build/silkbridge-convert" --quiet --jobs "$1" --out "$2" "$messages"
}

seconds_of() {  # COMMAND...
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {printf "%.4f\n", b - a}'
}

cores=$(nproc)
echo "200 messages, $audio_seconds s of audio; $cores usable cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-6s %-14s %-14s %-8s\n' N "xargs s" "convert s" ratio
for n in 1 2 "$cores"; do
  : >"$work/xargs.times"
  : >"$work/convert.times"
  for round in $(seq "$rounds"); do
    rm -rf "$work/out-x" "$work/out-c"
    mkdir -p "$work/out-x"
    if ((round % 2)); then
      seconds_of xargs_run "$n" "$work/out-x" >>"$work/xargs.times"
      seconds_of convert_run "$n" "$work/out-c" >>"$work/convert.times"
    else
      seconds_of convert_run "$n" "$work/out-c" >>"$work/convert.times"
      seconds_of xargs_run "$n" "$work/out-x" >>"$work/xargs.times"
    fi
  done
  # Both made an MP3 of every message.
  [[ $(find "$work/out-x" -name '*.mp3' | wc -l) == 200 && $(find "$work/out-c" -name '*.mp3' | wc -l) == 200 ]] ||
    { echo "a run did not make 200 MP3s" >&2; exit 1; }
  x=$(median <"$work/xargs.times")
  c=$(median <"$work/convert.times")
  printf '%-6s %-14s %-14s %-8s\n' "$n" "$x" "$c" "$(ratio "$x" "$c")"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

#!/usr/bin/env bash
# A route's two tools on a 30 s MP3 or SILK clip, as the service runs them,
# timed end to end against the hand-run Debian chain (the plain C codec tool
# and /usr/bin/ffmpeg), in alternating rounds:
#   silkto: the decoder, then ffmpeg writing MP3;
#   tosilk: ffmpeg reading MP3, then the encoder.
# Each NAME=FFMPEG[,BUILD] chain runs that ffmpeg with BUILD's codec tool
# (this tree's build by default), so the same run weighs how LAME is built
# and what a codec change gives. Every chain must write the Debian chain's
# bytes. Prints each chain's median seconds and its ratio to the Debian chain;
# bench/run.sh measures the same routes through the service.
# Usage: bench/mp3_chain.sh silkto|tosilk ROUNDS NAME=FFMPEG[,BUILD]...
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/common.sh"
build="$root/build"
route=$1
rounds=$2
shift 2
[[ "$route" == silkto || "$route" == tosilk ]] ||
  { echo "usage: $0 silkto|tosilk ROUNDS NAME=FFMPEG[,BUILD]..." >&2; exit 2; }
output_type=mp3
[[ "$route" == silkto ]] || output_type=silk
bench_work_folder
bench_speech_clips "$build" 30

chain() {  # TOOL FFMPEG OUTPUT
  case "$route" in
    silkto)
      "$1" "$work/clip30.silk" "$work/out.pcm" >/dev/null
      "$2" -nostdin -loglevel error -xerror -f s16le -ar 24000 -i "$work/out.pcm" -ac 1 -y "$3" ;;
    tosilk)
      "$2" -nostdin -loglevel error -i "$work/clip30.mp3" -ac 1 -ar 24000 -f s16le -y "$work/in.pcm"
      "$1" "$work/in.pcm" "$3" -tencent >/dev/null ;;
  esac
}
seconds() {  # NAME TOOL FFMPEG
  local start=$EPOCHREALTIME
  chain "$2" "$3" "$work/$1.$output_type"
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN {printf "%.4f\n", b - a}'
}
tool_of() {  # BUILD
  case "$route" in
    silkto) echo "$1/tools/decoder" ;;
    tosilk) echo "$1/tools/encoder" ;;
  esac
}

for _ in $(seq "$rounds"); do
  echo "debian $(seconds debian "$(tool_of "$build")_plain" /usr/bin/ffmpeg)"
  for pair in "$@"; do
    name=${pair%%=*} chain_tools=${pair#*=}
    ffmpeg=${chain_tools%%,*} chain_build=$build
    [[ "$chain_tools" != *,* ]] || chain_build=${chain_tools#*,}
    echo "$name $(seconds "$name" "$(tool_of "$chain_build")" "$ffmpeg")"
    cmp -s "$work/$name.$output_type" "$work/debian.$output_type" || { echo "$name and the Debian chain differ" >&2; exit 1; }
  done
done >"$work/times"

debian=$(awk '$1 == "debian" {print $2}' "$work/times" | median)
printf '%-12s %8s s\n' "Debian chain" "$debian"
for pair in "$@"; do
  name=${pair%%=*}
  ours=$(awk -v n="$name" '$1 == n {print $2}' "$work/times" | median)
  printf '%-12s %8s s  %.3f of the Debian chain\n' "$name" "$ours" "$(awk -v a="$ours" -v b="$debian" 'BEGIN {print a / b}')"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

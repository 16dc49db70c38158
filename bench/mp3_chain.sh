#!/usr/bin/env bash
# /silkto mp3 of a 30 s clip as its two tools run it, timed end to end with
# the ffmpeg builds given, against the hand-run Debian chain (the plain C
# decoder, then /usr/bin/ffmpeg), in alternating rounds. Prints each chain's
# median seconds and its ratio to the Debian chain. Used to weigh how LAME is
# built; bench/run.sh measures the same route through the service.
# Usage: bench/mp3_chain.sh ROUNDS NAME=FFMPEG...
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
rounds=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

text="The quick brown fox jumps over the lazy dog while the voice message service converts speech between formats."
espeak-ng -w "$work/speech.wav" "$text $text $text" >/dev/null 2>&1
ffmpeg -loglevel error -stream_loop -1 -i "$work/speech.wav" -t 30 -ac 1 -ar 24000 -f s16le "$work/clip.pcm"
"$build/tools/encoder" "$work/clip.pcm" "$work/clip.silk" -tencent >/dev/null

chain() {  # decoder ffmpeg
  "$1" "$work/clip.silk" "$work/out.pcm" >/dev/null
  "$2" -nostdin -loglevel error -xerror -f s16le -ar 24000 -i "$work/out.pcm" -ac 1 -y "$work/out.mp3"
}
seconds() {
  local start=$EPOCHREALTIME
  chain "$@"
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN {printf "%.4f\n", b - a}'
}
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

for _ in $(seq "$rounds"); do
  echo "debian $(seconds "$build/tools/decoder_plain" /usr/bin/ffmpeg)"
  for pair in "$@"; do echo "${pair%%=*} $(seconds "$build/tools/decoder" "${pair#*=}")"; done
done >"$work/times"

debian=$(awk '$1 == "debian" {print $2}' "$work/times" | median)
printf '%-12s %8s s\n' "Debian chain" "$debian"
for pair in "$@"; do
  name=${pair%%=*}
  ours=$(awk -v n="$name" '$1 == n {print $2}' "$work/times" | median)
  printf '%-12s %8s s  %.3f of the Debian chain\n' "$name" "$ours" "$(awk -v a="$ours" -v b="$debian" 'BEGIN {print a / b}')"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

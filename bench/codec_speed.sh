#!/usr/bin/env bash
# Times the encoder against encoder_plain (the same codec sources with the
# codec's own scalar code only) on speech of 5, 30 and 60 s, the two run in
# alternating pairs. Prints one line per clip: seconds, then the medians of
# the encoder's and encoder_plain's CPU seconds (user + system, whole
# process) and the median of the per-pair ratios encoder / encoder_plain.
# Usage: bench/encoder_speed.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
rounds=${2:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

text="Speech codecs squeeze the human voice into a few kilobits per second. They model the throat and the mouth
as a filter, send what excites it, and let the far end rebuild a sound that carries the words and the speaker."
espeak-ng -w "$work/speech.wav" "$text $text $text $text $text $text $text $text" >/dev/null 2>&1

cpu_seconds() {
  local TIMEFORMAT='%U %S' spent
  spent=$({ time "$@" >/dev/null 2>&1; } 2>&1)
  awk '{printf "%.3f", $1 + $2}' <<<"$spent"
}
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

for seconds in 5 30 60; do
  clip="$work/speech-$seconds.pcm"
  ffmpeg -loglevel error -i "$work/speech.wav" -af apad -t "$seconds" -ac 1 -ar 24000 -f s16le "$clip"
  : >"$work/pairs"
  for _ in $(seq "$rounds"); do
    fast=$(cpu_seconds "$build/tools/encoder" "$clip" "$work/fast.silk" -tencent)
    plain=$(cpu_seconds "$build/tools/encoder_plain" "$clip" "$work/plain.silk" -tencent)
    cmp -s "$work/fast.silk" "$work/plain.silk" || { echo "encoder and encoder_plain differ on $seconds s" >&2; exit 1; }
    awk -v f="$fast" -v p="$plain" 'BEGIN {printf "%s %s %.4f\n", f, p, f / p}' >>"$work/pairs"
  done
  echo "$seconds $(awk '{print $1}' "$work/pairs" | median) $(awk '{print $2}' "$work/pairs" | median)" \
    "$(awk '{print $3}' "$work/pairs" | median)"
done

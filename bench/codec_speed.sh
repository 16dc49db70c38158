#!/usr/bin/env bash
# Times a codec tool against its plain twin (the same codec sources with the
# codec's own scalar code only) on speech of 5, 30 and 60 s, the two run in
# alternating pairs: the encoder against encoder_plain on PCM, the decoder
# against decoder_plain on the encoder's SILK file of that PCM. Prints one
# line per clip: seconds, then the medians of the tool's and its twin's CPU
# seconds (user + system, whole process) and the median of the per-pair
# ratios tool / twin. Every pair must write the same bytes. Given a second
# build (of another commit), its tool joins every round, and two more columns
# follow: its median CPU seconds and its median ratio to the twin, so that a
# change is measured side by side with what it changes.
# Usage: bench/codec_speed.sh encoder|decoder [BUILD_DIR] [ROUNDS] [BASE_BUILD_DIR]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tool=$1
build=${2:-"$root/build"}
rounds=${3:-7}
base=${4:-}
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

# Runs `binary` on the clip, writing `output`.
run_on_clip() {
  local binary=$1 clip=$2 output=$3
  case "$tool" in
    encoder) "$binary" "$clip.pcm" "$output" -tencent ;;
    decoder) "$binary" "$clip.silk" "$output" ;;
  esac
}
[[ "$tool" == encoder || "$tool" == decoder ]] ||
  { echo "usage: $0 encoder|decoder [BUILD_DIR] [ROUNDS] [BASE_BUILD_DIR]" >&2; exit 2; }

for seconds in 5 30 60; do
  clip="$work/speech-$seconds"
  ffmpeg -loglevel error -i "$work/speech.wav" -af apad -t "$seconds" -ac 1 -ar 24000 -f s16le "$clip.pcm"
  "$build/tools/encoder_plain" "$clip.pcm" "$clip.silk" -tencent >/dev/null
  : >"$work/pairs"
  for _ in $(seq "$rounds"); do
    fast=$(cpu_seconds run_on_clip "$build/tools/$tool" "$clip" "$work/fast.out")
    plain=$(cpu_seconds run_on_clip "$build/tools/${tool}_plain" "$clip" "$work/plain.out")
    cmp -s "$work/fast.out" "$work/plain.out" || { echo "$tool and ${tool}_plain differ on $seconds s" >&2; exit 1; }
    other=$plain
    if [[ -n "$base" ]]; then
      other=$(cpu_seconds run_on_clip "$base/tools/$tool" "$clip" "$work/base.out")
      cmp -s "$work/base.out" "$work/plain.out" || { echo "$base's $tool and ${tool}_plain differ" >&2; exit 1; }
    fi
    awk -v f="$fast" -v p="$plain" -v b="$other" 'BEGIN {printf "%s %s %.4f %s %.4f\n", f, p, f / p, b, b / p}' \
      >>"$work/pairs"
  done
  column() { awk -v c="$1" '{print $c}' "$work/pairs" | median; }
  line="$seconds $(column 1) $(column 2) $(column 3)"
  [[ -z "$base" ]] || line+=" $(column 4) $(column 5)"
  echo "$line"
done

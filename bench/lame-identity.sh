#!/usr/bin/env bash
# Encodes the same audio to MP3 with two ffmpeg builds and counts the files
# whose bytes differ: the lean ffmpeg linked with our own LAME build against
# one linked with Debian's libmp3lame (or Debian's ffmpeg itself). Run by hand
# after changing how LAME is built; the figures go to bench/RESULTS.md.
#
# The audio: every sample under ../shared/samples (SILK through our decoder,
# the rest through Debian's ffmpeg, all as the 24 kHz mono PCM the service
# encodes; the WAV and MP3 samples also at their own rate and channels), and
# COUNT generated signals (bench/lame_signals.py): espeak-ng speech in five
# languages varied in gain, length and hiss, tones, noise, silence, clipping.
#
# Usage: bench/lame-identity.sh REFERENCE_FFMPEG CANDIDATE_FFMPEG [COUNT]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
reference=$1
candidate=$2
count=${3:-1000}
samples="$root/../shared/samples"
decoder="$root/build/tools/decoder"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/pcm" "$work/native"

# Speech clips for the generator.
speech=()
for voice in en de fr ru cmn; do
  text="The quick brown fox jumps over the lazy dog. Seven ships sailed to the harbour at noon, one, two, three."
  espeak-ng -v "$voice" -s $((120 + ${#speech[@]} * 30)) -w "$work/$voice.wav" "$text $text" >/dev/null 2>&1
  ffmpeg -nostdin -loglevel error -i "$work/$voice.wav" -ac 1 -ar 24000 -f s16le "$work/$voice.speech"
  speech+=("$work/$voice.speech")
done
python3 "$root/bench/lame_signals.py" "$work/pcm" "$count" "${speech[@]}"

if [[ -d "$samples" ]]; then
  while IFS= read -r -d '' file; do
    name=sample-$(basename "$file")
    case "$file" in
      *.silk)
        [[ -x "$decoder" ]] && "$decoder" "$file" "$work/pcm/$name.pcm" >/dev/null 2>&1 || true ;;
      *.wav | *.mp3)
        ffmpeg -nostdin -loglevel error -i "$file" -ac 1 -ar 24000 -f s16le "$work/pcm/$name.pcm"
        cp "$file" "$work/native/$name" ;;
    esac
  done < <(find "$samples" -type f \( -name '*.silk' -o -name '*.wav' -o -name '*.mp3' \) -print0)
fi

# The service's own call; for native samples, ffmpeg's defaults at their rate.
encode() {  # ffmpeg input output
  case "$2" in
    *.pcm) "$1" -nostdin -loglevel error -xerror -f s16le -ar 24000 -i "$2" -ac 1 -y "$3" ;;
    *) "$1" -nostdin -loglevel error -i "$2" -c:a libmp3lame -y "$3" ;;
  esac
}
compare() {  # input
  local base="$work/out/$(basename "$1")"
  encode "$reference" "$1" "$base.ref.mp3" && encode "$candidate" "$1" "$base.new.mp3" || {
    echo "FAILED $1"; return; }
  if cmp -s "$base.ref.mp3" "$base.new.mp3"; then
    echo "same $(basename "$1")"
  else
    echo "DIFFERENT $(basename "$1")"
  fi
  rm -f "$base.ref.mp3" "$base.new.mp3"
}
export -f encode compare
export reference candidate work
mkdir -p "$work/out"
find "$work/pcm" "$work/native" -type f -print0 | xargs -0 -P 2 -n 1 bash -c 'compare "$0"' >"$work/verdicts"

total=$(wc -l <"$work/verdicts")
same=$(grep -c '^same' "$work/verdicts" || true)
grep -v '^same' "$work/verdicts" | sort | head -n 20 || true
for kind in sample tone noise silence clipping speech; do
  printf '%-9s %5d files, %5d identical\n' "$kind" "$(grep -c -- "$kind" "$work/verdicts" || true)" \
    "$(grep '^same' "$work/verdicts" | grep -c -- "$kind" || true)"
done
echo "MP3 bytes identical on $same of $total files"
[[ "$same" == "$total" ]]

#!/usr/bin/env bash
# Whether two builds show the operator the same metrics: each build's service
# is sent the same requests (every JSON route and type, their refusals and
# failing steps, /v1/convert to each format, one multipart body, /v1/probe,
# an unknown path), then /metrics is read and its values stripped; the two
# texts must be the same line for line. For a change that must leave the
# metrics alone, run it with main's build and the change's. Runs in a
# private network namespace; needs root.
# Usage: bench/metrics_text_diff.sh BUILD_A BUILD_B
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/common.sh"
bench_private_network "$@"
builds=("$(cd "$1" && pwd)" "$(cd "$2" && pwd)")
bench_work_folder
bench_speech_clips "${builds[0]}" 2
clip="$work/clip2"
echo 'not audio at all' >"$work/junk"

json() {  # PATH TYPE FILE
  curl -s -o /dev/null -X POST "http://127.0.0.1:9098$1" \
    --data-binary "{\"type\":\"$2\",\"file\":\"$(base64 -w0 "$3")\"}"
}
v1() {  # QUERY FILE [CURL OPTION...]
  local query=$1 file=$2
  shift 2
  curl -s -o /dev/null -X POST "http://127.0.0.1:9098/v1/convert?$query" --data-binary "@$file" "$@"
}

requests() {
  for type in mp3 pcm wav flac; do json /silkto "$type" "$clip.silk"; done
  for type in mp3 wav; do json /tosilk "$type" "$clip.$type"; done
  json /silkto mp3 "$work/junk"
  json /tosilk wav "$work/junk"
  curl -s -o /dev/null -X POST http://127.0.0.1:9098/silkto --data-binary 'not json'
  curl -s -o /dev/null -X POST http://127.0.0.1:9098/tosilk --data-binary '{"type":"mp3","file":"%%%"}'
  for to in mp3 wav pcm ogg silk; do v1 "to=$to" "$clip.silk"; done
  v1 "to=pcm&rate=16000" "$clip.wav"
  v1 "to=mp3&max_ms=100" "$clip.silk"
  v1 "to=flac" "$clip.silk"
  v1 "to=wav" "$work/junk"
  curl -s -o /dev/null -X POST http://127.0.0.1:9098/v1/convert?to=mp3 -F "a=@$clip.silk" -F "b=@$work/junk"
  curl -s -o /dev/null -X POST http://127.0.0.1:9098/v1/probe --data-binary "@$clip.mp3"
  curl -s -o /dev/null http://127.0.0.1:9098/nowhere
}

# The exposition without its values, and without the process's own figures.
stripped_metrics() {
  curl -sf http://127.0.0.1:9099/metrics | grep -v '^process_' | sed -E 's/^([^#][^ ]*) .*/\1/'
}

for i in 0 1; do
  rm -rf "$work/service"
  bench_link_tools "${builds[$i]}" "$work/service"
  bench_start_service "${builds[$i]}/silkbridge"
  requests
  stripped_metrics >"$work/metrics$i"
  bench_stop_service
done
if diff -u "$work/metrics0" "$work/metrics1"; then
  echo "the same $(wc -l <"$work/metrics0") lines of metrics, values stripped; the conversions' series:"
  grep '^silkbridge_conversions_total' "$work/metrics0"
else
  exit 1
fi

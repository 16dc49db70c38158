#!/usr/bin/env bash
# What an operator's dashboards and alerts are written against: every family
# of /metrics with its type, help text and label names, after conversions of
# both JSON routes and of /v1/convert that succeed and fail, a bad request
# and a path without a route. They must be those of metric_families.txt; a
# change to a metric is a change to that list too.
# With --stripped it prints instead the whole exposition with every value
# replaced by V: what two builds answer to the same requests, compared with
# diff, differs only in values when their metrics are the same.
# Usage: metric_families_test.sh [--stripped] SILKBRIDGE DECODER ENCODER [FFMPEG]
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
needed_programs="curl python3 ffmpeg"
# shellcheck source=tests/scripts/service_under_test.sh
source "$root/tests/scripts/service_under_test.sh"
enter_test_network "$@"
stripped=0
[[ "${1:-}" == --stripped ]] && { stripped=1; shift; }
prepare_service "$@"
start_service
make_audio

json() {  # PATH TYPE FILE: the JSON route's reply, the answer's code first
  printf '{"type":"%s","file":"%s"}' "$2" "$(base64 -w0 "$3")" >"$work/body.json"
  curl -sS -o /dev/null --data-binary @"$work/body.json" "http://127.0.0.1:9098$1"
}
audio="$work/audio"
printf 'not silk' >"$audio/junk"
v1() {  # QUERY FILE [CURL OPTION...]
  local query=$1 file=$2
  shift 2
  curl -sS -o /dev/null --data-binary "@$file" "http://127.0.0.1:9098/v1/convert?$query" "$@"
}
# Every JSON type word, their refusals and failing steps; /v1/convert to each
# format, refused and failing; a multipart body; a probe; a path without a route.
for type in pcm mp3 wav ogg; do json /silkto "$type" "$audio/voice.silk"; done
json /silkto mp3 "$audio/junk"
json /tosilk mp3 "$audio/song.mp3"
json /tosilk wav "$audio/song.wav"
json /tosilk wav "$audio/junk"
curl -sS -o /dev/null --data-binary 'not json' http://127.0.0.1:9098/tosilk
curl -sS -o /dev/null --data-binary '{"type":"mp3","file":"%%%"}' http://127.0.0.1:9098/tosilk
curl -sS -o /dev/null http://127.0.0.1:9098/nothing-here
for to in mp3 wav pcm ogg silk; do v1 "to=$to" "$audio/voice.silk"; done
v1 "to=pcm&rate=16000" "$audio/song.wav"
v1 "to=mp3&max_ms=100" "$audio/voice.silk"
v1 "to=flac" "$audio/voice.silk"
v1 "to=wav" "$audio/junk"
curl -sS -o /dev/null -F "a=@$audio/voice.silk" -F "b=@$audio/junk" "http://127.0.0.1:9098/v1/convert?to=mp3"
curl -sS -o /dev/null --data-binary @"$audio/song.mp3" http://127.0.0.1:9098/v1/probe
curl -sf http://127.0.0.1:9099/metrics >"$work/metrics.txt" || fail "no /metrics"

if ((stripped)); then
  sed -E '/^#/!s/ [^ ]+$/ V/' "$work/metrics.txt"
  exit 0
fi

# One line per family (name, type, help) and per sample name with its label
# names, in the order of the text.
python3 - "$work/metrics.txt" >"$work/families.txt" <<'PY'
import re, sys
seen = []
for line in open(sys.argv[1], encoding="utf-8"):
    line = line.rstrip("\n")
    if line.startswith("# HELP ") or line.startswith("# TYPE "):
        entry = line
    else:
        name, _, labels = re.match(r'([^{ ]+)(\{(.*)\})? ', line).groups()
        names = re.findall(r'([A-Za-z_][A-Za-z0-9_]*)="(?:[^"\\]|\\.)*"', labels or "")
        entry = name + "{" + ",".join(names) + "}"
    if entry not in seen:
        seen.append(entry)
print("\n".join(seen))
PY
diff -u "$root/tests/scripts/metric_families.txt" "$work/families.txt" ||
  fail "the metric families differ from tests/scripts/metric_families.txt (- listed, + served)"
echo "ok: $(grep -c '^# TYPE' "$work/families.txt") families as listed"

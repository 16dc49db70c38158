#!/usr/bin/env bash
# Runs the curl, Python and Node examples of docs/CLIENTS.md, each block as it
# stands there, against the real service: without a token, then with one;
# first those of /v1/, then those of the JSON routes (fenced "LANGUAGE json-api").
# Each must write a playable MP3 and a SILK file and print the durations the
# service sent, the same for all three.
# Usage: client_examples_test.sh SILKBRIDGE DECODER ENCODER [FFMPEG]
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
needed_programs="node curl python3 ffmpeg"
. "$root/tests/scripts/service_under_test.sh"
enter_test_network "$@"
began=$SECONDS

prepare_service "$@"
make_audio

# The fenced block of LANGUAGE in docs/CLIENTS.md, into FILE; there must be one.
extract() {
  awk -v fence="\`\`\`$1" '$0 == fence { inside = 1; blocks++; next } inside && $0 == "```" { inside = 0; next } inside' \
    "$root/docs/CLIENTS.md" >"$2"
  [[ -s "$2" ]] || fail "docs/CLIENTS.md has no $1 block"
}
extract bash "$work/convert.sh"
extract python "$work/convert.py"
extract js "$work/convert.mjs"
extract "bash json-api" "$work/json-convert.sh"
extract "python json-api" "$work/json-convert.py"
extract "js json-api" "$work/json-convert.mjs"

# Runs one example in a fresh directory holding the two inputs; checks what it wrote.
run_example() {  # NAME COMMAND...
  local name=$1 dir=$work/run-$1
  shift
  rm -rf "$dir" && mkdir -p "$dir" && cp "$work/audio/voice.silk" "$work/audio/song.mp3" "$dir/"
  (cd "$dir" && SILKBRIDGE_URL=http://127.0.0.1:9098 "$@" >"$dir/out.txt" 2>"$dir/err.txt") ||
    { head -c 2000 "$dir/err.txt" >&2; fail "the $name example failed"; }
  if ! grep -qxE 'voice\.mp3: [0-9]+ ms' "$dir/out.txt" || ! grep -qxE 'song\.silk: [0-9]+ ms' "$dir/out.txt"; then
    fail "the $name example printed: $(cat "$dir/out.txt")"
  fi
  ffprobe -v error -show_entries format=format_name -of csv=p=0 "$dir/voice.mp3" | grep -qx mp3 ||
    fail "the $name example's voice.mp3 is not an MP3"
  [[ "$(head -c 10 "$dir/song.silk" | od -An -c | tr -d ' ')" == '002#!SILK_V3' ]] ||
    fail "the $name example's song.silk is not SILK: $(head -c 10 "$dir/song.silk" | od -An -c)"
  printed+=("$(cat "$dir/out.txt")")
}

# All three print the same; the SILK is the 2.5 s it was made from.
run_all() {
  local prefix
  for prefix in "" json-; do
    run_set "$prefix"
  done
}

run_set() {  # PREFIX of the files: "" for /v1/, "json-" for the JSON routes
  printed=()
  run_example curl bash "$work/$1convert.sh"
  run_example python python3 "$work/$1convert.py"
  run_example node node "$work/$1convert.mjs"
  [[ "${printed[0]}" == "${printed[1]}" && "${printed[1]}" == "${printed[2]}" ]] ||
    fail "the examples disagree: ${printed[*]}"
  local voice
  voice=$(sed -n 's/^voice\.mp3: \([0-9]*\) ms$/\1/p' <<<"${printed[0]}")
  ((voice >= 2500 && voice <= 2540)) || fail "voice.silk lasts 2.5 s, not $voice ms"
}

start_service
run_all
stop_service

printf 'token-%s\n' "$RANDOM$RANDOM" >"$work/token"
start_service SILKBRIDGE_TOKEN_FILE="$work/token"
export SILKBRIDGE_TOKEN
SILKBRIDGE_TOKEN=$(head -n1 "$work/token")
run_all
unset SILKBRIDGE_TOKEN
# Without the token the service refuses, and so the examples fail.
for example in convert.sh json-convert.sh; do
  (cd "$work/run-curl" && SILKBRIDGE_URL=http://127.0.0.1:9098 bash "$work/$example" >/dev/null 2>&1) &&
    fail "the curl example $example succeeded without the token"
done
stop_service
echo "client examples test: passed in $((SECONDS - began)) s"

#!/usr/bin/env bash
# /silkto mp3 of a 30 s clip as its two tools run it, timed end to end with
# the ffmpeg builds given, against the hand-run Debian chain (the plain C
# decoder, then /usr/bin/ffmpeg), in alternating rounds. Prints each chain's
# median seconds and its ratio to the Debian chain. Used to weigh how LAME is
# built; bench/run.sh measures the same route through the service.
# Usage: bench/mp3_chain.sh ROUNDS NAME=FFMPEG...
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/common.sh"
build="$root/build"
rounds=$1
shift
bench_work_folder
bench_speech_clips "$build" 30

chain() {  # decoder ffmpeg
  "$1" "$work/clip30.silk" "$work/out.pcm" >/dev/null
  "$2" -nostdin -loglevel error -xerror -f s16le -ar 24000 -i "$work/out.pcm" -ac 1 -y "$work/out.mp3"
}
seconds() {
  local start=$EPOCHREALTIME
  chain "$@"
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN {printf "%.4f\n", b - a}'
}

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

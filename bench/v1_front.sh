#!/usr/bin/env bash
# The /v1/ front against the same tools run directly and against the JSON
# route, side by side in alternating rounds, medians of each:
#   tosilk: a 10-minute MP3 to SILK (ffmpeg to PCM, then the encoder);
#   silkto: a 30 s SILK to MP3 (the decoder, then ffmpeg);
#   probe:  /v1/probe of a 10-minute SILK and a 10-minute MP3 against
#           /v1/convert of the same to PCM;
#   memory: the service's peak resident memory while 8 clients upload
#           60 MiB bodies to /v1/convert at once, over its resident memory
#           before them.
#   client: curl asking for a path without a route (a bare 404), the
#           client's own start and connection, which every row through the
#           service pays and the tools alone do not; the "less client" rows
#           take it off.
# Goals: /v1/convert at most 1.02 × the tools alone; a probe at most a tenth
# of the conversion to PCM; the 8 uploads at most their read buffers (64 MiB
# in all). Run on the serve command's (Release) build.
# Usage: bench/v1_front.sh [ROUNDS]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/common.sh"
enter_own_network "$@"
rounds=${1:-5}
build="$root/build"
bench_work_folder
bench_speech_clips "$build" 30 600
bench_link_tools "$build" "$work/service" "$work/direct"
bench_start_service "$build/silkbridge" SILKBRIDGE_ADMIN_LISTEN=
url=http://127.0.0.1:9098

timed() {  # COMMAND...: prints its wall seconds
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN {printf "%.4f\n", b - a}'
}
direct_tosilk() {
  (cd "$work/direct" && ./ffmpeg -nostdin -loglevel error -i "$work/clip600.mp3" -ac 1 -ar 24000 -f s16le -flush_packets 1 -y in.pcm &&
    ./encoder in.pcm out.silk -tencent)
}
direct_silkto() {
  (cd "$work/direct" && ./decoder "$work/clip30.silk" out.pcm &&
    ./ffmpeg -nostdin -loglevel error -xerror -f s16le -ar 24000 -i out.pcm -ac 1 -y out.mp3)
}
v1() { curl -sS --fail --data-binary @"$2" "$url/v1/$1" -o "$work/v1.out"; }
json() {  # ROUTE TYPE FILE
  printf '{"type":"%s","file":"%s"}' "$2" "$(base64 -w0 "$3")" >"$work/json.body"
  curl -sS --fail --data-binary @"$work/json.body" "$url/$1" -o "$work/json.out"
}

no_route() { curl -sS "$url/nowhere" -o /dev/null; }
declare -A samples=()
for _ in $(seq "$rounds"); do
  samples[client]+="$(timed no_route)"$'\n'

  samples[tosilk_direct]+="$(timed direct_tosilk)"$'\n'
  samples[tosilk_v1]+="$(timed v1 "convert?to=silk" "$work/clip600.mp3")"$'\n'
  samples[tosilk_json]+="$(timed json tosilk mp3 "$work/clip600.mp3")"$'\n'
  samples[silkto_direct]+="$(timed direct_silkto)"$'\n'
  samples[silkto_v1]+="$(timed v1 "convert?to=mp3" "$work/clip30.silk")"$'\n'
  samples[silkto_json]+="$(timed json silkto mp3 "$work/clip30.silk")"$'\n'
  samples[probe_silk]+="$(timed v1 probe "$work/clip600.silk")"$'\n'
  samples[pcm_silk]+="$(timed v1 "convert?to=pcm" "$work/clip600.silk")"$'\n'
  samples[probe_mp3]+="$(timed v1 probe "$work/clip600.mp3")"$'\n'
  samples[pcm_mp3]+="$(timed v1 "convert?to=pcm" "$work/clip600.mp3")"$'\n'
done
# Eight 60 MiB bodies at once (not audio: each is answered 415 once stored).
head -c $((60 << 20)) /dev/zero | tr '\0' 'x' >"$work/body60"
resident_kib() { awk -v f="$1" '$1 == f":" {print $2}' "/proc/$service_pid/status"; }
before=$(resident_kib VmRSS)
for _ in $(seq 8); do curl -sS --data-binary @"$work/body60" "$url/v1/convert?to=mp3" -o /dev/null & done
wait $(jobs -p | grep -v "^$service_pid$") 2>/dev/null || true
peak=$(resident_kib VmHWM)
stop_service

m() { printf '%s' "${samples[$1]}" | median; }
printf '%-34s %10s %8s\n' "what" "median s" "ratio"
client=$(m client)
printf '%-34s %10s\n' "client alone (curl, a bare 404)" "$client"
for route in tosilk silkto; do
  base=$(m "${route}_direct")
  printf '%-34s %10s %8s\n' "$route: tools alone" "$base" 1.000
  printf '%-34s %10s %8s\n' "$route: /v1/convert" "$(m "${route}_v1")" "$(ratio "$(m "${route}_v1")" "$base")"
  less_client=$(awk -v a="$(m "${route}_v1")" -v c="$client" 'BEGIN {printf "%.4f", a - c}')
  printf '%-34s %10s %8s\n' "$route: /v1/convert less client" "$less_client" "$(ratio "$less_client" "$base")"
  printf '%-34s %10s %8s\n' "$route: JSON route (base64)" "$(m "${route}_json")" "$(ratio "$(m "${route}_json")" "$base")"
done
printf '%-34s %10s\n' "8 × 60 MiB uploads: peak − before" "$(((peak - before) / 1024)) MiB"
for kind in silk mp3; do
  printf '%-34s %10s %8s\n' "10-min $kind: /v1/probe vs to=pcm" "$(m "probe_$kind")" "$(ratio "$(m "probe_$kind")" "$(m "pcm_$kind")")"
done

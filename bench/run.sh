#!/usr/bin/env bash
# Measures the service against its limits and prints one table of ratios, each
# measured side by side in this run (the machines are shared and noisy, so
# every figure is a median of several rounds). Runs in a private network
# namespace; needs root. With --record the table also goes to bench/RESULTS.md.
# Usage: bench/run.sh [--record]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/common.sh"
if outside_own_network; then
  # The very build the serve command runs, with the micro-benchmarks added beside it.
  "$root/scripts/setup.sh" "$root/build" -DSILKBRIDGE_BENCH=ON >/dev/null
  "$root/scripts/install-packages.sh" wrk nginx-light
fi
enter_own_network "$@"

record=${1:-}
# The service's tools, also used by the job-overhead yardstick so that both
# sides run the very same programs.
bench_paired_setup
for worker in $(seq 0 15); do mkdir -p "$work/direct/$worker"; done
# What a user would script by hand: Debian's ffmpeg and the codec's plain C
# decoder and encoder.
reference="$work/reference"
mkdir -p "$reference"
ln -s "$build/tools/decoder_plain" "$reference/decoder"
ln -s "$build/tools/encoder_plain" "$reference/encoder"
ln -s /usr/bin/ffmpeg "$reference/ffmpeg"

# Speech clips of 10 s (the job rows) and of 5, 30 and 60 s (what a user
# waits for), each in every form the routes take.
bench_speech_clips "$build" 5 10 30 60
for suffix in pcm wav mp3 silk; do ln -s "$work/clip10.$suffix" "$work/clip.$suffix"; done

start_service() { bench_start_service "$build/silkbridge"; }
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$service_pid/status"; }
hwm_kib() { awk '/^VmHWM/ {print $2}' "/proc/$service_pid/status"; }
value() { awk -v key="$1" '$1 == key {print $2}'; }
per_audio_second() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.5f", a / b}'; }

rows=()
user_rows=()
row() { rows+=("| $1 | $2 | $3 | $4 | $5 |"); }

# 1. Front throughput against nginx, alternating rounds.
cat >"$work/post.lua" <<'LUA'
wrk.method = "POST"
wrk.body = '{"type":"flac","file":""}'
LUA
cat >"$work/nginx.conf" <<NGINX
worker_processes auto;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_max_body_size 0;
  server { listen 127.0.0.1:8080; location / { return 200 "音乐格式不支持!"; } }
}
NGINX
nginx -c "$work/nginx.conf" &
start_service
wrk_run() {
  wrk -t2 -c64 -d10s --latency -s "$work/post.lua" "http://127.0.0.1:$1/silkto" |
    awk '/Requests\/sec/ {rps=$2} /^ +99%/ {p=$2} END {
      if (p ~ /us$/) {sub(/us$/, "", p); p = p / 1000} else if (p ~ /ms$/) {sub(/ms$/, "", p)} else if (p ~ /s$/) {sub(/s$/, "", p); p = p * 1000}
      print rps, p}'
}
: >"$work/front"
for round in 1 2 3; do
  read -r s_rps s_p99 < <(wrk_run 9098)
  read -r n_rps n_p99 < <(wrk_run 8080)
  echo "$s_rps $s_p99 $n_rps $n_p99 $(ratio "$s_rps" "$n_rps")" >>"$work/front"
done
front_ratio=$(awk '{print $5}' "$work/front" | median)
s_rps=$(awk '{print $1}' "$work/front" | median); n_rps=$(awk '{print $3}' "$work/front" | median)
s_p99=$(awk '{print $2}' "$work/front" | median); n_p99=$(awk '{print $4}' "$work/front" | median)
row "Front: req/s, wrk 2 threads 64 connections 10 s (service / nginx)" "$s_rps" "$n_rps" "$front_ratio" "≥ 0.5"
row "Front: p99 latency ms (service / nginx)" "$s_p99" "$n_p99" "$(ratio "$s_p99" "$n_p99")" "≤ 5 ms"

# 2. Large bodies: MB/s of body read, validated, bound and decoded.
for mib in 1 16 60; do
  body=$("$client" body "$mib" 9 | value body_mb_per_s)
  copy=$("$client" memcpy "$mib" 5 | value memcpy_mb_per_s)
  row "Body ${mib} MiB: MB/s (service / memcpy)" "$body" "$copy" "$(ratio "$body" "$copy")" "≥ 1000 MB/s"
done
# The 60 MiB body against nginx reading and discarding it, alternating. The
# best of 7 hides a slow tail, so the median and the 90th percentile too;
# the ratio is nginx's seconds over the service's (1 is as fast as nginx).
"$client" upload_pairs 60 7 8080 >"$work/uploads"
read -r _ s_best s_median s_p90 < <(grep '^service_best' "$work/uploads")
read -r _ n_best n_median n_p90 < <(grep '^other_best' "$work/uploads")
row "Body 60 MiB, best of 7: s (service / nginx discarding it; ratio nginx ÷ service)" "$s_best" "$n_best" "$(ratio "$n_best" "$s_best")" ""
row "Body 60 MiB, median of 7: s (service / nginx discarding it; ratio nginx ÷ service)" "$s_median" "$n_median" "$(ratio "$n_median" "$s_median")" "≥ 0.75"
row "Body 60 MiB, p90 of 7: s (service / nginx discarding it; ratio nginx ÷ service)" "$s_p90" "$n_p90" "$(ratio "$n_p90" "$s_p90")" ""

# 3. Job overhead on the 10 s clip, one connection: pairs of one conversion
# and one direct run, alternating (25 for /silkto pcm, 11 for the routes whose
# tools take ten times longer).
#  - Service: the time from sending the request until the whole reply is read,
#    the request's base64 text made beforehand. It covers the HTTP exchange,
#    binding and base64-decoding the upload, writing it to a file, the tools,
#    reading and base64-encoding the result, sending it, and removing the files.
#  - Direct: the same tools with the same arguments, each started the way the
#    service starts it (one posix_spawn of the program itself: no shell, no
#    extra process; error output read from a pipe, then the child reaped), on
#    the clip file in place, and removing what they wrote (bench/direct_chain.hpp).
# Both sides run the same tools, so the ratio is the service's own share.
for case in "/silkto pcm silk" "/silkto mp3 silk" "/silkto wav silk" "/tosilk mp3 mp3" "/tosilk wav wav"; do
  read -r route type suffix <<<"$case"
  pairs=11 target="≤ 1.03"
  [[ "$route $type" == "/silkto pcm" ]] && pairs=25 target="≤ 1.10"
  "$client" paired "$route" "$type" "$work/clip.$suffix" "$pairs" "$tools" "$work/direct/0" >"$work/job"
  row "Job $route $type, 10 s clip: s per conversion (service / tools started directly)" \
    "$(value service_seconds <"$work/job")" "$(value direct_seconds <"$work/job")" "$(value ratio <"$work/job")" "$target"
done

# 4. Concurrency: /silkto mp3 conversions per second, service against the
# same direct chain run from as many threads as there are clients.
for clients in 1 2 4 16; do
  each=$((32 / clients)); ((each < 2)) && each=2
  : >"$work/parallel"
  for round in 1 2 3; do
    s=$("$client" parallel "$clients" "$each" /silkto mp3 "$work/clip.silk" | value per_second)
    d=$("$client" direct "$clients" "$each" "$tools" "$work/direct/{worker}" /silkto mp3 "$work/clip.silk" |
      value per_second)
    echo "$s $d $(ratio "$s" "$d")" >>"$work/parallel"
  done
  row "Concurrency $clients clients: /silkto mp3 conversions/s (service / tools started directly)" \
    "$(awk '{print $1}' "$work/parallel" | median)" "$(awk '{print $2}' "$work/parallel" | median)" \
    "$(awk '{print $3}' "$work/parallel" | median)" "≥ 0.95"
done

# 5. What a user waits for: one conversion end to end by the service with its
# own tools, against the chain a user would script by hand (Debian's ffmpeg,
# the reference encoder, each tool started directly as above), alternating.
# The CPU rows count the service with its tools, and the direct chain's tools,
# per second of audio (30 s clip).
for case in "/silkto pcm silk" "/silkto wav silk" "/silkto mp3 silk" "/tosilk mp3 mp3" "/tosilk wav wav"; do
  read -r route type suffix <<<"$case"
  for seconds in 5 30 60; do
    pairs=9
    ((seconds == 30)) && pairs=5
    ((seconds == 60)) && pairs=3
    "$client" paired "$route" "$type" "$work/clip$seconds.$suffix" "$pairs" "$reference" "$work/direct/0" \
      "$service_pid" >"$work/user"
    target=""
    if ((seconds == 30)); then
      case "$route $type" in
        "/silkto wav") target="≤ 0.35" ;;
        "/silkto mp3" | "/tosilk mp3" | "/tosilk wav") target="≤ 0.6" ;;
      esac
      row "CPU $route $type, 30 s clip: CPU s per s of audio (service with its tools / hand-run chain)" \
        "$(per_audio_second "$(value service_cpu_seconds <"$work/user")" "$seconds")" \
        "$(per_audio_second "$(value direct_cpu_seconds <"$work/user")" "$seconds")" \
        "$(ratio "$(value service_cpu_seconds <"$work/user")" "$(value direct_cpu_seconds <"$work/user")")" ""
    fi
    user_rows+=("| User $route $type, ${seconds} s clip: s end to end (service with its tools / hand-run chain) | $(value service_seconds <"$work/user") | $(value direct_seconds <"$work/user") | $(value ratio <"$work/user") | $target |")
  done
done
rows+=("${user_rows[@]}")
stop_service

# 6. Memory, on a fresh service.
start_service
"$client" body 0.001 1 >/dev/null
idle=$(rss_kib)
row "Memory: idle resident MiB" "$(ratio "$idle" 1024)" "" "" "≤ 10 MiB"
"$client" body 60 1 | value body_bytes >"$work/size"
peak=$(hwm_kib)
body_kib=$(( $(cat "$work/size") / 1024 ))
row "Memory: peak above idle for one 60 MiB body, MiB (÷ body size)" "$(ratio $((peak - idle)) 1024)" \
  "$(ratio "$body_kib" 1024)" "$(ratio $((peak - idle)) "$body_kib")" "≤ 3"
stop_service
start_service
"$client" body 0.001 1 >/dev/null
idle=$(rss_kib)
"$client" idle 1000 6 >"$work/idle" &
idle_client=$!
for _ in $(seq 100); do grep -q idle_connections "$work/idle" && break; sleep 0.1; done
sleep 1
held=$(rss_kib)
wait "$idle_client"
row "Memory: 1000 idle keep-alive connections, MiB above idle" "$(ratio $((held - idle)) 1024)" "" "" "≤ 64 MiB"
stop_service

# Micro-benchmarks of the per-body work, against memcpy of the same size.
"$build/bench/micro_bench" --benchmark_filter='16777216|ProbeOutput' --benchmark_min_time=0.3 \
  --benchmark_format=csv 2>/dev/null >"$work/micro.csv"
gbps() { awk -F, -v name="$1" '$1 ~ name {printf "%.2f", $6 / 1e9}' "$work/micro.csv"; }
copy=$(gbps '"BM_Memcpy/16777216"')
for bench in BindConViewingFile DecodeBase64 EncodeBase64; do
  speed=$(gbps "\"BM_$bench/16777216\"")
  row "Micro $bench 16 MiB: GB/s (÷ memcpy)" "$speed" "$copy" "$(ratio "$speed" "$copy")" "≥ 0.25 (within 4×)"
done
probe=$(gbps '"BM_ProbeOutput"')
row "Micro ProbeOutput: GB/s" "$probe" "" "" ""
long=$(gbps '"BM_ProbeOutputWithoutSuffixes/4000"')
short=$(gbps '"BM_ProbeOutputWithoutSuffixes/500"')
row "Micro ProbeOutput, prefixes without a suffix on 4000 lines: GB/s (÷ on 500 lines)" "$long" "$short" \
  "$(ratio "$long" "$short")" "≥ 0.5 (linear; quadratic gives 0.125)"

# The codec tools against the codec's own scalar build of the same sources.
"$root/bench/codec_speed.sh" encoder "$build" >"$work/encoder"
while read -r seconds fast plain encoder_ratio; do
  row "Encoder ${seconds} s speech: CPU s (encoder / encoder_plain)" "$fast" "$plain" "$encoder_ratio" "≤ 0.714 (1.4× faster)"
done <"$work/encoder"
"$root/bench/codec_speed.sh" decoder "$build" 15 >"$work/decoder"
while read -r seconds fast plain decoder_ratio; do
  row "Decoder ${seconds} s speech: CPU s (decoder / decoder_plain)" "$fast" "$plain" "$decoder_ratio" ""
done <"$work/decoder"

table=$(
  echo "Machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo); $(date -u +%Y-%m-%d)"
  echo
  echo "Build measured: \`build/\`, the one the serve command runs ($(awk -F= '/^CMAKE_BUILD_TYPE:/ {print $2}' "$build/CMakeCache.txt"): -O3 with debug information)"
  echo
  echo "Tools: the service runs ./ffmpeg = $(readlink "$tools/ffmpeg"), ./decoder = $(readlink "$tools/decoder") and ./encoder = $(readlink "$tools/encoder"); the hand-run chain of the User and CPU rows runs /usr/bin/ffmpeg and the plain C decoder and encoder, $(readlink "$reference/decoder") and $(readlink "$reference/encoder"), each tool started directly."
  echo
  echo "| Measure | Service | Reference | Ratio | Target |"
  echo "|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
)
echo "$table"
if [[ "$record" == --record ]]; then
  { echo "# Benchmark results"; echo; echo "Made by \`bench/run.sh --record\`."; echo; echo "$table"; echo
    cat "$root/bench/overhead.md"; echo; cat "$root/bench/burst.md" "$root/bench/counting.md" "$root/bench/other-benchmarks.md"; } >"$root/bench/RESULTS.md"
fi

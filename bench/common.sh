# shellcheck shell=bash
# Sourced by the bench scripts: the work folder, the service's tools and the
# speech clips, and through scripts/lib the private network namespace (each
# script runs in one of its own, so that port 9098 and nginx's 8080 never
# meet a service already running) and the service's start and stop. Expects
# $root (the source tree) to be set.
source "$root/scripts/lib/own_network.sh"
source "$root/scripts/lib/service.sh"

# Sets $work to a new folder; at exit the script's background jobs are ended
# and the folder removed.
bench_work_folder() {
  work=$(mktemp -d)
  trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
}

# Links BUILD's decoder and encoder and the served (lean) ffmpeg into each
# FOLDER, made where missing: what the serve command puts beside the service.
bench_link_tools() {  # BUILD FOLDER...
  local build=$1
  shift
  link_tools "$build/tools/decoder" "$build/tools/encoder" "$("$root/scripts/lean-ffmpeg.sh")" "$@"
}

# The paired benchmarks' start: $build (this tree's build unless set), its
# benchmark client $client, a work folder, and the tools linked in
# $work/tools (for the paired runs) and $work/service, with $work/direct for
# the tools started directly.
bench_paired_setup() {
  build=${build:-$root/build}
  client="$build/bench/bench_client"
  bench_work_folder
  tools="$work/tools"
  mkdir -p "$work/direct"
  bench_link_tools "$build" "$tools" "$work/service"
}

# Looped speech of each length in seconds, in every form the routes take:
# $work/clipN.pcm (24 kHz mono s16le), .wav, .mp3 and .silk (BUILD's encoder).
bench_speech_clips() {  # BUILD SECONDS...
  local build=$1 seconds clip
  shift
  local text="The quick brown fox jumps over the lazy dog while the voice message service converts speech between formats."
  espeak-ng -w "$work/speech.wav" "$text $text $text" >/dev/null 2>&1
  for seconds in "$@"; do
    clip="$work/clip$seconds"
    ffmpeg -loglevel error -stream_loop -1 -i "$work/speech.wav" -t "$seconds" -ac 1 -ar 24000 -f s16le "$clip.pcm"
    ffmpeg -loglevel error -f s16le -ar 24000 -ac 1 -i "$clip.pcm" "$clip.wav"
    ffmpeg -loglevel error -f s16le -ar 24000 -ac 1 -i "$clip.pcm" "$clip.mp3"
    "$build/tools/encoder" "$clip.pcm" "$clip.silk" -tencent >/dev/null
  done
}

# Starts BINARY in $work/service with the given VAR=value settings (at the
# niceness $NICE, 0 unless set) and waits until it has started; sets
# $service_pid. Its output goes to $work/service.out.
bench_start_service() {  # BINARY [VAR=value...]
  local binary=$1
  shift
  start_service_in "$work/service" "$work/service.out" nice -n "${NICE:-0}" env "$@" "$binary" || exit 1
}

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }

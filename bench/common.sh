# Sourced by the bench scripts: the private network namespace, the work
# folder, the service's tools and the speech clips, written once. Expects
# $root (the source tree) to be set.

# Runs the calling script again in a network namespace of its own, so that
# port 9098 (and nginx's 8080) never meet a service already running; the
# loopback is brought up. Call it with the script's own arguments.
bench_private_network() {
  if [[ "${SILKBRIDGE_BENCH_NETNS:-}" != 1 ]]; then
    exec env SILKBRIDGE_BENCH_NETNS=1 unshare -n "$0" "$@"
  fi
  ip link set lo up
}

# Sets $work to a new folder; at exit the script's background jobs are ended
# and the folder removed.
bench_work_folder() {
  work=$(mktemp -d)
  trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
}

# Links BUILD's decoder and encoder and the served (lean) ffmpeg into each
# FOLDER, made where missing: what the serve command puts beside the service.
bench_link_tools() {  # BUILD FOLDER...
  local build=$1 ffmpeg folder
  shift
  ffmpeg=$("$root/scripts/lean-ffmpeg.sh")
  for folder in "$@"; do
    mkdir -p "$folder"
    ln -s "$build/tools/decoder" "$folder/decoder"
    ln -s "$build/tools/encoder" "$folder/encoder"
    ln -s "$ffmpeg" "$folder/ffmpeg"
  done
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
# niceness $NICE, 0 unless set) and waits until it takes connections; sets
# $service_pid. Its output goes to $work/service.out.
bench_start_service() {  # BINARY [VAR=value...]
  local binary=$1
  shift
  (cd "$work/service" && exec nice -n "${NICE:-0}" env "$@" "$binary" >"$work/service.out" 2>&1) &
  service_pid=$!
  for _ in $(seq 200); do (exec 3<>/dev/tcp/127.0.0.1/9098) 2>/dev/null && return; sleep 0.05; done
  echo "service did not start" >&2
  exit 1
}

bench_stop_service() {
  kill -TERM "$service_pid"
  wait "$service_pid" || true
}

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }

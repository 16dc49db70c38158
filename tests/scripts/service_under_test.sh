# shellcheck shell=bash
# Sourced by the scripts that try the real service from outside, as clients
# do: a network namespace of the test's own, the service started on its
# ports 9098 and 9099 with the real tools, and audio to send it.
# The sourcing script sets `needed_programs` (the commands it runs) and
# calls enter_test_network "$@" first.
lib="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib" && pwd)"
source "$lib/own_network.sh"
source "$lib/service.sh"
source "$lib/tone.sh"

fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs the calling script again in a network namespace of its own, where
# port 9098 is free; skips (exit 0) when that cannot be made or a program the
# test needs is missing.
enter_test_network() {
  if outside_own_network; then
    for program in ${needed_programs:?}; do
      command -v "$program" >/dev/null || { echo "skipped: $program is not installed (scripts/setup.sh)"; exit 0; }
    done
    can_enter_own_network || { echo "skipped: no network namespace of our own (needs root)"; exit 0; }
  fi
  enter_own_network "$@"
}

# Sets up $work with the tools linked in $work/service; removes it at exit.
prepare_service() {  # SILKBRIDGE DECODER ENCODER [FFMPEG]
  service=$(readlink -f "$1") decoder=$(readlink -f "$2") encoder=$(readlink -f "$3") served_ffmpeg=${4:-}
  [[ -n "$served_ffmpeg" ]] || served_ffmpeg=$(command -v ffmpeg)
  work=$(mktemp -d)
  service_pid=
  trap 'stop_service; rm -rf "$work"' EXIT
  link_tools "$decoder" "$encoder" "$served_ffmpeg" "$work/service"
}

# Starts the service with the given environment (NAME=VALUE...), its admin
# listener on 9099, and waits until it has started.
start_service() {
  start_service_in "$work/service" "$work/service.out" env SILKBRIDGE_ADMIN_LISTEN=127.0.0.1:9099 "$@" "$service" ||
    fail "the service did not become ready"
}

# $work/audio: voice.silk (2.5 s of a tone, SILK as chat apps send it),
# voice.pcm (what it was made from), song.mp3 and song.wav (1.5 s).
make_audio() {
  local audio=$work/audio
  mkdir -p "$audio"
  make_tone 2.5 "$audio/voice.pcm"
  "$encoder" "$audio/voice.pcm" "$audio/voice.silk" -tencent >/dev/null
  ffmpeg -v error -f lavfi -i "sine=frequency=330:sample_rate=44100:duration=1.5" -ac 2 "$audio/song.wav"
  ffmpeg -v error -f lavfi -i "sine=frequency=330:sample_rate=44100:duration=1.5" "$audio/song.mp3"
}

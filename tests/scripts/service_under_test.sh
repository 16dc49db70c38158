# shellcheck shell=bash
# Sourced by the scripts that try the real service from outside, as clients
# do: a network namespace of the test's own, the service started on its
# ports 9098 and 9099 with the real tools, and audio to send it.
# The sourcing script sets `needed_programs` (the commands it runs) and
# calls enter_own_network "$0" "$@" first.

fail() { echo "FAIL: $*" >&2; exit 1; }
until_ok() {  # seconds, command...: polls the command every 0.1 s
  local limit=$1
  shift
  for _ in $(seq $((limit * 10))); do "$@" && return 0; sleep 0.1; done
  return 1
}

# Runs the calling script again in a network namespace of its own, where
# port 9098 is free; skips (exit 0) when that cannot be made or a program the
# test needs is missing.
enter_own_network() {
  local script=$1
  shift
  [[ "${SERVICE_TEST_NETNS:-}" == 1 ]] && { ip link set lo up; return 0; }
  for program in ${needed_programs:?}; do
    command -v "$program" >/dev/null || { echo "skipped: $program is not installed (scripts/setup.sh)"; exit 0; }
  done
  if ! unshare -n true 2>/dev/null; then echo "skipped: no network namespace of our own (needs root)"; exit 0; fi
  exec env SERVICE_TEST_NETNS=1 unshare -n "$script" "$@"
}

# Sets up $work with the tools linked in $work/service; removes it at exit.
prepare_service() {  # SILKBRIDGE DECODER ENCODER [FFMPEG]
  service=$(readlink -f "$1") decoder=$(readlink -f "$2") encoder=$(readlink -f "$3") served_ffmpeg=${4:-}
  [[ -n "$served_ffmpeg" ]] || served_ffmpeg=$(command -v ffmpeg)
  work=$(mktemp -d)
  service_pid=
  trap 'stop_service; rm -rf "$work"' EXIT
  mkdir -p "$work/service"
  ln -s "$decoder" "$work/service/decoder"
  ln -s "$encoder" "$work/service/encoder"
  ln -s "$served_ffmpeg" "$work/service/ffmpeg"
}

# Starts the service with the given environment (NAME=VALUE...) and waits
# until it is ready.
start_service() {
  (cd "$work/service" && exec env SILKBRIDGE_ADMIN_LISTEN=127.0.0.1:9099 "$@" "$service" >>"$work/service.out" 2>&1) &
  service_pid=$!
  until_ok 10 curl -sf -o /dev/null http://127.0.0.1:9099/readyz || { cat "$work/service.out" >&2; fail "the service did not become ready"; }
}

stop_service() {
  [[ -n "${service_pid:-}" ]] || return 0
  kill "$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
  service_pid=
}

# $work/audio: voice.silk (2.5 s of a tone, SILK as chat apps send it),
# voice.pcm (what it was made from), song.mp3 and song.wav (1.5 s).
make_audio() {
  local audio=$work/audio
  mkdir -p "$audio"
  python3 -c 'import math, struct, sys; sys.stdout.buffer.write(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / 24000))) for i in range(60000)))' >"$audio/voice.pcm"
  "$encoder" "$audio/voice.pcm" "$audio/voice.silk" -tencent >/dev/null
  ffmpeg -v error -f lavfi -i "sine=frequency=330:sample_rate=44100:duration=1.5" -ac 2 "$audio/song.wav"
  ffmpeg -v error -f lavfi -i "sine=frequency=330:sample_rate=44100:duration=1.5" "$audio/song.mp3"
}

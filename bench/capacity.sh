#!/usr/bin/env bash
# Measures what one instance of the service can carry, for docs/DEPLOY.md:
# conversions per second per core for every route and type at 5, 30 and 60 s
# clips of speech, and the memory each conversion in flight takes. Runs the
# serve command's build (with the ffmpeg it serves) in a private network
# namespace; needs root. Prints markdown tables.
# Usage: bench/capacity.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${SILKBRIDGE_BUILD:-$root/build}
if [[ "${SILKBRIDGE_CAPACITY_NETNS:-}" != 1 ]]; then
  [[ -x "$build/silkbridge" ]] || "$root/scripts/setup.sh" "$build" >/dev/null
  "$root/scripts/install-packages.sh" python3
  exec env SILKBRIDGE_CAPACITY_NETNS=1 unshare -n "$0" "$@"
fi
ip link set lo up

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
ffmpeg=$("$root/scripts/lean-ffmpeg.sh")
mkdir -p "$work/service" "$work/clips"
ln -s "$build/tools/decoder" "$work/service/decoder"
ln -s "$build/tools/encoder" "$work/service/encoder"
ln -s "$ffmpeg" "$work/service/ffmpeg"

# Speech clips of 5, 30 and 60 s in every form the routes take.
text="The quick brown fox jumps over the lazy dog while the voice message service converts speech between formats."
espeak-ng -w "$work/speech.wav" "$text $text $text" >/dev/null 2>&1
for seconds in 5 30 60; do
  clip="$work/clips/clip$seconds"
  "$ffmpeg" -loglevel error -stream_loop -1 -i "$work/speech.wav" -t "$seconds" -ac 1 -ar 24000 -f s16le "$clip.pcm"
  "$ffmpeg" -loglevel error -f s16le -ar 24000 -ac 1 -i "$clip.pcm" "$clip.mp3"
  "$ffmpeg" -loglevel error -f s16le -ar 24000 -ac 1 -i "$clip.pcm" "$clip.wav"
  "$build/tools/encoder" "$clip.pcm" "$clip.silk" -tencent >/dev/null
done

# Every conversion of a round runs at once (no job slots), so that the memory
# per conversion in flight is what each round's peak divides by.
(cd "$work/service" && exec env SILKBRIDGE_JOBS=0 "$build/silkbridge" >"$work/service.out" 2>&1) &
service_pid=$!
for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/9098) 2>/dev/null && break; sleep 0.05; done

echo "Machine: $(nproc) cores; ffmpeg: $ffmpeg; $(date -u +%F)"
echo
/usr/bin/python3 "$root/bench/capacity.py" "$service_pid" "$work/clips"
kill -TERM "$service_pid"
wait "$service_pid" || true

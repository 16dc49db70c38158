#!/usr/bin/env bash
# Measures what one instance of the service can carry, for docs/DEPLOY.md:
# conversions per second per core for every route and type at 5, 30 and 60 s
# clips of speech, and the memory each conversion in flight takes. Runs the
# serve command's build (with the ffmpeg it serves) in a private network
# namespace; needs root. Prints markdown tables.
# Usage: bench/capacity.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/common.sh"
build=${SILKBRIDGE_BUILD:-$root/build}
if [[ "${SILKBRIDGE_BENCH_NETNS:-}" != 1 ]]; then
  [[ -x "$build/silkbridge" ]] || "$root/scripts/setup.sh" "$build" >/dev/null
  "$root/scripts/install-packages.sh" python3
fi
bench_private_network "$@"

bench_work_folder
ffmpeg=$("$root/scripts/lean-ffmpeg.sh")
bench_link_tools "$build" "$work/service"
bench_speech_clips "$build" 5 30 60

# Every conversion of a round runs at once (no job slots), so that the memory
# per conversion in flight is what each round's peak divides by.
(cd "$work/service" && exec env SILKBRIDGE_JOBS=0 "$build/silkbridge" >"$work/service.out" 2>&1) &
service_pid=$!
for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/9098) 2>/dev/null && break; sleep 0.05; done

echo "Machine: $(nproc) cores; ffmpeg: $ffmpeg; $(date -u +%F)"
echo
/usr/bin/python3 "$root/bench/capacity.py" "$service_pid" "$work"
kill -TERM "$service_pid"
wait "$service_pid" || true

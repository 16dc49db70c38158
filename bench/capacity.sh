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
if outside_own_network; then
  [[ -x "$build/silkbridge" ]] || "$root/scripts/setup.sh" "$build" >/dev/null
  "$root/scripts/install-packages.sh" python3
fi
enter_own_network "$@"

bench_work_folder
ffmpeg=$("$root/scripts/lean-ffmpeg.sh")
bench_link_tools "$build" "$work/service"
bench_speech_clips "$build" 5 30 60

# Every conversion of a round runs at once (no job slots), so that the memory
# per conversion in flight is what each round's peak divides by.
bench_start_service "$build/silkbridge" SILKBRIDGE_JOBS=0

echo "Machine: $(nproc) cores; ffmpeg: $ffmpeg; $(date -u +%F)"
echo
/usr/bin/python3 "$root/bench/capacity.py" "$service_pid" "$work"
stop_service

#!/usr/bin/env bash
# Installs and builds what serving needs (scripts/setup.sh --serve), prepares
# the working directory run/ (git ignores it) with the three tools the
# service drives (the ffmpeg the setup chose), and runs the service there in
# the foreground on port 9098 (SILKBRIDGE_LISTEN). Ctrl+C stops it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --serve "$root/build"

source "$root/scripts/lib/service.sh"
workdir="$root/run"
link_tools "$root/build/tools/decoder" "$root/build/tools/encoder" \
  "$(sed -n 's/^SILKBRIDGE_FFMPEG:[A-Z]*=//p' "$root/build/CMakeCache.txt")" "$workdir"

cd "$workdir"
exec "$root/build/silkbridge"

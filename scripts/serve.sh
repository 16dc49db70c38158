#!/usr/bin/env bash
# Installs and builds what serving needs (scripts/setup.sh --serve), prepares
# the working directory run/ (git ignores it) with the three tools the
# service drives (the ffmpeg the setup chose), and runs the service there in
# the foreground on port 9098 (SILKBRIDGE_LISTEN). Ctrl+C stops it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --serve "$root/build"

workdir="$root/run"
mkdir -p "$workdir"
ln -sf "$root/build/tools/decoder" "$workdir/decoder"
ln -sf "$root/build/tools/encoder" "$workdir/encoder"
ln -sf "$(sed -n 's/^SILKBRIDGE_FFMPEG:[A-Z]*=//p' "$root/build/CMakeCache.txt")" "$workdir/ffmpeg"

cd "$workdir"
exec "$root/build/silkbridge"

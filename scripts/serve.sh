#!/usr/bin/env bash
# Sets everything up, prepares the working directory run/ (git ignores it)
# with the three tools the service drives, and runs the service there in the
# foreground on port 9098. Ctrl+C stops it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" "$root/build"

workdir="$root/run"
mkdir -p "$workdir"
ln -sf "$root/build/tools/decoder" "$workdir/decoder"
ln -sf "$root/build/tools/encoder" "$workdir/encoder"
ln -sf "$("$root/scripts/lean-ffmpeg.sh")" "$workdir/ffmpeg"

cd "$workdir"
exec "$root/build/silkbridge"

#!/usr/bin/env bash
# scripts/lean-ffmpeg.sh with no way to the Debian archive (an empty network
# namespace) and an empty cache: it names Debian's ffmpeg on standard output,
# exits 0, and says why on one line of standard error after its progress line.
# Asked for Debian's ffmpeg outright, it prints only that path.
set -euo pipefail

script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/lean-ffmpeg.sh"
debian_ffmpeg=$(readlink -f "$(command -v ffmpeg)") || { echo "ffmpeg is not installed: skipped"; exit 0; }
source "$(dirname "$0")/../../scripts/lib/own_network.sh"
can_enter_own_network || { echo "cannot make a network namespace: skipped"; exit 0; }

source "$(dirname "$0")/expect.sh"

status=0
SILKBRIDGE_FFMPEG_CACHE="$work/cache" unshare -n "$script" >"$work/out" 2>"$work/err" || status=$?
expect "exit status without the archive" 0 "$status"
expect "printed path without the archive" "$debian_ffmpeg" "$(cat "$work/out")"
expect "lines on standard error" 2 "$(wc -l <"$work/err")"
expect "the failure line" \
  "lean ffmpeg: cannot fetch the ffmpeg $(dpkg-query -W -f='${source:Version}' ffmpeg) source from the Debian archive" \
  "$(sed -n '2s/ (log: .*//p' "$work/err")"
expect "nothing cached" "" "$(find "$work/cache" -name ffmpeg -type f)"
expect "no build folder left" "" "$(find "$work/cache" -name '.build-*')"

status=0
SILKBRIDGE_LEAN_FFMPEG=0 SILKBRIDGE_FFMPEG_CACHE="$work/unused" "$script" >"$work/out" 2>"$work/err" || status=$?
expect "exit status when Debian's is asked for" 0 "$status"
expect "printed path when Debian's is asked for" "$debian_ffmpeg" "$(cat "$work/out")"
expect "standard error when Debian's is asked for" "" "$(cat "$work/err")"
expect "no cache made when Debian's is asked for" "no" "$([[ -e "$work/unused" ]] && echo yes || echo no)"

expectations_met "all passed"

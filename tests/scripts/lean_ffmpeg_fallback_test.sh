#!/usr/bin/env bash
# scripts/lean-ffmpeg.sh with no way to the Debian archive (an empty network
# namespace) and an empty cache: it names Debian's ffmpeg on standard output,
# exits 0, and says why on one line of standard error after its progress line.
# Asked for Debian's ffmpeg outright, it prints only that path.
set -euo pipefail

script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/lean-ffmpeg.sh"
debian_ffmpeg=$(readlink -f "$(command -v ffmpeg)") || { echo "ffmpeg is not installed: skipped"; exit 0; }
if ! unshare -n true 2>/dev/null; then
  echo "cannot make a network namespace: skipped"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
expect() {  # what, expected, actual
  if [[ "$2" != "$3" ]]; then
    printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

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

((failures == 0)) && echo "all passed"
exit $((failures > 0))

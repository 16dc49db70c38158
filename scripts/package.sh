#!/usr/bin/env bash
# Builds the Debian package dist/silkbridge_<version>_<arch>.deb (the service,
# silkbridge-convert, the codec tools, the ffmpeg that scripts/lean-ffmpeg.sh names, the systemd
# unit) and prints its path; everything else goes to standard error.
# Usage: scripts/package.sh [--dependencies-only]
#   --dependencies-only  install the build packages and stop (the container
#                        build caches that step on its own)
# Environment: SILKBRIDGE_PACKAGE_BUILD (build folder; default: build/ when
# the test command has built it there as a plain Release build, which saves
# compiling it all again, else build-package/ without the tests),
# SILKBRIDGE_FFMPEG (the ffmpeg to ship, default: what scripts/lean-ffmpeg.sh
# prints).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# The served build: Release, no sanitizer.
plain_release() {
  grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$1/CMakeCache.txt" 2>/dev/null &&
    grep -qx 'SILKBRIDGE_SANITIZE:STRING=' "$1/CMakeCache.txt"
}
build=${SILKBRIDGE_PACKAGE_BUILD:-}
if [[ -z "$build" ]]; then
  build="$root/build-package"
  plain_release "$root/build" && build="$root/build"
fi
dist="$root/dist"

packages=(
  build-essential cmake pkg-config
  libboost1.81-dev libboost-stacktrace1.81-dev libfmt-dev
  libseccomp-dev libarchive-dev nettle-dev zlib1g-dev
  ca-certificates file
  ffmpeg  # the lean ffmpeg is built from the source of this version, and falls back to it
)
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
"$root/scripts/install-packages.sh" "${packages[@]}"
[[ "${1:-}" == --dependencies-only ]] && exit 0

"$root/scripts/fetch-silk-sdk.sh" >&2
ffmpeg=${SILKBRIDGE_FFMPEG:-$("$root/scripts/lean-ffmpeg.sh")}

if [[ -f "$build/CMakeCache.txt" ]]; then
  cmake "$build" -DSILKBRIDGE_FFMPEG="$ffmpeg" >&2
else
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSILKBRIDGE_TESTS=OFF \
    -DSILKBRIDGE_FFMPEG="$ffmpeg" >&2
fi
cmake --build "$build" --target silkbridge silkbridge-convert decoder encoder -j"$(nproc)" >&2
rm -rf "$build/_CPack_Packages"
rm -f "$dist"/silkbridge_*.deb
(cd "$build" && cpack -B "$dist" >&2)
rm -rf "$dist/_CPack_Packages"
deb=$(find "$dist" -maxdepth 1 -name 'silkbridge_*.deb' | head -1)
[[ -n "$deb" ]] || { echo "package: no package was made" >&2; exit 1; }
echo "$deb"

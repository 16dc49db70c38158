#!/usr/bin/env bash
# Installs what the build, the service and the tests need on a Debian machine
# (as root), fetches the codec sources and builds the project. With --serve,
# only what serving needs: the packages of scripts/packages/serve.list, the
# service, its two codec tools and the command for folders (no tests, linter
# or test binaries).
# Usage: scripts/setup.sh [--serve] [BUILD_DIR] [extra cmake arguments...]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
serve_only=0
if [[ "${1:-}" == --serve ]]; then
  serve_only=1
  shift
fi
build_dir=${1:-"$root/build"}
shift || true

# The packages of one list: a name a line, # starts a comment.
list() { sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$root/scripts/packages/$1.list"; }
mapfile -t packages < <(list serve)
if ((!serve_only)); then
  mapfile -t -O "${#packages[@]}" packages < <(list test)
  # Node.js from elsewhere (nodesource, nvm) brings its own npm.
  if command -v npm >/dev/null 2>&1; then
    mapfile -t packages < <(printf '%s\n' "${packages[@]}" | grep -vx -e nodejs -e npm)
  fi
fi
"$root/scripts/install-packages.sh" "${packages[@]}"

"$root/scripts/fetch-silk-sdk.sh"
# Only the OpenAPI document's test needs them; it says it is skipped without.
if ((!serve_only)) && ! "$root/scripts/install-openapi-tools.sh"; then
  echo "setup: the OpenAPI tools could not be installed (no npm registry?); their test is skipped" >&2
fi
# Built once and cached; the tests link it as ./ffmpeg, as the serve command
# does. Where it cannot be built, Debian's ffmpeg is served instead.
if ! served_ffmpeg=$("$root/scripts/lean-ffmpeg.sh"); then
  "$root/scripts/install-packages.sh" ffmpeg
  served_ffmpeg=$(SILKBRIDGE_LEAN_FFMPEG=0 "$root/scripts/lean-ffmpeg.sh")
fi

configure=(-DCMAKE_BUILD_TYPE=Release -DSILKBRIDGE_FFMPEG="$served_ffmpeg")
targets=()
if ((serve_only)); then
  # A build directory the tests configured keeps its tests.
  grep -qs '^SILKBRIDGE_TESTS:BOOL=ON' "$build_dir/CMakeCache.txt" || configure+=(-DSILKBRIDGE_TESTS=OFF)
  targets=(--target silkbridge silkbridge-convert decoder encoder)
else
  configure+=(-DSILKBRIDGE_TESTS=ON)  # also where the serve command configured first
fi
# Compiler cache: rebuilds of unchanged sources, also from another clone of
# the repository on this machine, cost next to nothing.
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  configure+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build_dir" "${configure[@]}" "$@"
cmake --build "$build_dir" -j"$(nproc)" "${targets[@]}"

#!/usr/bin/env bash
# Installs everything the build, the service and the tests need on a Debian
# machine (as root), fetches the codec sources and builds the project.
# Usage: scripts/setup.sh [BUILD_DIR] [extra cmake arguments...]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-"$root/build"}
shift || true

packages=(
  build-essential cmake g++ pkg-config
  libboost1.81-dev libboost-stacktrace1.81-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ca-certificates ccache
  ffmpeg espeak-ng
  iproute2 curl procps python3
  libseccomp-dev libarchive-dev bash-builtins time
  libopus-dev  # the served ffmpeg links its static libopus.a
  prometheus
)

# npm fetches the codec sources and the OpenAPI linter; Node.js also runs the
# client examples' test. A machine whose Node.js already brings npm keeps its own.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
"$root/scripts/install-packages.sh" "${packages[@]}"

"$root/scripts/fetch-silk-sdk.sh"
"$root/scripts/install-openapi-tools.sh"
# Built once and cached; the tests link it as ./ffmpeg, as the serve command does.
served_ffmpeg=$("$root/scripts/lean-ffmpeg.sh")

# Compiler cache: rebuilds of unchanged sources, also from another clone of
# the repository on this machine, cost next to nothing.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DSILKBRIDGE_FFMPEG="$served_ffmpeg" \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "$@"
cmake --build "$build_dir" -j"$(nproc)"

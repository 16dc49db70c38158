#!/usr/bin/env bash
# Cross-builds the service and the codec tools for arm64 on this x86-64
# machine and runs them under qemu user emulation: the unit tests, the tool
# tests, an end-to-end pass through the arm64 service (both routes, real
# samples), and a byte-for-byte comparison of the arm64 and x86-64 codec tools
# on every sample. Needs root (multiarch packages, binfmt_misc).
# Usage: scripts/arm64-test.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
host_build="$root/build"
arm_build="$root/build-arm64"
samples="$root/../shared/samples"
started=$SECONDS

say() { printf '== arm64: %s\n' "$*"; }

install_cross_packages() {
  local packages=(g++-aarch64-linux-gnu qemu-user-static libfmt-dev:arm64 libgtest-dev:arm64
    libgmock-dev:arm64 libboost1.81-dev:arm64 libbenchmark-dev:arm64 libseccomp-dev:arm64 libarchive-dev:arm64
    nettle-dev:arm64 zlib1g-dev:arm64)
  dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
  "$root/scripts/install-packages.sh" "${packages[@]}"
}

# Lets the kernel hand arm64 programs, and the children they start, to qemu.
register_qemu() {
  local misc=/proc/sys/fs/binfmt_misc
  [[ -e "$misc/register" ]] || mount -t binfmt_misc binfmt_misc "$misc"
  [[ -e "$misc/qemu-aarch64" ]] || cat /usr/lib/binfmt.d/qemu-aarch64.conf >"$misc/register"
}

install_cross_packages
register_qemu
"$root/scripts/setup.sh" "$host_build" >/dev/null   # the x86-64 build to compare with

say "cross build"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$arm_build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/aarch64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build "$arm_build" -j"$(nproc)" >/dev/null
file "$arm_build/silkbridge" "$arm_build/tools/decoder" | sed 's/, BuildID.*//'

# qemu refuses a guest's seccomp filter (PR_SET_SECCOMP answers EINVAL): the
# tools run unconfined here, with the service's logged opt-out, and the
# confinement checks skip. Every limit still applies.
export SILKBRIDGE_CONFINE_TOOLS=0
say "unit tests"
# Under qemu a program that cannot be started shows as exit status 127
# instead of a start error; on real arm64 machines that test runs like every
# other.
# Its emulated /proc/self/stat gives only a few fields (resident size and
# threads read 0), so the process figures' live check is left out too.
"$arm_build/tests/unit_tests" --gtest_brief=1 \
  --gtest_filter='-ToolRun.ToolsThatCannotStartGiveForkExecErrors:ProcessFigures.ThisProcessHasThemAll'
say "tool tests"
# Left out under emulation, where each codec run is many times slower: the
# ~1,500 cut-file decodes (container parsing is the same portable code on
# every machine) and the fast-against-plain identity tables of both tools
# (there is only the plain codec on arm64; the comparison with x86-64 below
# covers it).
"$arm_build/tests/tool_tests" --gtest_brief=1 \
  --gtest_filter='-SharedSamples/DecoderOnCutSamples.*:Clips/SharedSampleIdentity.*:Lengths/SpeechIdentity.*:Files/SharedSilkIdentity.*:Lengths/SpeechDecodeIdentity.*:DecoderIdentity.*'
say "service end to end (real samples, both routes)"
"$arm_build/tests/service_tests" --gtest_brief=1 --gtest_filter="${ARM64_SERVICE_FILTER:-RealAudio*:ConversionRoutes*}"

say "codec output against x86-64"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
inputs=()
if [[ -d "$samples" ]]; then
  inputs=("$samples"/generated/*.silk "$samples"/silk/*.silk "$samples"/silk/*.bit "$samples"/silk/*.amr)
else
  espeak-ng -w "$work/speech.wav" "The voice message converts the same on every machine." >/dev/null 2>&1
  ffmpeg -loglevel error -i "$work/speech.wav" -ac 1 -ar 24000 -f s16le "$work/speech.pcm"
  "$host_build/tools/encoder" "$work/speech.pcm" "$work/speech.silk" -tencent >/dev/null
  inputs=("$work/speech.silk")
fi
compared=0
for input in "${inputs[@]}"; do
  name=$(basename "$input")
  "$host_build/tools/decoder" "$input" "$work/$name.x86.pcm" >/dev/null
  "$arm_build/tools/decoder" "$input" "$work/$name.arm.pcm" >/dev/null
  cmp "$work/$name.x86.pcm" "$work/$name.arm.pcm"
  "$host_build/tools/encoder" "$work/$name.x86.pcm" "$work/$name.x86.silk" -tencent >/dev/null
  "$arm_build/tools/encoder" "$work/$name.x86.pcm" "$work/$name.arm.silk" -tencent >/dev/null
  cmp "$work/$name.x86.silk" "$work/$name.arm.silk"
  compared=$((compared + 1))
done
say "decoder and encoder output identical on $compared inputs"
say "done in $((SECONDS - started)) s"

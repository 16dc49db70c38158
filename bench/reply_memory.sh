#!/usr/bin/env bash
# The service's peak resident memory for one large reply: /silkto pcm of 50
# minutes of speech (144 MB of PCM, 192 MB of base64), with the reply read
# and sent a piece at a time, against a build of BEFORE (a revision that
# read the whole result into memory first). Both run side by side, in turn,
# in a private network namespace; needs root. Prints a markdown table.
# Usage: bench/reply_memory.sh [ROUNDS] [BEFORE]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/common.sh"
rounds=${1:-3}
before_rev=${2:-104821d}
build=${SILKBRIDGE_BUILD:-$root/build}
sample="$root/../shared/samples/generated/cmn-60s-tencent.silk"
[[ -f "$sample" ]] || { echo "needs $sample" >&2; exit 1; }

if outside_own_network; then
  [[ -x "$build/silkbridge" ]] || "$root/scripts/setup.sh" "$build" >/dev/null
  before="$root/build-before-$before_rev"
  if [[ ! -x "$before/build/silkbridge" ]]; then
    rm -rf "$before"
    git -C "$root" worktree add -f --detach "$before" "$before_rev" >/dev/null
    ln -s "$root/third_party" "$before/third_party"
    export CCACHE_BASEDIR="$before" CCACHE_NOHASHDIR=1
    cmake -S "$before" -B "$before/build" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
    cmake --build "$before/build" -j"$(nproc)" --target silkbridge >/dev/null
  fi
  export BEFORE_BINARY="$before/build/silkbridge"
fi
enter_own_network "$@"

bench_work_folder
bench_link_tools "$build" "$work/service"

# 50 minutes: the 60 s message's packets 50 times behind one header
# (0x02 "#!SILK_V3", 10 bytes; the file has no end marker).
{
  head -c 10 "$sample"
  for _ in $(seq 50); do tail -c +11 "$sample"; done
} > "$work/long.silk"
printf '{"type":"pcm","file":"%s"}' "$(base64 -w0 "$work/long.silk")" > "$work/body.json"

# Peak resident memory (KiB) of BINARY over one conversion, and the reply's size.
measure() {
  local binary=$1
  bench_start_service "$binary"
  local size
  size=$(curl -s --data-binary @"$work/body.json" http://127.0.0.1:9098/silkto | wc -c)
  local peak
  peak=$(awk '/^VmHWM/ {print $2}' "/proc/$service_pid/status")
  stop_service
  echo "$peak $size"
}

after_peaks=()
before_peaks=()
for _ in $(seq "$rounds"); do
  read -r peak size < <(measure "$build/silkbridge"); after_peaks+=("$peak"); after_size=$size
  read -r peak size < <(measure "$BEFORE_BINARY"); before_peaks+=("$peak"); before_size=$size
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
after=$(median "${after_peaks[@]}")
before=$(median "${before_peaks[@]}")
[[ "$after_size" == "$before_size" ]] || echo "note: reply sizes differ: $after_size against $before_size" >&2
echo "| what | streamed | whole file ($before_rev) | ratio |"
echo "|---|---|---|---|"
awk -v a="$after" -v b="$before" -v s="$after_size" -v n="$rounds" 'BEGIN {
  printf "| Peak RSS, /silkto pcm of 50 min of speech (%.0f MB of base64), median of %d: MiB | %.1f | %.1f | %.3f |\n", s / 1e6, n, a / 1024, b / 1024, a / b }'

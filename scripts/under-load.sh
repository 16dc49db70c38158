#!/usr/bin/env bash
# Runs the service suite repeatedly on a busy machine: CORES cores (by
# default 4) each carry two spinning loops while the suite runs on the same
# cores, every test repeated until it fails or has passed REPEATS times
# (default 20). The loops end with the run, and at most after LIMIT seconds
# (default 7200) in any case. Prints ctest's summary and the time taken.
# Usage: scripts/under-load.sh [CORES] [REPEATS] [LIMIT]
# Environment: SILKBRIDGE_BUILD (build folder, default build/), UNDER_LOAD_TESTS
# (a ctest regular expression instead of the service suite).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${SILKBRIDGE_BUILD:-$root/build}
cores=${1:-4} repeats=${2:-20} limit=${3:-7200}
# The last CORES cores of this process's affinity.
cpus=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' |
  awk -F- '{ if (NF == 2) for (i = $1; i <= $2; i++) print i; else print $1 }' | tail -n "$cores" | paste -sd,)
((cores == $(tr ',' '\n' <<<"$cpus" | wc -l))) || { echo "under-load: fewer than $cores cores to use" >&2; exit 2; }

suites=$("$build/tests/service_tests" --gtest_list_tests | sed -n 's/^\([A-Za-z0-9_]*\)\.$/\1/p' | paste -sd'|')
tests=${UNDER_LOAD_TESTS:-"^($suites)\\."}

spinners=()
trap 'kill "${spinners[@]}" 2>/dev/null || true' EXIT
for _ in $(seq $((2 * cores))); do
  taskset -c "$cpus" timeout "$limit" sh -c 'while :; do :; done' &
  spinners+=($!)
done
echo "under-load: $((2 * cores)) spinning loops on cores $cpus; the tests matching $tests, $repeats times each"
started=$SECONDS
status=0
(cd "$build" && taskset -c "$cpus" ctest -j"$cores" -R "$tests" --repeat until-fail:"$repeats" --timeout 600 \
  --output-on-failure) | tail -n 40 || status=$?
echo "under-load: $((SECONDS - started)) s, status $status"
exit "$status"

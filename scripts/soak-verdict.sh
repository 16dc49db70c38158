#!/usr/bin/env bash
# The soak's verdict on the figures it sampled: prints "verdict: STABLE (...)"
# and exits 0, or "verdict: UNSTABLE: <causes> (...)" and exits 1. Stable
# means: no failed request; descriptors and threads back to their idle
# figures; job files and tools gone; a clean exit on SIGTERM; and resident
# memory in the last third of the run no higher than in the middle third by
# more than 10 % or 4 MiB (growth that keeps going, not the first warm-up).
# A service that died during the run is unstable whatever else was seen.
# Kept apart from scripts/soak.sh so that a test can feed it bad runs.
# Usage: scripts/soak-verdict.sh failed=N idle_fds=N end_fds=N idle_threads=N end_threads=N
#          left_files=N children=N exit_status=N -- RSS_KIB...   (one RSS sample per 10 s)
#        scripts/soak-verdict.sh died_after=SECONDS
# A missing or non-numeric figure is a usage error (exit 2), never a verdict.
set -euo pipefail

figures=(failed idle_fds end_fds idle_threads end_threads left_files children exit_status)
declare -A given=()
while (($# > 0)) && [[ "$1" != -- ]]; do
  [[ "$1" == *=* ]] || { echo "soak-verdict: '$1' is not NAME=VALUE" >&2; exit 2; }
  given[${1%%=*}]=${1#*=}
  shift
done
(($# > 0)) && shift
samples_rss=("$@")

number() { [[ "$1" =~ ^[0-9]+$ ]]; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }

if [[ -n "${given[died_after]:-}" ]]; then
  number "${given[died_after]}" || { echo "soak-verdict: died_after is not a number" >&2; exit 2; }
  echo "verdict: UNSTABLE: the service died ${given[died_after]} s into the run"
  exit 1
fi
for name in "${figures[@]}"; do
  number "${given[$name]:-}" || { echo "soak-verdict: figure $name is missing or not a number" >&2; exit 2; }
  declare "$name=${given[$name]}"
done
for rss in "${samples_rss[@]}"; do
  number "$rss" || { echo "soak-verdict: RSS sample '$rss' is not a number" >&2; exit 2; }
done

count=${#samples_rss[@]}
third=$((count / 3))
((third < 1)) && third=1
middle_peak=$(printf '%s\n' "${samples_rss[@]:$third:$third}" | sort -n | tail -1)
last_peak=$(printf '%s\n' "${samples_rss[@]:$((count - third))}" | sort -n | tail -1)
middle_peak=${middle_peak:-0} last_peak=${last_peak:-0}
growth=$((last_peak - middle_peak))
allowed=$((middle_peak / 10 > 4096 ? middle_peak / 10 : 4096))

problems=()
((failed == 0)) || problems+=("$failed failed requests")
((end_fds <= idle_fds)) || problems+=("descriptors $idle_fds -> $end_fds")
((end_threads <= idle_threads)) || problems+=("threads $idle_threads -> $end_threads")
((left_files == 0)) || problems+=("$left_files job files left")
((children == 0)) || problems+=("$children child processes left")
((exit_status == 0)) || problems+=("exit status $exit_status after SIGTERM")
((growth <= allowed)) || problems+=("RSS still growing: +$(mib "$growth") MiB over the last third")

summary="RSS middle-third peak $(mib "$middle_peak") MiB, last-third peak $(mib "$last_peak") MiB;"
summary+=" descriptors idle $idle_fds -> $end_fds; threads idle $idle_threads -> $end_threads"
if ((${#problems[@]} == 0)); then
  echo "verdict: STABLE ($summary)"
else
  echo "verdict: UNSTABLE: $(IFS=';'; echo "${problems[*]}") ($summary)"
  exit 1
fi

#!/usr/bin/env bash
# scripts/soak-verdict.sh on made-up runs: a healthy one is STABLE (exit 0),
# and each way a run can go wrong, alone, makes it UNSTABLE (exit 1) with the
# cause named on the verdict line; a figure the soak forgot is an error, not a
# verdict. Needs no service.
set -euo pipefail

verdict="$(cd "$(dirname "$0")/../.." && pwd)/scripts/soak-verdict.sh"
failures=0

# Idle figures as a real soak samples them, with resident memory that warms
# up in the first third and then stays flat (KiB, one sample per 10 s).
healthy=(failed=0 idle_fds=6 end_fds=6 idle_threads=2 end_threads=2 left_files=0 children=0 exit_status=0)
flat_rss=(9000 10240 10500 10600 10550 10650)

# name, expected exit status, text the output must contain, then the arguments.
check() {
  local name=$1 want_status=$2 want_text=$3
  shift 3
  local out status=0
  out=$("$verdict" "$@" 2>&1) || status=$?
  if [[ "$status" != "$want_status" || "$out" != *"$want_text"* ]]; then
    printf 'FAIL %s\n  expected: exit %s, output containing "%s"\n  actual:   exit %s, "%s"\n' \
      "$name" "$want_status" "$want_text" "$status" "$out"
    failures=$((failures + 1))
  fi
}

# The healthy run's line, byte for byte as the soak has always printed it.
check healthy 0 "verdict: STABLE (RSS middle-third peak 10.4 MiB, last-third peak 10.4 MiB; descriptors idle 6 -> 6; threads idle 2 -> 2)" \
  "${healthy[@]}" -- "${flat_rss[@]}"
check "fewer descriptors and threads than idle" 0 "verdict: STABLE" \
  "${healthy[@]}" end_fds=5 end_threads=1 -- "${flat_rss[@]}"
check "growth of exactly 4 MiB" 0 "verdict: STABLE" "${healthy[@]}" -- 9000 10000 10000 10000 14096 10000
check "growth under 10 % of a large service" 0 "verdict: STABLE" "${healthy[@]}" -- 90000 100000 100000 100000 109000 100000
check "a run too short to sample" 0 "verdict: STABLE" "${healthy[@]}" --

# One cause at a time; the later figure of a pair overrides the healthy one.
check "a failed request" 1 "verdict: UNSTABLE: 1 failed requests (" "${healthy[@]}" failed=1 -- "${flat_rss[@]}"
check "descriptors left" 1 "verdict: UNSTABLE: descriptors 6 -> 115 (" "${healthy[@]}" end_fds=115 -- "${flat_rss[@]}"
check "one descriptor left" 1 "verdict: UNSTABLE: descriptors 6 -> 7 (" "${healthy[@]}" end_fds=7 -- "${flat_rss[@]}"
check "threads left" 1 "verdict: UNSTABLE: threads 2 -> 3 (" "${healthy[@]}" end_threads=3 -- "${flat_rss[@]}"
check "job files left" 1 "verdict: UNSTABLE: 2 job files left (" "${healthy[@]}" left_files=2 -- "${flat_rss[@]}"
check "child processes left" 1 "verdict: UNSTABLE: 1 child processes left (" "${healthy[@]}" children=1 -- "${flat_rss[@]}"
check "a non-zero exit at SIGTERM" 1 "verdict: UNSTABLE: exit status 143 after SIGTERM (" \
  "${healthy[@]}" exit_status=143 -- "${flat_rss[@]}"
check "memory growth past 4 MiB" 1 "verdict: UNSTABLE: RSS still growing: +4.0 MiB over the last third (" \
  "${healthy[@]}" -- 9000 10000 10000 10000 14097 10000
check "memory growth past 10 % of a large service" 1 "verdict: UNSTABLE: RSS still growing: +11.7 MiB over the last third (" \
  "${healthy[@]}" -- 90000 100000 100000 100000 112000 100000
check "the service died" 1 "verdict: UNSTABLE: the service died 30 s into the run" died_after=30
check "every cause at once" 1 \
  "verdict: UNSTABLE: 3 failed requests;descriptors 6 -> 9;threads 2 -> 4;1 job files left;2 child processes left;exit status 1 after SIGTERM;RSS still growing" \
  failed=3 idle_fds=6 end_fds=9 idle_threads=2 end_threads=4 left_files=1 children=2 exit_status=1 -- 1000 1000 1000 1000 9000 9000

# A figure missing or mangled never yields a verdict.
for figure in failed idle_fds end_fds idle_threads end_threads left_files children exit_status; do
  args=()
  for pair in "${healthy[@]}"; do [[ "${pair%%=*}" == "$figure" ]] || args+=("$pair"); done
  check "without $figure" 2 "figure $figure is missing" "${args[@]}" -- "${flat_rss[@]}"
done
check "a figure that is not a number" 2 "figure end_fds is missing or not a number" "${healthy[@]}" end_fds= -- "${flat_rss[@]}"
check "an RSS sample that is not a number" 2 "RSS sample 'x' is not a number" "${healthy[@]}" -- 9000 x

if ((failures > 0)); then
  echo "$failures soak verdict cases failed"
  exit 1
fi
echo "every soak verdict case passed"

#!/usr/bin/env bash
# Names each test the last ctest run in BUILD_DIR skipped, with the reason it
# gave (GoogleTest's skip message, or a script's "skipped: ..." line).
# Prints nothing when none was skipped.
# Usage: scripts/skipped-tests.sh BUILD_DIR
set -euo pipefail

log="$1/Testing/Temporary/LastTest.log"
[[ -f "$log" ]] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Testing: / { name = $3; reason = ""; message = 0; next }
  message && /^\[  SKIPPED \]/ { message = 0 }
  message { reason = reason (reason == "" ? "" : " ") $0; next }
  /: Skipped$/ { message = 1; next }
  /^skipped: / && reason == "" { reason = substr($0, 10) }
  /^Skip regular expression found in output/ {
    skipped[++count] = name ": " (reason == "" ? "(no reason given)" : reason)
  }
  END {
    if (count == 0) exit
    printf "%d tests skipped:\n", count
    for (i = 1; i <= count; i++) print "  " skipped[i]
  }' "$log"

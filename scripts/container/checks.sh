# shellcheck shell=bash
# Sourced by the container tests: named checks that count their failures,
# and a bounded wait for a command to succeed (until_ok).
source "$(dirname "${BASH_SOURCE[0]}")/../lib/until_ok.sh"
failures=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

#!/usr/bin/env bash
# Where the service suite can make no private network and port 9098 is
# taken, it must report its tests skipped, never passed: runs the suite
# without capabilities (so it cannot make a network namespace) inside a
# namespace of its own where a service already holds the port.
# Usage: skips_when_port_taken.sh SERVICE_TESTS SILKBRIDGE   (exit 77: cannot run here)
set -euo pipefail

suite=$1
service=$2
lib="$(cd "$(dirname "$0")/../../scripts/lib" && pwd)"
source "$lib/own_network.sh"
source "$lib/service.sh"
if outside_own_network; then
  can_enter_own_network || { echo "needs a network namespace of its own (root)"; exit 77; }
fi
enter_own_network "$@"

work=$(mktemp -d)
trap 'stop_service; rm -rf "$work"' EXIT
start_service_in "$work" "$work/holder.out" "$service" || { echo "the port holder did not start"; exit 1; }

status=0
output=$(setpriv --bounding-set=-all --inh-caps=-all "$suite" --gtest_brief=0 2>&1) || status=$?
echo "$output" | tail -5
fail() { echo "FAILED: $*"; exit 1; }
((status == 0)) || fail "the suite exited $status"
grep -q '^\[  PASSED  \] 0 tests\.' <<<"$output" || fail "tests were reported passed"
grep -Eq '^\[  SKIPPED \] [1-9][0-9]* tests?, listed below' <<<"$output" || fail "no test was reported skipped"
grep -q 'every test is skipped' <<<"$output" || fail "the reason was not printed"
echo "every test skipped, none passed"

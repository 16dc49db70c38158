#!/usr/bin/env bash
# Where the service suite can make no private network and port 9098 is
# taken, it must report its tests skipped, never passed: runs the suite
# without capabilities (so it cannot make a network namespace) inside a
# namespace of its own where a service already holds the port.
# Usage: skips_when_port_taken.sh SERVICE_TESTS SILKBRIDGE   (exit 77: cannot run here)
set -euo pipefail

suite=$1
service=$2
if [[ "${SILKBRIDGE_CHECK_NETNS:-}" != 1 ]]; then
  unshare -n true 2>/dev/null || { echo "needs a network namespace of its own (root)"; exit 77; }
  exec env SILKBRIDGE_CHECK_NETNS=1 unshare -n "$0" "$@"
fi
ip link set lo up

work=$(mktemp -d)
holder=
cleanup() {
  [[ -n "$holder" ]] && kill "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
(cd "$work" && exec "$service" >/dev/null 2>&1) &
holder=$!
for _ in $(seq 200); do (exec 3<>/dev/tcp/127.0.0.1/9098) 2>/dev/null && break; sleep 0.05; done
(exec 3<>/dev/tcp/127.0.0.1/9098) 2>/dev/null || { echo "the port holder did not start"; exit 1; }

status=0
output=$(setpriv --bounding-set=-all --inh-caps=-all "$suite" --gtest_brief=0 2>&1) || status=$?
echo "$output" | tail -5
fail() { echo "FAILED: $*"; exit 1; }
((status == 0)) || fail "the suite exited $status"
grep -q '^\[  PASSED  \] 0 tests\.' <<<"$output" || fail "tests were reported passed"
grep -Eq '^\[  SKIPPED \] [1-9][0-9]* tests?, listed below' <<<"$output" || fail "no test was reported skipped"
grep -q 'every test is skipped' <<<"$output" || fail "the reason was not printed"
echo "every test skipped, none passed"

#!/usr/bin/env bash
# scripts/skipped-tests.sh on a real ctest run of a small project: a
# GoogleTest-style skip and a script's skip are named with their reasons; a
# test that passed or failed is not named, whatever it printed.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/project"
cat >"$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(skips NONE)
enable_testing()
add_test(NAME Suite.NeedsSamples COMMAND sh -c "printf '[ RUN      ] Suite.NeedsSamples\\nsuite.cpp:12: Skipped\\n/x/samples does not exist\\n[  SKIPPED ] Suite.NeedsSamples (1 ms)\\n'")
add_test(NAME script_needs_root COMMAND sh -c "echo 'skipped: no network namespace of our own (needs root)'")
add_test(NAME passes_and_mentions_skipped COMMAND sh -c "echo 'skipped: nothing, really'")
add_test(NAME fails COMMAND sh -c "echo 'skipped: no'; exit 1")
set_tests_properties(Suite.NeedsSamples PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED")
set_tests_properties(script_needs_root PROPERTIES SKIP_REGULAR_EXPRESSION "skipped")
CMAKE
cmake -S "$work/project" -B "$work/build" >/dev/null
(cd "$work/build" && ctest -j2 >/dev/null 2>&1) || true
summary=$("$root/scripts/skipped-tests.sh" "$work/build")
expected="2 tests skipped:
  Suite.NeedsSamples: /x/samples does not exist
  script_needs_root: no network namespace of our own (needs root)"
if [[ "$(sort <<<"$summary")" != "$(sort <<<"$expected")" ]]; then
  printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$summary"
  exit 1
fi
echo "ok: skipped tests named with their reasons"

#!/usr/bin/env bash
# scripts/check-test-citations.sh on a small tree: a document citing tests
# that exist passes (a GoogleTest case split over lines, a ctest entry, a
# whole suite); one citing a test that does not fails, naming file, line and
# test.
set -euo pipefail

check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-test-citations.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tests/unit" "$work/docs"
printf 'TEST(Clock, Ticks) {}\nTEST_F(Server,\n       AnswersOnTime) {}\n' >"$work/tests/unit/a_test.cpp"
printf 'add_test(NAME Layering.NoIncludeLeaves COMMAND true)\n' >"$work/tests/CMakeLists.txt"
printf '# Title\n\nSee `Clock.Ticks`, `Server.AnswersOnTime`, `Layering.NoIncludeLeaves` and `Server.*`;\n' \
  >"$work/README.md"
printf 'Also `support/clock.hpp`, `ToolLimits::timeout` and `fmt::format`.\n' >"$work/docs/OK.md"

if ! output=$("$check" "$work" 2>&1); then
  printf 'FAIL citations of tests that exist were refused:\n%s\n' "$output"
  exit 1
fi
printf 'Two lines on:\n`Clock.Tocks` and `Missing.*` are gone.\n' >"$work/docs/BAD.md"
if output=$("$check" "$work" 2>&1); then
  printf 'FAIL a citation of a missing test passed:\n%s\n' "$output"
  exit 1
fi
for expected in "docs/BAD.md:2: Clock.Tocks" "docs/BAD.md:2: Missing.*"; do
  if [[ $output != *"$expected"* ]]; then
    printf 'FAIL not named: %s\n%s\n' "$expected" "$output"
    exit 1
  fi
done
echo "citation check: passed"

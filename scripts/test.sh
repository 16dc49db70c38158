#!/usr/bin/env bash
# Installs everything (scripts/setup.sh), builds, and runs every test suite;
# then names each skipped test with its reason.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" "$root/build"
# The page's test drives a real browser, which only the tests need.
"$root/scripts/install-browser-tools.sh"

cd "$root/build"
status=0
ctest --output-on-failure -j"$(nproc)" --timeout 600 || status=$?
"$root/scripts/skipped-tests.sh" "$root/build"
exit "$status"

#!/usr/bin/env bash
# Sets everything up, builds, and runs every test suite.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" "$root/build"
# The page's test drives a real browser, which only the tests need.
"$root/scripts/install-browser-tools.sh"

cd "$root/build"
ctest --output-on-failure -j"$(nproc)" --timeout 600

#!/usr/bin/env bash
# Installs what the page's browser test needs beyond Debian's Chromium (in
# scripts/packages/test.list), for the test suite only (the serve command
# needs none of it): puppeteer-core to drive it (tests/browser, exactly as
# package-lock.json pins it, with no install scripts run and no browser of
# its own downloaded). Skipped when that lock file is what was installed last.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/tests/browser
stamp=$dir/node_modules/.installed-package-lock.json
if cmp -s "$dir/package-lock.json" "$stamp"; then exit 0; fi
echo "installing the browser test tools (npm ci)" >&2
(cd "$dir" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >&2)
cp "$dir/package-lock.json" "$stamp"

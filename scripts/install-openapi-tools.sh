#!/usr/bin/env bash
# Installs the tools that check docs/openapi.yaml (tools/openapi: the linter
# and a YAML reader), exactly as package-lock.json pins them, with no install
# scripts run. Skipped when that lock file is what was installed last.
set -euo pipefail

dir=$(cd "$(dirname "$0")/../tools/openapi" && pwd)
stamp=$dir/node_modules/.installed-package-lock.json
if cmp -s "$dir/package-lock.json" "$stamp"; then exit 0; fi
echo "installing the OpenAPI tools (npm ci)" >&2
# Without the registry, npm gives up after half a minute rather than five.
(cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error \
  --fetch-timeout=30000 --fetch-retries=1 >&2)
cp "$dir/package-lock.json" "$stamp"

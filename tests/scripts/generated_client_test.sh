#!/usr/bin/env bash
# A TypeScript client generated from docs/openapi.yaml (openapi-typescript and
# openapi-fetch, pinned in tools/openapi), compiled with tsc --strict and run
# against the real service: the bytes of a conversion in `data`, a failure's
# problem in `error`.
# Usage: generated_client_test.sh SILKBRIDGE DECODER ENCODER [FFMPEG]
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
tools=$root/tools/openapi
needed_programs="node curl python3 ffmpeg"
. "$root/tests/scripts/service_under_test.sh"
[[ -x "$tools/node_modules/.bin/openapi-typescript" && -x "$tools/node_modules/.bin/tsc" ]] ||
  { echo "skipped: the OpenAPI tools are not installed (scripts/setup.sh)"; exit 0; }
enter_test_network "$@"
began=$SECONDS

prepare_service "$@"
make_audio
client=$tools/generated-client.$$
trap 'stop_service; rm -rf "$work" "$client"' EXIT
mkdir -p "$client"
"$tools/node_modules/.bin/openapi-typescript" "$root/docs/openapi.yaml" -o "$client/api.d.ts" >/dev/null 2>&1 ||
  fail "openapi-typescript cannot read docs/openapi.yaml"
cp "$root/tests/scripts/generated_client.ts" "$client/"
printf '{"type":"module"}\n' >"$client/package.json"
cat >"$client/tsconfig.json" <<'JSON'
{"compilerOptions": {"strict": true, "target": "es2022", "module": "nodenext", "moduleResolution": "nodenext",
 "lib": ["es2022", "dom"], "types": ["node"], "skipLibCheck": true, "outDir": "out"},
 "files": ["generated_client.ts", "api.d.ts"]}
JSON
(cd "$client" && "$tools/node_modules/.bin/tsc" -p tsconfig.json) || fail "the generated client does not compile with tsc --strict"

start_service
SILKBRIDGE_URL=http://127.0.0.1:9098 node "$client/out/generated_client.js" "$work/audio/voice.silk" ||
  { cat "$work/service.out" >&2; fail "the generated client saw the service's answers wrong"; }
stop_service
echo "generated client test: passed in $((SECONDS - began)) s"

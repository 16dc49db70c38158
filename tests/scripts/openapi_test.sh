#!/usr/bin/env bash
# docs/openapi.yaml against the linter pinned in tools/openapi (installed by
# scripts/setup.sh with npm ci), then against the real service: every kind of
# reply of both routes, the token's refusal and the admin routes, each checked
# for its status, content type, headers and body by openapi_replies.mjs.
# Usage: openapi_test.sh SILKBRIDGE DECODER ENCODER [FFMPEG]
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
tools=$root/tools/openapi
needed_programs="node curl python3 ffmpeg"
. "$root/tests/scripts/service_under_test.sh"
[[ -x "$tools/node_modules/.bin/redocly" ]] || { echo "skipped: the OpenAPI tools are not installed (scripts/setup.sh)"; exit 0; }
enter_test_network "$@"
began=$SECONDS

export REDOCLY_TELEMETRY=off REDOCLY_SUPPRESS_UPDATE_NOTICE=true NO_COLOR=1
"$tools/node_modules/.bin/redocly" lint --config "$tools/redocly.yaml" "$root/docs/openapi.yaml" >"${TMPDIR:-/tmp}/openapi-lint.$$" 2>&1 ||
  { cat "${TMPDIR:-/tmp}/openapi-lint.$$" >&2; rm -f "${TMPDIR:-/tmp}/openapi-lint.$$"; fail "the linter rejects docs/openapi.yaml"; }
rm -f "${TMPDIR:-/tmp}/openapi-lint.$$"

prepare_service "$@"
make_audio
check() { node "$root/tests/scripts/openapi_replies.mjs" "$root/docs/openapi.yaml" "$tools" "$work/audio" "$@"; }

start_service
check open || { cat "$work/service.out" >&2; fail "replies of the open service"; }
mv "$work/service/ffmpeg" "$work/ffmpeg-away"
check unready || fail "replies of the unready service"
mv "$work/ffmpeg-away" "$work/service/ffmpeg"
stop_service

printf 'token-%s\n' "$RANDOM$RANDOM" >"$work/token"
start_service SILKBRIDGE_TOKEN_FILE="$work/token"
check guarded "$(head -n1 "$work/token")" || { cat "$work/service.out" >&2; fail "replies of the guarded service"; }
stop_service
echo "openapi test: passed in $((SECONDS - began)) s"

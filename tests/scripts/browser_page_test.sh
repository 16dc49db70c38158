#!/usr/bin/env bash
# The page at /v1/app in Debian's Chromium, driven by puppeteer-core
# (tests/browser, installed by scripts/install-browser-tools.sh), against the
# real service with the real tools: three SILK voice messages and a broken
# file dropped on it, then the token's question and refusal.
# Usage: browser_page_test.sh SILKBRIDGE DECODER ENCODER [FFMPEG]
# Environment: PAGE_SCREENSHOTS=DIR also writes the page's screenshots there.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
needed_programs="node curl python3 ffmpeg chromium"
. "$root/tests/scripts/service_under_test.sh"
[[ -f "$root/tests/browser/node_modules/puppeteer-core/package.json" ]] ||
  { echo "skipped: puppeteer-core is not installed (scripts/install-browser-tools.sh)"; exit 0; }
enter_test_network "$@"
began=$SECONDS

prepare_service "$@"
samples=${SHARED_SAMPLES_DIR:-$root/../shared/samples}/silk
voices=$work/voices
mkdir -p "$voices"
if [[ -d "$samples" ]]; then
  # Two WeChat-style messages (tencent) and an SDK file, all in 20 ms
  # packets, given the names people's files have.
  cp "$samples/youthlin-hao.amr" "$voices/hao.amr"
  cp "$samples/pysilk-output.silk" "$voices/voice message.silk"
  cp "$samples/jarvischu-8000_16bit_1channel_20ms.silk" "$voices/jarvischu.silk"
else
  echo "note: $samples is absent; generated voice messages instead"
  make_audio
  cp "$work/audio/voice.silk" "$voices/hao.amr"
  head -c 24000 "$work/audio/voice.pcm" >"$work/short.pcm"
  "$encoder" "$work/short.pcm" "$voices/voice message.silk" -tencent >/dev/null
  cp "$work/audio/voice.silk" "$voices/jarvischu.silk"
fi
# A voice message's header over bytes that are no SILK packets.
python3 -c 'import random, sys; random.seed(41); sys.stdout.buffer.write(b"\x02#!SILK_V3" + random.randbytes(4000))' >"$voices/broken.silk"

drive() { node "$root/tests/browser/page_test.mjs" "$@"; }

start_service
drive open http://127.0.0.1:9098 "$voices" "$work/downloads" || { tail -n 40 "$work/service.out" >&2; fail "the open page"; }
stop_service

printf 'token-%s\n' "$RANDOM$RANDOM" >"$work/token"
start_service SILKBRIDGE_TOKEN_FILE="$work/token"
drive guarded http://127.0.0.1:9098 "$voices" "$(head -n1 "$work/token")" ||
  { tail -n 40 "$work/service.out" >&2; fail "the page with a token"; }
stop_service
echo "browser page test: passed in $((SECONDS - began)) s"

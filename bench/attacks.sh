#!/usr/bin/env bash
# Hostile clients (bodies that drip, replies nobody reads, clients that hang
# up at once) against two builds side by side in this one run: BEFORE and
# AFTER, each on a fresh service per attack at its defaults (bench/attacks.py
# says what each figure is). Runs in a private network namespace; needs root.
# Usage: bench/attacks.sh AFTER_BUILD BEFORE_BUILD
#   A build of an earlier commit for BEFORE:
#   git archive COMMIT | tar -x -C DIR && ln -s "$PWD/third_party" DIR/ &&
#   cmake -S DIR -B DIR/build -DCMAKE_BUILD_TYPE=Release && cmake --build DIR/build -j2 --target silkbridge
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
after=$(cd "$1" && pwd)
before=$(cd "$2" && pwd)
if [[ "${SILKBRIDGE_BENCH_NETNS:-}" != 1 ]]; then
  exec env SILKBRIDGE_BENCH_NETNS=1 unshare -n "$0" "$@"
fi
ip link set lo up

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/service"
ln -s "$after/tools/decoder" "$work/service/decoder"
ln -s "$after/tools/encoder" "$work/service/encoder"
ln -s "$("$root/scripts/lean-ffmpeg.sh")" "$work/service/ffmpeg"

text="The quick brown fox jumps over the lazy dog while the voice message service converts speech between formats."
espeak-ng -w "$work/speech.wav" "$text $text $text" >/dev/null 2>&1
for seconds in 2 30 300; do
  ffmpeg -loglevel error -stream_loop -1 -i "$work/speech.wav" -t "$seconds" -ac 1 -ar 24000 -f s16le "$work/clip$seconds.pcm"
  "$after/tools/encoder" "$work/clip$seconds.pcm" "$work/clip$seconds.silk" -tencent >/dev/null
done
ffmpeg -loglevel error -f s16le -ar 24000 -ac 1 -i "$work/clip30.pcm" "$work/clip30.mp3"

# nginx discarding a body, the yardstick of the upload time (when installed).
nginx_port=
if command -v nginx >/dev/null; then
  cat >"$work/nginx.conf" <<NGINX
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events {}
http {
  access_log off;
  client_max_body_size 100m;
  server { listen 127.0.0.1:9097; location / { return 200 "ok"; } }
}
NGINX
  nginx -c "$work/nginx.conf" &
  nginx_port=9097
  sleep 0.5
fi

echo "# attacks: $(nproc) CPUs; load average $(cut -d' ' -f1-3 /proc/loadavg)"
for side in before after; do
  build=$([[ $side == before ]] && echo "$before" || echo "$after")
  echo "$side $(python3 "$root/bench/attacks.py" "$build/silkbridge" "$work/service" "$work" $nginx_port)"
done
echo "# load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"

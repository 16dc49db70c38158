#!/usr/bin/env bash
# Hostile clients (bodies that drip, replies nobody reads, clients that hang
# up at once) against two builds side by side in this one run: BEFORE and
# AFTER, each on a fresh service per attack at its defaults (bench/attacks.py
# says what each figure is). Runs in a private network namespace; needs root.
# Then the attacks that make the service hold memory, threads or time
# (bench/holding_attacks.py), before and after, one line per attack each.
# Usage: bench/attacks.sh AFTER_BUILD BEFORE_BUILD [--holding-only [ATTACK...]]
#   A build of an earlier commit for BEFORE:
#   git archive COMMIT | tar -x -C DIR && ln -s "$PWD/third_party" DIR/ &&
#   cmake -S DIR -B DIR/build -DCMAKE_BUILD_TYPE=Release && cmake --build DIR/build -j2 --target silkbridge
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
after=$(cd "$1" && pwd)
before=$(cd "$2" && pwd)
source "$root/bench/common.sh"
enter_own_network "$@"

bench_work_folder
bench_link_tools "$after" "$work/service"
bench_speech_clips "$after" 2 30 300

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
holding_only=
if [[ "${3:-}" == --holding-only ]]; then holding_only=1; shift 3; else shift 2; fi
if [[ -z $holding_only ]]; then
  for side in before after; do
    build=$([[ $side == before ]] && echo "$before" || echo "$after")
    echo "$side $(python3 "$root/bench/attacks.py" "$build/silkbridge" "$work/service" "$work" $nginx_port)"
  done
fi
# 5000 idle connections need descriptors on both sides.
ulimit -n "$(ulimit -Hn)"
for side in before after; do
  build=$([[ $side == before ]] && echo "$before" || echo "$after")
  python3 "$root/bench/holding_attacks.py" "$build/silkbridge" "$work/service" "$work" "$@" | sed "s/^/$side /"
done
echo "# load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"

#!/usr/bin/env bash
# One conversion through the service on 127.0.0.1:9098 (or SILKBRIDGE_ADDRESS,
# host:port), the way a bot sends it: the file as base64 in a JSON body. A
# converted file is written to OUT; a message (a reply ending in "!") is
# printed and the status is 1.
# Usage: convert.sh ROUTE TYPE IN OUT     e.g. convert.sh silkto mp3 a.silk a.mp3
set -euo pipefail

route=$1 type=$2 in=$3 out=$4
reply=$(printf '{"type":"%s","file":"%s"}' "$type" "$(base64 -w0 "$in")" |
  curl -sS --max-time 60 --data-binary @- "http://${SILKBRIDGE_ADDRESS:-127.0.0.1:9098}/$route")
if [[ "$reply" == *'!' ]]; then
  echo "$reply"
  exit 1
fi
printf '%s' "$reply" | base64 -d >"$out"

#!/bin/sh
# The tool chain of one conversion, run directly with the service's exact
# arguments: the yardstick the service's job overhead is measured against.
# It reads INPUT in place and works in WORK_DIR (which must exist), so it does
# less than the service, which also writes the upload and encodes the result.
# Usage: direct_chain.sh TOOLS_DIR WORK_DIR ROUTE TYPE INPUT
set -e
tools=$1 work=$2 route=$3 type=$4 input=$5
cd "$work"
if [ "$route" = /silkto ]; then
  "$tools/decoder" "$input" ./1.pcm 2>/dev/null
  if [ "$type" != pcm ]; then
    "$tools/ffmpeg" -f s16le -ar 24000 -i ./1.pcm -ac 1 "./1.$type" </dev/null >/dev/null 2>&1
  fi
else
  "$tools/ffmpeg" -i "$input" -ac 1 -ar 24000 -f s16le ./1.pcm </dev/null >/dev/null 2>&1
  "$tools/encoder" ./1.pcm ./1.silk -tencent 2>/dev/null
fi
rm -f ./1.pcm ./1.mp3 ./1.wav ./1.silk

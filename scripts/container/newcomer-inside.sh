#!/usr/bin/env bash
# Runs inside the newcomer's container (see newcomer.sh): the clone is in
# /newcomer/silkbridge. Needs nothing a minbase Debian lacks.
set -uo pipefail

command=$1
clone=/newcomer/silkbridge
packages() { dpkg-query -W -f='${Package}\n' | wc -l; }
disk() { du -sxm --exclude=/newcomer --exclude=/proc --exclude=/sys / 2>/dev/null | cut -f1; }
enabled() { find /etc/systemd/system -path '*.wants/*' -printf '%f\n' 2>/dev/null | sort; }
enabled_before=$(enabled)
packages_before=$(packages) disk_before=$(disk) clone_before=$(du -sm "$clone" | cut -f1)
started=$(date +%s.%N)

# One HTTP/1.0 request (a reply without chunks) over bash's own TCP; prints
# the reply's body.
ask() {  # port method path [body]
  local body=${4:-}
  exec 3<>"/dev/tcp/127.0.0.1/$1" || return 1
  printf '%s %s HTTP/1.0\r\nHost: x\r\nContent-Length: %s\r\n\r\n%s' \
    "$2" "$3" "${#body}" "$body" >&3
  local reply
  reply=$(cat <&3)
  exec 3<&-
  printf '%s' "${reply#*$'\r\n\r\n'}"
}

report() {
  echo "newcomer $command: $1 after $(awk "BEGIN { printf \"%.0f\", $(date +%s.%N) - $started }") s;" \
    "packages +$(($(packages) - packages_before)), system disk +$(($(disk) - disk_before)) MB," \
    "clone +$(($(du -sm "$clone" | cut -f1) - clone_before)) MB;" \
    "units enabled: $(comm -13 <(echo "$enabled_before") <(enabled) | tr '\n' ' ')"
}

if [[ "$command" == test ]]; then
  "$clone/scripts/test.sh" >/newcomer/test.log 2>&1
  status=$?
  tail -40 /newcomer/test.log
  report "exit $status"
  exit "$status"
fi

cd "$clone"
LANG=C.UTF-8 scripts/serve.sh >/newcomer/serve.log 2>&1 &
serve=$!
until [[ "$(ask 9098 POST /silkto '{"type":"none","file":""}' 2>/dev/null)" == *'!' ]]; do
  kill -0 "$serve" 2>/dev/null || { tail -30 /newcomer/serve.log; report "serve ended early"; exit 1; }
  sleep 1
done
report "first answer"
failures=0
# One second of a 400 Hz square wave as 16 kHz mono WAV.
{
  printf 'RIFF\x24\x7d\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x80\x3e\x00\x00\x00\x7d\x00\x00\x02\x00\x10\x00data\x00\x7d\x00\x00'
  for _ in $(seq 400); do printf '\x00\x20%.0s' {1..20}; printf '\x00\xe0%.0s' {1..20}; done
} >/tmp/tone.wav
silk=$(ask 9098 POST /tosilk "{\"type\":\"wav\",\"file\":\"$(base64 -w0 /tmp/tone.wav)\"}")
[[ "$silk" != *'!' && -n "$silk" ]] && echo "ok   /tosilk wav" || { echo "FAIL /tosilk wav: $silk"; failures=$((failures + 1)); }
mp3=$(ask 9098 POST /silkto "{\"type\":\"mp3\",\"file\":\"$silk\"}")
[[ "$(printf '%s' "$mp3" | base64 -d 2>/dev/null | head -c 3)" == ID3 ]] && echo "ok   /silkto mp3" ||
  { echo "FAIL /silkto mp3: ${mp3:0:60}"; failures=$((failures + 1)); }
[[ "$(ask 9099 GET /readyz)" == ready* ]] && echo "ok   /readyz" || { echo "FAIL /readyz"; failures=$((failures + 1)); }
[[ "$(ask 9099 GET /metrics)" == *silkbridge_http_requests_total* ]] && echo "ok   /metrics" ||
  { echo "FAIL /metrics"; failures=$((failures + 1)); }
kill -INT "$serve"  # serve.sh ends by exec-ing the service
wait "$serve"
status=$?
[[ $status == 0 ]] && echo "ok   SIGINT stops it with status 0" || { echo "FAIL stop status $status"; failures=$((failures + 1)); }
report "done, $failures failures"
exit "$failures"

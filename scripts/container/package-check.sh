#!/usr/bin/env bash
# Runs inside the package test's container (no systemd running there), after
# the package was installed:
#   package-check.sh --list   prints the files the test compares after purge
#   package-check.sh SAMPLES  checks the unit, starts the service the way the
#                             unit does, converts, stops it with SIGTERM,
#                             purges the package and compares the file list
# SAMPLES holds sample.mp3 and, where there is one, sample.silk.
set -euo pipefail

readonly unit=/usr/lib/systemd/system/silkbridge.service

# Every path on the root filesystem except the ones apt, dpkg and the
# container runtime change by themselves.
list_files() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
    -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/cache -o -path /var/log \
    -o -path /root -o -path /opt/check \) -prune -o -print |
    grep -vxE '/etc/(hosts|hostname|resolv.conf|ld.so.cache)' | sort
}
if [[ "${1:-}" == --list ]]; then
  list_files
  exit 0
fi
samples=$1

failures=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
setting() { sed -n "s/^$1=//p" "$unit" | tail -1; }
convert() { /opt/check/convert.sh "$@"; }

# Warnings (an unknown key, a value ignored) count as failures too.
verify_unit() {
  local report
  report=$(systemd-analyze verify "$unit" 2>&1) && [[ -z "$report" ]] && return 0
  echo "$report"
  return 1
}
check "systemd-analyze verify accepts the unit without a warning" verify_unit

# What systemd does for DynamicUser= with StateDirectory=: a free uid from
# the dynamic range, the state directory under /var/lib/private owned by it,
# and /var/lib/NAME a link to it.
state=$(setting StateDirectory) workdir=$(setting WorkingDirectory) exec_start=$(setting ExecStart)
uid=61184
while getent passwd "$uid" >/dev/null || getent group "$uid" >/dev/null; do uid=$((uid + 1)); done
install -d -m 0755 "/var/lib/private/$state"
chown "$uid:$uid" "/var/lib/private/$state"
ln -s "private/$state" "/var/lib/$state"

(
  cd "$workdir"
  # systemd raises the hard limit too; the container may not allow that.
  ulimit -n "$(setting LimitNOFILE)" 2>/dev/null || ulimit -n "$(ulimit -Hn)"
  umask "$(setting UMask)"
  exec setpriv --reuid="$uid" --regid="$uid" --clear-groups --no-new-privs \
    --inh-caps=-all --bounding-set=-all "$exec_start"
) >/tmp/service.log 2>&1 &
service=$!
for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/9098) 2>/dev/null && break; sleep 0.1; done
check "the service listens, as uid $uid" [ "$(awk '/^Uid:/ {print $2}' "/proc/$service/status")" = "$uid" ]

mp3=$samples/sample.mp3 silk=$samples/sample.silk
if [[ ! -f "$silk" ]]; then
  convert tosilk mp3 "$mp3" /tmp/sample.silk
  silk=/tmp/sample.silk
fi
check "silk -> mp3" convert silkto mp3 "$silk" /tmp/out.mp3
check "  the mp3 has an ID3 header" [ "$(head -c 3 /tmp/out.mp3)" = ID3 ]
check "mp3 -> silk" convert tosilk mp3 "$mp3" /tmp/out.silk
check "  the silk file has the chat-app header" [ "$(head -c 10 /tmp/out.silk)" = $'\x02#!SILK_V3' ]
check "the working directory holds only the tool links" \
  [ "$(ls -A "$workdir" | tr '\n' ' ')" = "decoder encoder ffmpeg " ]

# The command for folders, on PATH, finds the tools beside its own file.
export_folder=/tmp/export
mkdir -p "$export_folder/voice"
cp "$silk" "$export_folder/voice/msg.amr"
check "silkbridge-convert converts a folder" silkbridge-convert "$export_folder"
check "  the mp3 has an ID3 header" [ "$(head -c 3 "$export_folder/voice/msg.mp3")" = ID3 ]
check "  a second run converts nothing" eval 'silkbridge-convert "$export_folder" | grep -q "^converted 0, skipped 2, failed 0"'
rm -rf "$export_folder"

# The grace for requests in flight is 5 s; idle, the service stops at once.
stop_within_grace() {
  local stopped=$SECONDS status=0
  kill -s "$(setting KillSignal)" "$service"
  wait "$service" || status=$?
  echo "     stopped in $((SECONDS - stopped)) s with status $status"
  [[ "$status" == 0 ]] && ((SECONDS - stopped <= 5))
}
check "$(setting KillSignal) ends it with status 0 within the grace" stop_within_grace

DEBIAN_FRONTEND=noninteractive apt-get purge -y -q --autoremove silkbridge >/tmp/purge.log 2>&1 ||
  { cat /tmp/purge.log; exit 1; }
check "apt-get purge removes the package" [ -z "$(dpkg-query -W -f='${Status}' silkbridge 2>/dev/null)" ]
list_files >/tmp/after.list
left=$(comm -13 /root/before.list /tmp/after.list)
gone=$(comm -23 /root/before.list /tmp/after.list)
check "nothing is left after the purge" [ -z "$left" ]
check "and nothing that was there before is gone" [ -z "$gone" ]
[[ -z "$left" ]] || printf '     left: %s\n' $left
[[ -z "$gone" ]] || printf '     gone: %s\n' $gone

if ((failures)); then
  echo "--- service output"
  cat /tmp/service.log
  exit 1
fi

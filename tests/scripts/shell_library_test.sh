#!/usr/bin/env bash
# scripts/lib, which the bench, test and container scripts share, on the real
# service: its own network namespace (and one of their own for the scripts
# it runs), until_ok's deadline, a start that returns once the service has
# started and fails at once when the service ends, the stop's exit status,
# the tools' links and the test tone.
# Usage: shell_library_test.sh SILKBRIDGE DECODER ENCODER
set -euo pipefail

lib="$(cd "$(dirname "$0")/../../scripts/lib" && pwd)"
source "$lib/own_network.sh"
source "$lib/service.sh"
source "$lib/tone.sh"
if outside_own_network; then
  for program in curl ffprobe ip python3; do
    command -v "$program" >/dev/null || { echo "skipped: $program is not installed (scripts/setup.sh)"; exit 0; }
  done
  can_enter_own_network || { echo "skipped: no network namespace of our own (needs root)"; exit 0; }
  SHELL_LIBRARY_TEST_OUTER_NETWORK=$(readlink /proc/self/ns/net)
  export SHELL_LIBRARY_TEST_OUTER_NETWORK
fi
enter_own_network "$@"
source "$(dirname "$0")/expect.sh"
service=$(readlink -f "$1") decoder=$(readlink -f "$2") encoder=$(readlink -f "$3")
trap 'stop_service; rm -rf "$work"' EXIT

# --- The namespace. ---------------------------------------------------------
network=$(readlink /proc/self/ns/net)
expect "a namespace other than the caller's" yes "$([[ "$network" != "$SHELL_LIBRARY_TEST_OUTER_NETWORK" ]] && echo yes)"
expect "its loopback is up" yes "$(ip -o link show lo | grep -q 'UP' && echo yes)"
cat >"$work/inner.sh" <<INNER
#!/usr/bin/env bash
set -euo pipefail
source "$lib/own_network.sh"
enter_own_network "\$@"
echo "\$(readlink /proc/self/ns/net) \$*"
INNER
chmod +x "$work/inner.sh"
read -r inner_network inner_arguments < <("$work/inner.sh" "one argument" || echo failed)
expect "a script it runs enters one of its own" yes "$([[ "$inner_network" != "$network" ]] && echo yes)"
expect "  with its arguments" "one argument" "$inner_arguments"

# --- until_ok: name, expected status, then the call (bounded by timeout, so
# that a wait without its deadline fails here instead of hanging). ---------
echo 0 >"$work/tries"
third_try() { local n; n=$(($(cat "$work/tries") + 1)); echo "$n" >"$work/tries"; ((n >= 3)); }
export -f third_try
export work
until_ok_cases=(
  "succeeds at once|0|until_ok 5 true"
  "succeeds on the third try|0|until_ok 30 third_try"
  "gives up at its deadline|1|until_ok 1 false"
)
for case in "${until_ok_cases[@]}"; do
  IFS='|' read -r what want call <<<"$case"
  status=0
  timeout 20 bash -c "source '$lib/until_ok.sh'; $call" || status=$?
  expect "until_ok $what" "$want" "$status"
done

# --- The service. -----------------------------------------------------------
link_tools /nowhere/decoder /nowhere/encoder /nowhere/ffmpeg "$work/service"
link_tools "$decoder" "$encoder" "$(command -v ffmpeg)" "$work/service"
expect "links made again point at the new tools" "$decoder $encoder" \
  "$(readlink "$work/service/decoder") $(readlink "$work/service/encoder")"

log=$work/service.out
status=0
start_service_in "$work/service" "$log" env SILKBRIDGE_ADMIN_LISTEN=127.0.0.1:9099 "$service" || status=$?
expect "the start succeeds" 0 "$status"
expect "  with no marker of the namespace in its environment" "" \
  "$(tr '\0' '\n' <"/proc/$service_pid/environ" | grep OWN_NETWORK || true)"
# No wait here: once started, the service answers on both ports.
expect "  and then /readyz answers on the admin port" 200 \
  "$(curl -s -o /dev/null -w '%{http_code}' http://127.0.0.1:9099/readyz)"
stop_service
expect "SIGTERM stops it with status 0" 0 "$service_status"

# A start after that one, appended to the same log, of a service that refuses
# its setting: the first start's line must not pass for this one's, and the
# end is seen before the start's own deadline (timeout's 15 s < 20 s).
status=0
timeout 15 bash -c "source '$lib/service.sh'
  start_service_in '$work/service' '$log' env SILKBRIDGE_JOBS=lots '$service'" 2>"$work/refused" || status=$?
expect "a service that ends at its start fails the start" 1 "$status"
expect "  whose output is shown" yes "$(grep -q 'SILKBRIDGE_JOBS="lots"' "$work/refused" && echo yes)"
# And a start whose command runs on without saying it has started, while the
# earlier start's line stands in the log, fails at its deadline.
status=0
service_start_seconds=1 start_service_in "$work/service" "$log" sleep 60 2>/dev/null || status=$?
expect "a command that never says it started fails the start" 1 "$status"
stop_service

# --- The tone. --------------------------------------------------------------
make_tone 2.5 "$work/tone.pcm"
expect "2.5 s of tone as PCM: 24000 Hz, 16 bits" 120000 "$(stat -c %s "$work/tone.pcm")"
make_tone 2.5 "$work/tone.wav"
expect "  as WAV" "2.500000 24000 1" \
  "$(ffprobe -v error -show_entries format=duration:stream=sample_rate,channels -of csv=p=0 "$work/tone.wav" | tr '\n,' '  ' | awk '{print $3, $1, $2}')"
expect "  leaving nothing else" "tone.pcm tone.wav" "$(cd "$work" && ls tone.* | tr '\n' ' ' | sed 's/ $//')"

expectations_met "shell library: all cases pass"

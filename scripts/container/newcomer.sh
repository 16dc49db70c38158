#!/usr/bin/env bash
# The newcomer's first run: a fresh clone of COMMIT in a fresh minbase Debian
# container (the debootstrap base, on CPUS cores, in a network namespace of
# its own), where `scripts/serve.sh` runs until its first answer, then a
# conversion each way, /readyz, /metrics and a stop by SIGINT; or where
# `scripts/test.sh` runs to its end. Prints the seconds, the packages and the
# disk the command added, and the system units it left enabled. No
# ../shared is mounted. The test run's container is privileged, as the
# service suites make network namespaces and mounts of their own. The
# command's whole log is kept as /var/tmp/newcomer-COMMAND.log.
# Usage: scripts/container/newcomer.sh serve|test [COMMIT] [CPUS]
# Environment: NEWCOMER_CA (a CA bundle the container trusts, for machines
# behind a TLS-intercepting proxy; default this machine's bundle).
set -euo pipefail

command=$1 commit=${2:-HEAD} cpus=${3:-2}
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/container/env.sh"
base=$("$root/scripts/container/base-image.sh")

work=$(mktemp -d /var/tmp/newcomer.XXXXXX)
name=newcomer-$(basename "$work" | cut -d. -f2)
trap 'cp "$work/$command.log" "/var/tmp/newcomer-$command.log" 2>/dev/null; podman rm -f -t 0 "$name" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
git clone -q --no-local "$root" "$work/silkbridge"
git -C "$work/silkbridge" checkout -q "$commit"
ca=${NEWCOMER_CA:-/etc/ssl/certs/ca-certificates.crt}
cp "$ca" "$work/ca.crt"
cp "$root/scripts/container/newcomer-inside.sh" "$work/inside.sh"

privileged=()
[[ "$command" == test ]] && privileged=(--privileged)
podman run --name "$name" --cpus "$cpus" "${privileged[@]}" \
  -v "$work:/newcomer" -e NODE_EXTRA_CA_CERTS=/newcomer/ca.crt -e CURL_CA_BUNDLE=/newcomer/ca.crt \
  "$base" bash /newcomer/inside.sh "$command"

#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and tries it in a fresh
# container of the locally made Debian base: apt-get installs it,
# systemd-analyze verifies the unit, the service starts the way the unit
# starts it and converts a sample, SIGTERM stops it with status 0, and
# apt-get purge leaves nothing behind (scripts/container/package-check.sh).
# The container runs in a private network namespace with no network but its
# own loopback.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/container/image_under_test.sh"
readonly test_image=localhost/silkbridge-package-test:latest

if outside_own_network; then
  source "$root/scripts/container/env.sh"
  base=$("$root/scripts/container/base-image.sh")
  log=$(mktemp)
  start=$SECONDS
  deb=$("$root/scripts/package.sh" 2>"$log") || {
    tail -40 "$log" >&2
    echo "package test: building the package failed (whole log: $log)" >&2
    exit 1
  }
  echo "package: $deb, $(stat -c %s "$deb") bytes, made in $((SECONDS - start)) s"
  rm -f "$log"

  context=$(mktemp -d)
  trap 'rm -rf "$context"' EXIT
  mkdir "$context/samples"
  cp "$deb" "$context/silkbridge.deb"
  cp "$root/scripts/container/package-check.sh" "$root/scripts/container/convert.sh" "$context/"
  pick_test_audio "$root" "$context" 4
  cp "$mp3" "$context/samples/sample.mp3"
  [[ -z "$silk" ]] || cp "$silk" "$context/samples/sample.silk"
  # systemd (for systemd-analyze) and curl come before the list of files the
  # purge is compared with; the downloads are kept across runs.
  cat >"$context/Containerfile" <<CONTAINERFILE
FROM $base
ENV DEBIAN_FRONTEND=noninteractive
RUN --mount=type=cache,target=/var/cache/apt/archives \
    apt-get update -q && apt-get install -y -q --no-install-recommends systemd curl
COPY package-check.sh convert.sh /opt/check/
COPY samples /opt/samples
RUN /opt/check/package-check.sh --list >/root/before.list
COPY silkbridge.deb /tmp/
RUN --mount=type=cache,target=/var/cache/apt/archives \
    cd /tmp && apt-get install -y -q --no-install-recommends ./silkbridge.deb
CONTAINERFILE
  log=$(mktemp)
  start=$SECONDS
  if ! podman build --network host -t "$test_image" "$context" >"$log" 2>&1; then
    tail -40 "$log" >&2
    echo "package test: installing the package failed (whole log: $log)" >&2
    exit 1
  fi
  rm -rf "$log" "$context"
  trap - EXIT
  podman image prune -f >/dev/null
  echo "ok   apt-get install ./$(basename "$deb") (test image in $((SECONDS - start)) s)"
fi
enter_own_network "$@"

podman run --rm --network none "$test_image" /opt/check/package-check.sh /opt/samples
echo "package test: all checks passed"

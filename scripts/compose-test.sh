#!/usr/bin/env bash
# Runs compose.yaml with podman-compose (Debian's) on the image that
# scripts/image-test.sh built, in a network namespace of its own: the service
# becomes healthy (the image's check asks /readyz), converts a sample through
# the published port, keeps its working directory on the volume, and
# `podman-compose down` stops it with exit status 0 within the grace.
# Environment: SILKBRIDGE_IMAGE (default localhost/silkbridge:latest), which
# must exist (scripts/image-test.sh builds it).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/container/image_under_test.sh"
project=silkbridge-compose-test
enter_image_test_network "compose test" "podman-compose curl" "$@"
began=$SECONDS

work=$(mktemp -d)
compose() { podman-compose -p "$project" -f "$root/compose.yaml" "$@"; }
cleanup() {
  compose down >/dev/null 2>&1 || true
  podman volume rm -f "${project}_work" >/dev/null 2>&1 || true
  podman network rm -f "${project}_default" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$root/scripts/container/checks.sh"

pick_test_audio "$root" "$work" 2

echo "== compose.yaml on $image"
compose up -d >"$work/up.log" 2>&1 || { cat "$work/up.log" >&2; exit 1; }
container=$(podman ps -a --filter "label=io.podman.compose.project=$project" --format '{{.Names}}' | head -1)
[[ -n "$container" ]] || { cat "$work/up.log" >&2; echo "compose test: no container" >&2; exit 1; }
check "the port is published on 127.0.0.1:9098" until_ok 20 bash -c '</dev/tcp/127.0.0.1/9098'
check "the image's health check passes (/readyz)" until_ok 10 podman healthcheck run "$container"
if [[ -z "$silk" ]]; then
  "$root/scripts/container/convert.sh" tosilk mp3 "$mp3" "$work/tone.silk"
  silk="$work/tone.silk"
fi
check "silk -> mp3 through the published port" "$root/scripts/container/convert.sh" silkto mp3 "$silk" "$work/a.mp3"
check "  the mp3 has an ID3 header" [ "$(head -c 3 "$work/a.mp3")" = ID3 ]
check "the working directory is the volume" \
  [ "$(podman inspect --format '{{range .Mounts}}{{.Name}} {{.Destination}}{{end}}' "$container")" = "${project}_work /var/lib/silkbridge" ]
check "  holding the tools' links and no job file" \
  [ "$(podman exec "$container" ls -A /var/lib/silkbridge | tr '\n' ' ')" = "decoder encoder ffmpeg " ]
stopped=$SECONDS
compose stop >/dev/null 2>&1
check "podman-compose stop ends it with status 0 within the grace" \
  [ "$(podman inspect --format '{{.State.ExitCode}}' "$container")" = 0 -a $((SECONDS - stopped)) -le 8 ]
check "podman-compose down removes the container" bash -c "podman-compose -p $project -f '$root/compose.yaml' down >/dev/null 2>&1 && ! podman container exists '$container'"

if ((failures)); then
  echo "compose test: $failures checks failed"
  exit 1
fi
echo "compose test: all checks passed in $((SECONDS - began)) s"

#!/usr/bin/env bash
# Builds the container image (Dockerfile) on a locally made Debian base and
# tries it in a private network namespace: real samples convert over HTTP
# both ways, bad input gets its message, the health check adds no log line,
# the service runs as the unprivileged user and leaves no job file, it also
# runs on a read-only root filesystem, and `podman stop` ends it with exit 0
# within the grace. Prints the image size and what our layers add to the base.
# Then compose.yaml runs the same image (scripts/compose-test.sh), and
# podman kube play runs it from deploy/k8s (scripts/kube-test.sh).
# Environment: SILKBRIDGE_IMAGE (tag, default localhost/silkbridge:latest).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/container/image_under_test.sh"

if outside_own_network; then
  source "$root/scripts/container/env.sh"
  # The compose and kube tests at the end run without a network: their
  # packages now.
  "$root/scripts/install-packages.sh" podman-compose catatonit python3-yaml curl
  base=$("$root/scripts/container/base-image.sh")
  echo "== building $image on $base"
  # The build trusts what this machine trusts (npm may sit behind a proxy).
  trust=()
  if [[ -r /etc/ssl/certs/ca-certificates.crt ]]; then
    trust=(--volume /etc/ssl/certs/ca-certificates.crt:/run/build-ca.crt:ro
      --build-arg NODE_EXTRA_CA_CERTS=/run/build-ca.crt)
  fi
  log=$(mktemp)
  start=$SECONDS
  if ! podman build --format docker --network host --build-arg BASE="$base" "${trust[@]}" \
      -t "$image" "$root" >"$log" 2>&1; then
    tail -40 "$log" >&2
    echo "image test: the image build failed (whole log: $log)" >&2
    exit 1
  fi
  rm -f "$log"
  echo "image built in $((SECONDS - start)) s"
  # Earlier builds' stages, now untagged; the layers still in use stay cached.
  podman image prune -f >/dev/null
  image_bytes=$(podman image inspect --format '{{.Size}}' "$image")
  base_bytes=$(podman image inspect --format '{{.Size}}' "$base")
  mb() { awk -v b="$1" 'BEGIN {printf "%.1f MB", b / 1e6}'; }
  added=$((image_bytes - base_bytes))
  verdict=met
  ((added <= 15000000)) || verdict="missed (Debian's ffmpeg in the image?)"
  echo "image size: $(mb "$image_bytes"); base: $(mb "$base_bytes"); our layers add: $(mb "$added")" \
    "(goal of at most 15 MB: $verdict)"
fi
enter_own_network "$@"
drop_podman_systemd_noise

work=$(mktemp -d)
containers=()
cleanup() {
  ((${#containers[@]})) && podman rm -f -t 0 "${containers[@]}" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
source "$root/scripts/container/checks.sh"
convert() { "$root/scripts/container/convert.sh" "$@"; }

pick_test_audio "$root" "$work" 4

# Starts a container on the namespace's loopback; waits until it listens.
start_container() {
  local name=$1
  shift
  podman run -d --name "$name" --network host "$@" "$image" >/dev/null
  containers+=("$name")
  until_ok 10 bash -c '</dev/tcp/127.0.0.1/9098' && return 0
  podman logs "$name" >&2
  return 1
}
# Stops a container and checks it ended by itself with status 0, in time.
stop_within_grace() {
  local name=$1 began=$SECONDS status
  podman stop -t 10 "$name" >/dev/null
  status=$(podman inspect --format '{{.State.ExitCode}}' "$name")
  echo "     stopped in $((SECONDS - began)) s with status $status"
  [[ "$status" == 0 ]] && ((SECONDS - began <= 6))
}
starts_with() { [[ "$(head -c "${#2}" "$1")" == "$2" ]]; }
# About the expected length of 16-bit mono PCM at 24000 Hz (within 10 %).
lasts_about() {
  local bytes expected=$(($2 * 48000))
  bytes=$(stat -c %s "$1")
  ((bytes > expected * 9 / 10 && bytes < expected * 11 / 10))
}
answers() {
  local route=$1 type=$2 in=$3 message=$4 reply
  reply=$(convert "$route" "$type" "$in" "$work/unexpected") && return 1
  [[ "$reply" == "$message" ]]
}

echo "== container $image"
build_packages=$(podman run --rm --network none --entrypoint dpkg-query "$image" -W -f '${Package}\n' |
  grep -E -- '-dev$|^(gcc|g\+\+|cpp|cmake|make|nodejs|npm|ccache)(-[0-9.]+)?$' || true)
check "no compiler, npm or headers in the image" [ -z "$build_packages" ]
[[ -z "$build_packages" ]] || echo "     found: $(echo $build_packages)"
name="silkbridge-test-$$"
start_container "$name"
check "runs as uid 10001" [ "$(podman exec "$name" id -u)" = 10001 ]
check "the user owns only the working directory" \
  [ "$(podman exec "$name" find / -xdev -user 10001 -not -path '/var/lib/silkbridge/*' 2>/dev/null)" = /var/lib/silkbridge ]

if [[ -z "$silk" ]]; then
  convert tosilk mp3 "$mp3" "$work/tone.silk"
  silk="$work/tone.silk"
fi
check "silk -> mp3" convert silkto mp3 "$silk" "$work/a.mp3"
check "  the mp3 has an ID3 header" starts_with "$work/a.mp3" ID3
check "  and decodes back to the clip's length" \
  eval 'convert tosilk mp3 "$work/a.mp3" "$work/a.silk" && convert silkto pcm "$work/a.silk" "$work/a.pcm" && lasts_about "$work/a.pcm" $seconds'
check "mp3 -> silk" convert tosilk mp3 "$mp3" "$work/b.silk"
check "  the silk file has the chat-app header" starts_with "$work/b.silk" $'\x02#!SILK_V3'
check "  and decodes to the clip's length" \
  eval 'convert silkto pcm "$work/b.silk" "$work/b.pcm" && lasts_about "$work/b.pcm" $seconds'

# silkbridge-convert in the image, as its own user, on a folder mounted in.
mkdir -p "$work/export/voice"
cp "$silk" "$work/export/voice/msg"
chmod -R a+rwX "$work/export"
check "silkbridge-convert converts a mounted folder" \
  podman run --rm --network none -v "$work/export:/export" --entrypoint silkbridge-convert "$image" /export
check "  the mp3 has an ID3 header" starts_with "$work/export/voice/msg.mp3" ID3

printf 'not audio at all' >"$work/junk"
printf '' >"$work/empty"
echo '!!!' >"$work/bang"
check "unknown type gets its message" answers silkto flac "$silk" '音乐格式不支持!'
check "junk as SILK gets the decoder's message" answers silkto mp3 "$work/junk" 'silk转pcm失败!'
check "junk as MP3 gets ffmpeg's message" answers tosilk mp3 "$work/junk" 'Mp3转pcm失败!'
bad_json=$(curl -sS --data-binary '{"type":' http://127.0.0.1:9098/silkto)
check "a broken body gets its message" [ "$bad_json" = '参数错误!' ]

lines_before=$(podman logs "$name" 2>&1 | wc -l)
check "the health check passes" podman healthcheck run "$name"
check "  it asks /readyz on the admin port" \
  eval 'podman inspect --format "{{json .Config.Healthcheck}}" "$name" | grep -q "9099.*/readyz"'
# Into a file first: grep -q stops reading at the line, and curl, still
# writing the rest of a busy exposition, would then fail the pipeline.
check "  /metrics answers on the admin port" \
  eval 'curl -sf -o "$work/metrics" http://127.0.0.1:9099/metrics && grep -q "^silkbridge_jobs_running 0$" "$work/metrics"' 
check "  and adds no log line" [ "$(podman logs "$name" 2>&1 | wc -l)" = "$lines_before" ]

check "no job file left in the working directory" \
  [ "$(podman exec "$name" ls -A /var/lib/silkbridge | tr '\n' ' ')" = "decoder encoder ffmpeg " ]
check "podman stop ends it with status 0 within the grace" stop_within_grace "$name"
check "  and nothing changed in the working directory" \
  [ -z "$(podman diff "$name" | grep ' /var/lib/silkbridge/' || true)" ]

echo "== read-only root filesystem, empty working directory"
name="silkbridge-test-ro-$$"
start_container "$name" --read-only --tmpfs /var/lib/silkbridge:rw,mode=0750,U,notmpcopyup
check "silk -> mp3" convert silkto mp3 "$silk" "$work/c.mp3"
check "the start script linked the tools" \
  [ "$(podman exec "$name" ls -A /var/lib/silkbridge | tr '\n' ' ')" = "decoder encoder ffmpeg " ]
check "podman stop ends it with status 0 within the grace" stop_within_grace "$name"

echo "== compose.yaml"
compose_began=$SECONDS
check "compose.yaml runs the image, converts and stops cleanly" "$root/scripts/compose-test.sh"
echo "     the compose test took $((SECONDS - compose_began)) s"

echo "== deploy/k8s"
kube_began=$SECONDS
check "podman kube play runs the Deployment as the manifest says, and kube down stops it" "$root/scripts/kube-test.sh"
echo "     the kube test took $((SECONDS - kube_began)) s"

if ((failures)); then
  echo "image test: $failures checks failed"
  exit 1
fi
echo "image test: all checks passed"

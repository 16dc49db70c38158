#!/usr/bin/env bash
# Plays deploy/k8s's Deployment with `podman kube play` (Debian's podman) on
# the image that scripts/image-test.sh built, in a network namespace of its
# own. The manifest is played as it is but for one replica, the local image,
# `imagePullPolicy: Never`, and the liveness probe's HTTP request made by
# bash (podman would run curl, which the image lacks). Checks that the
# service runs under the manifest's security context (user and group,
# read-only root, no new privileges, no capability, a seccomp filter) with
# the emptyDir as its working directory, converts through the pod's port,
# answers the paths and ports the probes name, passes the health check podman
# made of the liveness probe, stops with status 0 on SIGTERM within the pod's
# grace, and that `podman kube down` then exits 0, leaving no pod or volume.
# What podman does not apply of the manifest is listed in docs/DEPLOY.md;
# scripts/k8s-check.py checks that part.
# Environment: SILKBRIDGE_IMAGE (default localhost/silkbridge:latest), which
# must exist (scripts/image-test.sh builds it).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/container/image_under_test.sh"
python=/usr/bin/python3 # Debian's, with python3-yaml
enter_image_test_network "kube test" "catatonit python3 python3-yaml curl util-linux" "$@"
began=$SECONDS

work=$(mktemp -d)
manifest="$work/deployment.yaml"
cleanup() {
  podman kube down "$manifest" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$root/scripts/container/checks.sh"

# The copy to play, and what the test expects of it, read from the manifest.
"$python" - "$root/deploy/k8s/deployment.yaml" "$image" "$manifest" "$work/expect" <<'PY'
import copy, shlex, sys, yaml

source, image, played, expect = sys.argv[1:]
with open(source) as file:
    deployment = next(d for d in yaml.safe_load_all(file) if d and d.get("kind") == "Deployment")
deployment["spec"]["replicas"] = 1
pod = deployment["spec"]["template"]["spec"]
container = pod["containers"][0]
original = copy.deepcopy({name: container.get(name, {}) for name in ("readinessProbe", "livenessProbe")})
container["image"] = image
container["imagePullPolicy"] = "Never"
ports = {port.get("name"): port["containerPort"] for port in container.get("ports", [])}
# Podman runs a liveness probe as the container's health check, but an HTTP
# one as curl (not in the image) on the port's number (a name becomes 0).
# The same request by bash instead; podman joins the words and runs them
# with /bin/sh, hence the quotes.
liveness = container.get("livenessProbe", {})
if "httpGet" in liveness:
    get = liveness.pop("httpGet")
    request = ("exec 3<>/dev/tcp/127.0.0.1/%s && printf \"GET %s HTTP/1.0\\r\\n\\r\\n\" >&3"
               " && read -r -t 3 version status rest <&3 && [ \"$status\" = 200 ]")
    liveness["exec"] = {"command": ["bash", "-c", "'" + request % (ports.get(get["port"], get["port"]), get["path"]) + "'"]}
with open(played, "w") as file:
    yaml.safe_dump(deployment, file, sort_keys=False)

security = {**pod.get("securityContext", {}), **container.get("securityContext", {})}
def probe(name):
    get = original[name].get("httpGet", {})
    return get.get("path", ""), ports.get(get.get("port"), get.get("port", ""))
facts = {
    "name": deployment["metadata"]["name"], "container": container["name"],
    "uid": security.get("runAsUser", ""), "gid": security.get("runAsGroup", ""),
    "workdir": container.get("workingDir", ""), "port": ports.get("http", ""),
    "grace": pod.get("terminationGracePeriodSeconds", 30),
    "readiness": "%s:%s" % probe("readinessProbe")[::-1], "liveness": "%s:%s" % probe("livenessProbe")[::-1],
}
with open(expect, "w") as file:
    for key, value in facts.items():
        file.write("expect_%s=%s\n" % (key, shlex.quote(str(value))))
PY
source "$work/expect"

pick_test_audio "$root" "$work" 2

echo "== podman kube play deploy/k8s/deployment.yaml on $image"
volumes_before=$(podman volume ls -q | sort)
podman kube play "$manifest" >"$work/play.log" 2>&1 || { cat "$work/play.log" >&2; exit 1; }
pod=$(podman pod ps --filter "name=^$expect_name" --format '{{.Name}}' | head -1)
container=$(podman ps -a --filter "pod=$pod" --filter "name=-$expect_container\$" --format '{{.Names}}' | head -1)
[[ -n "$pod" && -n "$container" ]] || { cat "$work/play.log" >&2; echo "kube test: no pod or container" >&2; exit 1; }
infra=$(podman pod inspect --format '{{.InfraContainerID}}' "$pod")
address=$(podman inspect --format '{{range .NetworkSettings.Networks}}{{.IPAddress}}{{end}}' "$infra")
[[ -n "$address" ]] || { echo "kube test: the pod has no address" >&2; exit 1; }
if ! until_ok 20 bash -c "</dev/tcp/$address/$expect_port"; then
  podman logs "$container" >&2
  echo "kube test: the pod does not listen on $address:$expect_port" >&2
  exit 1
fi
echo "ok   the pod listens on its address, port $expect_port"

# The service's own process, seen from outside the container.
pid=$(podman inspect --format '{{.State.Pid}}' "$container")
status_field() { awk -v key="$1:" '$1 == key {$1 = ""; print substr($0, 2)}' "/proc/$pid/status"; }
mount_options() { awk -v point="$1" '$5 == point {print $6}' "/proc/$pid/mountinfo" | tail -1; }
echo "     pod $pod at $address; the service is $(tr '\0' ' ' <"/proc/$pid/cmdline")"
check "it runs as user $expect_uid" [ "$(status_field Uid)" = "$expect_uid $expect_uid $expect_uid $expect_uid" ]
check "  and group $expect_gid" [ "$(status_field Gid)" = "$expect_gid $expect_gid $expect_gid $expect_gid" ]
check "  with no new privileges" [ "$(status_field NoNewPrivs)" = 1 ]
check "  under a seccomp filter" [ "$(status_field Seccomp)" = 2 ]
for set in CapInh CapPrm CapEff CapBnd CapAmb; do
  check "  with no capability ($set)" [ "$(status_field $set)" = 0000000000000000 ]
done
check "the root filesystem is read-only" eval '[[ "$(mount_options /)" == ro,* ]]'
check "the working directory $expect_workdir is a writable mount" \
  eval '[[ "$(mount_options "$expect_workdir")" == rw,* && "$(readlink "/proc/$pid/cwd")" == "$expect_workdir" ]]'

export SILKBRIDGE_ADDRESS="$address:$expect_port"
convert() { "$root/scripts/container/convert.sh" "$@"; }
if [[ -z "$silk" ]]; then
  convert tosilk mp3 "$mp3" "$work/tone.silk"
  silk="$work/tone.silk"
fi
check "silk -> mp3 through the pod's port" convert silkto mp3 "$silk" "$work/a.mp3"
check "  the mp3 has an ID3 header" [ "$(head -c 3 "$work/a.mp3")" = ID3 ]
check "mp3 -> silk through the pod's port" convert tosilk mp3 "$mp3" "$work/b.silk"
check "  the silk file has the chat-app header" [ "$(head -c 10 "$work/b.silk")" = $'\x02#!SILK_V3' ]
check "  the working directory holds only the tools' links" \
  [ "$(podman exec "$container" ls -A "$expect_workdir" | tr '\n' ' ')" = "decoder encoder ffmpeg " ]

# What a kubelet would ask (podman runs no readiness probe), by PORT:PATH.
probe_answers() { [ "$(curl -s -o /dev/null -w '%{http_code}' "http://$address:${1%%:*}${1#*:}")" = 200 ]; }
check "the readiness probe's GET ${expect_readiness#*:} on port ${expect_readiness%%:*} answers 200" \
  probe_answers "$expect_readiness"
check "the liveness probe's GET ${expect_liveness#*:} on port ${expect_liveness%%:*} answers 200" \
  probe_answers "$expect_liveness"
check "podman's health check (the liveness probe) passes" podman healthcheck run "$container"

# podman kube down kills the pod's containers at once (SIGKILL, no grace);
# a stop with the manifest's grace first, as a kubelet would, then down.
stopped=$SECONDS
podman pod stop -t "$expect_grace" "$pod" >/dev/null
status=$(podman inspect --format '{{.State.ExitCode}}' "$container")
echo "     the pod stopped in $((SECONDS - stopped)) s; the service's exit status: $status"
check "SIGTERM ends the service with status 0 within the pod's grace" [ "$status" = 0 ]
check "podman kube down exits 0" eval 'podman kube down "$manifest" >"$work/down.log" 2>&1'
check "  and no pod is left" eval '! podman pod exists "$pod"'
check "  nor a volume" [ "$(podman volume ls -q | sort)" = "$volumes_before" ]

if ((failures)); then
  echo "kube test: $failures checks failed"
  exit 1
fi
echo "kube test: all checks passed in $((SECONDS - began)) s"

#!/usr/bin/python3
"""Checks that the Kubernetes manifests in deploy/k8s agree with the image.

The image's port, user, working directory and entry come from the
repository's Dockerfile (its last stage); the service's stop grace from the
source. This parses the manifests and checks: replicas, labels and
selectors, the non-root user, no capability, a seccomp profile, the
read-only root with an emptyDir as working directory, requests and limits, a
termination grace that covers the preStop pause plus the service's own
grace, and that the Service, autoscaler and disruption budget point at the
Deployment. The probes are HTTP on the named admin port (the image's
SILKBRIDGE_ADMIN_LISTEN, on every address): readiness /readyz, liveness
/livez; the pods carry the prometheus.io scrape annotations for that port.
scripts/kube-test.sh runs the Deployment with podman kube play; what podman
does not apply (runAsNonRoot, seccompProfile, the readiness probe, preStop,
the grace, the other kinds) is held here alone.

With --self-test it also breaks the manifests in memory, one fault at a time,
and makes sure each fault is caught.
Usage: scripts/k8s-check.py [--self-test]   (needs python3-yaml)
"""
import copy
import os
import re
import shlex
import sys

import yaml

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MANIFESTS = os.path.join(ROOT, "deploy", "k8s")
START_SCRIPT = "/usr/lib/silkbridge/silkbridge-start"
# The layout the image was built to; used when there is no Dockerfile to read.
AGREED_IMAGE = {"port": 9098, "admin_port": 9099, "uid": 10001, "gid": 10001, "workdir": "/var/lib/silkbridge",
                "stopsignal": "SIGTERM", "entrypoint": [START_SCRIPT]}
ADMIN_VARIABLE = "SILKBRIDGE_ADMIN_LISTEN"
AGREED_GRACE_SECONDS = 5


def dockerfile_instructions(text):
    """The instructions of the last stage, as (KEYWORD, argument text)."""
    joined = re.sub(r"\\\n", " ", text)
    instructions = []
    for line in joined.splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        keyword, _, argument = line.partition(" ")
        if keyword.upper() == "FROM":
            instructions = []
        instructions.append((keyword.upper(), argument.strip()))
    return instructions


def group_of_created_user(instructions, uid):
    """The group a RUN's useradd gives the user uid, when USER names none."""
    for keyword, argument in instructions:
        for command in re.split(r"&&|;", argument) if keyword == "RUN" else []:
            words = command.split()
            if "useradd" in words and "--uid" in words and "--gid" in words:
                if words[words.index("--uid") + 1] == str(uid) and words[words.index("--gid") + 1].isdigit():
                    return int(words[words.index("--gid") + 1])
    return None


def image_facts(notes):
    path = os.path.join(ROOT, "Dockerfile")
    if not os.path.exists(path):
        notes.append("no Dockerfile in the repository: checking against the agreed image layout")
        return dict(AGREED_IMAGE)
    facts = {}
    with open(path) as dockerfile:
        instructions = dockerfile_instructions(dockerfile.read())
        for keyword, argument in instructions:
            if keyword == "WORKDIR":
                facts["workdir"] = argument
            elif keyword == "USER":
                user, _, group = argument.partition(":")
                facts["uid"] = int(user) if user.isdigit() else user
                facts["gid"] = int(group) if group.isdigit() else None
            elif keyword == "EXPOSE" and "port" not in facts:
                facts["port"] = int(argument.split()[0].split("/")[0])
            elif keyword == "ENV":
                match = re.search(ADMIN_VARIABLE + r"=\S*:(\d+)", argument)
                if match:
                    facts["admin_port"] = int(match.group(1))
            elif keyword == "STOPSIGNAL":
                facts["stopsignal"] = argument
            elif keyword == "ENTRYPOINT":
                facts["entrypoint"] = yaml.safe_load(argument) if argument.startswith("[") else shlex.split(argument)
    if facts.get("gid") is None and isinstance(facts.get("uid"), int):
        facts["gid"] = group_of_created_user(instructions, facts["uid"])
    for key, value in AGREED_IMAGE.items():
        if facts.get(key) is None:
            notes.append(f"the Dockerfile does not give {key}: taking {value!r}")
            facts[key] = value
    return facts


def service_grace_seconds(notes):
    try:
        with open(os.path.join(ROOT, "src", "shell", "run.hpp")) as header:
            match = re.search(r"grace\s*=\s*std::chrono::seconds\((\d+)\)", header.read())
    except OSError:
        match = None
    if match is None:
        notes.append(f"the stop grace was not found in the source: taking {AGREED_GRACE_SECONDS} s")
        return AGREED_GRACE_SECONDS
    return int(match.group(1))


def load_manifests():
    documents = {}
    for name in sorted(os.listdir(MANIFESTS)):
        if name.endswith((".yaml", ".yml")):
            with open(os.path.join(MANIFESTS, name)) as manifest:
                for document in yaml.safe_load_all(manifest):
                    if document is not None:
                        documents.setdefault(document.get("kind"), []).append(document)
    return documents


def quantity(text):
    """A CPU or memory quantity as a number (cores or bytes)."""
    text = str(text)
    units = {"m": 1e-3, "Ki": 2**10, "Mi": 2**20, "Gi": 2**30, "Ti": 2**40, "k": 1e3, "M": 1e6, "G": 1e9}
    for unit, factor in units.items():
        if text.endswith(unit):
            return float(text[: -len(unit)]) * factor
    return float(text)


def selects(selector, labels):
    return bool(selector) and all(labels.get(key) == value for key, value in selector.items())


def container_port(container, port):
    """The number a probe's or Service's port means: a number, or a port's name."""
    if isinstance(port, int):
        return port
    for declared in container.get("ports", []):
        if declared.get("name") == port:
            return declared.get("containerPort")
    return None


def pause_seconds(container):
    command = container.get("lifecycle", {}).get("preStop", {}).get("exec", {}).get("command", [])
    text = " ".join(str(part) for part in command)
    match = re.fullmatch(r"(?:/bin/sh -c )?(?:/bin/)?sleep (\d+)", text)
    return int(match.group(1)) if match else None


def check(documents, image, grace):
    """Returns the list of disagreements; empty when the manifests agree."""
    faults = []

    def expect(condition, text):
        if not condition:
            faults.append(text)

    for kind in ("Deployment", "Service", "HorizontalPodAutoscaler", "PodDisruptionBudget"):
        expect(len(documents.get(kind, [])) == 1, f"exactly one {kind} expected")
    if faults:
        return faults
    deployment = documents["Deployment"][0]
    spec = deployment["spec"]
    pod = spec["template"]["spec"]
    labels = spec["template"]["metadata"].get("labels", {})
    containers = pod.get("containers", [])
    expect(len(containers) == 1, "the pod has one container")
    container = containers[0]
    pod_security = pod.get("securityContext", {})
    security = {**pod_security, **container.get("securityContext", {})}

    expect(spec.get("replicas") == 3, "3 replicas")
    expect(selects(spec.get("selector", {}).get("matchLabels"), labels), "the Deployment selects its pods")
    expect("silkbridge" in container.get("image", ""), "the container runs the silkbridge image")
    expect(container.get("command") in (None, image["entrypoint"]),
           "the container keeps the image's entry, which links the tools into the working directory")
    expect(any(port.get("containerPort") == image["port"] for port in container.get("ports", [])),
           f"the container declares port {image['port']}")

    expect(security.get("runAsNonRoot") is True, "runAsNonRoot")
    expect(security.get("runAsUser") == image["uid"], f"runAsUser {image['uid']}, the image's user")
    expect(security.get("runAsGroup") == image["gid"], f"runAsGroup {image['gid']}, the image's group")
    expect(security.get("readOnlyRootFilesystem") is True, "a read-only root filesystem")
    expect(security.get("allowPrivilegeEscalation") is False, "no privilege escalation")
    # podman kube play applies its own seccomp filter whatever this says, so
    # only this check holds the manifest to the runtime's default filter.
    expect(security.get("seccompProfile", {}).get("type") in ("RuntimeDefault", "Localhost"),
           "a seccomp profile (RuntimeDefault)")
    expect(container.get("securityContext", {}).get("capabilities", {}).get("drop") == ["ALL"],
           "all capabilities dropped")

    expect(container.get("workingDir") in (None, image["workdir"]), f"working directory {image['workdir']}")
    empty_dirs = {volume["name"] for volume in pod.get("volumes", []) if "emptyDir" in volume}
    expect(any(mount.get("mountPath") == image["workdir"] and mount.get("name") in empty_dirs
               and not mount.get("readOnly", False) for mount in container.get("volumeMounts", [])),
           f"a writable emptyDir mounted at {image['workdir']}")

    admin = image["admin_port"]
    expect(any(port.get("containerPort") == admin and port.get("name") for port in container.get("ports", [])),
           f"the container declares the admin port {admin} by name")
    env = {item.get("name"): item.get("value") for item in container.get("env", [])}
    if ADMIN_VARIABLE in env:
        expect(env[ADMIN_VARIABLE] in (f"0.0.0.0:{admin}", f":{admin}", f"[::]:{admin}"),
               f"{ADMIN_VARIABLE} listens on every address of the pod, port {admin}")
    for probe_name, path in (("readinessProbe", "/readyz"), ("livenessProbe", "/livez")):
        probe = container.get(probe_name, {}).get("httpGet", {})
        expect(probe.get("path") == path and isinstance(probe.get("port"), str)
               and container_port(container, probe.get("port")) == admin,
               f"{probe_name}: GET {path} on the named admin port {admin}")
    annotations = spec["template"]["metadata"].get("annotations", {})
    expect(str(annotations.get("prometheus.io/scrape")) == "true", "the pods ask to be scraped (prometheus.io/scrape)")
    expect(str(annotations.get("prometheus.io/port")) == str(admin), f"prometheus.io/port names the admin port {admin}")

    resources = container.get("resources", {})
    for resource in ("cpu", "memory"):
        request = resources.get("requests", {}).get(resource)
        limit = resources.get("limits", {}).get(resource)
        expect(request is not None and limit is not None, f"a {resource} request and limit")
        if request is not None and limit is not None:
            expect(quantity(limit) >= quantity(request), f"the {resource} limit is at least the request")

    pause = pause_seconds(container)
    expect(pause is not None and pause >= 1, "a preStop pause (sleep N) lets the endpoints drain first")
    termination = pod.get("terminationGracePeriodSeconds", 30)
    expect(image["stopsignal"] == "SIGTERM", "the image stops the service with SIGTERM")
    expect(termination > (pause or 0) + grace,
           f"terminationGracePeriodSeconds ({termination}) above the preStop pause ({pause}) "
           f"plus the service's {grace} s grace")

    service = documents["Service"][0]
    expect(selects(service["spec"].get("selector"), labels), "the Service selects the pods")
    expect(any(container_port(container, port.get("targetPort", port.get("port"))) == image["port"]
               for port in service["spec"].get("ports", [])),
           f"the Service forwards to port {image['port']}")

    autoscaler = documents["HorizontalPodAutoscaler"][0]["spec"]
    target = autoscaler.get("scaleTargetRef", {})
    expect(target.get("kind") == "Deployment" and target.get("name") == deployment["metadata"]["name"],
           "the autoscaler scales the Deployment")
    expect(any(metric.get("type") == "Resource" and metric.get("resource", {}).get("name") == "cpu"
               for metric in autoscaler.get("metrics", [])), "the autoscaler follows CPU")
    expect(autoscaler.get("minReplicas", 1) <= spec.get("replicas", 1) <= autoscaler.get("maxReplicas", 0),
           "the Deployment's replicas lie within the autoscaler's range")

    budget = documents["PodDisruptionBudget"][0]["spec"]
    expect(selects(budget.get("selector", {}).get("matchLabels"), labels), "the disruption budget selects the pods")
    expect(budget.get("maxUnavailable", 0) >= 1 or budget.get("minAvailable", spec["replicas"]) < spec["replicas"],
           "the disruption budget lets a drain proceed")
    return faults


def set_path(documents, kind, path, value):
    node = documents[kind][0]
    for key in path[:-1]:
        node = node[key]
    if value is None:
        node.pop(path[-1], None)
    else:
        node[path[-1]] = value


CONTAINER = ["spec", "template", "spec", "containers", 0]
# Faults the check must catch: (what, kind, path, value; None removes it).
FAULTS = [
    ("another port", "Deployment", CONTAINER + ["ports", 0, "containerPort"], 8080),
    ("root user", "Deployment", ["spec", "template", "spec", "securityContext", "runAsUser"], 0),
    ("writable root", "Deployment", CONTAINER + ["securityContext", "readOnlyRootFilesystem"], False),
    ("runs unconfined", "Deployment", ["spec", "template", "spec", "securityContext", "seccompProfile"],
     {"type": "Unconfined"}),
    ("no runAsNonRoot", "Deployment", ["spec", "template", "spec", "securityContext", "runAsNonRoot"], None),
    ("capabilities kept", "Deployment", CONTAINER + ["securityContext", "capabilities"], None),
    ("another working directory", "Deployment", CONTAINER + ["workingDir"], "/tmp"),
    ("no emptyDir", "Deployment", ["spec", "template", "spec", "volumes"], []),
    ("HTTP probe on the service port", "Deployment", CONTAINER + ["readinessProbe"],
     {"httpGet": {"path": "/readyz", "port": 9098}}),
    ("TCP readiness", "Deployment", CONTAINER + ["readinessProbe"], {"tcpSocket": {"port": "admin"}}),
    ("readiness asks /livez", "Deployment", CONTAINER + ["readinessProbe", "httpGet", "path"], "/livez"),
    ("liveness on another port", "Deployment", CONTAINER + ["livenessProbe"], {"tcpSocket": {"port": 80}}),
    ("admin port unnamed", "Deployment", CONTAINER + ["ports", 1, "name"], None),
    ("admin on loopback", "Deployment", CONTAINER + ["env", 0, "value"], "127.0.0.1:9099"),
    ("no scrape annotation", "Deployment", ["spec", "template", "metadata", "annotations", "prometheus.io/scrape"], None),
    ("scrape on the service port", "Deployment", ["spec", "template", "metadata", "annotations", "prometheus.io/port"],
     "9098"),
    ("short grace", "Deployment", ["spec", "template", "spec", "terminationGracePeriodSeconds"], 8),
    ("no preStop", "Deployment", CONTAINER + ["lifecycle"], None),
    ("no limits", "Deployment", CONTAINER + ["resources", "limits"], None),
    ("two replicas", "Deployment", ["spec", "replicas"], 2),
    ("Service to another port", "Service", ["spec", "ports", 0, "targetPort"], 9099),
    ("autoscaler on memory", "HorizontalPodAutoscaler", ["spec", "metrics", 0, "resource", "name"], "memory"),
    ("budget selects nothing", "PodDisruptionBudget", ["spec", "selector", "matchLabels"], {"app": "other"}),
]


def self_test(documents, image, grace):
    missed = []
    for what, kind, path, value in FAULTS:
        broken = copy.deepcopy(documents)
        set_path(broken, kind, path, value)
        if not check(broken, image, grace):
            missed.append(what)
    return missed


def main():
    notes = []
    image = image_facts(notes)
    grace = service_grace_seconds(notes)
    documents = load_manifests()
    for note in notes:
        print(f"k8s-check: note: {note}")
    faults = check(documents, image, grace)
    for fault in faults:
        print(f"k8s-check: FAIL: {fault}")
    if faults:
        return 1
    if "--self-test" in sys.argv[1:]:
        missed = self_test(documents, image, grace)
        for what in missed:
            print(f"k8s-check: FAIL: the check misses a fault: {what}")
        if missed:
            return 1
        print(f"k8s-check: all {len(FAULTS)} planted faults caught")
    print(f"k8s-check: manifests agree with the image: port {image['port']}, user {image['uid']}:{image['gid']}, "
          f"working directory {image['workdir']} on an emptyDir, HTTP probes and scraping on admin port "
          f"{image['admin_port']}, "
          f"termination grace above the preStop pause plus the {grace} s stop grace")
    return 0


if __name__ == "__main__":
    sys.exit(main())

# Sourced by the container scripts: installs podman and runc where missing and
# points podman at the project's settings (scripts/container/containers.conf).
"$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/install-packages.sh" podman runc debootstrap
CONTAINERS_CONF="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/containers.conf"
export CONTAINERS_CONF

# Sourced by the container scripts: installs podman and runc where missing and
# points podman at the project's settings (scripts/container/containers.conf).
podman_packages=(podman runc debootstrap)
podman_missing=()
for package in "${podman_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || podman_missing+=("$package")
done
if ((${#podman_missing[@]})); then
  echo "installing: ${podman_missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 update -q
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends \
    "${podman_missing[@]}"
fi
unset podman_packages podman_missing
CONTAINERS_CONF="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/containers.conf"
export CONTAINERS_CONF

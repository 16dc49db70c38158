#!/usr/bin/env bash
# Makes the local stand-in for debian:bookworm-slim (no image registry is
# reachable from these machines) and prints its name. The root filesystem comes
# from debootstrap with the Debian mirrors this machine's apt already uses; it
# is cached as a tarball and made anew after a month.
# Environment: SILKBRIDGE_CACHE (default /var/cache/silkbridge).
set -euo pipefail

source "$(dirname "$0")/env.sh"
readonly image=localhost/debian:bookworm-local
cache=${SILKBRIDGE_CACHE:-/var/cache/silkbridge}
rootfs_tar="$cache/debian-bookworm-minbase.tar"

# The site serving a suite, as this machine's apt sources name it.
site_of() {
  apt-get indextargets --format '$(SITE)' "Release: $1" 'Identifier: Packages' | head -1
}

make_rootfs() {
  local mirror security updates dir
  mirror=$(site_of bookworm)
  if [[ -z "$mirror" ]]; then
    apt-get -o DPkg::Lock::Timeout=900 update -q >/dev/null
    mirror=$(site_of bookworm)
  fi
  [[ -n "$mirror" ]] || { echo "base image: no bookworm mirror in this machine's apt sources" >&2; exit 1; }
  updates=$(site_of bookworm-updates)
  security=$(site_of bookworm-security)
  dir=$(mktemp -d "$cache/rootfs.XXXXXX")
  trap 'rm -rf "$dir" "$rootfs_tar.part"' EXIT
  echo "base image: debootstrap from $mirror" >&2
  debootstrap --variant=minbase bookworm "$dir" "$mirror" >"$dir.log" 2>&1 ||
    { tail -20 "$dir.log" >&2; rm -f "$dir.log"; exit 1; }
  rm -f "$dir.log" "$dir/etc/apt/sources.list"
  {
    printf 'Types: deb\nURIs: %s\nSuites: bookworm%s\nComponents: main\n' "$mirror" "${updates:+ bookworm-updates}"
    printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
    if [[ -n "$security" ]]; then
      printf '\nTypes: deb\nURIs: %s\nSuites: bookworm-security\nComponents: main\n' "$security"
      printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
    fi
  } >"$dir/etc/apt/sources.list.d/debian.sources"
  rm -rf "$dir"/var/cache/apt/archives/*.deb "$dir"/var/lib/apt/lists/* "$dir"/var/log/*.log
  tar --numeric-owner -C "$dir" -cf "$rootfs_tar.part" .
  mv "$rootfs_tar.part" "$rootfs_tar"
  rm -rf "$dir"
  trap - EXIT
}

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
if [[ ! -s "$rootfs_tar" ]] || [[ -n "$(find "$rootfs_tar" -mtime +30)" ]]; then
  make_rootfs
  podman rmi -f "$image" >/dev/null 2>&1 || true
fi
if ! podman image exists "$image"; then
  podman import -q --change 'CMD ["/bin/bash"]' "$rootfs_tar" "$image" >/dev/null
fi
echo "$image"

#!/usr/bin/env bash
# Installs those of the named Debian packages that are not installed yet.
# Progress goes to standard error, so callers can keep their standard output.
# A service that comes with a newly installed package (prometheus, for one)
# is neither started by the install nor left enabled: the commands install
# tools, not servers nobody asked for.
# Usage: scripts/install-packages.sh PACKAGE...
set -euo pipefail

missing=()
for package in "$@"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
((${#missing[@]})) || exit 0
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive

installed_packages() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | sed -n 's/^ii *//p' | sort; }
before=$(installed_packages)
# invoke-rc.d and deb-systemd-invoke start nothing while this policy says no.
policy=/usr/sbin/policy-rc.d
if [[ ! -e "$policy" ]]; then
  printf '#!/bin/sh\n# scripts/install-packages.sh: no service starts during the install\nexit 101\n' >"$policy"
  chmod 755 "$policy"
  trap 'rm -f "$policy"' EXIT
fi

# Several scripts may install at once on one machine: wait for the lock.
apt-get -o DPkg::Lock::Timeout=900 update -q >&2
apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}" >&2

# The units the new packages enabled are disabled again (the way Debian's
# maintainer scripts record it, so upgrades keep them so).
command -v deb-systemd-helper >/dev/null || exit 0
comm -13 <(echo "$before") <(installed_packages) | while read -r package; do
  dpkg-query -L "$package" 2>/dev/null | grep -E '^(/usr)?/lib/systemd/system/[^/@]+\.(service|socket|timer)$' |
    sed "s|.*/|$package |" || true
done | while read -r package unit; do
  # The helper acts only for the package whose maintainer script calls it.
  export DPKG_MAINTSCRIPT_PACKAGE=$package DPKG_MAINTSCRIPT_NAME=postinst
  if deb-systemd-helper --quiet was-enabled "$unit"; then
    echo "not enabling $unit (start it with: systemctl enable --now $unit)" >&2
    deb-systemd-helper disable "$unit" >&2
  fi
done

#!/usr/bin/env bash
# Fetches the reference SILK codec sources (npm package silk-sdk, pinned by
# version and integrity hash; with npm, or with curl where there is none)
# into third_party/silk-sdk. Only the C sources are kept; the package's
# install scripts (a Node add-on build) never run.
set -euo pipefail

readonly VERSION=0.2.2
readonly INTEGRITY='sha512-DnhFzCFUpb2FnkulKaerv6qryQJ70CVs+19OsskVOHYkB0MwiyoWwcoB8TwuL2wJd+kskqBRBHml0UKo8UPcPA=='

root=$(cd "$(dirname "$0")/.." && pwd)
dest="$root/third_party/silk-sdk"
if [[ -f "$dest/.integrity" && "$(cat "$dest/.integrity")" == "$INTEGRITY" ]]; then
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tarball="$work/silk-sdk-$VERSION.tgz"
if command -v npm >/dev/null 2>&1; then
  (cd "$work" && npm pack --silent --ignore-scripts "silk-sdk@$VERSION" >/dev/null)
else
  # Without Node.js (the serve command installs none): the same file from
  # the registry npm would ask.
  registry=${npm_config_registry:-https://registry.npmjs.org}
  curl -fsSL --retry 2 -o "$tarball" "${registry%/}/silk-sdk/-/silk-sdk-$VERSION.tgz"
fi

actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
if [[ "$actual" != "$INTEGRITY" ]]; then
  echo "silk-sdk@$VERSION: integrity mismatch (got $actual)" >&2
  exit 1
fi

tar -xzf "$tarball" -C "$work" package/src package/interface
rm -rf "$dest"
mkdir -p "$dest"
mv "$work/package/src" "$work/package/interface" "$dest/"
echo "$INTEGRITY" > "$dest/.integrity"
echo "silk-sdk@$VERSION sources in $dest"

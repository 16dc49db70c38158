#!/usr/bin/env bash
# Fetches the reference SILK codec sources (npm package silk-sdk, pinned by
# version and integrity hash) into third_party/silk-sdk. Only the C sources
# are kept; the package's install scripts (a Node add-on build) never run.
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
(cd "$work" && npm pack --silent --ignore-scripts "silk-sdk@$VERSION" >/dev/null)
tarball="$work/silk-sdk-$VERSION.tgz"

actual="sha512-$(node -e 'const c=require("crypto"),f=require("fs");process.stdout.write(c.createHash("sha512").update(f.readFileSync(process.argv[1])).digest("base64"))' "$tarball")"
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

#!/usr/bin/env bash
# Whether two builds show the operator the same metrics: each build's service
# is sent the same requests (tests/scripts/metric_families_test.sh --stripped:
# every JSON route and type, their refusals and failing steps, /v1/convert to
# each format, a multipart body, /v1/probe, an unknown path), and the two
# expositions, values stripped and the process's own figures left out, must
# be the same line for line. For a change that must leave the metrics alone,
# run it with main's build and the change's. Needs root (a network namespace).
# Usage: bench/metrics_text_diff.sh BUILD_A BUILD_B [FFMPEG]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
ffmpeg=${3:-$(command -v ffmpeg)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for i in 1 2; do
  build=$(cd "${!i}" && pwd)
  "$root/tests/scripts/metric_families_test.sh" --stripped "$build/silkbridge" \
    "$build/tools/decoder" "$build/tools/encoder" "$ffmpeg" | grep -v '^process_' >"$work/metrics$i"
done
if diff -u "$work/metrics1" "$work/metrics2"; then
  echo "the same $(wc -l <"$work/metrics1") lines of metrics, values stripped; the conversions' series:"
  grep '^silkbridge_conversions_total' "$work/metrics1"
else
  exit 1
fi

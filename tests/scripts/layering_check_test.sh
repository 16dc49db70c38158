#!/usr/bin/env bash
# scripts/check-layering.sh on a small tree with one fault of each kind and
# the includes that are allowed: it names each fault with file and line, and
# passes the same tree once the faults are gone.
set -euo pipefail

check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-layering.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
expect() {  # what, expected, actual
  if [[ "$2" != "$3" ]]; then
    printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

mkdir -p "$work/src/support" "$work/src/shell" "$work/src/conversion" "$work/tools/codec_simd"
printf '#include "support/clock.hpp"\n#include <vector>\n' >"$work/src/support/ok.cpp"
printf '#include "shell/router.hpp"\n#include "support/clock.hpp"\n#include <boost/beast.hpp>\n' >"$work/src/shell/ok.cpp"
printf '#include "conversion/job.hpp"\n#include "shell/router.hpp"\n#include "support/posix_io.hpp"\n' >"$work/src/conversion/ok.cpp"
printf '#include "conversion/job.hpp"\n#include "shell/run.hpp"\n' >"$work/src/main.cpp"
printf '#include "codec_simd/dispatch.hpp"\n#include "SKP_Silk_MA.c"\n' >"$work/tools/ok.cpp"
status=0
"$check" "$work" >"$work/out" 2>&1 || status=$?
expect "allowed includes pass" 0 "$status"
expect "allowed includes print nothing" "" "$(cat "$work/out")"

printf '// support\n#include "shell/http_status.hpp"\n' >"$work/src/support/bad.hpp"
printf '#include "shell/router.hpp"\n  #  include "../conversion/job.hpp"\n#include <conversion/job.hpp>\n' >"$work/src/shell/bad.cpp"
printf '#include "/abs/src/support/clock.hpp"\n' >"$work/src/conversion/bad.cpp"
printf '#include "support/clock.hpp"\n' >"$work/tools/codec_simd/bad.cpp"
status=0
"$check" "$work" >"$work/out" 2>&1 || status=$?
expect "faults fail the check" 1 "$status"
expect "each fault named with file and line" \
'src/conversion/bad.cpp:1: #include "/abs/src/support/clock.hpp" is an absolute path; name the layer instead
src/shell/bad.cpp:2: #include "../conversion/job.hpp" climbs out of its folder with ../; name the layer instead
src/shell/bad.cpp:3: #include "conversion/job.hpp": shell may not use the conversion layer (it may use: support shell)
src/support/bad.hpp:2: #include "shell/http_status.hpp": support may not use the shell layer (it may use: support)
tools/codec_simd/bad.cpp:1: #include "support/clock.hpp": tools may not use the support layer (it may use: nothing from src/)
5 include(s) leave their layer; see the layers table in docs/ARCHITECTURE.md' \
  "$(cat "$work/out")"

[[ $failures -eq 0 ]] || exit 1
echo "layering check: all cases pass"

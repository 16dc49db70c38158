#!/usr/bin/env bash
# scripts/check-layering.sh on a small tree with one fault of each kind and
# the includes that are allowed: it names each fault with file and line, and
# passes the same tree once the faults are gone.
set -euo pipefail

check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-layering.sh"
source "$(dirname "$0")/expect.sh"

mkdir -p "$work/src/support" "$work/src/shell" "$work/src/conversion" "$work/tools/codec_simd" \
         "$work/tests/unit" "$work/tests/service" "$work/tests/tools" "$work/tests/testkit" "$work/fuzz" "$work/bench"
printf '#include "support/clock.hpp"\n#include <vector>\n' >"$work/src/support/ok.cpp"
printf '#include "shell/router.hpp"\n#include "support/clock.hpp"\n#include <boost/beast.hpp>\n' >"$work/src/shell/ok.cpp"
printf '#include "conversion/job.hpp"\n#include "shell/router.hpp"\n#include "support/posix_io.hpp"\n' >"$work/src/conversion/ok.cpp"
printf '#include "conversion/job.hpp"\n#include "shell/run.hpp"\n' >"$work/src/main.cpp"
printf '#include "codec_simd/dispatch.hpp"\n#include "SKP_Silk_MA.c"\n' >"$work/tools/ok.cpp"
# A test is held to the layer of its first include that names one.
printf '#include "scratch_dir.hpp"\n#include "testkit/temp_dir.hpp"\n#include "shell/metrics.hpp"\n#include "support/clock.hpp"\n' \
  >"$work/tests/unit/shell_ok_test.cpp"
printf '#include "conversion/job.hpp"\n#include "shell/run.hpp"\n#include "testkit/audio.hpp"\n' >"$work/tests/unit/conversion_ok_test.cpp"
printf '#include "testkit/http_client.hpp"\n#include <gtest/gtest.h>\n' >"$work/tests/service/ok_test.cpp"
printf '#include "codec_simd/dispatch.hpp"\n#include "testkit/audio.hpp"\n' >"$work/tests/tools/ok_test.cpp"
printf '#include "conversion/base64.hpp"\n#include "support/posix_io.hpp"\n' >"$work/tests/testkit/ok.cpp"
printf '#include "codec_simd/dispatch.hpp"\n' >"$work/fuzz/paths_ok_fuzz.cpp"
printf '#include "conversion/base64.hpp"\n#include "shell/metrics.hpp"\n' >"$work/bench/ok_bench.cpp"
status=0
"$check" "$work" >"$work/out" 2>&1 || status=$?
expect "allowed includes pass" 0 "$status"
expect "allowed includes print nothing" "" "$(cat "$work/out")"

printf '// support\n#include "shell/http_status.hpp"\n' >"$work/src/support/bad.hpp"
printf '#include "shell/router.hpp"\n  #  include "../conversion/job.hpp"\n#include <conversion/job.hpp>\n' >"$work/src/shell/bad.cpp"
printf '#include "/abs/src/support/clock.hpp"\n' >"$work/src/conversion/bad.cpp"
printf '#include "support/clock.hpp"\n' >"$work/tools/codec_simd/bad.cpp"
printf '#include "shell/metrics.hpp"\n#include "conversion/job.hpp"\n#include "../../src/support/clock.hpp"\n' \
  >"$work/tests/unit/shell_bad_test.cpp"
printf '#include "testkit/http_client.hpp"\n#include "shell/run.hpp"\n' >"$work/tests/service/bad_test.cpp"
printf '#include "codec_simd/dispatch.hpp"\n#include "support/clock.hpp"\n' >"$work/fuzz/paths_bad_fuzz.cpp"
printf '#include "testkit/audio.hpp"\n#include "support/clock.hpp"\n#include "conversion/job.hpp"\n' \
  >"$work/bench/support_bad.cpp"
printf '#include "codec_simd/dispatch.hpp"\n' >"$work/tests/testkit/bad.cpp"
status=0
"$check" "$work" >"$work/out" 2>&1 || status=$?
expect "faults fail the check" 1 "$status"
expect "each fault named with file and line" \
'bench/support_bad.cpp:3: #include "conversion/job.hpp": support tests may not use conversion (they may use: support testkit)
fuzz/paths_bad_fuzz.cpp:2: #include "support/clock.hpp": tool tests may not use support (they may use: codec_simd testkit)
src/conversion/bad.cpp:1: #include "/abs/src/support/clock.hpp" is an absolute path; name the layer instead
src/shell/bad.cpp:2: #include "../conversion/job.hpp" climbs out of its folder with ../; name the layer instead
src/shell/bad.cpp:3: #include "conversion/job.hpp": shell may not use the conversion layer (it may use: support shell)
src/support/bad.hpp:2: #include "shell/http_status.hpp": support may not use the shell layer (it may use: support)
tests/service/bad_test.cpp:2: #include "shell/run.hpp": service tests may not use shell (they may use: testkit)
tests/testkit/bad.cpp:1: #include "codec_simd/dispatch.hpp": testkit may not use codec_simd (they may use: support shell conversion testkit)
tests/unit/shell_bad_test.cpp:2: #include "conversion/job.hpp": shell tests may not use conversion (they may use: support shell testkit)
tests/unit/shell_bad_test.cpp:3: #include "../../src/support/clock.hpp" climbs out of its folder with ../; name the layer instead
tools/codec_simd/bad.cpp:1: #include "support/clock.hpp": tools may not use the support layer (it may use: nothing from src/)
11 include(s) leave their layer; see the layers table in docs/ARCHITECTURE.md' \
  "$(cat "$work/out")"

expectations_met "layering check: all cases pass"

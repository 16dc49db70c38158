#!/usr/bin/env bash
# Plants each known fault of tests/plants/ in a scratch copy of the tree, one
# at a time, rebuilds what changed, runs the tests that must catch it, and
# prints a table: every planted fault must make each of its tests fail.
#
# Usage: scripts/plant-check.sh [PLANT...]   (names or files; default: all)
# Environment: PLANT_DIR (scratch copy and its build; default build-plants/),
#              SHARED_SAMPLES_DIR (the shared samples; default ../shared/samples),
#              PLANT_TEST_LIMIT (seconds one test may take; default 180: a
#              test still running then hung, which counts as escaped).
#
# A plant is a patch (git diff format) whose header names its tests:
#   # promise: what the fault breaks
#   # test: unit_tests JobFiles.AReadFailingAfterTheFirstPieceIsCutShortNotComplete
#   # test: ctest skipped_tests_summary          (a ctest test by its name)
#   # test: script scripts/cluster-test.sh       (a command run in the tree)
#   # test: ctest browser_page        (a test of ctest's own, by its exact name)
#   # test: ctest convert_command.Interrupted       (a test ctest runs as a script)
# The scratch build is kept between runs: only the first one builds it all.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
scratch=${PLANT_DIR:-"$root/build-plants"}
tree="$scratch/tree"
build="$tree/build"
test_limit=${PLANT_TEST_LIMIT:-180}
started=$SECONDS

if (($# > 0)); then
  plants=()
  for name in "$@"; do
    if [[ -f "$name" ]]; then plants+=("$(cd "$(dirname "$name")" && pwd)/$(basename "$name")")
    else plants+=("$root/tests/plants/${name%.patch}.patch"); fi
  done
else
  plants=("$root"/tests/plants/*.patch)
fi

# The scratch tree follows the working tree, edits not yet committed
# included; a file is copied only when it changed, so that the build redoes
# only what depends on it.
sync_tree() {
  mkdir -p "$tree"
  (cd "$root" && git ls-files -z --cached --others --exclude-standard) | python3 -c '
import filecmp, os, shutil, sys
root, tree = sys.argv[1:]
for name in sys.stdin.buffer.read().decode().split("\0"):
    source, copy = os.path.join(root, name), os.path.join(tree, name)
    if not name or not os.path.isfile(source):
        continue
    if os.path.isfile(copy) and filecmp.cmp(source, copy, shallow=False):
        continue
    os.makedirs(os.path.dirname(copy), exist_ok=True)
    shutil.copy(source, copy)  # a fresh time: the build sees the change
' "$root" "$tree"
  # The browser test's tools (git ignores them) are the tree's own.
  if [[ -d "$root/tests/browser/node_modules" && ! -e "$tree/tests/browser/node_modules" ]]; then
    ln -s "$root/tests/browser/node_modules" "$tree/tests/browser/node_modules"
  fi
  if [[ ! -d "$tree/third_party/silk-sdk" ]]; then
    "$root/scripts/fetch-silk-sdk.sh"
    mkdir -p "$tree/third_party"
    cp -a "$root/third_party/silk-sdk" "$tree/third_party/"
  fi
}

# Configured as scripts/setup.sh does, with the compiler cache shared with
# the developer's own build: same layout, paths hashed relative to the tree.
export CCACHE_BASEDIR="$tree" CCACHE_NOHASHDIR=1
# The scratch tree is no repository: git apply there patches its files as
# plain files, never those of a repository around it.
export GIT_CEILING_DIRECTORIES="$scratch"
served_ffmpeg=$("$root/scripts/lean-ffmpeg.sh")
configure() {
  [[ -f "$build/CMakeCache.txt" ]] && return
  cmake -S "$tree" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DSILKBRIDGE_FFMPEG="$served_ffmpeg" \
    -DSHARED_SAMPLES_DIR="${SHARED_SAMPLES_DIR:-$root/../shared/samples}" \
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
}

# The targets a suite needs: the service suites and the scripts of the tree
# ("script", such as the cluster test, run with SILKBRIDGE_BUILD set to the
# scratch build) run the service binary; a ctest script test builds nothing.
targets_of() {
  case "$1" in
    service_tests) echo "silkbridge decoder encoder service_tests" ;;
    script|ctest) echo "silkbridge silkbridge-convert decoder encoder" ;;
    *) echo "$1" ;;
  esac
}

# A plant in the served ffmpeg's build script is tried on an ffmpeg built
# from the planted script (in a cache of the scratch folder's own); the
# tests are then pointed at it, and back at the tree's ffmpeg after.
point_tests_at_ffmpeg() { # FFMPEG
  cmake -S "$tree" -B "$build" -DSILKBRIDGE_FFMPEG="$1" >/dev/null
}
ffmpeg_for_plant() { # PLANT
  grep -q '^diff --git a/scripts/lean-ffmpeg.sh ' "$1" || return 0
  local planted
  planted=$(SILKBRIDGE_FFMPEG_CACHE="$scratch/ffmpeg-cache" "$tree/scripts/lean-ffmpeg.sh" 2>"$scratch/ffmpeg.log") || return 1
  point_tests_at_ffmpeg "$planted"
}

build_for() {
  local targets=() suite
  for suite in "$@"; do read -ra more <<<"$(targets_of "$suite")"; targets+=("${more[@]}"); done
  ((${#targets[@]})) || return 0
  cmake --build "$build" -j2 --target "${targets[@]}" >"$scratch/build.log" 2>&1
}

# caught: the test failed; escaped: it passed; skipped or missing: it could
# not tell, which counts as escaped. A test that hung until the limit did not
# fail on its own: every wait of a test has its deadline, so that counts as
# escaped too.
run_test() {
  local suite=$1 test=$2 output status=0
  case "$suite" in
    ctest) output=$(cd "$build" && timeout -k 5 "$test_limit" ctest -R "^$test\$" --output-on-failure 2>&1) || status=$? ;;
    script) output=$(cd "$tree" && SILKBRIDGE_BUILD="$build" timeout -k 5 "$test_limit" $test 2>&1) || status=$? ;;
    *) output=$(cd "$build/tests" && timeout -k 5 "$test_limit" "./$suite" --gtest_filter="$test" 2>&1) || status=$? ;;
  esac
  if ((status == 124 || status == 137)); then echo "hung past ${test_limit} s"
  elif grep -q '^No tests were found' <<<"$output"; then echo "escaped (no such test)"
  elif [[ "$suite" == ctest ]] && grep -qE '\(Skipped\)|\*\*\*Skipped|Not Run' <<<"$output"; then echo "escaped (skipped)"
  elif ((status != 0)); then echo caught
  elif grep -q '^\[  SKIPPED \]' <<<"$output"; then echo "escaped (skipped)"
  elif grep -q '^\[  PASSED  \] 0 tests' <<<"$output"; then echo "escaped (no such test)"
  else echo escaped
  fi
}

sync_tree
configure
mkdir -p "$scratch"
row() { printf '%-44s %-88s %-24s %8s %8s\n' "$@"; }

# Each test must pass on the tree as it is, or its failure with a fault
# planted says nothing.
declare -A entries=() failing_unplanted=()
for plant in "${plants[@]}"; do
  while IFS= read -r entry; do entries["$entry"]=1; done < <(sed -n 's/^# test: *//p' "$plant")
done
mapfile -t named_suites < <(for entry in "${!entries[@]}"; do echo "${entry%% *}"; done | sort -u)
build_for "${named_suites[@]}" || { echo "the tree as it is does not build: see $scratch/build.log" >&2; exit 1; }
for entry in "${!entries[@]}"; do
  if [[ $(run_test "${entry%% *}" "${entry#* }") != escaped* ]]; then failing_unplanted["$entry"]=1; fi
done

failed=0
row plant test result build_s test_s
for plant in "${plants[@]}"; do
  name=$(basename "$plant" .patch)
  mapfile -t tests < <(sed -n 's/^# test: *//p' "$plant")
  if ((${#tests[@]} == 0)); then
    row "$name" - "no test named" 0 0
    failed=1
    continue
  fi
  if ! (cd "$tree" && git apply "$plant" 2>"$scratch/apply.log"); then
    row "$name" - "did not apply" 0 0
    sed 's/^/    /' "$scratch/apply.log"
    failed=1
    continue
  fi
  suites=()
  for entry in "${tests[@]}"; do suites+=("${entry%% *}"); done
  build_started=$SECONDS
  if ffmpeg_for_plant "$plant" && build_for "${suites[@]}"; then
    build_seconds=$((SECONDS - build_started))
    for entry in "${tests[@]}"; do
      test_started=$SECONDS
      if [[ -n ${failing_unplanted["$entry"]:-} ]]; then
        result="fails unplanted"
      else
        result=$(run_test "${entry%% *}" "${entry#* }")
      fi
      [[ $result == caught* ]] || failed=1
      row "$name" "$entry" "$result" "$build_seconds" "$((SECONDS - test_started))"
    done
  else
    # A fault that does not build would be caught by any build: the plant
    # itself is wrong.
    row "$name" - "did not build" "$((SECONDS - build_started))" 0
    failed=1
  fi
  (cd "$tree" && git apply -R "$plant")
  if grep -q '^diff --git a/scripts/lean-ffmpeg.sh ' "$plant"; then point_tests_at_ffmpeg "$served_ffmpeg"; fi
done
# Back to the tree as it is, so that the next run starts from a build of it.
sync_tree
build_for unit_tests service_tests || true
echo "plant-check: ${#plants[@]} plants in $((SECONDS - started)) s: $( ((failed)) && echo 'SOME ESCAPED' || echo 'every one caught')"
exit "$failed"

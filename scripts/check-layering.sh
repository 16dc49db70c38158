#!/usr/bin/env bash
# Fails on any include that leaves its layer: a path that climbs with ../ or
# starts at /, and an include of a layer that the including file's layer may
# not use. One line per fault, "file:line: what". Usage: check-layering.sh [ROOT]
#
#   files            may include
#   src/support/     support
#   src/shell/       support, shell
#   src/conversion/  support, shell, conversion
#   src/convert/     support, shell, conversion, convert
#   src/*.cpp        support, shell, conversion, convert (the two mains)
#   tools/           none of them (nothing from src/)
#
# Tests, fuzz targets and benchmarks use the layers as the code does: a file
# belongs to the layer of its first include that names one (its own unit's
# header comes first), and may include that layer, the layers below it and
# testkit/. A file whose first such include is codec_simd/ tests the tools
# and may include codec_simd/ and testkit/ only.
#   tests/unit/, tests/ffmpeg/, fuzz/, bench/   by their first include, as above
#   tests/tools/     codec_simd, testkit (nothing from src/)
#   tests/service/   testkit only: the service is reached over its socket
#   tests/testkit/   support, shell, conversion, testkit (what every suite shares)
set -euo pipefail

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

folders=(src tools)
for folder in tests fuzz bench; do [[ -d "$folder" ]] && folders+=("$folder"); done
mapfile -t files < <(find "${folders[@]}" -type f \( -name '*.c' -o -name '*.h' -o -name '*.cpp' \
                                                 -o -name '*.hpp' -o -name '*.inc' \) | sort)

awk '
BEGIN {
  # The layers, each with the layers it may use: those below it and itself.
  # The tests of a layer may use the same and testkit/
  uses["support"] = "support"
  uses["shell"] = "support shell"
  uses["conversion"] = "support shell conversion"
  uses["convert"] = "support shell conversion convert"
  for (layer in uses) {
    is_layer[layer] = is_part[layer] = 1
    may[layer] = " " uses[layer] " "
    may_test[layer] = " " uses[layer] " testkit "
  }
  may["service"] = may["convert"]
  may["tools"] = " "
  # Tests and the like: the includes they may name, by layer.
  is_part["codec_simd"] = is_part["testkit"] = 1
  may_test["tool tests"] = " codec_simd testkit "
  may_test["service tests"] = " testkit "
  may_test["testkit"] = " " uses["conversion"] " testkit "
}
function layer_of(file) {
  if (file ~ /^src\/(support|shell|conversion|convert)\//) { split(file, part, "/"); return part[2] }
  if (file ~ /^src\//) return "service"
  return "tools"
}
function is_test(file) { return file !~ /^(src|tools)\// }
# The layer a test file is held to, or "" while it has named none.
function test_layer(file, top) {
  if (file ~ /^tests\/tools\//) return "tool tests"
  if (file ~ /^tests\/service\//) return "service tests"
  if (file ~ /^tests\/testkit\//) return "testkit"
  if (first_layer == "" && top != "testkit") first_layer = (top == "codec_simd" ? "tool tests" : top)
  return first_layer
}
FNR == 1 { first_layer = "" }
function fault(text) {
  printf "%s:%d: %s\n", FILENAME, FNR, text
  faults++
}
/^[ \t]*#[ \t]*include[ \t]*["<]/ {
  path = $0
  sub(/^[ \t]*#[ \t]*include[ \t]*["<]/, "", path)
  sub(/[">].*$/, "", path)
  if (path ~ /(^|\/)\.\.(\/|$)/) {
    fault("#include \"" path "\" climbs out of its folder with ../; name the layer instead")
  } else if (path ~ /^\//) {
    fault("#include \"" path "\" is an absolute path; name the layer instead")
  } else if (path ~ /\// && is_test(FILENAME)) {
    top = path
    sub(/\/.*$/, "", top)
    if (top in is_part) {
      layer = test_layer(FILENAME, top)
      if (layer != "" && index(may_test[layer], " " top " ") == 0) {
        allowed = may_test[layer]
        gsub(/^ +| +$/, "", allowed)
        who = (layer in is_layer) ? layer " tests" : layer
        fault("#include \"" path "\": " who " may not use " top " (they may use: " allowed ")")
      }
    }
  } else if (path ~ /\//) {
    top = path
    sub(/\/.*$/, "", top)
    layer = layer_of(FILENAME)
    if ((top in is_layer) && index(may[layer], " " top " ") == 0) {
      allowed = may[layer]
      gsub(/^ +| +$/, "", allowed)
      fault("#include \"" path "\": " layer " may not use the " top " layer (it may use: " \
            (allowed == "" ? "nothing from src/" : allowed) ")")
    }
  }
}
END {
  if (faults > 0) {
    printf "%d include(s) leave their layer; see the layers table in docs/ARCHITECTURE.md\n", faults
    exit 1
  }
}
' "${files[@]}"

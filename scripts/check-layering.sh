#!/usr/bin/env bash
# Fails on any include that leaves its layer: a path that climbs with ../ or
# starts at /, and an include of a layer that the including file's layer may
# not use. One line per fault, "file:line: what". Usage: check-layering.sh [ROOT]
#
#   files            may include
#   src/support/     support
#   src/shell/       support, shell
#   src/conversion/  support, shell, conversion
#   src/main.cpp     support, shell, conversion
#   tools/           none of them (nothing from src/)
set -euo pipefail

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

mapfile -t files < <(find src tools -type f \( -name '*.c' -o -name '*.h' -o -name '*.cpp' \
                                            -o -name '*.hpp' -o -name '*.inc' \) | sort)

awk '
BEGIN {
  is_layer["support"] = is_layer["shell"] = is_layer["conversion"] = 1
  may["support"] = " support "
  may["shell"] = " support shell "
  may["conversion"] = " support shell conversion "
  may["service"] = " support shell conversion "
  may["tools"] = " "
}
function layer_of(file) {
  if (file ~ /^src\/(support|shell|conversion)\//) { split(file, part, "/"); return part[2] }
  if (file ~ /^src\//) return "service"
  return "tools"
}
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

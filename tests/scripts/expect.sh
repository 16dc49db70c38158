# shellcheck shell=bash
# Sourced by the shell tests of scripts: a work folder removed at exit, and
# expect, which counts the cases whose actual text is not the expected one.
# The test ends with `expectations_met MESSAGE`.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
expect() {  # what, expected, actual
  if [[ "$2" != "$3" ]]; then
    printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}
# Prints MESSAGE and exits 0 when every case held, else exits 1.
expectations_met() {
  ((failures == 0)) || exit 1
  echo "$1"
  exit 0
}

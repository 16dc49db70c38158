# shellcheck shell=bash
# until_ok SECONDS COMMAND...: runs the command every 0.1 s, its output
# dropped, until it succeeds (status 0) or SECONDS have passed (status 1).
until_ok() {
  local deadline=$((${EPOCHREALTIME/./} + $1 * 1000000))
  shift
  until "$@" >/dev/null 2>&1; do
    ((${EPOCHREALTIME/./} < deadline)) || return 1
    sleep 0.1
  done
}

# shellcheck shell=bash
# until_ok SECONDS COMMAND...: runs the command every 0.1 s, its output
# dropped, until it succeeds (status 0) or SECONDS (whole) have passed
# (status 1).
until_ok() {
  local deadline=$(($(microseconds_now) + $1 * 1000000))
  shift
  until "$@" >/dev/null 2>&1; do
    (($(microseconds_now) < deadline)) || return 1
    sleep 0.1
  done
}

# The wall clock in microseconds, whatever the locale's decimal sign.
microseconds_now() { echo "${EPOCHREALTIME//[!0-9]/}"; }

# shellcheck shell=bash
# A network namespace of the calling script's own, where port 9098 (and any
# other the script opens) meets nothing else on the machine. Needs root.
#
#   if outside_own_network; then ...what needs the machine's network...; fi
#   enter_own_network "$@"
#
# The marker that the script has entered is dropped once inside, so that a
# script it runs (and the service) never sees it: such a script enters a
# namespace of its own as well.

# True until the script has entered its namespace.
outside_own_network() { [[ "${SILKBRIDGE_OWN_NETWORK:-}" != 1 ]]; }

can_enter_own_network() { unshare -n true 2>/dev/null; }

# Runs the calling script again, with the same arguments, in a new network
# namespace; there, brings the loopback up and returns.
enter_own_network() {  # the script's arguments
  if outside_own_network; then
    exec env SILKBRIDGE_OWN_NETWORK=1 unshare -n "$0" "$@"
  fi
  unset SILKBRIDGE_OWN_NETWORK
  ip link set lo up
}

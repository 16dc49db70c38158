# shellcheck shell=bash
# Without systemd, podman cannot schedule health checks and says so on every
# start and stop ("unable to get systemd connection"); the container tests
# run the check themselves with `podman healthcheck run`. Drops those lines
# from the calling script's standard error from here on.
drop_podman_systemd_noise() {
  exec 2> >(grep --line-buffered -v 'systemd connection' >&2)
}

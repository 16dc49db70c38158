# shellcheck shell=bash
# The service as the scripts run it: a working folder holding links to its
# three tools, the binary started there with its output to a log, ready once
# it says it has started, and stopped with SIGTERM.
source "$(dirname "${BASH_SOURCE[0]}")/until_ok.sh"

# Links the tools into each FOLDER, made where missing, as the serve command
# puts them beside the service; links already there are replaced.
link_tools() {  # DECODER ENCODER FFMPEG FOLDER...
  local decoder=$1 encoder=$2 ffmpeg=$3 folder
  shift 3
  for folder in "$@"; do
    mkdir -p "$folder"
    ln -sfn "$decoder" "$folder/decoder"
    ln -sfn "$encoder" "$folder/encoder"
    ln -sfn "$ffmpeg" "$folder/ffmpeg"
  done
}

# What the service prints once it listens on both ports and handles its
# signals, which a connection to its port alone would not tell.
service_started_notice="Application started."

# Starts COMMAND (the binary, or a prefix such as `nice -n 5 env A=1` and the
# binary) in FOLDER, its output appended to LOG, and waits until it has
# started, for $service_start_seconds (20 unless set); sets $service_pid.
# Prints the log's new lines and returns 1 when it ends or does not start in
# time (and is then left running: stop_service ends it).
start_service_in() {  # FOLDER LOG COMMAND...
  local folder=$1 log=$2
  shift 2
  local from
  from=$(($(stat -c %s "$log" 2>/dev/null || echo 0) + 1))
  (cd "$folder" && exec "$@" >>"$log" 2>&1) &
  service_pid=$!
  until_ok "${service_start_seconds:-20}" service_started_or_ended "$log" "$from" || true
  if ! kill -0 "$service_pid" 2>/dev/null || ! service_started_or_ended "$log" "$from"; then
    tail -c +"$from" "$log" | tail -n 30 >&2
    echo "the service did not start: $*" >&2
    return 1
  fi
}

service_started_or_ended() {  # LOG FROM
  ! kill -0 "$service_pid" 2>/dev/null || grep -qF "$service_started_notice" <(tail -c +"$2" "$1")
}

# Stops the service of $service_pid with SIGTERM, if it runs, and waits for
# it; sets $service_status to its exit status.
stop_service() {
  service_status=
  [[ -n "${service_pid:-}" ]] || return 0
  kill -TERM "$service_pid" 2>/dev/null || true
  service_status=0
  wait "$service_pid" 2>/dev/null || service_status=$?
  service_pid=
}

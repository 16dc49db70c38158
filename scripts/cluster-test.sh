#!/usr/bin/env bash
# Runs three service instances behind nginx with deploy/nginx/silkbridge.conf
# and checks, with real conversions from 16 clients:
#   - every reply is right and each instance serves a fair share;
#   - SIGKILL of one instance under load fails no request;
#   - a rolling restart (SIGTERM, then start again) of every instance under
#     load fails no request, and each restarted instance serves again;
#   - no job file and no tool process is left behind;
#   - HTTPS through deploy/nginx/silkbridge-tls.conf, with a certificate made
#     here: conversions both ways over HTTP/2 and HTTP/1.1, TLS 1.2 and 1.3,
#     the duration header as over HTTP, a 60 MiB body, no HSTS;
# then measures conversions per second through nginx with one and with three
# instances, and checks the Kubernetes manifests against the image.
#
# All its networking happens in a network namespace of its own: nginx runs
# there, and each instance runs in a child namespace of it, joined to a bridge
# with an address of 192.0.2.0/24 (192.0.2.1 to .3, which the shipped
# configuration lists). Needs root. Ends with one summary line; exit status 0
# when everything holds.
# Environment: SILKBRIDGE_BUILD (build folder, default build/).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${SILKBRIDGE_BUILD:-$root/build}
python=/usr/bin/python3 # Debian's, with python3-yaml
source "$root/scripts/lib/own_network.sh"
source "$root/scripts/lib/service.sh"

if outside_own_network; then
  "$root/scripts/install-packages.sh" nginx-light python3 python3-yaml iproute2 util-linux openssl curl
  if [[ ! -x "$build/silkbridge" || ! -x "$build/tools/decoder" || ! -x "$build/tools/encoder" ]]; then
    "$root/scripts/setup.sh" "$build" >/dev/null
  fi
  "$python" "$root/scripts/k8s-check.py" --self-test
fi
enter_own_network "$@"

work=$(mktemp -d)
holders=() services=() load_pid=
cleanup() {
  local status=$? pid
  set +e
  touch "$work/stop"
  for pid in "$load_pid" "${services[@]}" "${holders[@]}"; do [[ -n "$pid" ]] && kill -KILL "$pid" 2>/dev/null; done
  [[ -f "$work/nginx/nginx.pid" ]] && kill -QUIT "$(cat "$work/nginx/nginx.pid")" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
fail() { echo "cluster-test: FAIL: $*" >&2; exit 1; }
say() { echo "cluster-test: $*"; }

# --- Network: a bridge here, one child namespace per instance. ------------
in_namespace_of_its_own() { [[ "$(readlink "/proc/$1/ns/net")" != "$(readlink /proc/self/ns/net)" ]]; }
instances=(1 2 3)
ip link add sb0 type bridge
ip addr add 192.0.2.254/24 dev sb0
ip link set sb0 up
for i in "${instances[@]}"; do
  # A sleeping process holds the child namespace, so that the namespace and
  # its address outlive the instance when it is killed and started again.
  unshare -n sleep infinity &
  holders[i]=$!
  disown "${holders[i]}" # ended by the clean-up, without a word from the shell
  until_ok 5 in_namespace_of_its_own "${holders[i]}" || fail "no namespace for instance $i"
  ip link add "sb0-$i" type veth peer name eth0 netns "${holders[i]}"
  ip link set "sb0-$i" master sb0 up
  nsenter -t "${holders[i]}" -n sh -c "ip link set lo up && ip addr add 192.0.2.$i/24 dev eth0 && ip link set eth0 up"
done

# --- Instances. -----------------------------------------------------------
ffmpeg=$("$root/scripts/lean-ffmpeg.sh")
job_files() { find "$1" -maxdepth 1 -regextype posix-extended -regex '.*/[0-9]{1,2}\.(silk|pcm|mp3|wav)'; }
# Processes whose working directory is the given one.
processes_in() {
  local dir=$1 proc
  for proc in /proc/[0-9]*; do
    [[ "$(readlink "$proc/cwd" 2>/dev/null)" == "$dir" ]] && echo "${proc#/proc/}"
  done
  return 0
}
requests_served() { grep -ac 'POST /\(silkto\|tosilk\)' "$work/instance$1.log" || true; }

# Starts instance i the way a supervisor would: job files that a killed
# predecessor left are removed first (no job runs yet, so none is in use).
start_instance() {
  local i=$1 dir="$work/instance$1"
  mkdir -p "$dir"
  job_files "$dir" | xargs -r rm -f
  link_tools "$build/tools/decoder" "$build/tools/encoder" "$ffmpeg" "$dir"
  start_service_in "$dir" "$work/instance$i.log" nsenter -t "${holders[i]}" -n "$build/silkbridge" ||
    fail "instance $i did not start"
  services[i]=$service_pid
}
for i in "${instances[@]}"; do start_instance "$i"; done

# --- nginx with the shipped configuration. --------------------------------
mkdir -p "$work/nginx" "$work/tls"
cp "$root/deploy/nginx/silkbridge.conf" "$work/nginx/silkbridge.conf"
cp -r "$root/deploy/nginx/snippets" "$work/nginx/snippets"
# A self-signed certificate for localhost, in the paths the HTTPS server names.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 \
  -keyout "$work/tls/privkey.pem" -out "$work/tls/fullchain.pem" 2>/dev/null || fail "openssl made no certificate"
sed "s|/etc/ssl/silkbridge/|$work/tls/|" "$root/deploy/nginx/silkbridge-tls.conf" >"$work/nginx/silkbridge-tls.conf"
cp "$work/nginx/silkbridge.conf" "$work/nginx/three.conf"
grep -v 'server 192\.0\.2\.[23]:' "$work/nginx/three.conf" >"$work/nginx/one.conf"
cat >"$work/nginx/nginx.conf" <<NGINX
user root;
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  log_format upstreams '\$status \$upstream_addr \$upstream_status \$request_time';
  access_log $work/nginx/access.log upstreams;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  include $work/nginx/silkbridge.conf;
  include $work/nginx/silkbridge-tls.conf;
}
NGINX
nginx -q -t -p "$work/nginx" -c "$work/nginx/nginx.conf" || fail "nginx rejects the configuration"
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf"
until_ok 5 bash -c '</dev/tcp/127.0.0.1/80' || fail "nginx does not listen on port 80"
use_upstreams() {
  cp "$work/nginx/$1.conf" "$work/nginx/silkbridge.conf"
  kill -HUP "$(cat "$work/nginx/nginx.pid")"
  sleep 1 # the old workers finish their requests; new ones take over
}

# --- Cases: speech clips in every form, and what each conversion gives. ----
cases="$work/cases" direct="$work/direct"
mkdir -p "$cases" "$direct"
text="The quick brown fox jumps over the lazy dog while the voice message service converts speech."
espeak-ng -w "$work/speech.wav" "$text $text" >/dev/null 2>&1
# The tools with the service's own arguments, run directly in $direct.
link_tools "$build/tools/decoder" "$build/tools/encoder" "$ffmpeg" "$direct"
(
  cd "$direct"
  for seconds in 2 5; do
    ffmpeg -loglevel error -i "$work/speech.wav" -t "$seconds" -ac 1 -ar 24000 -f s16le "clip$seconds.pcm"
    ./ffmpeg -loglevel error -f s16le -ar 24000 -i "clip$seconds.pcm" -ac 1 "clip$seconds.mp3"
    ./ffmpeg -loglevel error -f s16le -ar 24000 -i "clip$seconds.pcm" -ac 1 "clip$seconds.wav"
    ./encoder "clip$seconds.pcm" "clip$seconds.silk" -tencent >/dev/null 2>&1
    ./decoder "clip$seconds.silk" "silk$seconds.pcm" >/dev/null 2>&1
    for type in mp3 wav; do
      ./ffmpeg -f s16le -ar 24000 -i "silk$seconds.pcm" -ac 1 "silk$seconds.$type" </dev/null >/dev/null 2>&1
      ./ffmpeg -i "clip$seconds.$type" -ac 1 -ar 24000 -f s16le "from-$type$seconds.pcm" </dev/null >/dev/null 2>&1
      ./encoder "from-$type$seconds.pcm" "from-$type$seconds.silk" -tencent >/dev/null 2>&1
    done
  done
)
add_case() { # name route type input expected
  mkdir -p "$cases/$1"
  echo "$2" >"$cases/$1/route"
  printf '{"type":"%s","file":"%s"}' "$3" "$(base64 -w0 "$direct/$4")" >"$cases/$1/body"
  cp "$direct/$5" "$cases/$1/expected"
}
for seconds in 2 5; do
  add_case "silkto-pcm-$seconds" silkto pcm "clip$seconds.silk" "silk$seconds.pcm"
  add_case "silkto-mp3-$seconds" silkto mp3 "clip$seconds.silk" "silk$seconds.mp3"
  add_case "silkto-wav-$seconds" silkto wav "clip$seconds.silk" "silk$seconds.wav"
  add_case "tosilk-mp3-$seconds" tosilk mp3 "clip$seconds.mp3" "from-mp3$seconds.silk"
  add_case "tosilk-wav-$seconds" tosilk wav "clip$seconds.wav" "from-wav$seconds.silk"
done

clients=16
load() { "$python" "$root/scripts/cluster-load.py" http://127.0.0.1:80 "$cases" "$clients" "$@"; }
field() { "$python" -c 'import json, sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$1" "$2"; }
check_load() { # phase result
  local failures
  failures=$(field "$2" failures)
  ((failures == 0)) || fail "$1: $failures of $(field "$2" requests) requests failed: $(field "$2" first_failures)"
}
progress() { cat "$work/progress" 2>/dev/null || echo 0; }
progress_reached() { (($(progress) >= $1)); }
wait_progress() { # until at least N requests more than now are done
  until_ok 300 progress_reached $(($(progress) + $1)) || fail "the load stalled at $(progress) requests"
}
served_reached() { (($(requests_served "$1") >= $2)); }
wait_served() { # instance, count: until it has served count more requests
  until_ok 300 served_reached "$1" $(($(requests_served "$1") + $2)) || fail "instance $1 did not serve again"
}
start_background_load() {
  rm -f "$work/stop" "$work/progress"
  load --until "$work/stop" --progress "$work/progress" >"$work/load.json" &
  load_pid=$!
}
finish_background_load() {
  touch "$work/stop"
  wait "$load_pid" || fail "the load client failed"
  result=$(cat "$work/load.json")
}
retried() { awk '$2 ~ /,/' "$work/nginx/access.log" | wc -l; }

# --- 1. 300 conversions: right replies, a fair share each. -----------------
declare -A before
for i in "${instances[@]}"; do before[$i]=$(requests_served "$i"); done
result=$(load --count 300)
check_load "300 conversions" "$result"
shares=() served_total=0
for i in "${instances[@]}"; do
  served=$(($(requests_served "$i") - before[$i]))
  shares+=("$served")
  served_total=$((served_total + served))
done
((served_total == 300)) || fail "the instances logged $served_total requests for 300"
for served in "${shares[@]}"; do
  # A fair share of 100 each; least_conn balances by open requests, so allow
  # some drift, but no instance may be starved or flooded.
  ((served >= 70 && served <= 130)) || fail "unfair shares: ${shares[*]} of 300"
done
share_text=$(IFS=/; echo "${shares[*]}")
say "300 conversions from $clients clients: all right, $(field "$result" per_second)/s;" \
  "served per instance $share_text"

# --- The body limit matches the service's: 64 MiB passes, a byte more not. --
head -c $((64 << 20)) /dev/zero | tr '\0' 'a' >"$work/limit.body"
status=$(curl -s -o "$work/limit.reply" -w '%{http_code}' --data-binary "@$work/limit.body" http://127.0.0.1:80/silkto)
[[ "$status" == 200 && "$(cat "$work/limit.reply")" == "参数错误!" ]] ||
  fail "a 64 MiB body did not reach an instance: $status $(head -c 80 "$work/limit.reply")"
echo a >>"$work/limit.body"
status=$(curl -s -o "$work/limit.reply" -w '%{http_code}' --data-binary "@$work/limit.body" http://127.0.0.1:80/silkto)
[[ "$status" == 413 ]] && grep -q nginx "$work/limit.reply" ||
  fail "nginx did not refuse a body over 64 MiB: $status $(head -c 80 "$work/limit.reply")"
rm -f "$work/limit.body"
say "body limit: 64 MiB reaches an instance, 64 MiB + 1 byte is refused by nginx with 413"

# --- Chunked framing: what nginx takes, an instance splits the same way. ---
python3 "$root/scripts/framing-check.py" 127.0.0.1:80 192.0.2.1:9098 >"$work/framing.log" ||
  fail "nginx and the service split a request differently: $(grep DIFFERS "$work/framing.log")"
say "$(tail -n 1 "$work/framing.log")"

# --- HTTPS: the TLS server, with the certificate made above. --------------
# One request; the reply's body in $work/tls.reply, its headers in
# $work/tls.headers; prints the HTTP version and the TLS version (from
# curl's trace: Debian's curl 7.88 has no write-out variable for it).
https() { # route body-file curl-options...
  local route=$1 body=$2 http_version
  shift 2
  http_version=$(curl -sS -v --cacert "$work/tls/fullchain.pem" --resolve localhost:443:127.0.0.1 "$@" \
    -D "$work/tls.headers" -o "$work/tls.reply" -w '%{http_version}' \
    --data-binary "@$body" "https://localhost/$route" 2>"$work/tls.trace") || true
  echo "$http_version $(sed -n 's/^\* SSL connection using \(TLSv[0-9.]*\) .*/\1/p' "$work/tls.trace")"
}
duration_of() { tr -d '\r' <"$1" | sed -n 's/^audio-duration-ms: //Ip'; }
reply_is() { [[ "$(base64 -d "$work/tls.reply" 2>/dev/null | sha256sum)" == "$(sha256sum <"$1")" ]]; }
for name in silkto-mp3-2 tosilk-wav-2 tosilk-mp3-5 silkto-wav-5; do
  route=$(cat "$cases/$name/route")
  curl -s -D "$work/http.headers" -o /dev/null --data-binary "@$cases/$name/body" "http://127.0.0.1:80/$route"
  for protocol in --http2 --http1.1; do
    versions=$(https "$route" "$cases/$name/body" "$protocol")
    expected_version=$([[ "$protocol" == --http2 ]] && echo 2 || echo 1.1)
    [[ "$versions" == "$expected_version TLSv1.3" ]] || fail "HTTPS $protocol $name: got '$versions'"
    reply_is "$cases/$name/expected" || fail "HTTPS $protocol $name: a wrong reply: $(head -c 80 "$work/tls.reply")"
    [[ -n "$(duration_of "$work/tls.headers")" && "$(duration_of "$work/tls.headers")" == "$(duration_of "$work/http.headers")" ]] ||
      fail "HTTPS $protocol $name: Audio-Duration-Ms '$(duration_of "$work/tls.headers")', over HTTP '$(duration_of "$work/http.headers")'"
    ! grep -qi '^strict-transport-security' "$work/tls.headers" || fail "HTTPS answers with HSTS, which is off by default"
  done
done
versions=$(https silkto "$cases/silkto-pcm-2/body" --http2 --tlsv1.2 --tls-max 1.2)
[[ "$versions" == "2 TLSv1.2" ]] && reply_is "$cases/silkto-pcm-2/expected" || fail "HTTPS over TLS 1.2: got '$versions'"
# 60 MiB, whole: a SILK file's base64 padded with escaped line breaks, which
# the service skips; a body cut short would not be JSON.
{
  printf '{"type":"pcm","file":"%s' "$(base64 -w0 "$direct/clip2.silk")"
  # (yes and tr end by SIGPIPE once head has its bytes.)
  (set +o pipefail; yes '\n' | tr -d '\n' | head -c $(((60 << 20) - $(base64 -w0 "$direct/clip2.silk" | wc -c) - 24)))
  printf '"}'
} >"$work/large.body"
body_bytes=$(stat -c %s "$work/large.body")
versions=$(https silkto "$work/large.body" --http2)
[[ "$versions" == "2 TLSv1.3" ]] && reply_is "$cases/silkto-pcm-2/expected" ||
  fail "HTTPS with a $body_bytes-byte body: '$versions' $(head -c 80 "$work/tls.reply")"
rm -f "$work/large.body"
say "HTTPS: conversions both ways over HTTP/2 and HTTP/1.1 (TLS 1.3; 1.2 too), Audio-Duration-Ms as over HTTP," \
  "a body of $body_bytes bytes converted whole, no HSTS"

# --- 2. SIGKILL of instance 2 in the middle of the load. -------------------
retried_before=$(retried)
start_background_load
wait_progress 60
victim=${services[2]}
kill -KILL "$victim"
wait "$victim" 2>/dev/null || true
wait_progress 60
# Tools the killed instance had started finish on their own; then a
# supervisor would start it again.
no_process_in() { [[ -z "$(processes_in "$1")" ]]; }
until_ok 30 no_process_in "$work/instance2" || fail "tools of the killed instance keep running"
orphaned=$(job_files "$work/instance2" | wc -l)
start_instance 2
wait_served 2 5
finish_background_load
check_load "SIGKILL" "$result"
kill_requests=$(field "$result" requests) kill_retried=$(($(retried) - retried_before))
say "SIGKILL of instance 2 under load: 0 of $kill_requests requests failed ($kill_retried retried" \
  "by nginx on another instance); it left $orphaned job files, removed when it was started again"

# --- 3. Rolling restart: SIGTERM and start again, one instance at a time. --
retried_before=$(retried)
start_background_load
for i in "${instances[@]}"; do
  wait_progress 30
  pid=${services[i]}
  kill -TERM "$pid"
  status=0
  wait "$pid" || status=$?
  ((status == 0)) || fail "instance $i exited with status $status after SIGTERM"
  [[ -z "$(job_files "$work/instance$i")" ]] || fail "instance $i left job files at its stop"
  start_instance "$i"
  wait_served "$i" 5
done
finish_background_load
check_load "rolling restart" "$result"
roll_requests=$(field "$result" requests) roll_retried=$(($(retried) - retried_before))
say "rolling restart of all 3 instances under load: 0 of $roll_requests requests failed" \
  "($roll_retried retried by nginx); each served again after its restart"

# --- 4. Conversions per second through nginx, 1 against 3 instances. -------
# Alternating rounds of the same 64 conversions; the mean of each side.
: >"$work/rates"
for round in 1 2; do
  for upstreams in one three; do
    use_upstreams "$upstreams"
    result=$(load --count 64)
    check_load "throughput" "$result"
    echo "$upstreams $(field "$result" per_second)" >>"$work/rates"
  done
done
use_upstreams three
mean() { awk -v side="$1" '$1 == side {sum += $2; n++} END {printf "%.2f", sum / n}' "$work/rates"; }
one=$(mean one) three=$(mean three)
gain=$(awk -v a="$three" -v b="$one" 'BEGIN {printf "%.2f", a / b}')
say "throughput through nginx, $clients clients: 1 instance $one/s, 3 instances $three/s (${gain}x);" \
  "this machine has $(nproc) cores, which one instance can already keep busy, so expect at most" \
  "about $(nproc)x from more instances on one machine"

# --- 5. Nothing left behind. -----------------------------------------------
for i in "${instances[@]}"; do
  pid=${services[i]}
  kill -TERM "$pid"
  status=0
  wait "$pid" || status=$?
  ((status == 0)) || fail "instance $i exited with status $status after SIGTERM"
  services[i]=
done
left=$(for i in "${instances[@]}"; do job_files "$work/instance$i"; done | wc -l)
((left == 0)) || fail "$left job files left in the working directories"
for i in "${instances[@]}"; do
  [[ -z "$(processes_in "$work/instance$i")" ]] || fail "processes left in the working directory of instance $i"
done

echo "cluster-test: PASS: 300 right replies, shares $share_text;" \
  "SIGKILL 0/$kill_requests failed; rolling restart 0/$roll_requests failed;" \
  "1 -> 3 instances ${one} -> ${three} conversions/s (${gain}x on $(nproc) cores); no job file left"

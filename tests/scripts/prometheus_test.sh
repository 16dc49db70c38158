#!/usr/bin/env bash
# Debian's Prometheus scrapes the real service in a network namespace of this
# test's own: after three good conversions and one that fails, PromQL through
# the server's HTTP API counts them; promtool accepts the exposition and the
# alert rules, which the server loads too. After more conversions, every query
# of the Grafana dashboard (deploy/grafana/silkbridge.json) is valid and
# answers data.
# Usage: prometheus_test.sh SILKBRIDGE DECODER ENCODER [FFMPEG]
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
needed_programs="prometheus promtool curl python3"
# shellcheck source=tests/scripts/service_under_test.sh
source "$root/tests/scripts/service_under_test.sh"
enter_test_network "$@"
prepare_service "$@"
began=$SECONDS
pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; stop_service; wait 2>/dev/null || true; rm -rf "$work"' EXIT
start_service

promtool check rules "$root/deploy/prometheus/alerts.yml" >/dev/null || fail "promtool rejects the alert rules"
curl -sf http://127.0.0.1:9099/metrics >"$work/fresh.txt"
promtool check metrics <"$work/fresh.txt" || fail "promtool rejects the exposition of a fresh service"

# Three good conversions of a second of tone, one of junk.
make_tone 1 "$work/tone.pcm"
"$encoder" "$work/tone.pcm" "$work/tone.silk" -tencent >/dev/null
convert() {
  printf '{"type":"pcm","file":"%s"}' "$(base64 -w0 "$1")" >"$work/body.json"
  curl -sS --data-binary @"$work/body.json" http://127.0.0.1:9098/silkto
}
for _ in 1 2 3; do
  reply=$(convert "$work/tone.silk")
  [[ ${#reply} -gt 60000 ]] || fail "a good conversion got: ${reply:0:80}"
done
printf 'not silk' >"$work/junk"
[[ "$(convert "$work/junk")" == 'silk转pcm失败!' ]] || fail "the junk did not fail to decode"

curl -sf http://127.0.0.1:9099/metrics >"$work/busy.txt"
promtool check metrics <"$work/busy.txt" || fail "promtool rejects the exposition after conversions"

cat >"$work/prometheus.yml" <<CONFIG
global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files: ["$root/deploy/prometheus/alerts.yml"]
scrape_configs:
  - job_name: silkbridge
    static_configs: [{targets: ["127.0.0.1:9099"]}]
CONFIG
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/tsdb" \
  --web.listen-address=127.0.0.1:9090 >"$work/prometheus.out" 2>&1 &
pids+=($!)

# The value of a PromQL query's single answer, or nothing.
query() {
  curl -sf --get --data-urlencode "query=$1" http://127.0.0.1:9090/api/v1/query |
    python3 -c 'import json, sys; r = json.load(sys.stdin)["data"]["result"]; print(r[0]["value"][1] if len(r) == 1 else "")'
}
answers() { [[ "$(query "$1" 2>/dev/null)" == "$2" ]]; }
until_ok 30 answers 'sum(silkbridge_conversions_total{outcome="ok"})' 3 ||
  { tail -5 "$work/prometheus.out" >&2; fail "Prometheus did not count 3 ok conversions: $(query 'sum(silkbridge_conversions_total{outcome="ok"})')"; }
answers 'silkbridge_conversions_total{route="/silkto",type="pcm",outcome="decode",limit="none"}' 1 ||
  fail "Prometheus did not count the decode failure"
answers 'sum(silkbridge_http_requests_total{route="/silkto",code="200"})' 4 || fail "requests by route and code"
[[ -n "$(query 'silkbridge_audio_seconds_total{route="/silkto"} > 2.9 < 3.1')" ]] ||
  fail "not 3 s of audio: $(query 'silkbridge_audio_seconds_total{route="/silkto"}')"
answers 'count(up{job="silkbridge"} == 1)' 1 || fail "the target is not up"
rules=$(curl -sf http://127.0.0.1:9090/api/v1/rules | python3 -c 'import json, sys; print(sum(len(g["rules"]) for g in json.load(sys.stdin)["data"]["groups"]))')
[[ "$rules" == 2 ]] || fail "Prometheus loaded $rules alert rules, not 2"

# The dashboard's panels: more conversions and a failure after the first
# scrapes, so that rates and quantiles have something to show; then every
# panel's query must be valid and answer data.
for _ in 1 2; do
  reply=$(convert "$work/tone.silk")
  [[ ${#reply} -gt 60000 ]] || fail "a good conversion got: ${reply:0:80}"
done
[[ "$(convert "$work/junk")" == 'silk转pcm失败!' ]] || fail "the junk did not fail to decode"
until_ok 30 answers 'sum(silkbridge_conversions_total{outcome="ok"})' 5 || fail "Prometheus did not count 5 ok conversions"
python3 "$root/tests/scripts/dashboard_queries.py" "$root/deploy/grafana/silkbridge.json" http://127.0.0.1:9090 ||
  fail "the dashboard's queries (deploy/grafana/silkbridge.json)"
echo "prometheus test: passed in $((SECONDS - began)) s"

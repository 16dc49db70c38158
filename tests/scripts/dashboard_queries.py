#!/usr/bin/python3
"""Checks a Grafana dashboard against a running Prometheus.

The dashboard must be importable as it is: JSON with a Prometheus data source
variable that every panel and target uses, panels with ids, places and
targets. Every target's PromQL, with the dashboard's variables set to "All"
and $__rate_interval to a minute, must be accepted by the server and answer
at least one series with a number (not NaN): a panel that would stay empty
after real traffic names a metric or label the service does not export.
Template variables' label_values() queries must find values too.
Usage: dashboard_queries.py DASHBOARD PROMETHEUS_URL
Exit status 0 when everything holds; each fault is printed.
"""
import json
import math
import re
import sys
import time
import urllib.parse
import urllib.request

RATE_INTERVAL = "1m"
PATIENCE_SECONDS = 10


def structure_faults(dashboard):
    faults = []
    variables = dashboard.get("templating", {}).get("list", [])
    sources = [v for v in variables if v.get("type") == "datasource" and v.get("query") == "prometheus"]
    if len(sources) != 1:
        return ["no Prometheus data source variable"]
    uid = "${%s}" % sources[0]["name"]
    for variable in variables:
        if variable.get("type") == "query" and variable.get("datasource", {}).get("uid") != uid:
            faults.append(f"variable {variable.get('name')}: not on the data source variable")
    panels = dashboard.get("panels", [])
    ids = [panel.get("id") for panel in panels]
    if not panels or len(set(ids)) != len(ids) or None in ids:
        faults.append("panels need unique ids")
    for panel in panels:
        title = panel.get("title", "?")
        if not panel.get("type") or not panel.get("gridPos"):
            faults.append(f"{title}: no type or place")
        if panel.get("datasource", {}).get("uid") != uid:
            faults.append(f"{title}: not on the data source variable")
        targets = panel.get("targets", [])
        if not targets or len({t.get("refId") for t in targets}) != len(targets):
            faults.append(f"{title}: needs targets with distinct refIds")
        for target in targets:
            if not target.get("expr") or target.get("datasource", {}).get("uid") != uid:
                faults.append(f"{title} {target.get('refId')}: no expr, or not on the data source variable")
    return faults


def as_prometheus_sees_it(expr, variables):
    """The query Grafana sends with every variable at "All"."""
    expr = expr.replace("$__rate_interval", RATE_INTERVAL)
    for variable in variables:
        if variable.get("type") == "query":
            value = variable.get("allValue") or ".*"
            expr = re.sub(r"\$\{?%s\}?" % re.escape(variable["name"]), value, expr)
    if "$" in expr:
        raise ValueError(f"a variable left in {expr!r}")
    return expr


def label_values_query(definition):
    """label_values(selector, label) as a query whose series carry the label."""
    match = re.fullmatch(r"label_values\((.+),\s*(\w+)\)", definition.strip())
    if not match:
        raise ValueError(f"not label_values(selector, label): {definition!r}")
    return f"count by ({match.group(2)}) ({match.group(1)})"


def ask(server, query):
    """(error text or None, list of values) of an instant query."""
    url = server + "/api/v1/query?" + urllib.parse.urlencode({"query": query})
    try:
        with urllib.request.urlopen(url, timeout=5) as reply:
            answer = json.load(reply)
    except urllib.error.HTTPError as error:
        return json.load(error).get("error", str(error)), []
    if answer.get("status") != "success":
        return answer.get("error", "no success"), []
    data = answer["data"]
    if data["resultType"] == "vector":
        return None, [float(sample["value"][1]) for sample in data["result"]]
    if data["resultType"] == "scalar":
        return None, [float(data["result"][1])]
    return f"a {data['resultType']} answer", []


def queries(dashboard):
    """(what, query) for every variable and panel target."""
    variables = dashboard["templating"]["list"]
    for variable in variables:
        if variable.get("type") == "query":
            definition = variable["query"]["query"] if isinstance(variable["query"], dict) else variable["query"]
            yield f"variable {variable['name']}", as_prometheus_sees_it(label_values_query(definition), variables)
    for panel in dashboard["panels"]:
        for target in panel["targets"]:
            yield f"panel \"{panel['title']}\" {target['refId']}", as_prometheus_sees_it(target["expr"], variables)


def main():
    with open(sys.argv[1]) as file:
        dashboard = json.load(file)
    server = sys.argv[2].rstrip("/")
    faults = structure_faults(dashboard)
    if faults:
        print("\n".join("dashboard: FAIL: " + fault for fault in faults))
        return 1
    checked = 0
    for what, query in queries(dashboard):
        deadline = time.monotonic() + PATIENCE_SECONDS
        while True:
            error, values = ask(server, query)
            numbers = [value for value in values if not math.isnan(value)]
            if error or numbers or time.monotonic() > deadline:
                break
            time.sleep(0.5)
        if error:
            faults.append(f"{what}: Prometheus refuses it: {error}\n    {query}")
        elif not numbers:
            faults.append(f"{what}: no data ({len(values)} series, all NaN)\n    {query}")
        checked += 1
    for fault in faults:
        print("dashboard: FAIL: " + fault)
    if faults:
        return 1
    print(f"dashboard: all {checked} queries valid and answered with data")
    return 0


if __name__ == "__main__":
    sys.exit(main())

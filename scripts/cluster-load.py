#!/usr/bin/python3
"""The load client of scripts/cluster-test.sh.

CLIENTS threads post conversions to URL over keep-alive connections, taking
the cases of CASES_DIR in turn. A case is a directory holding `route`
("silkto" or "tosilk"), `body` (the JSON request) and `expected` (the bytes a
right reply decodes to). A reply is right when it has status 200 and its text
is the base64 of exactly those bytes; anything else, a dropped connection
included, is a failure. The client never retries: every failure counts.

It stops after COUNT requests, or with --until once the file STOP exists. It
keeps the number of finished requests in PROGRESS, and ends by printing one
JSON object: requests, failures, seconds, per_second and the first failures.
"""
import argparse
import base64
import http.client
import json
import os
import threading
import time
import urllib.parse


def load_cases(cases_dir):
    cases = []
    for name in sorted(os.listdir(cases_dir)):
        folder = os.path.join(cases_dir, name)
        with open(os.path.join(folder, "route")) as route, \
                open(os.path.join(folder, "body"), "rb") as body, \
                open(os.path.join(folder, "expected"), "rb") as expected:
            cases.append((name, "/" + route.read().strip(), body.read(), expected.read()))
    return cases


class Load:
    def __init__(self, arguments, cases):
        self.url = urllib.parse.urlsplit(arguments.url)
        self.cases = cases
        self.count = arguments.count
        self.stop_file = arguments.until
        self.progress_file = arguments.progress
        self.lock = threading.Lock()
        self.issued = 0
        self.finished = 0
        self.failures = []

    def next_case(self):
        with self.lock:
            if self.count is not None and self.issued >= self.count:
                return None
            if self.stop_file is not None and os.path.exists(self.stop_file):
                return None
            index = self.issued
            self.issued += 1
        return self.cases[index % len(self.cases)]

    def record(self, failure):
        with self.lock:
            self.finished += 1
            if failure is not None:
                self.failures.append(failure)
            if self.progress_file is not None:
                with open(self.progress_file + ".tmp", "w") as progress:
                    progress.write(f"{self.finished}\n")
                os.replace(self.progress_file + ".tmp", self.progress_file)

    def client(self):
        connection = None
        while (case := self.next_case()) is not None:
            name, target, body, expected = case
            if connection is None:
                connection = http.client.HTTPConnection(self.url.hostname, self.url.port or 80, timeout=120)
            try:
                connection.request("POST", target, body, {"Content-Type": "application/json"})
                reply = connection.getresponse()
                text = reply.read()
                failure = judge(name, reply.status, text, expected)
                if reply.will_close:
                    connection.close()
                    connection = None
            except (OSError, http.client.HTTPException) as error:
                failure = f"{name}: {type(error).__name__}: {error}"
                connection.close()
                connection = None
            self.record(failure)
        if connection is not None:
            connection.close()


def judge(name, status, text, expected):
    if status != 200:
        return f"{name}: status {status}: {text[:80]!r}"
    try:
        result = base64.b64decode(text, validate=True)
    except ValueError:
        return f"{name}: not base64: {text[:80]!r}"
    if result != expected:
        return f"{name}: {len(result)} bytes, {len(expected)} expected, or other bytes"
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("url")
    parser.add_argument("cases_dir")
    parser.add_argument("clients", type=int)
    parser.add_argument("--count", type=int)
    parser.add_argument("--until")
    parser.add_argument("--progress")
    arguments = parser.parse_args()
    if (arguments.count is None) == (arguments.until is None):
        parser.error("give exactly one of --count and --until")

    load = Load(arguments, load_cases(arguments.cases_dir))
    start = time.monotonic()
    threads = [threading.Thread(target=load.client) for _ in range(arguments.clients)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    seconds = time.monotonic() - start
    print(json.dumps({
        "requests": load.finished,
        "failures": len(load.failures),
        "seconds": round(seconds, 3),
        "per_second": round(load.finished / seconds, 3),
        "first_failures": load.failures[:5],
    }))


if __name__ == "__main__":
    main()

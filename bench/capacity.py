#!/usr/bin/python3
"""The measuring half of bench/capacity.sh: talks to the service at
127.0.0.1:9098 (process SERVICE_PID) and prints the capacity tables.

CPU cost: conversions one after another over one connection; the service's
CPU time plus that of the tools it waited for (utime, stime, cutime, cstime
of /proc/PID/stat), divided by the conversions, is the CPU seconds one
conversion costs, and its inverse the conversions per second one core gives.
CPU time, unlike wall time, hardly depends on what else the machine runs.

Memory: PARALLEL conversions at once; the proportional set size (Pss) of the
service and its tool processes is sampled every 20 ms, and the peak above
idle, divided by PARALLEL, is the memory one conversion in flight takes.

Usage: capacity.py SERVICE_PID CLIPS_DIR
CLIPS_DIR holds clipN.silk, clipN.mp3 and clipN.wav for N in 5, 30 and 60.
"""
import base64
import http.client
import json
import os
import sys
import threading
import time

CASES = [("silkto", "pcm", "silk"), ("silkto", "mp3", "silk"), ("silkto", "wav", "silk"),
         ("tosilk", "mp3", "mp3"), ("tosilk", "wav", "wav")]
LENGTHS = [5, 30, 60]
# Enough conversions for at least a second or two of CPU time per figure.
REPEATS = {5: 12, 30: 4, 60: 3}
PARALLEL = 8
TICKS = os.sysconf("SC_CLK_TCK")


def body(clips, route, type_word, suffix, seconds):
    with open(os.path.join(clips, f"clip{seconds}.{suffix}"), "rb") as clip:
        return json.dumps({"type": type_word, "file": base64.b64encode(clip.read()).decode()}).encode()


def convert(connection, route, data):
    connection.request("POST", f"/{route}", data)
    reply = connection.getresponse().read()
    if reply.endswith(b"!"):
        raise RuntimeError(f"/{route}: {reply.decode()}")
    return reply


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return sum(int(value) for value in fields[11:15]) / TICKS  # utime stime cutime cstime


def tree(pid):
    children = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open(f"/proc/{name}/stat") as stat:
                    if int(stat.read().rsplit(")", 1)[1].split()[1]) == pid:
                        children.append(int(name))
            except OSError:
                pass
    return [pid] + children


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total


def cpu_cost(pid, route, data, repeats):
    connection = http.client.HTTPConnection("127.0.0.1", 9098, timeout=600)
    convert(connection, route, data)  # warm: page cache, first connection
    cpu_before, wall_before = cpu_seconds(pid), time.monotonic()
    for _ in range(repeats):
        convert(connection, route, data)
    cpu = (cpu_seconds(pid) - cpu_before) / repeats
    wall = (time.monotonic() - wall_before) / repeats
    connection.close()
    return cpu, wall


def memory_in_flight(pid, route, data):
    idle = pss_kib(tree(pid))
    peak = idle
    done = threading.Event()

    def sample():
        nonlocal peak
        while not done.is_set():
            peak = max(peak, pss_kib(tree(pid)))
            time.sleep(0.02)

    def one():
        connection = http.client.HTTPConnection("127.0.0.1", 9098, timeout=600)
        convert(connection, route, data)
        connection.close()

    sampler = threading.Thread(target=sample)
    sampler.start()
    clients = [threading.Thread(target=one) for _ in range(PARALLEL)]
    for client in clients:
        client.start()
    for client in clients:
        client.join()
    done.set()
    sampler.join()
    return idle, (peak - idle) / PARALLEL


def main():
    pid, clips = int(sys.argv[1]), sys.argv[2]
    print("Conversions per second per core (CPU seconds per conversion; wall seconds with one client)")
    print()
    print("| route | type | " + " | ".join(f"{n} s clip" for n in LENGTHS) + " |")
    print("|---|---|" + "---:|" * len(LENGTHS))
    for route, type_word, suffix in CASES:
        cells = []
        for seconds in LENGTHS:
            cpu, wall = cpu_cost(pid, route, body(clips, route, type_word, suffix, seconds), REPEATS[seconds])
            cells.append(f"{1 / cpu:.1f} ({cpu:.3f} s; {wall:.3f} s)")
        print(f"| /{route} | {type_word} | " + " | ".join(cells) + " |", flush=True)
    print()
    print(f"Memory per conversion in flight ({PARALLEL} at once, 60 s clip, Pss of service and tools)")
    print()
    print("| route | type | idle MiB | MiB per conversion in flight |")
    print("|---|---|---:|---:|")
    for route, type_word, suffix in CASES:
        idle, each = memory_in_flight(pid, route, body(clips, route, type_word, suffix, 60))
        print(f"| /{route} | {type_word} | {idle / 1024:.1f} | {each / 1024:.1f} |", flush=True)


if __name__ == "__main__":
    main()

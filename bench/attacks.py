#!/usr/bin/env python3
"""Hostile clients against one silkbridge binary; prints one line of figures.

Usage: attacks.py SILKBRIDGE SERVICE_DIR CLIPS_DIR [NGINX_PORT]

SERVICE_DIR holds ./decoder, ./encoder and ./ffmpeg; CLIPS_DIR holds
clip2.silk, clip300.silk and clip30.mp3. Each attack runs on a fresh service
at its defaults:
  drip      N connections announce 60 MiB and send a byte a second; the time of
            a 2 s /silkto mp3 and of a 12 MiB body meanwhile;
  unread    more clients than slots post a 5-minute /silkto pcm and read none
            of it; the time of a 2 s /silkto mp3 meanwhile;
  abandoned M clients post a 30 s /tosilk mp3 and hang up at once; the time
            of the next such conversion;
  flood     100 bodies of 60 MiB at once: the service's peak resident memory;
  upload    one 60 MiB body answered without a tool: median and p90 of 9,
            and the same body discarded by nginx (NGINX_PORT) alternating.
Times that reach the cap (30 s) print as ">30".
"""
import base64
import json
import os
import socket
import statistics
import subprocess
import sys
import threading
import time

CAP = 30.0
PORT = 9098


def body_of(kind, data):
    return json.dumps({"type": kind, "file": base64.b64encode(data).decode()}).encode()


def request(route, body):
    head = f"POST {route} HTTP/1.1\r\nHost: localhost\r\nContent-Length: {len(body)}\r\nConnection: close\r\n\r\n"
    return head.encode() + body


def timed_post(route, body, cap=CAP, port=PORT):
    """Seconds until the whole reply has arrived, or None past the cap."""
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port)) as s:
            s.settimeout(cap)
            s.sendall(request(route, body))
            got = 0
            while True:
                chunk = s.recv(1 << 20)
                if not chunk:
                    break
                got += len(chunk)
        return time.monotonic() - start if got > 0 else None
    except (socket.timeout, OSError):
        return None


def shown(seconds):
    return ">30" if seconds is None else f"{seconds:.2f}"


class Service:
    def __init__(self, binary, directory, env=None):
        self.process = subprocess.Popen([binary], cwd=directory, env={**os.environ, **(env or {})},
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", PORT)).close()
                return
            except OSError:
                time.sleep(0.05)
        raise SystemExit(f"service did not start: exit {self.process.poll()}")

    def peak_mib(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) // 1024
        return 0

    def stop(self):
        self.process.terminate()
        self.process.wait()


def drip(count, stop):
    sockets = []
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", PORT))
        s.sendall(b"POST /silkto HTTP/1.1\r\nHost: localhost\r\nContent-Length: 62914560\r\n\r\n{")
        sockets.append(s)

    def keep_dripping():
        while not stop.wait(1.0):
            for s in sockets:
                try:
                    s.send(b" ")
                except OSError:
                    pass
    threading.Thread(target=keep_dripping, daemon=True).start()
    return sockets


def main():
    binary, directory, clips = sys.argv[1:4]
    small = body_of("mp3", open(f"{clips}/clip2.silk", "rb").read())
    long_pcm = body_of("pcm", open(f"{clips}/clip300.silk", "rb").read())
    to_silk = body_of("mp3", open(f"{clips}/clip30.mp3", "rb").read())
    twelve = body_of("x", b"\0" * (9 << 20))
    sixty = body_of("x", b"\0" * (45 << 20))
    slots = 2 * os.cpu_count()
    figures = {}

    service = Service(binary, directory)
    figures["alone_small_s"] = shown(statistics.median(timed_post("/silkto", small) or CAP for _ in range(5)))
    figures["alone_12mib_s"] = shown(statistics.median(timed_post("/tosilk", twelve) or CAP for _ in range(5)))
    figures["alone_tosilk30_s"] = shown(statistics.median(timed_post("/tosilk", to_silk) or CAP for _ in range(3)))
    service_times, nginx_times = [], []
    for _ in range(9):
        service_times.append(timed_post("/tosilk", sixty) or CAP)
        if len(sys.argv) > 4:
            nginx_times.append(timed_post("/tosilk", sixty, port=int(sys.argv[4])) or CAP)
    figures["upload_60mib_median_s"] = f"{statistics.median(service_times):.3f}"
    figures["upload_60mib_p90_s"] = f"{sorted(service_times)[7]:.3f}"
    if nginx_times:
        figures["nginx_60mib_median_s"] = f"{statistics.median(nginx_times):.3f}"
        figures["nginx_60mib_p90_s"] = f"{sorted(nginx_times)[7]:.3f}"
    service.stop()

    for count in (1, 3):
        service = Service(binary, directory)
        stop = threading.Event()
        sockets = drip(count, stop)
        time.sleep(2)
        figures[f"drip{count}_small_s"] = shown(timed_post("/silkto", small))
        figures[f"drip{count}_12mib_s"] = shown(timed_post("/tosilk", twelve))
        stop.set()
        for s in sockets:
            s.close()
        service.stop()

    service = Service(binary, directory)
    unread = []
    for _ in range(slots + 2):
        s = socket.create_connection(("127.0.0.1", PORT))
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.sendall(request("/silkto", long_pcm))
        unread.append(s)
    time.sleep(3)
    figures["unread_small_s"] = shown(timed_post("/silkto", small))
    for s in unread:
        s.close()
    service.stop()

    service = Service(binary, directory)
    for _ in range(48):
        with socket.create_connection(("127.0.0.1", PORT)) as s:
            s.sendall(request("/tosilk", to_silk))
    figures["abandoned48_next_tosilk30_s"] = shown(timed_post("/tosilk", to_silk, cap=60))
    service.stop()

    service = Service(binary, directory)
    flood = [threading.Thread(target=timed_post, args=("/tosilk", sixty, 120)) for _ in range(100)]
    for thread in flood:
        thread.start()
    for thread in flood:
        thread.join()
    figures["flood_100x60mib_peak_mib"] = service.peak_mib()
    service.stop()

    print(" ".join(f"{key}={value}" for key, value in figures.items()))


if __name__ == "__main__":
    main()

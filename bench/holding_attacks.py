#!/usr/bin/env python3
"""Clients that make one silkbridge binary hold memory, threads or time; one
line of figures per attack.

Usage: holding_attacks.py SILKBRIDGE SERVICE_DIR CLIPS_DIR

Each attack runs on a fresh service at its defaults, by three clients unless
said: while it runs, the time of a 2 s /silkto mp3 (clip2.silk) and of an
honest 12 MiB body (answered without a tool); the service's peak resident
memory (VmHWM), and its resident memory once the attackers have gone and
its connections are closed (after at most 20 s).
  chunk_ext       a chunked body whose first chunk line never ends (each
                  client stops at 160 MiB);
  chunked_twice   requests framed "Transfer-Encoding: chunked, chunked",
                  again and again;
  header_fields   a 1 MiB header of empty fields ("a:"), then a stalled body;
  admin_bodies    60 MiB posted to the admin port's /metrics, fast;
  fast_stalled    57 MiB of an announced 60 MiB sent fast, then a byte a
                  second;
  idle5000        5000 connections that never send anything.
Times that reach the cap (30 s) print as ">30".
"""
import base64
import json
import os
import socket
import sys
import threading
import time

import attacks  # bench/, beside this file

CAP = 30.0
PORT = 9098
ADMIN_PORT = 9099
MIB = 1 << 20


def body_of(kind, data):
    return json.dumps({"type": kind, "file": base64.b64encode(data).decode()}).encode()


def timed_post(route, body):
    """Seconds until the whole reply has arrived, or None past the cap."""
    start = time.monotonic()
    head = f"POST {route} HTTP/1.1\r\nHost: localhost\r\nContent-Length: {len(body)}\r\nConnection: close\r\n\r\n"
    try:
        with socket.create_connection(("127.0.0.1", PORT), timeout=CAP) as s:
            s.sendall(head.encode() + body)
            got = 0
            while chunk := s.recv(MIB):
                got += len(chunk)
        return time.monotonic() - start if got > 0 else None
    except OSError:
        return None


def shown(seconds):
    return ">30" if seconds is None else f"{seconds:.2f}"


class Service(attacks.Service):
    """The service as bench/attacks.py starts it, with figures of its own."""

    def status(self, field):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        return 0

    def settled_rss_mib(self, threads_at_start):
        """Resident MiB once the threads are back to the start (20 s at most)."""
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and self.status("Threads") > threads_at_start:
            time.sleep(0.2)
        time.sleep(2)  # the allocator's trim comes up to a second after the last connection
        return self.status("VmRSS") / 1024


class Attack:
    """Clients on threads of their own until stop()."""

    def __init__(self):
        self.stopping = threading.Event()
        self.sockets = []
        self.lock = threading.Lock()

    def connect(self, port=PORT):
        s = socket.create_connection(("127.0.0.1", port))
        with self.lock:
            self.sockets.append(s)
        return s

    def run(self, count, client):
        for _ in range(count):
            threading.Thread(target=self.guarded, args=(client,), daemon=True).start()

    def guarded(self, client):
        try:
            client(self)
        except OSError:
            pass

    def stop(self):
        self.stopping.set()
        with self.lock:
            for s in self.sockets:
                try:
                    s.close()
                except OSError:
                    pass


def chunk_ext(attack):
    s = attack.connect()
    s.sendall(b"POST /silkto HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n4;x=")
    piece = b"a" * (64 << 10)
    for _ in range(160 * MIB // len(piece)):
        if attack.stopping.is_set():
            return
        s.sendall(piece)
    attack.stopping.wait()


def chunked_twice(attack):
    while not attack.stopping.is_set():
        with socket.create_connection(("127.0.0.1", PORT), timeout=5) as s:
            s.sendall(b"POST /silkto HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked, chunked\r\n\r\n"
                      b"4\r\nnull\r\n0\r\n\r\n")
            while s.recv(65536):
                pass


def header_fields(attack):
    fields = b"a:\r\n" * ((MIB - 64) // 4)
    s = attack.connect()
    s.sendall(b"POST /silkto HTTP/1.1\r\nHost: localhost\r\n" + fields + b"Content-Length: 100\r\n\r\n{")
    attack.stopping.wait()


def admin_bodies(attack):
    s = attack.connect(ADMIN_PORT)
    s.sendall(f"POST /metrics HTTP/1.1\r\nHost: localhost\r\nContent-Length: {60 * MIB}\r\n\r\n".encode())
    piece = b" " * MIB
    for _ in range(60):
        if attack.stopping.is_set():
            return
        s.sendall(piece)
    attack.stopping.wait()


def fast_stalled(attack):
    s = attack.connect()
    s.sendall(f"POST /silkto HTTP/1.1\r\nHost: localhost\r\nContent-Length: {60 * MIB}\r\n\r\n{{".encode())
    s.sendall(b" " * (57 * MIB))
    while not attack.stopping.wait(1.0):
        s.send(b" ")


def idle(attack):
    attack.connect()


ATTACKS = [("chunk_ext", chunk_ext, 3), ("chunked_twice", chunked_twice, 3), ("header_fields", header_fields, 3),
           ("admin_bodies", admin_bodies, 3), ("fast_stalled", fast_stalled, 3), ("idle5000", idle, 5000)]


def main():
    binary, directory, clips = sys.argv[1:4]
    small = body_of("mp3", open(f"{clips}/clip2.silk", "rb").read())
    twelve = body_of("x", b"\0" * (9 * MIB))
    only = set(sys.argv[4:])

    service = Service(binary, directory)
    alone_small = min(timed_post("/silkto", small) or CAP for _ in range(5))
    alone_twelve = min(timed_post("/tosilk", twelve) or CAP for _ in range(5))
    service.stop()
    print(f"alone small_s={alone_small:.2f} body12_s={alone_twelve:.2f}", flush=True)

    for name, client, count in ATTACKS:
        if only and name not in only:
            continue
        service = Service(binary, directory)
        timed_post("/silkto", small)
        threads = service.status("Threads")
        attack = Attack()
        if count > 100:
            for _ in range(count):
                attack.guarded(client)
        else:
            attack.run(count, client)
        time.sleep(2)
        small_s = timed_post("/silkto", small)
        twelve_s = timed_post("/tosilk", twelve)
        peak = service.status("VmHWM") / 1024
        attack.stop()
        after = service.settled_rss_mib(threads)
        print(f"{name} small_s={shown(small_s)} body12_s={shown(twelve_s)} peak_mib={peak:.0f} "
              f"after_mib={after:.1f}", flush=True)
        service.stop()


if __name__ == "__main__":
    main()

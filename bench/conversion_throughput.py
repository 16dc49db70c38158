#!/usr/bin/env python3
"""Conversions per second of two silkbridge binaries, alternating, in this one run.

Usage: conversion_throughput.py SERVICE_DIR SILK_FILE BEFORE_BINARY AFTER_BINARY
(run it in a network namespace of its own: unshare -n, with lo up)

SERVICE_DIR holds ./decoder, ./encoder and ./ffmpeg. Each round starts each
binary at its defaults and times 64 /silkto mp3 of SILK_FILE, 16 at a time;
three rounds, alternating, and the median of each.
"""
import base64
import json
import socket
import statistics
import subprocess
import sys
import threading
import time


def request_of(silk):
    body = json.dumps({"type": "mp3", "file": base64.b64encode(silk).decode()}).encode()
    head = f"POST /silkto HTTP/1.1\r\nHost: x\r\nContent-Length: {len(body)}\r\nConnection: close\r\n\r\n"
    return head.encode() + body


def one(request):
    with socket.create_connection(("127.0.0.1", 9098)) as s:
        s.sendall(request)
        while s.recv(1 << 20):
            pass


def burst(request, count=64, at_once=16):
    gate = threading.Semaphore(at_once)

    def client():
        with gate:
            one(request)
    threads = [threading.Thread(target=client) for _ in range(count)]
    start = time.monotonic()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return count / (time.monotonic() - start)


def main():
    directory, silk_file, before, after = sys.argv[1:5]
    request = request_of(open(silk_file, "rb").read())
    rates = {"before": [], "after": []}
    for _ in range(3):
        for side, binary in (("before", before), ("after", after)):
            service = subprocess.Popen([binary], cwd=directory, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(200):
                try:
                    socket.create_connection(("127.0.0.1", 9098)).close()
                    break
                except OSError:
                    time.sleep(0.05)
            one(request)
            rates[side].append(burst(request))
            service.terminate()
            service.wait()
    for side, values in rates.items():
        print(f"{side} per_s={statistics.median(values):.1f} rounds={' '.join(f'{v:.1f}' for v in values)}")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""The request framing check of scripts/cluster-test.sh.

Sends each way of framing a chunked body (Transfer-Encoding on one line and
on several, chunked twice or after another coding, long chunk lines) with a
second request pipelined after it, once to nginx (PROXY) and once straight
to an instance (DIRECT), and reads every answer until the connection closes.
A proxy and the server behind it must split the same bytes into the same
requests: a case that both take must get the same statuses for the same
requests (one of them refusing what the other takes splits nothing
differently: the proxy re-frames what it forwards). Prints what each case
got, and exits 1 if any case was split differently.
"""
import re
import socket
import sys

BODY = b'{"type":"x","file":""}'
FOLLOWING = (b"POST /tosilk HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
             b"Content-Length: %d\r\n\r\n%s" % (len(BODY), BODY))


def chunked(extension=b""):
    return b"%x%s\r\n%s\r\n0\r\n\r\n" % (len(BODY), extension, BODY)


CASES = {
    "chunked": (b"Transfer-Encoding: chunked\r\n", chunked()),
    "Chunked": (b"Transfer-Encoding: Chunked\r\n", chunked()),
    "chunked, chunked": (b"Transfer-Encoding: chunked, chunked\r\n", chunked()),
    "chunked on two lines": (b"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", chunked()),
    "gzip, chunked": (b"Transfer-Encoding: gzip, chunked\r\n", chunked()),
    "chunked, gzip": (b"Transfer-Encoding: chunked, gzip\r\n", chunked()),
    "gzip": (b"Transfer-Encoding: gzip\r\n", chunked()),
    "chunked with a length": (b"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", chunked()),
    "chunked in HTTP/1.0": (b"Transfer-Encoding: chunked\r\n", chunked(), b"HTTP/1.0"),
    "a chunk line of 4 KiB": (b"Transfer-Encoding: chunked\r\n", chunked(b";x=" + b"a" * (4096 - 5))),
    "a chunk line of 8 KiB": (b"Transfer-Encoding: chunked\r\n", chunked(b";x=" + b"a" * 8192)),
}


def answers(address, version, head, body):
    """The statuses answered, in order, or 'refused' when the first is 4xx/5xx."""
    host, port = address.rsplit(":", 1)
    request = b"POST /silkto " + version + b"\r\nHost: x\r\nConnection: keep-alive\r\n" + head + b"\r\n" + body + FOLLOWING
    with socket.create_connection((host, int(port)), timeout=10) as connection:
        connection.sendall(request)
        received = b""
        try:
            while True:
                piece = connection.recv(65536)
                if not piece:
                    break
                received += piece
        except (ConnectionResetError, socket.timeout):
            pass
    # The answers here carry short texts that hold no status line.
    statuses = [status.decode() for status in re.findall(rb"HTTP/1\.[01] (\d{3}) ", received)]
    if statuses and statuses[0][0] in "45":
        return "refused"
    return " ".join(statuses) or "nothing"


def main():
    proxy, direct = sys.argv[1:3]
    differing = 0
    for name, (head, body, *version) in CASES.items():
        version = version[0] if version else b"HTTP/1.1"
        through_proxy, straight = answers(proxy, version, head, body), answers(direct, version, head, body)
        split_differently = "refused" not in (through_proxy, straight) and through_proxy != straight
        differing += split_differently
        print(f"{'DIFFERS' if split_differently else 'same'}: {name}: through the proxy {through_proxy},"
              f" straight {straight}")
    print(f"framing: {len(CASES)} cases, {differing} framed differently by the proxy and the service")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Resumed connections of a client that leaves Nagle's algorithm on.

usage: resume_nagle.py <port> <ca.pem> <tls1_2|tls1_3> <count>

A first connection takes a session (its ticket); then count new
connections resume it, each sending one GET as soon as its handshake is
done (no TCP_NODELAY), timed from the connect to the whole reply. Prints
one line: reused=<resumed>/<count> answered=<n> p50=<s> max=<s>
"""
import socket
import ssl
import sys
import time


def call(s, path):
    s.sendall(("GET %s HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n" % path).encode())
    data = b""
    while True:
        got = s.recv(65536)
        if not got:
            break
        data += got
    return data.startswith(b"HTTP/1.1 200") and (b"ok GET " + path.encode()) in data


def main():
    port, ca, version, count = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
    ctx = ssl.create_default_context(cafile=ca)
    v = ssl.TLSVersion.TLSv1_2 if version == "tls1_2" else ssl.TLSVersion.TLSv1_3
    ctx.minimum_version = ctx.maximum_version = v
    first = ctx.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=30), server_hostname="localhost")
    if not call(first, "/first"):
        sys.exit("the first connection was not answered")
    session = first.session
    first.close()
    times, reused, answered = [], 0, 0
    for i in range(count):
        t0 = time.monotonic()
        raw = socket.create_connection(("127.0.0.1", port), timeout=30)
        if raw.getsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY):
            sys.exit("the client's socket has TCP_NODELAY")
        s = ctx.wrap_socket(raw, server_hostname="localhost", session=session)
        try:
            answered += call(s, "/again%d" % i)
            reused += s.session_reused
        finally:
            s.close()
        times.append(time.monotonic() - t0)
    times.sort()
    print("reused=%d/%d answered=%d p50=%.4f max=%.4f" % (reused, count, answered, times[len(times) // 2], times[-1]),
          flush=True)


if __name__ == "__main__":
    main()

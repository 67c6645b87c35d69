#!/usr/bin/env python3
"""Hostile and keep-alive clients for the embedded server.

Usage: hostile.py CASE PORT CAFILE. Prints one result line and exits 0 when
the client itself could run; the caller judges the line.
"""
import http.client
import socket
import ssl
import sys
import time

CASE, PORT, CAFILE = sys.argv[1], int(sys.argv[2]), sys.argv[3]
ORIGIN = "https://app.example"
LIMIT = 60.0


def tls_socket():
    ctx = ssl.create_default_context(cafile=CAFILE)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    raw = socket.create_connection(("127.0.0.1", PORT), timeout=LIMIT)
    return ctx.wrap_socket(raw, server_hostname="localhost")


def read_all(s):
    data = b""
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    except (ConnectionResetError, ssl.SSLError, socket.timeout, OSError):
        pass
    return data


def status_of(data):
    line = data.split(b"\r\n", 1)[0].decode("latin-1")
    parts = line.split(" ")
    return parts[1] if len(parts) > 1 else "none"


def send_and_status(payload):
    s = tls_socket()
    s.sendall(payload)
    data = read_all(s)
    s.close()
    print("status=" + status_of(data))


def main():
    if CASE == "big_head":
        send_and_status(b"GET /" + b"a" * 9000 + b" HTTP/1.1\r\nHost: localhost\r\n\r\n")
    elif CASE == "headers65":
        head = b"GET / HTTP/1.1\r\nHost: localhost\r\n" + b"".join(b"X-%d: v\r\n" % i for i in range(65)) + b"\r\n"
        send_and_status(head)
    elif CASE == "two_origins":
        o = b"Origin: " + ORIGIN.encode() + b"\r\n"
        send_and_status(b"GET / HTTP/1.1\r\nHost: localhost\r\n" + o + o + b"\r\n")
    elif CASE == "over_cap":
        s = tls_socket()
        s.sendall(b"POST / HTTP/1.1\r\nHost: localhost\r\nOrigin: " + ORIGIN.encode() +
                  b"\r\nContent-Length: 16777217\r\n\r\n")
        data = read_all(s)
        s.close()
        print("status=" + status_of(data))
    elif CASE == "short_body":
        s = tls_socket()
        s.sendall(b"POST /short HTTP/1.1\r\nHost: localhost\r\nOrigin: " + ORIGIN.encode() +
                  b"\r\nContent-Length: 10\r\n\r\nabc")
        s.close()
        print("status=sent")
    elif CASE == "slow":
        s = tls_socket()
        start = time.monotonic()
        text = b"GET / HTTP/1.1\r\nHost: localhost\r\n" + b"X-Slow: " + b"a" * 100
        closed = False
        for b in text:
            try:
                s.sendall(bytes([b]))
            except (OSError, ssl.SSLError):
                closed = True
                break
            s.settimeout(1.0)
            try:
                s.recv(1024)
                # A reply or the close: the server gave up on the head.
                closed = True
                break
            except socket.timeout:
                pass
            except (OSError, ssl.SSLError):
                closed = True
                break
            if time.monotonic() - start > 40:
                break
        elapsed = time.monotonic() - start
        print("status=%s after=%d" % ("closed" if closed else "open", int(elapsed)))
    elif CASE == "post_lower":
        send_and_status(b"post / HTTP/1.1\r\nHost: localhost\r\n\r\n")
    elif CASE == "index_html":
        send_and_status(b"GET index.html HTTP/1.1\r\nHost: localhost\r\n\r\n")
    elif CASE == "http20":
        send_and_status(b"GET / HTTP/2.0\r\nHost: localhost\r\n\r\n")
    elif CASE == "bare_cr":
        send_and_status(b"GET / HTTP/1.1\r\nHost: localhost\rX-Injected: 1\r\n\r\n")
    elif CASE == "no_host":
        send_and_status(b"GET / HTTP/1.1\r\n\r\n")
    elif CASE == "host_port_out_of_range":
        send_and_status(b"GET / HTTP/1.1\r\nHost: localhost:99999\r\n\r\n")
    elif CASE == "post_star":
        send_and_status(b"POST * HTTP/1.1\r\nHost: localhost\r\nOrigin: " + ORIGIN.encode() +
                        b"\r\nContent-Length: 2\r\n\r\nhi")
    elif CASE == "late_head":
        s = tls_socket()
        start = time.monotonic()
        s.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\n")
        data = read_all(s)
        s.close()
        print("status=%s after=%d" % (status_of(data), int(time.monotonic() - start)))
    elif CASE == "no_client_hello":
        raw = socket.create_connection(("127.0.0.1", PORT), timeout=LIMIT)
        start = time.monotonic()
        data = read_all(raw)
        raw.close()
        print("status=closed after=%d bytes=%d" % (int(time.monotonic() - start), len(data)))
    elif CASE == "keepalive":
        ctx = ssl.create_default_context(cafile=CAFILE)
        conn = http.client.HTTPSConnection("localhost", PORT, context=ctx, timeout=LIMIT)
        socks = set()
        bodies = []
        for i in range(5):
            body = ("n%d" % i).encode()
            conn.request("POST", "/ka%d" % i, body=body,
                         headers={"Origin": ORIGIN, "Content-Type": "application/json"})
            r = conn.getresponse()
            bodies.append("%d:%s" % (r.status, r.read().decode()))
            socks.add(id(conn.sock))
        conn.close()
        print("status=%s sockets=%d" % ("|".join(bodies), len(socks)))
    else:
        print("unknown case")
        return 2
    return 0


sys.exit(main())

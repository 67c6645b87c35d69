#!/usr/bin/env python3
"""A flood of TLS hellos from one local process beside a normal page.

usage: hello_flood.py <port> <ca.pem> <group> <seconds>

The flood: the TLS 1.3 ClientHello that openssl s_client sends when it may
offer only <group>, sent again and again by one process, each on a new
connection that it closes at once, as fast as it can. Meanwhile the page
calls on a fixed schedule (a late answer does not put off the next call):
on a kept-alive connection opened before the flood every 100 ms, and on a
new connection (a full handshake each) every 250 ms, and on a new
connection that resumes the kept-alive one's session every 250 ms, each
call given 5 s. Prints one line:
keep=<answered>/<calls> keep99=<s> new=<answered>/<calls> new99=<s>
resumed=<answered and resumed>/<calls> resumed99=<s> hellos=<sent>
connect99=<s> handshake99=<s> (of the new connections that got that far)
"""
import multiprocessing
import socket
import ssl
import subprocess
import sys
import threading
import time

CALL_TIMEOUT = 5.0
KEEP_GAP, NEW_GAP = 0.1, 0.25


def canned_hello(group):
    """The first record openssl s_client sends offering only group."""
    lst = socket.socket()
    lst.bind(("127.0.0.1", 0))
    lst.listen(1)
    lst.settimeout(60)
    client = subprocess.Popen(["openssl", "s_client", "-connect", "127.0.0.1:%d" % lst.getsockname()[1], "-tls1_3",
                               "-groups", group, "-servername", "localhost"],
                              stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        conn, _ = lst.accept()
        conn.settimeout(60)
        data = b""
        while len(data) < 5 or len(data) < 5 + int.from_bytes(data[3:5], "big"):
            got = conn.recv(65536)
            if not got:
                break
            data += got
        conn.close()
    finally:
        client.kill()
        client.wait()
        lst.close()
    if len(data) < 5 or data[0] != 0x16:
        sys.exit("no ClientHello from openssl s_client for %s" % group)
    return data


def flood(port, hello, stop, sent):
    n = 0
    while not stop.is_set():
        s = socket.socket()
        s.settimeout(1.0)
        try:
            s.connect(("127.0.0.1", port))
            s.sendall(hello)
            n += 1
        except OSError:
            pass
        finally:
            s.close()
    sent.value = n


def tls(port, ctx, session=None):
    s = socket.create_connection(("127.0.0.1", port), timeout=CALL_TIMEOUT)
    try:
        return ctx.wrap_socket(s, server_hostname="localhost", session=session)
    except (OSError, ValueError):
        s.close()
        raise


def call(s, path, close=False):
    """One GET on s; whether it was answered with the callback's reply."""
    s.sendall(("GET %s HTTP/1.1\r\nHost: localhost\r\n%s\r\n" % (path, "Connection: close\r\n" if close else ""))
              .encode())
    data = b""
    while b"\r\n\r\n" not in data:
        got = s.recv(65536)
        if not got:
            return False
        data += got
    head, body = data.split(b"\r\n\r\n", 1)
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1])
    while len(body) < length:
        got = s.recv(65536)
        if not got:
            return False
        body += got
    return head.startswith(b"HTTP/1.1 200") and body.startswith(b"ok GET " + path.encode())


def kept_alive(port, ctx, s, start, seconds, out):
    i = 0
    while i * KEEP_GAP < seconds:
        due = start + i * KEEP_GAP
        time.sleep(max(0.0, due - time.monotonic()))
        ok = False
        try:
            if s is None:
                s = tls(port, ctx)
            s.settimeout(max(0.1, due + CALL_TIMEOUT - time.monotonic()))
            ok = call(s, "/keep%d" % i)
        except (OSError, ValueError):
            pass
        if not ok and s is not None:
            s.close()
            s = None
        out.append((ok, time.monotonic() - due))
        i += 1
    if s is not None:
        s.close()


def fresh(port, ctx, i, due, out, lock, phases):
    ok = False
    try:
        raw = socket.create_connection(("127.0.0.1", port), timeout=CALL_TIMEOUT)
        connected = time.monotonic()
        try:
            s = ctx.wrap_socket(raw, server_hostname="localhost")
        except (OSError, ValueError):
            raw.close()
            raise
        with lock:
            phases.append((connected - due, time.monotonic() - connected))
        try:
            ok = call(s, "/new%d" % i, close=True)
        finally:
            s.close()
    except (OSError, ValueError):
        pass
    with lock:
        out.append((ok, time.monotonic() - due))


def resumed(port, ctx, session, i, due, out, lock):
    ok = False
    try:
        s = tls(port, ctx, session)
        try:
            ok = call(s, "/back%d" % i, close=True) and s.session_reused
        finally:
            s.close()
    except (OSError, ValueError):
        pass
    with lock:
        out.append((ok, time.monotonic() - due))


def p99(rows):
    v = sorted(r[1] for r in rows)
    return v[min(len(v) - 1, int(len(v) * 0.99))] if v else 0.0


def main():
    port, ca, group, seconds = int(sys.argv[1]), sys.argv[2], sys.argv[3], float(sys.argv[4])
    ctx = ssl.create_default_context(cafile=ca)
    hello = canned_hello(group)
    page = tls(port, ctx)
    if not call(page, "/before"):
        sys.exit("the page was not answered before the flood")
    session = page.session
    mp = multiprocessing.get_context("fork")
    stop, sent = mp.Event(), mp.Value("l", 0)
    flooder = mp.Process(target=flood, args=(port, hello, stop, sent), daemon=True)
    flooder.start()
    keep, new, back, phases, lock = [], [], [], [], threading.Lock()
    try:
        time.sleep(1.0)  # the flood under way
        start = time.monotonic()
        keeper = threading.Thread(target=kept_alive, args=(port, ctx, page, start, seconds, keep))
        keeper.start()
        callers = []
        i = 0
        while i * NEW_GAP < seconds:
            due = start + i * NEW_GAP
            time.sleep(max(0.0, due - time.monotonic()))
            t = threading.Thread(target=fresh, args=(port, ctx, i, due, new, lock, phases))
            t.start()
            callers.append(t)
            t = threading.Thread(target=resumed, args=(port, ctx, session, i, due, back, lock))
            t.start()
            callers.append(t)
            i += 1
        keeper.join()
        for t in callers:
            t.join()
    finally:
        stop.set()
        flooder.join(30)
    print("keep=%d/%d keep99=%.3f new=%d/%d new99=%.3f resumed=%d/%d resumed99=%.3f hellos=%d connect99=%.3f "
          "handshake99=%.3f"
          % (sum(1 for r in keep if r[0]), len(keep), p99(keep), sum(1 for r in new if r[0]), len(new), p99(new),
             sum(1 for r in back if r[0]), len(back), p99(back), sent.value, p99([(1, p[0]) for p in phases]),
             p99([(1, p[1]) for p in phases])), flush=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Hostile local clients against a running agent, while a normal page is
served: slow TLS connections (some stopped after "16 03 01" in the middle of
the handshake, the others sending a request head one byte at a time and
reconnecting when dropped), a flood of new sessions from one origin while
another origin opens pages, (long form) 30 concurrent 15 MB bodies, and
four lockouts, each while a normal page is timed: slow senders announcing
16 MiB bodies, slow readers of 16 MB replies, pipelining keep-alive
connections, and large requests one after another (resident memory after).

Then the clients that would tie up the workers, each while a normal page
sends InstallCheck four times a second on new TLS connections (connect,
handshake and answer timed apart): 30 and 100 TLS clients pipelining
InstallCheck that never read, 200 kept-alive clients of another origin
signing with an RSA-2048 key, and a flood past the connection cap (idle
connections, half-sent handshakes, slow heads, slow bodies, huge heads).

usage: agent_hostile.py <Kestrovan4NP binary> ci
       agent_hostile.py <Kestrovan4NP binary> bench
       agent_hostile.py <Kestrovan4NP binary> lockouts
       agent_hostile.py <Kestrovan4NP binary> shapes
"ci" is the short test (a few seconds, generous bounds); "bench" the long
form that prints the figures; "lockouts" only the short form of the four
lockouts (the environment variable LOCKOUTS may name some of them, comma-
separated: "slow senders,slow readers,pipelining,large requests"); "shapes"
the CI form of the clients that would tie up the workers (6 s each, the
flood scaled to a cap of 1,024 connections; SHAPES may name some of them),
whose long form (20 s each, the flood at full size) ends "bench".
"""
import http.client
import json
import multiprocessing
import os
import select
import socket
import ssl
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agent_program_test as apt  # noqa: E402  (reads the binary from argv[1])

OTHER = "https://other.example"
SETTINGS = "[Server]\nAllowedOrigins=%s,%s\n" % (apt.ORIGIN, OTHER)
HEAD = ("POST / HTTP/1.1\r\nHost: localhost\r\nOrigin: %s\r\nContent-Type: text/plain\r\n"
        "Content-Length: 2\r\n\r\n{}" % apt.ORIGIN).encode()


def proc_counts(pid):
    """Threads, descriptors and resident kB of the agent."""
    threads = len(os.listdir("/proc/%d/task" % pid))
    fds = len(os.listdir("/proc/%d/fd" % pid))
    rss = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return threads, fds, rss


class SlowClients:
    """n slow connections; a third stop after 16 03 01, the rest send the head
    of a request one byte every `interval` seconds after the handshake."""

    def __init__(self, port, ca, n, interval):
        self.port, self.n, self.interval = port, n, interval
        self.ctx = ssl.create_default_context(cafile=ca)
        self.stop = threading.Event()
        self.reconnects = 0
        self.open = 0
        self.conns = [None] * n
        self.thread = threading.Thread(target=self.run, daemon=True)

    def connect(self, i):
        try:
            s = socket.create_connection(("127.0.0.1", self.port), timeout=10)
            if i % 3 == 0:
                s.sendall(b"\x16\x03\x01")
                return [s, 0]
            t = self.ctx.wrap_socket(s, server_hostname="localhost")
            return [t, 0]
        except OSError:
            return None

    def alive(self, c):
        try:
            c[0].setblocking(False)
            try:
                data = c[0].recv(1) if not isinstance(c[0], ssl.SSLSocket) else c[0].recv(1)
                return data != b""  # anything at all (an error reply) ends it too
            except (BlockingIOError, ssl.SSLWantReadError):
                return True
            finally:
                c[0].setblocking(True)
        except (OSError, ValueError):
            return False

    def run(self):
        for i in range(self.n):
            if self.stop.is_set():
                return
            self.conns[i] = self.connect(i)
        while not self.stop.is_set():
            t0 = time.monotonic()
            live = 0
            for i in range(self.n):
                if self.stop.is_set():
                    break
                c = self.conns[i]
                if c is not None and i % 3 != 0 and c[1] < len(HEAD) - 1:
                    try:
                        c[0].settimeout(5)
                        c[0].sendall(HEAD[c[1]:c[1] + 1])
                        c[1] += 1
                    except OSError:
                        c = None
                if c is not None and not self.alive(c):
                    c = None
                if c is None:
                    old = self.conns[i]
                    if old is not None:
                        try:
                            old[0].close()
                        except OSError:
                            pass
                    self.conns[i] = c = self.connect(i)
                    self.reconnects += 1
                live += c is not None
            self.open = live
            self.stop.wait(max(0.0, self.interval - (time.monotonic() - t0)))

    def close(self):
        self.stop.set()
        self.thread.join(60)
        for c in self.conns:
            if c is not None:
                try:
                    c[0].close()
                except OSError:
                    pass


class Page:
    """A normal page: one kept-alive connection, or a new one per request."""

    def __init__(self, port, ca, origin=apt.ORIGIN, keep=True, timeout=apt.TIMEOUT):
        self.port, self.origin, self.keep, self.timeout = port, origin, keep, timeout
        self.ctx = ssl.create_default_context(cafile=ca)
        self.conn = None

    def post(self, body, timeout=None):
        timeout = timeout or self.timeout
        if self.conn is None:
            self.conn = http.client.HTTPSConnection("localhost", self.port, context=self.ctx, timeout=timeout)
        try:
            self.conn.request("POST", "/", body=body.encode() if isinstance(body, str) else body,
                              headers={"Origin": self.origin, "Content-Type": "text/plain"})
            r = self.conn.getresponse()
            data = r.read()
            status, retry = r.status, r.getheader("Retry-After")
            if not self.keep or r.getheader("Connection", "").lower() == "close":
                self.close()
            return status, data.decode(errors="replace"), retry
        except (OSError, http.client.HTTPException):
            self.close()
            raise

    def close(self):
        if self.conn is not None:
            self.conn.close()
            self.conn = None

    def install_check(self, sid):
        status, text, _ = self.post(apt.cmd("InstallCheck", sid=sid, **{"0": sid, "1": "Browser", "2": "10"}))
        return status, (json.loads(text)["ResultCode"] if status == 200 else None)


def timed_checks(port, ca, count, gap, keep, timeout=apt.TIMEOUT, seconds=None):
    """Latencies (s) of a normal page's InstallCheck and the failures (count
    requests, or as many as fit in seconds)."""
    page = Page(port, ca, keep=keep, timeout=timeout)
    lat, bad = [], 0
    t0 = time.monotonic()
    for i in range(count):
        if seconds is not None and time.monotonic() - t0 >= seconds:
            break
        t0 = time.monotonic()
        try:
            status, code = page.install_check("normal%d" % i)
            ok = status == 200 and code == 0
        except (OSError, http.client.HTTPException):
            ok = False
        lat.append(time.monotonic() - t0)
        bad += not ok
        time.sleep(gap)
    page.close()
    return lat, bad


def flood(port, ca, count, prefix):
    """New SessionIDs from one origin over one kept-alive connection;
    returns how many were refused (ResultCode 1)."""
    page = Page(port, ca)
    refused = 0
    for i in range(count):
        status, text, _ = page.post(apt.cmd("SetPropertyJS", sid="%s%d" % (prefix, i)))
        bad = status != 200 or json.loads(text)["ResultCode"] == 1
        if bad and refused < 3:
            print("refused:", status, text[:200], flush=True)
        refused += bad
    page.close()
    return refused


def pct(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(len(v) * p / 100.0))] if v else 0.0


def start_agent():
    a = apt.Agent([apt.free_port()], settings=SETTINGS)
    if not a.port:
        print("agent did not start:", "".join(a.banner))
        a.stop()
        sys.exit(1)
    return a


# The four lockouts. Each attack runs on its own threads until closed; a
# normal page is timed while it runs.
SANITIZED = os.environ.get("QX_SANITIZE") == "1"
# Four of these fill a budget that is charged for announced bodies.
SLOW_LEN = 16777200


def tls_socket(port, ca, rcvbuf=None, timeout=10):
    s = socket.socket()
    if rcvbuf:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.settimeout(timeout)
    try:
        s.connect(("127.0.0.1", port))
        return ssl.create_default_context(cafile=ca).wrap_socket(s, server_hostname="localhost")
    except (OSError, ValueError):
        s.close()
        raise


def post_head(length, origin=apt.ORIGIN):
    return ("POST / HTTP/1.1\r\nHost: localhost\r\nOrigin: %s\r\nContent-Type: text/plain\r\n"
            "Content-Length: %d\r\n\r\n" % (origin, length)).encode()


def answered(s, wait):
    """Whether the server replied or closed within wait seconds (TLS records
    without data, such as session tickets, are no answer)."""
    if not select.select([s], [], [], wait)[0]:
        return False
    s.setblocking(False)
    try:
        s.recv(1)
        return True
    except (ssl.SSLWantReadError, ssl.SSLWantWriteError):
        return False
    except OSError:
        return True
    finally:
        s.setblocking(True)


def echo_body(size, sid="echo"):
    """A request of size bytes whose reply echoes most of it (the ServiceID)."""
    d = json.loads(apt.cmd("InstallCheck", sid=sid, **{"0": sid, "1": "Browser", "2": "10"}))
    d["ServiceID"] = ""
    d["ServiceID"] = "s" * (size - len(json.dumps(d)))
    return json.dumps(d).encode()


class Attack:
    """n threads each running one(i) again and again until closed."""

    def __init__(self, n, one):
        self.stop = threading.Event()
        self.one = one
        self.rounds = 0
        self.lock = threading.Lock()
        self.threads = [threading.Thread(target=self.loop, args=(i,), daemon=True) for i in range(n)]
        for t in self.threads:
            t.start()

    def loop(self, i):
        while not self.stop.is_set():
            try:
                self.one(self, i)
            except (OSError, ValueError, ssl.SSLError):
                self.stop.wait(0.05)
            with self.lock:
                self.rounds += 1

    def close(self):
        self.stop.set()
        for t in self.threads:
            t.join(60)


class ProcessAttack(Attack):
    """n processes (of their own, for a client faster than one interpreter)
    each running one(i) again and again until closed."""

    def __init__(self, n, one):
        self.stop = multiprocessing.get_context("fork").Event()
        self.one = one
        self.procs = [multiprocessing.get_context("fork").Process(target=self.run, args=(i,), daemon=True)
                      for i in range(n)]
        for p in self.procs:
            p.start()

    def run(self, i):
        while not self.stop.is_set():
            try:
                self.one(self, i)
            except (OSError, ValueError, ssl.SSLError):
                self.stop.wait(0.05)

    def close(self):
        self.stop.set()
        for p in self.procs:
            p.join(10)
            if p.is_alive():
                p.kill()
                p.join()


def slow_sender(port, ca, interval):
    """Announces a 16 MiB body and sends one byte of it every interval
    seconds until answered or closed."""
    def one(attack, i):
        s = tls_socket(port, ca)
        try:
            s.sendall(post_head(SLOW_LEN))
            while not attack.stop.is_set():
                s.sendall(b" ")
                t0 = time.monotonic()
                while time.monotonic() - t0 < interval and not attack.stop.is_set():
                    if answered(s, interval - (time.monotonic() - t0)):
                        return  # a reply or the close
        finally:
            s.close()
    return one


def slow_reader(port, ca, rate):
    """Sends a 16 MB body whose reply echoes it and reads the reply at rate
    bytes per second."""
    payload = echo_body(SLOW_LEN)
    body = post_head(len(payload)) + payload

    def one(attack, i):
        s = tls_socket(port, ca, rcvbuf=65536, timeout=30)
        try:
            s.sendall(body)
            t0, got = time.monotonic(), 0
            while not attack.stop.is_set():
                data = s.recv(16384)
                if not data:
                    return
                got += len(data)
                ahead = got / float(rate) - (time.monotonic() - t0)
                if ahead > 0:
                    attack.stop.wait(ahead)
        finally:
            s.close()
    return one


def pipeliners(port, ca, n):
    """n kept-alive connections on one thread, each with requests written
    back to back ahead of the replies, which are read and dropped (forty
    with four processes)."""
    payload = apt.cmd("InstallCheck", sid="pipe", **{"0": "pipe", "1": "Browser", "2": "10"}).encode()
    chunk = (post_head(len(payload)) + payload) * 2048

    def one(attack, i):
        conns = []
        try:
            for _ in range(n):
                s = tls_socket(port, ca)
                s.setblocking(False)
                conns.append([s, chunk])
            while not attack.stop.is_set():
                for c in conns:
                    try:
                        while c[0].recv(65536):
                            pass
                        return  # closed: start over
                    except (ssl.SSLWantReadError, ssl.SSLWantWriteError, BlockingIOError):
                        pass
                    try:
                        sent = c[0].send(c[1])
                        c[1] = c[1][sent:] or chunk
                    except (ssl.SSLWantReadError, ssl.SSLWantWriteError, BlockingIOError):
                        pass
                select.select([c[0] for c in conns], [], [], 0.005)
        finally:
            for c in conns:
                c[0].close()
    return one


def large_requests(port, ca, count):
    """count requests one after another, each with a 15 MB ServiceID; the
    number answered 200."""
    payload = echo_body(15 * 1000 * 1000 + 200, sid="large")
    ok = 0
    for _ in range(count):
        try:
            status, _, _ = Page(port, ca, keep=False).post(payload)
            ok += status == 200
        except (OSError, http.client.HTTPException):
            pass
    return ok


def settle_rss(pid, base_kb, seconds):
    """Resident kB after waiting up to seconds for it to come within 100 MB
    of base (sampled each 0.25 s)."""
    deadline = time.monotonic() + seconds
    while True:
        rss = proc_counts(pid)[2]
        if rss - base_kb <= 100 * 1024 or time.monotonic() >= deadline:
            return rss
        time.sleep(0.25)


LOCKOUTS = tuple(os.environ.get("LOCKOUTS", "slow senders,slow readers,pipelining,large requests").split(","))


def lockout(a, name, long_form):
    """Runs one attack while a normal page is timed; returns latencies,
    failures, resident kB before, at the peak and after."""
    _, _, before = proc_counts(a.pid)
    peak = [before]
    seconds = 20 if long_form else 4
    attack = None
    if name == "slow senders":
        attack = Attack(4, slow_sender(a.port, a.ca, 2.0))
    elif name == "slow readers":
        attack = Attack(4, slow_reader(a.port, a.ca, 64 * 1024))
    elif name == "pipelining":
        attack = ProcessAttack(4, pipeliners(a.port, a.ca, 10))
    else:
        res = {}
        attack = threading.Thread(target=lambda: res.update(ok=large_requests(a.port, a.ca, 70 if long_form else 20)))
        attack.start()
    time.sleep(1.5)  # the attack in place
    lat, bad = [], 0
    t0 = time.monotonic()
    while time.monotonic() - t0 < seconds or (name == "large requests" and attack.is_alive()):
        l, b = timed_checks(a.port, a.ca, 5, 0.02, keep=False, timeout=5)
        lat += l
        bad += b
        peak[0] = max(peak[0], proc_counts(a.pid)[2])
    if name == "large requests":
        attack.join()
        print("  large requests answered 200: %s" % res.get("ok"), flush=True)
    else:
        attack.close()
    after = settle_rss(a.pid, before, 60 if long_form else 5)
    return lat, bad, before, peak[0], after


def run_lockouts(a, long_form):
    for name in LOCKOUTS:
        lat, bad, before, peak, after = lockout(a, name, long_form)
        ok = 100.0 * (len(lat) - bad) / max(1, len(lat))
        print("%s: normal page %d requests, %.1f %% answered, p50 %.1f ms, p99 %.1f ms; resident %.1f MB before, "
              "peak %.1f MB, %.1f MB after" % (name, len(lat), ok, pct(lat, 50) * 1e3, pct(lat, 99) * 1e3,
                                              before / 1024.0, peak / 1024.0, after / 1024.0), flush=True)
        apt.check(ok >= 95.0, "%s: the normal page was answered (%.1f %%)" % (name, ok))
        apt.check(pct(lat, 99) < apt.PROMPT, "%s: the normal page's p99 is under %g s (%.3f s)"
                  % (name, apt.PROMPT, pct(lat, 99)))
        if not SANITIZED:  # the sanitizer's allocator keeps freed memory in quarantine
            apt.check(after - before <= 100 * 1024, "%s: resident memory came back (%.1f -> %.1f MB)"
                      % (name, before / 1024.0, after / 1024.0))
        apt.check(a.alive(), "%s: the agent lives on" % name)


def ci():
    a = start_agent()
    try:
        base_threads, base_fds, _ = proc_counts(a.pid)
        slow = SlowClients(a.port, a.ca, 300, 0.5)
        slow.thread.start()
        flood_result = {}
        flooder = threading.Thread(target=lambda: flood_result.update(refused=flood(a.port, a.ca, 4200, "f")))
        flooder.start()
        time.sleep(1.5)
        # A normal page, on a new connection each time, while both run.
        lat, bad = timed_checks(a.port, a.ca, 10, 0.1, keep=False)
        threads, fds, _ = proc_counts(a.pid)
        flooder.join(apt.TIMEOUT * 4)
        status, code = Page(a.port, a.ca, origin=OTHER, keep=False).install_check("other-new")
        print("slow open %d, reconnects %d; normal worst %.3f s, failures %d; flood refused %s; threads %d->%d, fds %d->%d"
              % (slow.open, slow.reconnects, max(lat), bad, flood_result.get("refused"), base_threads, threads,
                 base_fds, fds), flush=True)
        apt.check(bad == 0, "the normal page was answered every time (%d failures)" % bad)
        apt.check(max(lat) < apt.PROMPT, "the normal page was answered promptly (worst %.3f s)" % max(lat))
        apt.check(flood_result.get("refused") == 0, "the flood's own pages were served")
        apt.check(status == 200 and code == 0, "another origin got a new session (%s, %s)" % (status, code))
        apt.check(threads <= base_threads + 2, "threads stay bounded (%d -> %d)" % (base_threads, threads))
        apt.check(fds <= base_fds + 300 + 50, "descriptors stay bounded (%d -> %d)" % (base_fds, fds))
        slow.close()
        apt.check(a.alive(), "the agent lives on")
    finally:
        a.stop()
    lockouts()


def lockouts():
    """The four lockouts in their short form, on an agent of their own."""
    a = start_agent()
    try:
        timed_checks(a.port, a.ca, 5, 0.0, keep=False)
        run_lockouts(a, False)
    finally:
        a.stop()


def big_bodies(a, n=30, size=15 * 1000 * 1000):
    """n concurrent posts of one size-byte text member; 503 answers are tried
    again after Retry-After. Peak and later resident memory are sampled."""
    text = "x" * size
    results, lock = [], threading.Lock()

    def one(i):
        body = apt.cmd("SetPropertyJS", sid="big%d" % i, **{"0": text}).encode()
        page = Page(a.port, a.ca, keep=False)
        busy = cut = 0
        while True:
            try:
                status, data, retry = page.post(body, timeout=300)
            except (OSError, http.client.HTTPException):
                status, retry = 0, None  # cut off while sending: tried again as after a 503
            if status in (0, 503):
                busy += status == 503
                cut += status == 0
                time.sleep(float(retry or 1))
                continue
            with lock:
                results.append((status, busy, cut))
            return

    _, _, base = proc_counts(a.pid)
    peak = [base]
    done = threading.Event()

    def sample():
        while not done.is_set():
            try:
                peak[0] = max(peak[0], proc_counts(a.pid)[2])
            except OSError:
                pass
            time.sleep(0.02)

    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()
    t0 = time.monotonic()
    workers = [threading.Thread(target=one, args=(i,)) for i in range(n)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    seconds = time.monotonic() - t0
    done.set()
    sampler.join()
    return base, peak[0], seconds, results


# ---- Clients that tie up the workers ----------------------------------------
# Each shape runs while a normal page sends InstallCheck four times a second,
# each on a new TLS connection (the time to connect, to finish the handshake
# and to get the answer taken apart). The pass mark: at least 95 % answered,
# p99 under 2 s, and resident memory back after the shape ends.

def phased_check(port, ca, sid, timeout=5.0):
    """One InstallCheck on a new TLS connection: (answered, seconds to
    connect, to finish the handshake, to get the answer)."""
    payload = apt.cmd("InstallCheck", sid=sid, **{"0": sid, "1": "Browser", "2": "10"}).encode()
    t0 = time.monotonic()
    t_conn = t_hs = None
    s = None
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        t_conn = time.monotonic() - t0
        s = ssl.create_default_context(cafile=ca).wrap_socket(s, server_hostname="localhost")
        t_hs = time.monotonic() - t0 - t_conn
        s.sendall(post_head(len(payload)).replace(b"Content-Type", b"Connection: close\r\nContent-Type") + payload)
        data = b""
        while True:
            got = s.recv(65536)
            if not got:
                break
            data += got
        ok = data.startswith(b"HTTP/1.1 200") and b'"ResultCode":0' in data.replace(b" ", b"")
        if not ok:
            print("  normal page: %r" % data[:120], flush=True)
    except (OSError, ValueError) as e:
        print("  normal page: %s after %.3f s" % (e, time.monotonic() - t0), flush=True)
        ok = False
    finally:
        if s is not None:
            s.close()
    total = time.monotonic() - t0
    if t_conn is None:
        t_conn = total
    if t_hs is None:
        t_hs = total - t_conn
    return ok, t_conn, t_hs, total - t_conn - t_hs


def paced_page(a, seconds, per_second=4):
    """The normal page for seconds: [(answered, connect, handshake, answer)]."""
    out = []
    t0 = time.monotonic()
    i = 0
    while time.monotonic() - t0 < seconds:
        start = time.monotonic()
        out.append(phased_check(a.port, a.ca, "paced%d" % i))
        i += 1
        time.sleep(max(0.0, 1.0 / per_second - (time.monotonic() - start)))
    return out


def scheduled_page(a, seconds, per_second=4):
    """The normal page for seconds on a fixed schedule: a call on a new
    connection every 1/per_second s, each on a thread of its own, whether
    or not those before it were answered: [(answered, connect, handshake,
    answer)]."""
    out, lock, threads = [], threading.Lock(), []

    def one(i):
        row = phased_check(a.port, a.ca, "sched%d" % i)
        with lock:
            out.append(row)

    t0 = time.monotonic()
    i = 0
    while i < seconds * per_second:
        time.sleep(max(0.0, t0 + i / float(per_second) - time.monotonic()))
        t = threading.Thread(target=one, args=(i,), daemon=True)
        t.start()
        threads.append(t)
        i += 1
    for t in threads:
        t.join()
    return out


def scheduled_kept_alive(a, seconds, per_second=4):
    """The normal page's InstallCheck on one kept-alive connection for
    seconds, due every 1/per_second s (a late answer delays the next call,
    which is timed from when it was due; a connection that fails is opened
    anew; calls still due when the time is up count as unanswered):
    [(answered, seconds from due to answer)]."""
    page = Page(a.port, a.ca, timeout=5)
    out = []
    t0 = time.monotonic()
    i = 0
    while i < seconds * per_second:
        due = t0 + i / float(per_second)
        if time.monotonic() >= t0 + seconds:
            out.append((False, time.monotonic() - due))
            i += 1
            continue
        time.sleep(max(0.0, due - time.monotonic()))
        why = None
        try:
            status, code = page.install_check("kept%d" % i)
            ok = status == 200 and code == 0
            why = "%s %s" % (status, code)
        except (OSError, http.client.HTTPException, ValueError) as e:
            ok, why = False, repr(e)
        if not ok and sum(1 for r in out if not r[0]) < 5:
            print("  kept-alive page: %s after %.3f s" % (why, time.monotonic() - due), flush=True)
        out.append((ok, time.monotonic() - due))
        i += 1
    page.close()
    return out


def agent_cap(pid):
    """The agent's connection cap: 4,096, fewer under a lower descriptor
    limit (which leaves 128 for the rest of the process)."""
    with open("/proc/%d/limits" % pid) as f:
        for line in f:
            if line.startswith("Max open files"):
                soft = line.split()[3]
                return 4096 if soft == "unlimited" else max(16, min(4096, int(soft) - 128))
    return 4096


def non_readers(port, ca, n):
    """n TLS connections that pipeline InstallCheck requests and never read a
    reply (each of 7,000 bytes, under the size a worker writes itself); one
    the agent closes is opened again."""
    payload = echo_body(7000, sid="nr")
    chunk = (post_head(len(payload)) + payload) * 16

    def one(attack, i):
        conns = []
        try:
            while not attack.stop.is_set():
                while len(conns) < n and not attack.stop.is_set():
                    # A small receive buffer: its replies soon fill what
                    # the sockets hold.
                    s = tls_socket(port, ca, rcvbuf=8192)
                    s.setblocking(False)
                    conns.append([s, chunk])
                for c in list(conns):
                    try:
                        sent = c[0].send(c[1])
                        c[1] = c[1][sent:] or chunk
                    except (ssl.SSLWantReadError, ssl.SSLWantWriteError, BlockingIOError):
                        pass
                    except OSError:
                        c[0].close()
                        conns.remove(c)
                attack.stop.wait(0.05)
        finally:
            for c in conns:
                c[0].close()
    return one


def signers(port, ca, n):
    """n kept-alive connections of another origin (threads of one process),
    each signing with an RSA-2048 key again and again (PKI_SignedData)."""
    with open(os.path.join(apt.CERTS, "vid.key.pem")) as f:
        key = f.read()
    cert = apt.openssl("x509", "-inform", "DER", "-in", os.path.join(apt.CERTS, "vid.der"))[1].decode()

    def loop(attack, sid):
        page = Page(port, ca, origin=OTHER, timeout=60)
        try:
            page.post(apt.cmd("PKI_Init", sid=sid))
            body = apt.cmd("PKI_SignedData", sid=sid, **{"0": cert, "1": key, "2": "", "3": "signed again"})
            while not attack.stop.is_set():
                page.post(body)
        except (OSError, http.client.HTTPException, ValueError):
            attack.stop.wait(0.05)
        finally:
            page.close()

    def one(attack, i):
        threads = [threading.Thread(target=loop, args=(attack, "sign%d-%d" % (i, k)), daemon=True) for k in range(n)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    return one


def flooders(port, ca, kind, n):
    """n connections of one kind kept open past the agent's connection cap
    (one the agent drops is opened again at once): "idle" sends nothing,
    "half" the first bytes of a handshake, "heads" a request head one byte a
    second after the handshake, "bodies" a body announced large and sent a
    byte a second, "huge" heads over the head limit one after another."""
    huge = b"GET / HTTP/1.1\r\nHost: localhost\r\nX-Fill: " + b"h" * 9000 + b"\r\n\r\n"
    head = HEAD[:-2]
    body = post_head(1 << 20)

    def opened():
        if kind in ("idle", "half"):
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", port))
            return [s, b"\x16\x03\x01" if kind == "half" else b"", 0]
        s = tls_socket(port, ca, timeout=5)
        if kind == "huge":
            s.sendall(huge)
        s.setblocking(False)
        return [s, head if kind == "heads" else body if kind == "bodies" else b"", 0]

    def alive(c):
        try:
            got = c[0].recv(4096)
            return got != b"" and kind != "huge"
        except (ssl.SSLWantReadError, ssl.SSLWantWriteError, BlockingIOError):
            return True
        except OSError as e:
            return e.errno == 107 and kind in ("idle", "half")  # not yet connected

    def one(attack, i):
        conns = []
        try:
            while not attack.stop.is_set():
                t0 = time.monotonic()
                while len(conns) < n and not attack.stop.is_set():
                    try:
                        conns.append(opened())
                    except (OSError, ValueError):
                        break
                for c in list(conns):
                    step = 1 if kind in ("heads", "bodies") else len(c[1])
                    try:
                        if c[2] < len(c[1]) and step:
                            c[2] += c[0].send(c[1][c[2]:c[2] + step])
                    except (ssl.SSLWantReadError, ssl.SSLWantWriteError, BlockingIOError):
                        pass
                    except OSError:
                        pass
                    if not alive(c):
                        c[0].close()
                        conns.remove(c)
                attack.stop.wait(max(0.05, 1.0 - (time.monotonic() - t0)))
        finally:
            for c in conns:
                c[0].close()
    return one


# The shapes as (name, attack starter, seconds of the CI window). The flood
# runs against an agent whose descriptor limit makes its cap 1,024
# connections (4,096 on an ordinary limit), with the shapes scaled to it.
FLOOD_CAP_LIMIT = 1024 + 128
FLOOD_CI_SCALE = float(os.environ.get("FLOOD_SCALE", "0.25"))
SHAPES = (
    ("30 non-reading clients", lambda a: Attack(3, non_readers(a.port, a.ca, 10))),
    ("100 non-reading clients", lambda a: ProcessAttack(10, non_readers(a.port, a.ca, 10))),
    ("200 heavy clients of another origin", lambda a: ProcessAttack(8, signers(a.port, a.ca, 25))),
)


def flood_attacks(a, scale):
    """The flood past the cap: 2 x 2,500 idle, 4,000 half-sent handshakes,
    2,000 slowloris heads, 1,000 slow bodies, 50 huge-head loops (times scale)."""
    plan = (("idle", 2500), ("idle", 2500), ("half", 4000), ("heads", 2000), ("bodies", 1000), ("huge", 50))
    attacks = []
    for kind, count in plan:
        n = max(1, int(count * scale))
        procs = max(1, n // 500) if kind in ("idle", "half") else max(1, n // 100)
        attacks.append(ProcessAttack(procs, flooders(a.port, a.ca, kind, max(1, n // procs))))
    return attacks


class Attacks:
    def __init__(self, attacks):
        self.attacks = attacks

    def close(self):
        for x in self.attacks:
            x.close()


def run_shape(a, name, start, seconds):
    """Runs one shape while the normal page is timed; prints the figures and
    checks the pass mark."""
    _, _, before = proc_counts(a.pid)
    attack = start(a)
    time.sleep(4.0)  # the shape in place
    peak = proc_counts(a.pid)[2]
    rows = paced_page(a, seconds)
    peak = max(peak, proc_counts(a.pid)[2])
    attack.close()
    after = settle_rss(a.pid, before, 30)
    total = [r[1] + r[2] + r[3] for r in rows]
    ok = 100.0 * sum(1 for r in rows if r[0]) / max(1, len(rows))
    print("%s: normal page %d requests, %.1f %% answered; p50/p99 connect %.0f/%.0f ms, handshake %.0f/%.0f ms, "
          "answer %.0f/%.0f ms, whole %.0f/%.0f ms; resident %.1f MB before, peak %.1f MB, %.1f MB after"
          % (name, len(rows), ok, pct([r[1] for r in rows], 50) * 1e3, pct([r[1] for r in rows], 99) * 1e3,
             pct([r[2] for r in rows], 50) * 1e3, pct([r[2] for r in rows], 99) * 1e3,
             pct([r[3] for r in rows], 50) * 1e3, pct([r[3] for r in rows], 99) * 1e3,
             pct(total, 50) * 1e3, pct(total, 99) * 1e3, before / 1024.0, peak / 1024.0, after / 1024.0),
          flush=True)
    apt.check(ok >= 95.0, "%s: the normal page was answered (%.1f %%)" % (name, ok))
    apt.check(pct(total, 99) < apt.PROMPT, "%s: the normal page's p99 is under %g s (%.3f s)"
              % (name, apt.PROMPT, pct(total, 99)))
    # The kernel completes a connection the listening queue has room for at
    # once; one that waited a second or more had its SYN dropped (the
    # sanitizers' build, slower, counts the 3 s retry only).
    connect99 = pct([r[1] for r in rows], 99)
    apt.check(connect99 < apt.PROMPT / 2, "%s: no new connection waited for a SYN retry (connect p99 %.3f s)"
              % (name, connect99))
    if not SANITIZED:
        apt.check(after - before <= 100 * 1024, "%s: resident memory came back (%.1f -> %.1f MB)"
                  % (name, before / 1024.0, after / 1024.0))
    apt.check(a.alive(), "%s: the agent lives on" % name)


def start_capped_agent():
    """An agent whose descriptor limit puts its connection cap at 1,024."""
    import resource
    saved = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (FLOOD_CAP_LIMIT, saved[1]))
    try:
        return start_agent()
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, saved)


def chosen(name):
    """Whether the environment's SHAPES (comma-separated parts of names)
    picks the shape; all without it."""
    picks = [p for p in os.environ.get("SHAPES", "").split(",") if p]
    return not picks or any(p in name for p in picks)


def workers_shapes(long_form):
    """The shapes on agents of their own: the CI form with short windows,
    the long form (bench) with 20 s windows and the flood at full size."""
    seconds = 20 if long_form else 6
    a = start_agent()
    try:
        phased_check(a.port, a.ca, "warm")
        for name, start in SHAPES:
            if chosen(name):
                run_shape(a, name, start, seconds)
    finally:
        a.stop()
    if not chosen("flood past the connection cap"):
        return
    a = start_agent() if long_form else start_capped_agent()
    try:
        phased_check(a.port, a.ca, "warm")
        scale = 1.0 if long_form else FLOOD_CI_SCALE
        run_shape(a, "flood past the connection cap", lambda x: Attacks(flood_attacks(x, scale)), seconds)
    finally:
        a.stop()


def bench():
    a = start_agent()
    try:
        # Warm: the handshake path and the session table once.
        timed_checks(a.port, a.ca, 20, 0.0, keep=True)
        base_threads, base_fds, idle_rss = proc_counts(a.pid)
        print("agent idle: %d threads, %d descriptors, %.1f MB resident" % (base_threads, base_fds, idle_rss / 1024.0))
        slow = SlowClients(a.port, a.ca, 1000, 2.5)
        slow.thread.start()
        t0 = time.monotonic()
        while slow.open < 990 and time.monotonic() - t0 < 60:
            time.sleep(0.2)
        time.sleep(1)
        threads, fds, _ = proc_counts(a.pid)
        lat_keep, bad_keep = timed_checks(a.port, a.ca, 500, 0.005, keep=True)
        lat_new, bad_new = timed_checks(a.port, a.ca, 200, 0.005, keep=False)
        threads2, fds2, _ = proc_counts(a.pid)
        print("1,000 slow connections (%d open, %d reconnects): agent %d threads, %d descriptors (%d/%d later)"
              % (slow.open, slow.reconnects, threads, fds, threads2, fds2))
        print("  normal page, kept alive: p50 %.2f ms, p99 %.2f ms, worst %.2f ms, %d failures of %d"
              % (pct(lat_keep, 50) * 1e3, pct(lat_keep, 99) * 1e3, max(lat_keep) * 1e3, bad_keep, len(lat_keep)))
        print("  normal page, new connection each: p50 %.2f ms, p99 %.2f ms, worst %.2f ms, %d failures of %d"
              % (pct(lat_new, 50) * 1e3, pct(lat_new, 99) * 1e3, max(lat_new) * 1e3, bad_new, len(lat_new)))
        slow.close()

        # Session flood from one origin while another opens pages.
        res = {}
        flooder = threading.Thread(target=lambda: res.update(refused=flood(a.port, a.ca, 5000, "flood")))
        flooder.start()
        other_refused, other_total = 0, 0
        i = 0
        while flooder.is_alive() or i < 50:
            status, code = Page(a.port, a.ca, origin=OTHER, keep=False).install_check("other%d" % i)
            other_refused += not (status == 200 and code == 0)
            other_total += 1
            i += 1
        flooder.join()
        print("session flood: 5,000 new SessionIDs from one origin (%d refused); another origin's new pages: %d of %d "
              "refused" % (res["refused"], other_refused, other_total))

        time.sleep(2)
        _, _, base = proc_counts(a.pid)
        base_mb, peak_kb, seconds, results = big_bodies(a)
        busy = sum(r[1] for r in results)
        cut = sum(r[2] for r in results)
        ok = sum(1 for r in results if r[0] == 200)
        print("30 concurrent 15 MB bodies: %d answered 200 in %.1f s (%d 503 answers, %d cut off while sending, each "
              "tried again); resident %.1f MB before, peak %.1f MB" % (ok, seconds, busy, cut, base / 1024.0,
                                                                      peak_kb / 1024.0))
        time.sleep(60)
        _, _, after = proc_counts(a.pid)
        print("  a minute after: %.1f MB resident (%+.1f MB against before)" % (after / 1024.0, (after - base) / 1024.0))
        apt.check(a.alive(), "the agent lives on")
        run_lockouts(a, True)
    finally:
        a.stop()
    workers_shapes(True)


if __name__ == "__main__":
    {"ci": ci, "bench": bench, "lockouts": lockouts, "shapes": lambda: workers_shapes(False),
     "shapes-long": lambda: workers_shapes(True)}[sys.argv[2]]()
    if apt.failures:
        print("%d failure(s)" % len(apt.failures))
        sys.exit(1)
    print("ok")

#!/usr/bin/env python3
"""What connections leave in the agent once they are gone: thousands of
half-sent TLS handshakes (the 5-byte head of a 16 KiB handshake record,
then a byte every 15 ms), idle TLS connections, and a mix of those with
silent TCP connections and request heads that never end, each against an
agent of its own; once every connection is closed, the agent's resident
memory must come back to within MARGIN_KB of what it was before within
SETTLE_S seconds, and no descriptor may stay.

usage: agent_conn_memory.py <Kestrovan4NP binary> ci
       agent_conn_memory.py <Kestrovan4NP binary> bench
"ci" asserts (the memory figures only in a plain build: a sanitizer's
allocator keeps freed blocks in quarantine); "bench" prints the figures
(resident memory before, at the peak and after, and how long it took to
come back) and asserts nothing.
Environment: QX_SANITIZE (a sanitizer build).
"""
import multiprocessing
import os
import resource
import socket
import ssl
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agent_program_test as apt  # noqa: E402  (reads the binary from argv[1])

SANITIZED = os.environ.get("QX_SANITIZE") == "1"
# The most connections an attack holds at once (fewer when the descriptor
# limit is lower).
WANTED = 4000
# Client processes that hold them (one interpreter cannot feed thousands of
# sockets a byte every few milliseconds).
PROCS = 4
# How long each attack holds its connections.
HOLD_S = 5.0
# Resident memory must come back within this much of the figure before the
# attack. The agent's own state grows a little with use (the session table,
# the log, the TLS library's caches, pages of the allocator's arenas that
# hold a live block), which measures 0.3-3 MB here; 8 MB is what some 150
# half-sent handshakes hold (about 50 kB each), a small part of any attack
# here.
MARGIN_KB = 8 * 1024
# ... within this many seconds of the attack's end.
SETTLE_S = 30
# When the figures are printed, resident memory this many seconds after the
# close as well.
LATER_S = 5
# The 5-byte head of a TLS record announcing a 16 KiB handshake message.
RECORD_HEAD = b"\x16\x03\x01\x40\x00"
# A request head whose last line never ends.
HEAD = ("POST / HTTP/1.1\r\nHost: localhost\r\nOrigin: %s\r\nX-Pad: " % apt.ORIGIN).encode()


def raise_fd_limit():
    """Raises this process's descriptor limit (the agent inherits it) as far
    as allowed; returns the new soft limit."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = hard if hard != resource.RLIM_INFINITY else 65536
    want = min(want, 65536)
    if want > soft:
        try:
            resource.setrlimit(resource.RLIMIT_NOFILE, (want, hard))
            soft = want
        except (ValueError, OSError):
            pass
    return soft


def attack_size(limit):
    """Connections one attack opens: what the agent keeps open at most under
    this limit (it keeps 128 descriptors for itself) and the client
    processes can hold, less a margin."""
    return max(64, min(WANTED, limit - 128 - 64, (limit - 64) * PROCS))


def proc_counts(pid):
    """Descriptors and resident kB of the agent."""
    fds = len(os.listdir("/proc/%d/fd" % pid))
    rss = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return fds, rss


def connect(port, kind, ca):
    """One attacking connection: [socket, bytes of its payload sent]."""
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    if kind == "handshake":
        s.sendall(RECORD_HEAD)
    elif kind in ("idle", "head"):
        s = ssl.create_default_context(cafile=ca).wrap_socket(s, server_hostname="localhost")
    s.setblocking(False)
    return [s, 0]


def trickle(c, kind):
    """One more byte: of the announced handshake record, or of a request
    head that never ends."""
    if kind == "handshake":
        data = b"\x01" if c[1] == 0 else b"\x00"
    elif kind == "head":
        data = HEAD[c[1]:c[1] + 1] or b"a"
    else:
        return
    try:
        if c[0].send(data) == 1:
            c[1] += 1
    except (BlockingIOError, ssl.SSLWantWriteError, ssl.SSLWantReadError):
        pass


def client(port, ca, kinds, gap, opened, go_on):
    """One client process: opens its connections, counts them in opened and
    trickles until go_on clears; then closes them all at once."""
    conns = []
    for kind in kinds:
        try:
            conns.append((kind, connect(port, kind, ca)))
        except (OSError, ValueError):
            pass
        with opened.get_lock():
            opened.value += 1
    while go_on.is_set():
        t0 = time.monotonic()
        for kind, c in conns:
            try:
                trickle(c, kind)
            except OSError:
                pass
        time.sleep(max(0.0, gap - (time.monotonic() - t0)))
    for _, c in conns:
        try:
            c[0].close()
        except OSError:
            pass


def run_attack(agent, kinds, gap=0.015):
    """Opens the connections of kinds (one entry each) from PROCS processes,
    holds them HOLD_S seconds trickling, closes them all; returns resident
    kB at the peak and the descriptors the agent had open at it."""
    mp = multiprocessing.get_context("fork")
    opened = mp.Value("i", 0)
    go_on = mp.Event()
    go_on.set()
    procs = [mp.Process(target=client, args=(agent.port, agent.ca, kinds[i::PROCS], gap, opened, go_on), daemon=True)
             for i in range(PROCS)]
    for p in procs:
        p.start()
    peak, peak_fds = 0, 0
    t0 = time.monotonic()
    held_from = None
    while True:
        fds, rss = proc_counts(agent.pid)
        if rss > peak:
            peak = rss
        peak_fds = max(peak_fds, fds)
        now = time.monotonic()
        if held_from is None and (opened.value >= len(kinds) or now - t0 > 60):
            held_from = now
        if held_from is not None and now - held_from >= HOLD_S:
            break
        time.sleep(0.1)
    go_on.clear()
    for p in procs:
        p.join(30)
        if p.is_alive():
            p.kill()
            p.join()
    return peak, peak_fds


def settle(agent, base_kb, base_fds):
    """Waits up to SETTLE_S seconds for resident memory to come within
    MARGIN_KB of base (not in a sanitizer build) and the descriptors back to
    base; returns resident kB, descriptors and seconds taken."""
    t0 = time.monotonic()
    while True:
        fds, rss = proc_counts(agent.pid)
        took = time.monotonic() - t0
        if ((SANITIZED or rss - base_kb <= MARGIN_KB) and fds <= base_fds) or took >= SETTLE_S:
            return rss, fds, took
        time.sleep(0.25)


def warm(agent):
    """Normal pages, each on a new connection, from several threads at once,
    so that the workers' first use is behind the start figure."""

    def pages():
        for i in range(10):
            apt.check(agent.post(apt.cmd("InstallCheck", sid="warm%d" % i, **{"0": "w", "1": "Browser", "2": "10"}))[0]
                      == 200, "a normal page is answered")

    threads = [threading.Thread(target=pages) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


ATTACKS = (
    ("half-sent handshakes", lambda n: ["handshake"] * n),
    ("idle connections", lambda n: ["idle"] * (n // 4)),
    ("mixed", lambda n: ["handshake", "idle", "head", "tcp"] * (n // 8)),
)


def one_attack(mode, name, kinds):
    """One attack on an agent of its own, held to that agent's start figure
    (after a few normal pages)."""
    agent = apt.Agent([apt.free_port()])
    if not agent.port:
        print("agent did not start:", "".join(agent.banner))
        agent.stop()
        sys.exit(1)
    try:
        warm(agent)
        time.sleep(1)
        base_fds, base = proc_counts(agent.pid)
        peak, peak_fds = run_attack(agent, kinds)
        after, fds, took = settle(agent, base, base_fds)
        print("%s (%d connections): resident %.1f MB before, peak %.1f MB, %.1f MB %.1f s after the close (%+.1f MB); "
              "descriptors %d, peak %d, %d after"
              % (name, len(kinds), base / 1024.0, peak / 1024.0, after / 1024.0, took, (after - base) / 1024.0,
                 base_fds, peak_fds, fds), flush=True)
        if mode != "ci":
            # Where it settles, once every trim has run.
            time.sleep(max(0.0, LATER_S - took))
            later = proc_counts(agent.pid)[1]
            print("  %d s after the close: %.1f MB (%+.1f MB)" % (LATER_S, later / 1024.0, (later - base) / 1024.0),
                  flush=True)
            return
        apt.check(fds <= base_fds, "%s: every descriptor was closed (%d -> %d)" % (name, base_fds, fds))
        if not SANITIZED:
            apt.check(after - base <= MARGIN_KB, "%s: resident memory came back within %d s (%.1f -> %.1f MB)"
                      % (name, SETTLE_S, base / 1024.0, after / 1024.0))
        apt.check(agent.alive(), "%s: the agent lives on" % name)
        status, _ = agent.post(apt.cmd("InstallCheck", sid="after", **{"0": "a", "1": "Browser", "2": "10"}))
        apt.check(status == 200, "%s: a normal page is answered after it" % name)
    finally:
        agent.stop()


def main(mode):
    n = attack_size(raise_fd_limit())
    for name, kinds_of in ATTACKS:
        one_attack(mode, name, kinds_of(n))


if __name__ == "__main__":
    main(sys.argv[2])
    if apt.failures:
        print("%d failure(s)" % len(apt.failures))
        sys.exit(1)
    print("ok")

#!/usr/bin/env python3
"""Requests that wait for their turn behind certificate checks that wait on
silent servers leave nothing behind them and keep no other page out.

The installed agent pins the site's root and sets the toolkit's network
time-out (TIME_OUT) to a few seconds; its descriptor limit is a desktop
session's 1,024. A stalled page has handed Init a server certificate of the
pinned root whose CRL server accepts and never answers, so each of its
checks waits out the time-out and the requests behind it wait for a turn.
While the normal page (another origin) sends InstallCheck four times a
second on new TLS connections, each shape runs:
- "aborting page": the stalled page sends EnvelopData on six connections
  and closes each 0.2 s later, as a page's aborted fetch does;
- "local client": a local client opens thousands of connections, each with
  one small EnvelopData of the stalled page, and keeps them open;
- "waiting bodies": 300 connections each with a 250,405-byte EnvelopData of
  the stalled page;
- "slow origins": 96 such requests in flight across the four allowed
  origins, while one of those origins' own page makes its Init and
  EnvelopData, which are answered within the call's budget;
- "waiting on every origin": 64 such requests of each of the four origins
  in flight, with the flood past the connection cap of agent_hostile.py,
  hold every turn and check slot and wait for more; the normal page, whose
  Init took a certificate that checks, sends EnvelopData once a second,
  answered with p50 under 2 s and p99 under 5 s and never refused ("bench"
  also runs it without the flood); and the same with eight stalled origins,
  which between them want twice the check slots there are ("ci" runs it
  without the flood, 32 requests of each; "bench" with 64, with and without
  the flood).
The normal page must be answered (at least 95 %, p99 under 2 s) throughout,
and once a shape ends the agent's descriptors and memory come back within
seconds. "mix" runs every shape at once, with the worker shapes of
agent_hostile.py and its flood sized to reach the agent's connection cap,
and two processes' floods of hellos (of ffdhe8192 and of X25519, each
connection closed at once), while the normal page calls on a fixed schedule (a late answer never puts
off the next call), on new connections and on a kept-alive one.

usage: agent_isolation_turns.py <build dir> [ci|bench|mix]
"ci" is the short form; "bench" the long one (a client of 4,300
connections, 20 s windows) that also runs the mix for 150 s; "mix" only the
mix (MIX_SECONDS, 150 by default). Environment: QX_SANITIZE (a sanitizer
build), SHAPES (parts of the names of the shapes to run), DESCRIPTOR_LIMIT
(the agent's descriptor limit, 1,024 by default; "default" leaves it the
one this process has, so that the agent's cap is its 4,096 connections),
TIME_OUT (the toolkit's network time-out in seconds, 4 by default).
"""
import multiprocessing
import os
import resource
import signal
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
MODE = sys.argv[2] if len(sys.argv) > 2 else "ci"
import agent_isolation_fetch as iso  # noqa: E402  (takes the build folder from argv[1])
import agent_hostile as hostile  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "..", "httpd", "tests", "data"))
import hello_flood  # noqa: E402

apt = iso.apt
iso.TIME_OUT = int(os.environ.get("TIME_OUT", iso.TIME_OUT))
iso.BUDGET = 3 * iso.TIME_OUT
STALLED = iso.SLOW_PAGE
ORIGINS = iso.LATE_ORIGINS  # four origins, the stalled page's first
EIGHT = ORIGINS + ["https://p%d.example" % i for i in (5, 6, 7, 8)]  # eight stalled origins
DESKTOP_LIMIT = os.environ.get("DESCRIPTOR_LIMIT", "1024")
LONG = MODE == "bench"
WINDOW = 20 if LONG else 6
FDS_BACK = 5.0  # seconds in which the descriptors must come back
TURN_WAITERS = 64  # requests of each stalled origin in flight that wait for turns


def start_agent(tmp, directory):
    """The installed agent with the pinned root, under a desktop's limit."""
    saved = resource.getrlimit(resource.RLIMIT_NOFILE)
    if DESKTOP_LIMIT != "default":
        resource.setrlimit(resource.RLIMIT_NOFILE, (int(DESKTOP_LIMIT), saved[1]))
    try:
        return iso.start_agent(tmp, directory, EIGHT + [iso.OTHER_PAGE, apt.ORIGIN])
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, saved)


def open_page(agent, origin, sid, cert_b64):
    r = iso.call(agent, origin, sid, "InstallCheck", **{"0": sid, "1": "Chrome", "2": "300"})
    apt.check(r.get("ResultCode") == 0, "%s: InstallCheck: %r" % (origin, r))
    r = iso.call(agent, origin, sid, "Init", **{"0": "", "1": cert_b64, "2": 48, "3": 15, "4": "", "5": 0,
                                               "6": 0, "7": ""})
    apt.check(r.get("ResultCode") == 1, "%s: Init takes the server certificate: %r" % (origin, r))


def envelop_request(origin, sid, size=None):
    """A whole EnvelopData request (head and body) of the page; its body
    size bytes when given."""
    body = apt.cmd("EnvelopData", sid=sid, **{"0": sid, "1": "text"})
    if size:
        body = apt.cmd("EnvelopData", sid=sid, **{"0": sid, "1": "t" * (size - len(body) + 4)})
    data = body.encode()
    return hostile.post_head(len(data), origin) + data


def descriptors(agent):
    return hostile.proc_counts(agent.pid)[1]


def fds_come_back(agent, name, base):
    """The descriptors are back near where they were within FDS_BACK s."""
    t0 = time.monotonic()
    fds = descriptors(agent)
    while fds > base + 16 and time.monotonic() - t0 < FDS_BACK:
        time.sleep(0.1)
        fds = descriptors(agent)
    print("%s: descriptors %d before, %d %.1f s after the shape ended" % (name, base, fds, time.monotonic() - t0),
          flush=True)
    apt.check(fds <= base + 16, "%s: the descriptors came back within %g s (%d before, %d after)"
              % (name, FDS_BACK, base, fds))


def aborting(agent, request):
    """A page's fetches that it aborts 0.2 s after sending them."""
    def one(attack, i):
        s = hostile.tls_socket(agent.port, agent.ca)
        try:
            s.sendall(request)
            attack.stop.wait(0.2)
        finally:
            s.close()
    return one


def holders(agent, request, count):
    """count connections each sending request once and then held open
    (one that fails to open is left out)."""
    def one(attack, i):
        conns = []
        try:
            for _ in range(count):
                if attack.stop.is_set():
                    break
                try:
                    s = hostile.tls_socket(agent.port, agent.ca)
                    s.sendall(request)
                    conns.append(s)
                except (OSError, ValueError):
                    attack.stop.wait(0.01)
            attack.stop.wait()
        finally:
            for s in conns:
                s.close()
    return one


def slow_senders(agent, per_origin, origins=ORIGINS):
    """per_origin requests of each stalled origin in flight: each answered
    one is sent again."""
    def one(attack, i):
        n = i % len(origins)
        s = hostile.tls_socket(agent.port, agent.ca, timeout=apt.TIMEOUT)
        try:
            s.sendall(envelop_request(origins[n], "stalled%d" % n))
            while s.recv(65536):
                pass
        finally:
            s.close()
    return lambda: hostile.Attack(per_origin * len(origins), one)


def shapes(agent):
    """The shapes as (name, starter): each starter starts the attack and
    returns what closes it."""
    client = 4300 if LONG else 1600
    stalled = envelop_request(STALLED, "stalled0")
    big = envelop_request(STALLED, "stalled0", 250405)
    return (
        ("aborting page", lambda a: hostile.Attack(6, aborting(agent, stalled))),
        ("local client", lambda a: hostile.Attack(8, holders(agent, stalled, client // 8))),
        ("waiting bodies", lambda a: hostile.Attack(10, holders(agent, big, 30))),
    )


class Peak:
    """The agent's most descriptors and resident kB while it lives."""

    def __init__(self, agent):
        self.agent, self.fds, self.rss = agent, 0, 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop.wait(0.2):
            try:
                _, fds, rss = hostile.proc_counts(self.agent.pid)
            except OSError:
                return
            self.fds, self.rss = max(self.fds, fds), max(self.rss, rss)

    def close(self, name):
        self.stop.set()
        self.thread.join()
        print("%s: at the peak %d descriptors, %.1f MB resident" % (name, self.fds, self.rss / 1024.0), flush=True)


def run_shape(agent, name, start):
    base = descriptors(agent)
    peak = Peak(agent)
    try:
        hostile.run_shape(agent, name, start, WINDOW)
    finally:
        peak.close(name)
    fds_come_back(agent, name, base)


def slow_origins(agent, good_b64):
    """96 stalled requests in flight across the four origins; meanwhile the
    first origin's own page makes its Init and EnvelopData with the site's
    certificate, each answered within the call's budget."""
    name = "slow origins"
    base = descriptors(agent)
    peak = Peak(agent)
    attack = slow_senders(agent, 24)()
    try:
        time.sleep(3.0)
        sid = "own-page"
        waits = []
        for mid, params in (("InstallCheck", {"0": sid, "1": "Chrome", "2": "300"}),
                            ("Init", {"0": "", "1": good_b64, "2": 48, "3": 15, "4": "", "5": 0, "6": 0, "7": ""}),
                            ("EnvelopData", {"0": sid, "1": "text"})):
            t0 = time.monotonic()
            r = iso.call(agent, STALLED, sid, mid, **params)
            waits.append((mid, time.monotonic() - t0, r.get("ResultCode", r)))
        print("%s: the origin's own page: %s" % (name, ", ".join("%s %s in %.1f s" % (m, c, w)
                                                                   for m, w, c in waits)), flush=True)
        for mid, w, _ in waits:
            apt.check(w < iso.BUDGET + 3, "%s: %s answered within the call's budget (%.1f s)" % (name, mid, w))
        rows = hostile.paced_page(agent, WINDOW)
        ok = 100.0 * sum(1 for r in rows if r[0]) / max(1, len(rows))
        total = [r[1] + r[2] + r[3] for r in rows]
        print("%s: normal page %d requests, %.1f %% answered, p99 %.0f ms" % (name, len(rows), ok,
                                                                              hostile.pct(total, 99) * 1e3))
        apt.check(ok >= 95.0, "%s: the normal page was answered (%.1f %%)" % (name, ok))
        apt.check(hostile.pct(total, 99) < apt.PROMPT, "%s: the normal page's p99 is under %g s" % (name, apt.PROMPT))
    finally:
        attack.close()
        peak.close(name)
    fds_come_back(agent, name, base + 2)


def normal_envelopes(agent, sid, seconds):
    """The normal page (another origin, whose Init took its site's
    certificate) sends EnvelopData once a second for seconds, each on a new
    connection and without waiting for the one before: [(its answer's code,
    or the HTTP status, seconds to the answer)]."""
    rows = []
    lock = threading.Lock()

    def one():
        t0 = time.monotonic()
        try:
            r = iso.call(agent, iso.OTHER_PAGE, sid, "EnvelopData", **{"0": sid, "1": "text"})
            code = r.get("ResultCode", r.get("status"))
        except OSError as e:
            code = str(e)
        with lock:
            rows.append((code, time.monotonic() - t0))

    threads = []
    t0 = time.monotonic()
    for i in range(int(seconds)):
        time.sleep(max(0.0, t0 + i - time.monotonic()))
        threads.append(threading.Thread(target=one, daemon=True))
        threads[-1].start()
    for t in threads:
        t.join(apt.TIMEOUT)
    return rows


def waiting_everywhere(agent, valid_b64, flood, origins=ORIGINS):
    """TURN_WAITERS requests of each stalled origin in flight (with the
    flood past the connection cap when flood): they hold every turn and
    wait for more, each of their checks on the silent server. The normal
    page of another origin, holding no turn, gets the next one that frees:
    its EnvelopData (one a second) are answered with p50 under 2 s and p99
    under 5 s, none refused. With eight origins, which between them want
    twice the check slots there are, some of them often hold none either:
    the page still goes first, as they held turns lately and it did not."""
    name = "waiting on every origin" + ("" if flood else ", no flood") + \
        ("" if origins is ORIGINS else ", %d origins" % len(origins))
    sid = "normal-envelopes"
    open_page(agent, iso.OTHER_PAGE, sid, valid_b64)
    base = descriptors(agent)
    peak = Peak(agent)
    # "ci" keeps as many in flight with eight origins as with four.
    per_origin = TURN_WAITERS if LONG else TURN_WAITERS * len(ORIGINS) // len(origins)
    attacks = [slow_senders(agent, per_origin, origins)()]
    if flood:
        attacks += hostile.flood_attacks(agent, 1.0 if LONG else hostile.FLOOD_CI_SCALE)
    try:
        time.sleep(4.0)  # every turn taken, the queues full
        rows = normal_envelopes(agent, sid, 40 if LONG else 20)
    finally:
        for x in attacks:
            x.close()
        peak.close(name)
    waits = [w for _, w in rows]
    # A connection the flood at the cap cut short is counted, not excused:
    # at most one in twenty.
    cut = [c for c, _ in rows if not isinstance(c, int)]
    refused = [c for c, _ in rows if isinstance(c, int) and c != 1]
    ok = 100.0 * (len(rows) - len(cut) - len(refused)) / max(1, len(rows))
    print("%s: normal page's EnvelopData %d sent, %.1f %% answered, codes %s; waits p50 %.2f s, p99 %.2f s, "
          "worst %.2f s" % (name, len(rows), ok, sorted(set(str(c) for c, _ in rows)), hostile.pct(waits, 50),
                            hostile.pct(waits, 99), max(waits or [0.0])), flush=True)
    apt.check(not refused, "%s: none of the normal page's EnvelopData refused: %r" % (name, refused))
    apt.check(ok >= 95.0, "%s: the normal page's EnvelopData answered (%.1f %%)" % (name, ok))
    apt.check(hostile.pct(waits, 50) < 2.0, "%s: the normal page's p50 is under 2 s (%.2f s)"
              % (name, hostile.pct(waits, 50)))
    apt.check(hostile.pct(waits, 99) < 5.0, "%s: the normal page's p99 is under 5 s (%.2f s)"
              % (name, hostile.pct(waits, 99)))
    fds_come_back(agent, name, base + 2)


def mix(agent, seconds):
    """Every shape at once, with the worker shapes and the flood of
    agent_hostile.py, for seconds; the flood is at least about three times
    the agent's connection cap, so that it reaches it. Meanwhile the normal
    page calls on a fixed schedule (a late answer never puts off the next
    call): four times a second on new connections, with the same pass
    mark, and four times a second on one kept-alive connection."""
    name = "the mix of every shape"
    base = descriptors(agent)
    cap = hostile.agent_cap(agent.pid)
    _, _, before = hostile.proc_counts(agent.pid)
    attacks = [start(agent) for _, start in shapes(agent)]
    attacks.append(slow_senders(agent, 24)())
    attacks += [start(agent) for _, start in hostile.SHAPES]
    attacks += hostile.flood_attacks(agent, 1.0 if LONG else max(hostile.FLOOD_CI_SCALE, cap / 4096.0))
    # One process each sends hellos offering only ffdhe8192 and only X25519
    # as fast as it can, each on a new connection closed at once.
    hellos = []
    for group in ("ffdhe8192", "X25519"):
        hello, sent = hello_flood.canned_hello(group), multiprocessing.get_context("fork").Value("l", 0)
        hellos.append(sent)
        attacks.append(hostile.ProcessAttack(
            1, lambda attack, i, hello=hello, sent=sent: hello_flood.flood(agent.port, hello, attack.stop, sent)))
    peak_fds, peak_rss = 0, 0
    rows, kept = [], []
    try:
        time.sleep(4.0)
        pages = [threading.Thread(target=lambda: rows.extend(hostile.scheduled_page(agent, seconds)), daemon=True),
                 threading.Thread(target=lambda: kept.extend(hostile.scheduled_kept_alive(agent, seconds)),
                                  daemon=True)]
        for t in pages:
            t.start()
        while any(t.is_alive() for t in pages):
            _, fds, rss = hostile.proc_counts(agent.pid)
            peak_fds, peak_rss = max(peak_fds, fds), max(peak_rss, rss)
            pages[0].join(1.0)
        for t in pages:
            t.join()
    finally:
        for x in attacks:
            x.close()
    after = hostile.settle_rss(agent.pid, before, 30)
    ok = 100.0 * sum(1 for r in rows if r[0]) / max(1, len(rows))
    total = [r[1] + r[2] + r[3] for r in rows]
    print("%s (%d s): normal page %d requests, %.1f %% answered, p50 %.0f ms, p99 %.0f ms; descriptors %d before, "
          "peak %d (cap %d connections: %s); resident %.1f MB before, peak %.1f MB, %.1f MB after"
          % (name, seconds, len(rows), ok, hostile.pct(total, 50) * 1e3, hostile.pct(total, 99) * 1e3, base,
             peak_fds, cap, "reached" if peak_fds - base >= cap else "not reached", before / 1024.0,
             peak_rss / 1024.0, after / 1024.0), flush=True)
    print("%s: p50/p99 connect %.0f/%.0f ms, handshake %.0f/%.0f ms, answer %.0f/%.0f ms"
          % (name, hostile.pct([r[1] for r in rows], 50) * 1e3, hostile.pct([r[1] for r in rows], 99) * 1e3,
             hostile.pct([r[2] for r in rows], 50) * 1e3, hostile.pct([r[2] for r in rows], 99) * 1e3,
             hostile.pct([r[3] for r in rows], 50) * 1e3, hostile.pct([r[3] for r in rows], 99) * 1e3), flush=True)
    kept_ok = 100.0 * sum(1 for r in kept if r[0]) / max(1, len(kept))
    print("%s: kept-alive page %d requests, %.1f %% answered, p50 %.0f ms, p99 %.0f ms; hello floods %d and %d"
          % (name, len(kept), kept_ok, hostile.pct([r[1] for r in kept], 50) * 1e3,
             hostile.pct([r[1] for r in kept], 99) * 1e3, hellos[0].value, hellos[1].value), flush=True)
    apt.check(ok >= 95.0, "%s: the normal page was answered (%.1f %%)" % (name, ok))
    apt.check(hostile.pct(total, 99) < apt.PROMPT, "%s: the normal page's p99 is under %g s (%.3f s)"
              % (name, apt.PROMPT, hostile.pct(total, 99)))
    if not hostile.SANITIZED:
        apt.check(after - before <= 100 * 1024, "%s: resident memory came back (%.1f -> %.1f MB)"
                  % (name, before / 1024.0, after / 1024.0))
    fds_come_back(agent, name, base)


def run():
    with iso.installed_site("kv4np-turns-", start_agent, quiet=True) as (slow, directory, agent):
        if agent is None:
            return
        root_key = iso.load_key("root.key")
        stalled_b64 = iso.leaf(iso.name("SessionRootCA"), root_key, crl=slow.url("/crl-silent"))
        good_b64 = iso.leaf(iso.name("SessionRootCA"), root_key)
        # A page whose check succeeds: its CRL comes from the site's directory.
        valid_b64 = iso.leaf(iso.name("SessionRootCA"), root_key,
                             crl="http://127.0.0.1:%d/crl/root.crl" % directory.port)
        for n, origin in enumerate(EIGHT):
            open_page(agent, origin, "stalled%d" % n, stalled_b64)
        hostile.phased_check(agent.port, agent.ca, "warm")
        if MODE != "mix":
            for name, start in shapes(agent):
                if hostile.chosen(name):
                    run_shape(agent, name, start)
            if hostile.chosen("slow origins"):
                slow_origins(agent, good_b64)
            if hostile.chosen("waiting on every origin"):
                waiting_everywhere(agent, valid_b64, flood=True)
            if hostile.chosen("waiting on every origin, no flood, 8 origins"):
                waiting_everywhere(agent, valid_b64, flood=False, origins=EIGHT)
            if LONG and hostile.chosen("waiting on every origin, 8 origins"):
                waiting_everywhere(agent, valid_b64, flood=True, origins=EIGHT)
            if LONG and hostile.chosen("waiting on every origin, no flood"):
                waiting_everywhere(agent, valid_b64, flood=False)
        if MODE in ("mix", "bench"):
            mix(agent, int(os.environ.get("MIX_SECONDS", "150")))

if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *args: sys.exit(1))
    run()
    if apt.failures:
        print("%d failure(s)" % len(apt.failures))
        sys.exit(1)
    print("ok")

#!/usr/bin/env python3
"""A selection window left open holds up only the commands: while it waits
for the user under the command lock, the installed agent (on a private
Xvfb) still answers every origin's requests that take no lock, on new TLS
connections (their handshakes too), although forty commands of another
origin wait for the lock meanwhile; those wait outside the workers and are
all answered once the window closes. Then TerminateCS ends the agent within
about a second of its reply.

usage: agent_window_open.py <build dir>
       agent_window_open.py <build dir> flood <seconds> own|other
The flood form is a benchmark: while the window is open, a page (of the
window's origin, or of another) sends InstallCheck after InstallCheck on
kept-alive connections, each with a new 1,000-byte SessionID, at about
1,400 calls a second for the given time; it prints the agent's resident
memory at the start, every ten seconds, at the peak and after the window
closes.
Environment: QX_HOME_STANDIN (the home stand-in preload), QX_SANITIZE.
"""
import json
import multiprocessing
import os
import shutil
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import page_test as pt  # noqa: E402  (takes the build folder from argv[1])
import agent_hostile as ah  # noqa: E402

apt = pt.apt
PAGE_A = "https://window.example"
PAGE_B = "https://other.example"
WAITING = 40       # commands of page B sent while the window is open
PROBES = 20        # requests of each origin timed meanwhile


def call(agent, origin, sid, mid, timeout=apt.TIMEOUT, **params):
    page = ah.Page(agent.port, agent.ca, origin=origin, keep=False, timeout=timeout)
    status, text, _ = page.post(apt.cmd(mid, sid, **params))
    return json.loads(text) if status == 200 else {"status": status}


def probe(agent, origin, i):
    """InstallCheck of origin on a new TLS connection: (answered, seconds)."""
    t0 = time.monotonic()
    try:
        r = call(agent, origin, "probe%d" % i, "InstallCheck", timeout=5, **{"0": "probe%d" % i, "1": "Chrome",
                                                                               "2": "10"})
        ok = r.get("ResultCode") == 0
    except (OSError, ValueError, ah.http.client.HTTPException):
        ok = False
    return ok, time.monotonic() - t0


FLOOD_RATE = 1400  # calls a second, all workers together
FLOOD_WORKERS = 4
SID_BYTES = 1000


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def flood_worker(port, ca, origin, index, seconds, sent):
    """InstallCheck with a new SessionID of SID_BYTES bytes, one kept-alive
    connection, FLOOD_RATE / FLOOD_WORKERS calls a second; adds the calls
    answered with code 0 to sent."""
    page = ah.Page(port, ca, origin=origin)
    rate = FLOOD_RATE / FLOOD_WORKERS
    t0 = time.monotonic()
    i = ok = 0
    while time.monotonic() - t0 < seconds:
        ahead = t0 + i / rate - time.monotonic()
        if ahead > 0:
            time.sleep(ahead)
        sid = ("w%d-%d-" % (index, i)).ljust(SID_BYTES, "f")
        i += 1
        try:
            status, code = page.install_check(sid)
            ok += status == 200 and code == 0
        except (OSError, ValueError, ah.http.client.HTTPException):
            pass
    page.close()
    with sent.get_lock():
        sent.value += ok


def flood(agent, seconds, own):
    """The flood beside the open window; prints the figures."""
    origin = PAGE_A if own else PAGE_B
    pid = agent.proc.pid
    ctx = multiprocessing.get_context("fork")
    sent = ctx.Value("l", 0)
    start = rss_mb(pid)
    print("window open; flood of %s's InstallCheck (new %d-byte SessionIDs, %d a second) for %d s; resident %.1f MiB"
          % ("the window's origin" if own else "another origin", SID_BYTES, FLOOD_RATE, seconds, start), flush=True)
    workers = [ctx.Process(target=flood_worker, args=(agent.port, agent.ca, origin, i, seconds, sent))
               for i in range(FLOOD_WORKERS)]
    t0 = time.monotonic()
    for w in workers:
        w.start()
    peak, shown = start, 0
    while any(w.is_alive() for w in workers):
        time.sleep(1)
        now = rss_mb(pid)
        peak = max(peak, now)
        if time.monotonic() - t0 >= shown + 10:
            shown += 10
            print("  %4d s: resident %.1f MiB (%+.1f)" % (shown, now, now - start), flush=True)
    took = time.monotonic() - t0
    for w in workers:
        w.join()
    end = rss_mb(pid)
    peak = max(peak, end)
    print("%d calls answered in %.0f s (%.0f a second); resident at the start %.1f MiB, peak %.1f (%+.1f), end %.1f "
          "(%+.1f); %.0f bytes a call at the peak"
          % (sent.value, took, sent.value / took, start, peak, peak - start, end, end - start,
             (peak - start) * 1048576 / max(sent.value, 1)), flush=True)
    apt.check(sent.value > 0, "the flood's calls are answered")
    apt.check(peak - start < 32, "resident memory within +32 MiB of its start (%+.1f)" % (peak - start))
    return start


def run(flood_args=None):
    missing = [t for t in ("Xvfb", "xdotool", "openssl") if not shutil.which(t)]
    if missing:
        apt.check(False, "missing %s (scripts/setup.sh installs them)" % " ".join(missing))
        return
    tmp = tempfile.mkdtemp(prefix="kv4np-window-")
    x = agent = None
    try:
        x = pt.Xvfb()
        apt.check(x.display is not None, "Xvfb reports its display")
        root = os.path.join(tmp, "prefix")
        pt.install(root)
        user_home = os.path.join(tmp, "user")
        pt.make_store(tmp, user_home)
        env = {"DISPLAY": x.display, "QT_QPA_PLATFORM": "xcb", "HOME": user_home,
               "QX_TEST_PASSWD_HOME": user_home, "LD_PRELOAD": apt.preload(os.environ["QX_HOME_STANDIN"])}
        if os.environ.get("QX_SANITIZE"):
            env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=0:strict_string_checks=0"
        agent = apt.Agent([apt.free_port()], settings="[Server]\nAllowedOrigins=%s,%s\n" % (PAGE_A, PAGE_B),
                          extra_env=env, root=root)
        apt.check(agent.port is not None, "the installed agent is up: %r" % agent.banner)
        if agent.port is None:
            return
        threading.Thread(target=lambda: [None for _ in agent.proc.stdout], daemon=True).start()

        # Page A opens the selection window and leaves it open.
        call(agent, PAGE_A, "W1", "InstallCheck", **{"0": "W1", "1": "Chrome", "2": "10"})
        r = call(agent, PAGE_A, "W1", "XBSP_Init")
        apt.check(r.get("ResultCode") == 0, "XBSP_Init: %r" % r)
        answers = {}

        # The window's call outlasts a flood run beside it.
        wait = 300 if flood_args is None else flood_args[0] + 300

        def open_window():
            answers["dn"] = call(agent, PAGE_A, "W1", "XBSP_GetUserDN", timeout=wait)

        opener = threading.Thread(target=open_window)
        opener.start()
        window = None
        deadline = time.monotonic() + apt.TIMEOUT
        while window is None and time.monotonic() < deadline:
            rc, out = x.xdotool("search", "--onlyvisible", "--name", ".")
            window = out.split()[-1] if rc == 0 and out.split() else None
            time.sleep(0.1)
        apt.check(window is not None, "the selection window is open")
        if window is None:
            return
        if flood_args is not None:
            start = flood(agent, flood_args[0], flood_args[1])
            rc, out = x.xdotool("search", "--onlyvisible", "--name", ".")
            apt.check(opener.is_alive() and window in out.split(), "the window was open through the flood")
            x.xdotool("key", "--window", window, "Escape")
            opener.join(apt.TIMEOUT)
            time.sleep(3)
            print("window closed: resident %.1f MiB (%+.1f)" % (rss_mb(agent.proc.pid),
                                                               rss_mb(agent.proc.pid) - start), flush=True)
            return

        # Page B's commands wait for the lock the window holds.
        done = []
        lock = threading.Lock()

        def command(i):
            r = call(agent, PAGE_B, "B%d" % i, "PKI_Init", timeout=300)
            with lock:
                done.append(r)

        waiting = [threading.Thread(target=command, args=(i,)) for i in range(WAITING)]
        for t in waiting:
            t.start()
        time.sleep(1.5)
        probes = []
        for i in range(PROBES):
            for origin in (PAGE_A, PAGE_B):
                probes.append(probe(agent, origin, len(probes)))
            time.sleep(0.1)
        lat = [p[1] for p in probes]
        answered = 100.0 * sum(1 for p in probes if p[0]) / len(probes)
        with lock:
            early = len(done)
        print("window open, %d commands waiting: %d InstallCheck of both origins on new connections, %.1f %% "
              "answered, p50 %.0f ms, p99 %.0f ms; commands answered meanwhile: %d"
              % (WAITING, len(probes), answered, ah.pct(lat, 50) * 1e3, ah.pct(lat, 99) * 1e3, early), flush=True)
        apt.check(answered >= 95.0, "requests without the lock are answered while the window is open (%.1f %%)"
                  % answered)
        apt.check(ah.pct(lat, 99) < apt.PROMPT, "their p99 is under %g s (%.3f s)" % (apt.PROMPT, ah.pct(lat, 99)))
        apt.check(early == 0, "the commands wait for the lock while the window is open (%d answered)" % early)
        apt.check(opener.is_alive(), "the window's command still waits for the user")

        # The user closes the window: everything waiting is answered.
        x.xdotool("key", "--window", window, "Escape")
        opener.join(apt.TIMEOUT)
        for t in waiting:
            t.join(apt.TIMEOUT)
        apt.check("ResultCode" in answers.get("dn", {}), "XBSP_GetUserDN is answered: %r" % answers.get("dn"))
        apt.check(len(done) == WAITING and all("ResultCode" in r for r in done),
                  "every waiting command is answered (%d of %d)" % (len(done), WAITING))
        apt.check(agent.alive(), "the agent lives on")

        # The window has been used: after its TerminateCS reply the agent,
        # its window system's connection with it, is gone within about a
        # second.
        reply, took, rc = agent.terminate_timed(PAGE_A)
        print("with the window's display, gone %.2f s after the TerminateCS reply" % took, flush=True)
        apt.check(json.loads(reply).get("ResultCode") == 0, "TerminateCS: %r" % reply)
        apt.check(rc == 0, "exit status 0 after TerminateCS (%r)" % rc)
        apt.check(took < apt.EXIT_LIMIT, "gone within %g s of the reply (%.2f s)" % (apt.EXIT_LIMIT, took))
    finally:
        if agent is not None:
            agent.stop()
        if x is not None:
            x.close()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[2] == "flood":
        run((int(sys.argv[3]), sys.argv[4] == "own"))
    else:
        run()
    if apt.failures:
        print("%d failure(s)" % len(apt.failures))
        sys.exit(1)
    print("ok")

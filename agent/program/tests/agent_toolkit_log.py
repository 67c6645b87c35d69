#!/usr/bin/env python3
"""Nothing in the toolkit's log folder holds the agent up. Against the agent
installed by `cmake --install` into a temporary prefix, with the toolkit's
log switched on (DEBUG, LOG_TYPE FILE) into a folder of the test's, where
the day's file "qxtk_YYYYMMDD.log" is

  fifo    a FIFO that nobody reads;
  locked  a regular file whose lock another process (this test) holds.

Each time the agent starts at once, and a page's calls (InstallCheck, Init,
a failing EnvelopData) and another origin's PKI_Init, which together log
several times what a pipe holds, are all answered at their usual speed. The
FIFO is never written; records dropped for the lock are counted in the file
once the lock is free again.

usage: agent_toolkit_log.py <build dir>
Environment: QX_SANITIZE (a sanitizer build).
"""
import fcntl
import json
import os
import shutil
import signal
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import agent_isolation_paths as pt  # noqa: E402  (the install; brings the agent helpers)

apt = pt.apt
PAGE_A = "https://a.example"
PAGE_B = "https://b.example"
SANITIZE = os.environ.get("QX_SANITIZE") == "1"
# A start takes about a second, a call some tens of milliseconds; the
# sanitizers' build runs several times slower.
START_LIMIT = 20.0 if SANITIZE else 10.0
CALL_LIMIT = 2 * apt.PROMPT
# Each PKI_Init logs some 3.6 KB: forty of them several times a pipe's 64 KiB.
PKI_INITS = 40
DROPPED = "dropped while another process held the log file's lock"


def call(agent, origin, sid, mid, **params):
    """(seconds, ResultCode or None when no answer came within CALL_LIMIT)."""
    t0 = time.monotonic()
    try:
        status, body = agent.post(apt.cmd(mid, sid, **params), origin=origin, timeout=CALL_LIMIT + 5)
        code = json.loads(body).get("ResultCode") if status == 200 else None
    except (OSError, ValueError) as e:
        print("%s %s: %r" % (origin, mid, e), flush=True)
        code = None
    return time.monotonic() - t0, code


def run_case(root, label):
    logs = os.path.join(root, "logs")
    os.makedirs(logs)
    with open(os.path.join(root, "_QXTK_DO_LOG"), "w") as f:
        f.write("[LOG_INFO]\nLOG_LEVEL=DEBUG\nLOG_TYPE=FILE\nLOG_PATH=%s\n" % logs)
    day = os.path.join(logs, "qxtk_%s.log" % time.strftime("%Y%m%d"))
    held = None
    if label == "fifo":
        os.mkfifo(day, 0o600)
        # Held open and never read until the end: what the agent wrote stays.
        held = os.open(day, os.O_RDONLY | os.O_NONBLOCK)
    else:
        held = os.open(day, os.O_WRONLY | os.O_CREAT, 0o600)
        fcntl.flock(held, fcntl.LOCK_EX)
    env = {"QT_QPA_PLATFORM": "offscreen"}
    if SANITIZE:
        # The agent is killed at the end, so no leak check runs.
        env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=0:strict_string_checks=0"
    # A start that waits for the lock is let go a while after its limit, so
    # that the failure is told and the run goes on.
    release = threading.Timer(START_LIMIT + 5, lambda: fcntl.flock(held, fcntl.LOCK_UN))
    if label == "locked":
        release.start()
    t0 = time.monotonic()
    agent = apt.Agent([apt.free_port()], settings="[Server]\nAllowedOrigins=%s %s\n" % (PAGE_A, PAGE_B),
                      extra_env=env, root=root)
    started = time.monotonic() - t0
    try:
        print("%s: the agent started in %.2f s" % (label, started), flush=True)
        apt.check(agent.port is not None and started < START_LIMIT,
                  "%s: the agent starts at once (%.1f s): %r" % (label, started, agent.banner[-5:]))
        if agent.port is None:
            return
        calls = [(PAGE_A, "A1", "InstallCheck", {"0": "A1", "1": "Chrome", "2": "120"}),
                 (PAGE_A, "A1", "Init", {"0": "", "1": "", "2": 48, "3": 15, "4": "", "5": 0, "6": 0, "7": ""}),
                 (PAGE_A, "A1", "EnvelopData", {"0": "A1", "1": "text"})]
        calls += [(PAGE_B, "B%d" % i, "PKI_Init", {}) for i in range(PKI_INITS)]
        worst = 0.0
        answered = 0
        for origin, sid, mid, params in calls:
            seconds, code = call(agent, origin, sid, mid, **params)
            worst = max(worst, seconds)
            if code is None or seconds >= CALL_LIMIT:
                apt.check(False, "%s: %s %s answered %r in %.1f s" % (label, origin, mid, code, seconds))
                break
            answered += 1
        print("%s: %d of %d calls answered, the slowest in %.0f ms" % (label, answered, len(calls), worst * 1e3),
              flush=True)
        if label == "fifo":
            try:
                written = os.read(held, 65536)
            except BlockingIOError:
                written = b""
            apt.check(written == b"", "fifo: the FIFO is not written (%d bytes)" % len(written))
        else:
            fcntl.flock(held, fcntl.LOCK_UN)
            call(agent, PAGE_B, "B-after", "PKI_Init")
            with open(day, errors="replace") as f:
                text = f.read()
            apt.check(DROPPED in text, "locked: the next record counts the dropped ones: %r" % text[-300:])
        apt.check(agent.alive(), "%s: the agent lives on" % label)
    finally:
        release.cancel()
        if release.is_alive():
            release.join()
        agent.stop_after_checks()
        os.close(held)


def main():
    for label in ("fifo", "locked"):
        tmp = tempfile.mkdtemp(prefix="kv4np-tklog-")
        try:
            root = os.path.join(tmp, "prefix")
            pt.install(root)
            run_case(root, label)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    # A timeout's SIGTERM still ends everything the run started.
    signal.signal(signal.SIGTERM, lambda *args: sys.exit(1))
    main()
    if apt.failures:
        print("%d failure(s)" % len(apt.failures))
        sys.exit(1)
    print("ok")

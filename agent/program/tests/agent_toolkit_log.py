#!/usr/bin/env python3
"""Nothing in the toolkit's log folder holds the agent up, and nothing leads
its records elsewhere. Against the agent installed by `cmake --install`
into a temporary prefix, with the toolkit's log switched on (DEBUG,
LOG_TYPE FILE) into a folder of the test's, where the day's file
"qxtk_YYYYMMDD.log" is

  fifo    a FIFO that nobody reads;
  locked  a regular file whose lock another process (this test) holds;
  linked  (as root) behind a folder of another user (nobody) that holds a
          link, named as LOG_PATH, into a folder of root's.

Each time the agent starts at once, and a page's calls (InstallCheck, Init,
a failing EnvelopData) and another origin's PKI_Init, which together log
several times what a pipe holds, are all answered at their usual speed. The
FIFO is never written; the locked file gets every record while the lock is
held (none is dropped for it); nothing is written through the link, and the
agent's log says once that the day's file is not written and why.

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
NOBODY = 65534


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


class Output:
    """Reads what the agent prints after its start, so that it never waits
    on a full pipe; the lines are kept."""

    def __init__(self, agent):
        self.lines = []
        self.thread = None
        if agent.proc is not None:
            self.thread = threading.Thread(target=self.drain, args=(agent.proc.stdout,), daemon=True)
            self.thread.start()

    def drain(self, stream):
        for line in stream:
            self.lines.append(line)


def linked_folder(root):
    """LOG_PATH for the linked case: "above/logs", where "above" is nobody's
    and "logs" is its link to "secret", a folder of root's. (LOG_PATH, the
    folders above and secret.)"""
    tmp = os.path.dirname(root)
    above = os.path.join(tmp, "above")
    secret = os.path.join(tmp, "secret")
    os.makedirs(secret, 0o700)
    os.makedirs(above, 0o755)
    os.symlink(secret, os.path.join(above, "logs"))
    os.chown(above, NOBODY, NOBODY)
    return os.path.join(above, "logs"), above, secret


def run_case(root, label):
    if label == "linked":
        logs, above, secret = linked_folder(root)
        # The agent's own log, errors only, into the install folder.
        with open(os.path.join(root, "_ZO4VA_LOG_"), "w") as f:
            f.write("[ZO4VA]\nLOG_LEVEL=4\n")
        os.chmod(os.path.join(root, "_ZO4VA_LOG_"), 0o644)
    else:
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
    elif label == "locked":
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
    output = Output(agent)
    try:
        print("%s: the agent started in %.2f s" % (label, started), flush=True)
        apt.check(agent.port is not None and started < START_LIMIT,
                  "%s: the agent starts at once (%.1f s): %r" % (label, started, agent.banner[-5:]))
        if agent.port is None:
            return
        # The lock stays held through the calls: a call that waited for it
        # would fail at its own limit.
        release.cancel()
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
        elif label == "locked":
            # Read while the lock is still held.
            with open(day, errors="replace") as f:
                text = f.read()
            inits = text.count("QXTK_API_Init")
            apt.check(inits >= PKI_INITS and DROPPED not in text,
                      "locked: every call's records are written while the lock is held (%d inits logged): %r" %
                      (inits, text[-300:]))
        else:
            check_linked(root, day, above, secret, agent.banner + output.lines)
        apt.check(agent.alive(), "%s: the agent lives on" % label)
    finally:
        release.cancel()
        if release.is_alive():
            release.join()
        agent.stop_after_checks()
        if held is not None:
            os.close(held)


def check_linked(root, day, above, secret, printed):
    """Nothing is written through the link; the agent's log says once that
    the day's file is not written, naming the folder of another user."""
    apt.check(os.listdir(secret) == [], "linked: nothing is written through the link: %r" % os.listdir(secret))
    want = "toolkit log: %s: %s (owner uid %d, mode 0755: another user may change it): not written" % (
        day, above, NOBODY)
    agent_log = os.path.join(root, "kestrovan4np_%s.log" % time.strftime("%Y%m%d"))
    try:
        with open(agent_log, errors="replace") as f:
            logged = [l for l in f if "toolkit log:" in l]
    except OSError as e:
        logged = [repr(e)]
    apt.check(len(logged) == 1 and logged[0].rstrip("\n").endswith(want),
              "linked: the agent's log says it once: %r, want %r" % (logged, want))
    printed = [l for l in printed if "toolkit log:" in l]
    apt.check(len(printed) == 1, "linked: said once on the output too: %r" % printed)


def main():
    labels = ["fifo", "locked"]
    if os.geteuid() == 0:
        labels.append("linked")
    else:
        print("linked: skipped (needs root to give a folder to another user)", flush=True)
    for label in labels:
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

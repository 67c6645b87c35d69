#!/usr/bin/env python3
"""A page's certificate that names hosts whose name server never answers:
the check ends within its budget, as for a server that never answers, and
another origin's requests are answered meanwhile. Against the agent
installed by `cmake --install` into a temporary prefix, as in
agent_isolation_fetch.py, with three certificates: one whose caIssuers
address, one whose CRL distribution point (HTTP) and one whose CRL
distribution point (LDAP) names such a host.

The script runs itself again in a private mount and network namespace
(`unshare -mn` as root, `unshare -rmn` otherwise; skipped, exit 77, where
neither may be made) whose /etc/resolv.conf names 127.0.0.1, where a UDP
socket of the script's takes the queries and never answers. There one
look-up alone takes 30 s; the check's budget is 12 s.

Then, with the toolkit's network time-out at 2 s: pages of three origins
check, two at a time each, certificates naming 13 hosts that never resolve
(new ones every time), and so leave look-ups unanswered faster than the
resolver ends them. Meanwhile a fourth origin's valid certificate, whose CRL
host the hosts file answers, is checked ten times: each check is answered
with an envelope, in about the time it takes alone.

usage: agent_silent_resolver.py <build dir>
Environment: QX_SANITIZE (a sanitizer build).
"""
import fcntl
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
INSIDE = "--inside"
SKIPPED = 77
SILENT = "silent.qxtk-lookup.example"
HOSTS_NAME = "crl.qxtk-lookup.example"  # the namespace's hosts file answers it
SHORT_TIME_OUT = 2                       # the toolkit's network time-out of the second agent
DEAD_HOSTS = 13                          # hosts each flooding certificate names
FLOODING = ["https://a.example", "https://c.example", "https://d.example"]
CHECKED = "https://b.example"
CHECKS = 10                              # the fourth origin's checks
USUAL = 1.5 if os.environ.get("QX_SANITIZE") else 1.0  # seconds a check takes at most when alone


def enter():
    """This script again, in the namespace: its exit status."""
    for args in (["unshare", "-mn"], ["unshare", "-rmn"]):
        try:
            probe = subprocess.run(args + ["true"], capture_output=True, timeout=30)
        except OSError:
            break
        if probe.returncode == 0:
            return subprocess.run(args + [sys.executable, os.path.abspath(__file__), sys.argv[1], INSIDE]).returncode
    print("skipped: no private mount and network namespace here")
    return SKIPPED


def loopback_up():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
    flags = struct.unpack("16sh22x", fcntl.ioctl(s, siocgifflags, struct.pack("16sh22x", b"lo", 0)))[1]
    fcntl.ioctl(s, siocsifflags, struct.pack("16sh22x", b"lo", flags | iff_up))
    s.close()


def silent_name_server(folder):
    """The namespace's own resolver files over the system's, and the socket
    that takes the queries (kept open, never read)."""
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)
    files = {"resolv.conf": "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n",
             "nsswitch.conf": "hosts: files dns\n",
             "hosts": "127.0.0.1 localhost %s\n::1 localhost\n" % HOSTS_NAME}
    for name, text in files.items():
        own = os.path.join(folder, name)
        with open(own, "w") as f:
            f.write(text)
        subprocess.run(["mount", "--bind", own, "/etc/" + name], check=True)
    loopback_up()
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", 53))
    return server


def dead_hosts_leaf(fetch, root, root_key):
    """A certificate of the pinned root whose CRL distribution point names
    DEAD_HOSTS hosts never looked up before."""
    tag = uuid.uuid4().hex[:12]
    return fetch.leaf(root, root_key, crl=["http://h%d-%s.%s/ca.crl" % (i, tag, SILENT) for i in range(DEAD_HOSTS)])


def envelop(fetch, agent, origin, sid, b64):
    """InstallCheck, Init with b64 and EnvelopData for one page: the last
    answer and its seconds."""
    fetch.call(agent, origin, sid, "InstallCheck", **{"0": sid, "1": "Chrome", "2": "120"})
    fetch.call(agent, origin, sid, "Init", **{"0": "", "1": b64, "2": 48, "3": 15, "4": "", "5": 0, "6": 0, "7": ""})
    t0 = time.monotonic()
    try:
        answer = fetch.call(agent, origin, sid, "EnvelopData", **{"0": sid, "1": "text"})
    except OSError as e:
        answer = {"error": str(e)}
    return answer, time.monotonic() - t0


def given_up_lookups(fetch, root, root_key):
    """Three origins' checks leave look-ups unanswered while a fourth
    origin's valid certificate is checked ten times."""
    apt = fetch.apt

    def start(tmp, directory):
        return fetch.start_agent(tmp, directory, FLOODING + [CHECKED], time_out=SHORT_TIME_OUT)

    with fetch.installed_site("kv4np-given-up-", start=start) as (slow, directory, agent):
        if agent is None:
            return
        valid = fetch.leaf(root, root_key, crl="http://%s:%d/crl/root.crl" % (HOSTS_NAME, directory.port))
        alone = [envelop(fetch, agent, CHECKED, "Alone%d" % i, valid) for i in range(3)]
        apt.check(all(a.get("ResultCode") == 1 for a, _ in alone), "the valid certificate alone: %r" % alone)
        stop = threading.Event()
        flooded = []

        def flood(origin, n):
            i = 0
            while not stop.is_set():
                answer, _ = envelop(fetch, agent, origin, "F%d-%d" % (n, i), dead_hosts_leaf(fetch, root, root_key))
                flooded.append(answer.get("ResultCode"))
                i += 1

        pages = [threading.Thread(target=flood, args=(o, 2 * k + j)) for k, o in enumerate(FLOODING) for j in (0, 1)]
        for t in pages:
            t.start()
        # Long enough to leave more look-ups unanswered than the system's
        # resolver runs at once of its own.
        time.sleep(5 * SHORT_TIME_OUT)
        checks = []
        for i in range(CHECKS):
            checks.append(envelop(fetch, agent, CHECKED, "Checked%d" % i, valid))
            time.sleep(0.3)
        stop.set()
        for t in pages:
            t.join(apt.TIMEOUT)
        codes = [a.get("ResultCode", a) for a, _ in checks]
        waits = [w for _, w in checks]
        print("given-up look-ups: the valid certificate alone %s s; beside three origins' %d checks of dead hosts "
              "(codes %s): codes %s, %s s" % (", ".join("%.2f" % w for _, w in alone), len(flooded),
                                              sorted(set(flooded)), codes, ", ".join("%.2f" % w for w in waits)),
              flush=True)
        apt.check(flooded and all(c == 102 for c in flooded), "the dead hosts' checks fail (102): %r" % set(flooded))
        apt.check(codes == [1] * CHECKS, "the valid certificate is answered %d of %d: %r"
                  % (codes.count(1), CHECKS, codes))
        apt.check(max(waits) < USUAL, "each check in its usual time (under %g s; worst %.2f s)" % (USUAL, max(waits)))


def inside():
    sys.path.insert(0, HERE)
    import agent_isolation_fetch as fetch  # takes the build folder from argv[1]
    from cryptography.hazmat.primitives.asymmetric import rsa

    apt = fetch.apt
    folder = tempfile.mkdtemp(prefix="kv4np-resolver-")
    server = silent_name_server(folder)
    try:
        with fetch.installed_site("kv4np-silent-") as (slow, directory, agent):
            if agent is None:
                return
            stranger_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
            root_key = fetch.load_key("root.key")
            root = fetch.name("SessionRootCA")
            cases = [
                ("aia-silent-name", fetch.leaf(fetch.name("NobodysCA"), stranger_key,
                                               aia="http://%s/ca.der" % SILENT)),
                ("crl-silent-name", fetch.leaf(root, root_key, crl="http://%s/ca.crl" % SILENT)),
                ("ldap-silent-name", fetch.leaf(root, root_key, crl="ldap://%s:389/%s?certificateRevocationList"
                                                % (SILENT, fetch.CA_DN))),
            ]
            for n, (label, b64) in enumerate(cases):
                answer, seconds, lat, bad = fetch.case(agent, label, b64, "A%d" % n)
                answered = 100.0 * (len(lat) - bad) / len(lat) if lat else 0.0
                print("%s: EnvelopData answered %s in %.1f s; other origin: %d PKI_Init, %.1f %% answered, "
                      "worst %.0f ms" % (label, answer.get("ResultCode", answer), seconds, len(lat), answered,
                                         max(lat or [0.0]) * 1e3), flush=True)
                apt.check(answer.get("ResultCode") == 102, "%s: EnvelopData is refused (102): %r" % (label, answer))
                apt.check(seconds < fetch.BUDGET + 3,
                          "%s: EnvelopData answered within the budget (%.1f s)" % (label, seconds))
                fetch.check_other_origin(label, lat, answered)
        given_up_lookups(fetch, fetch.name("SessionRootCA"), fetch.load_key("root.key"))
    finally:
        server.close()
    if apt.failures:
        print("%d failure(s)" % len(apt.failures))
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    # A timeout's SIGTERM still ends everything the run started.
    signal.signal(signal.SIGTERM, lambda *args: sys.exit(1))
    if len(sys.argv) > 2 and sys.argv[2] == INSIDE:
        del sys.argv[2]
        inside()
    else:
        sys.exit(enter())

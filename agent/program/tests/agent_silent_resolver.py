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

HERE = os.path.dirname(os.path.abspath(__file__))
INSIDE = "--inside"
SKIPPED = 77
SILENT = "silent.qxtk-lookup.example"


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
             "hosts": "127.0.0.1 localhost\n::1 localhost\n"}
    for name, text in files.items():
        own = os.path.join(folder, name)
        with open(own, "w") as f:
            f.write(text)
        subprocess.run(["mount", "--bind", own, "/etc/" + name], check=True)
    loopback_up()
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", 53))
    return server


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

#!/usr/bin/env python3
"""The installed agent trusts a site's root only as pinned: the root CA that
QXCToolkitV30.conf names is fetched from its directory (a web server on
loopback) and trusted only when its SHA-256 equals the entry's CA_SHA256,
written as `openssl x509 -noout -fingerprint -sha256` prints it.

Two installs of the agent, each with the pin of the site's genuine root:
- its directory answers with another root of the same name, and the page
  hands over a server certificate issued by that root: EnvelopData must be
  refused (102), never sealed to that certificate;
- its directory answers with the pinned root and the page hands over the
  site's server certificate: EnvelopData is sealed to it, and openssl opens
  the envelope with the site's key.

usage: agent_isolation_roots.py <build dir>
Environment: QX_SANITIZE (a sanitizer build).
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
# page_test takes the build folder from the command line too, and brings the
# program tests' helpers (the agent, openssl) and the install step.
import page_test as pt  # noqa: E402

apt = pt.apt
ORIGIN = "https://roots.example"
SID = "R1"
CA_DN = "cn=SessionRootCA,o=QXTest,c=KR"
TEXT = "sealed for the site only"
KEYS = os.path.join(pt.SOURCE, "process", "tests", "data", "session")


class Directory:
    """session_server.py on loopback: a root CA named CA_DN, a server
    certificate it issued, its CRL; the root is answered at every address
    but the CRL's."""

    def __init__(self, keys, work):
        self.work = work
        self.keys = keys
        os.makedirs(work)
        script = os.path.join(pt.SOURCE, "process", "tests", "session_server.py")
        self.proc = subprocess.Popen([sys.executable, script, keys, work], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().split()
        self.port = int(line[1]) if len(line) == 2 and line[0] == "ready" else None

    def text(self, name):
        with open(os.path.join(self.work, name)) as f:
            return f.read()

    def close(self):
        self.proc.kill()
        self.proc.wait()


def other_keys(folder):
    """Fresh keys for a root and a server certificate of the same names."""
    os.makedirs(folder)
    for name in ("root.key", "server.key"):
        rc, out = apt.openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
                              os.path.join(folder, name))
        apt.check(rc == 0, "openssl genpkey: %r" % out[-200:])
    return folder


def fingerprint(der_file):
    rc, out = apt.openssl("x509", "-inform", "DER", "-in", der_file, "-noout", "-fingerprint", "-sha256")
    apt.check(rc == 0 and (out.startswith(b"sha256 Fingerprint=") or out.startswith(b"SHA256 Fingerprint=")),
              "openssl prints the root's fingerprint: %r" % out)
    return out.decode().strip()


def seal(tmp, name, directory, pin, server_b64):
    """An install whose configuration pins `pin` and names `directory`; the
    page's Init with `server_b64`, then EnvelopData: its answer."""
    root = os.path.join(tmp, name, "prefix")
    pt.install(root)
    with open(os.path.join(root, "QXCToolkitV30.conf"), "w") as conf:
        conf.write("[VALIDATOIN_OPTION]\nCA_INFO_COUNT=1\n\n[CA_INFO1]\nCA_DN=%s\nDIR_URL=http://127.0.0.1:%d/roots\n"
                   "CA_SHA256=%s\n" % (CA_DN, directory.port, pin))
    env = {"QT_QPA_PLATFORM": "offscreen"}
    if os.environ.get("QX_SANITIZE"):
        # The agent is killed at the end, so no leak check runs.
        env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=0:strict_string_checks=0"
    agent = apt.Agent([apt.free_port()], settings="[Server]\nAllowedOrigins=%s\n" % ORIGIN, extra_env=env, root=root)
    failed = len(apt.failures)
    try:
        apt.check(agent.port is not None, "%s: the installed agent is up: %r" % (name, agent.banner))
        if agent.port is None:
            return {}

        def call(mid, **params):
            status, body = agent.post(apt.cmd(mid, SID, **params), origin=ORIGIN)
            apt.check(status == 200, "%s: %s answers 200 (%d)" % (name, mid, status))
            return json.loads(body) if status == 200 else {}

        r = call("InstallCheck", **{"0": SID, "1": "Chrome", "2": "120"})
        apt.check(r.get("ResultCode") == 0, "%s: InstallCheck: %r" % (name, r))
        r = call("Init", **{"0": "", "1": server_b64, "2": 48, "3": 15, "4": "", "5": 0, "6": 0, "7": ""})
        apt.check(r.get("ResultCode") == 1, "%s: Init takes the server certificate: %r" % (name, r))
        return call("EnvelopData", **{"0": SID, "1": TEXT})
    finally:
        if len(apt.failures) > failed:
            print("%s: the agent said:\n%s" % (name, "".join(agent.banner[-20:])))
        agent.stop()


def opened_with(tmp, answer, key):
    """The content of EnvelopData's envelope as `key` opens it, or None."""
    env = os.path.join(tmp, "envelope.der")
    with open(env, "wb") as fh:
        fh.write(apt.content_info(pt.frame_payload(answer.get("ResultMessage", ""))))
    rc, out = apt.openssl("cms", "-decrypt", "-inform", "DER", "-in", env, "-inkey", key, "-provider", "legacy",
                          "-provider", "default")
    return out if rc == 0 else None


def case_roots():
    tmp = tempfile.mkdtemp(prefix="kv4np-roots-")
    started = []
    try:
        genuine = Directory(KEYS, os.path.join(tmp, "genuine"))
        started.append(genuine)
        other = Directory(other_keys(os.path.join(tmp, "other-keys")), os.path.join(tmp, "other"))
        started.append(other)
        apt.check(genuine.port is not None and other.port is not None, "both directories are up")
        if genuine.port is None or other.port is None:
            return
        pin = fingerprint(os.path.join(genuine.work, "root.der"))
        apt.check(pin != fingerprint(os.path.join(other.work, "root.der")), "the two roots differ")

        # A directory answering with another root: the check refuses it, and
        # nothing is sealed to the certificate that root issued.
        r = seal(tmp, "other", other, pin, other.text("server.b64"))
        apt.check(r.get("ResultCode") == 102, "another root at DIR_URL: EnvelopData refused (102): %r" % r)
        if r.get("ResultCode") == 1:
            got = opened_with(tmp, r, os.path.join(other.keys, "server.key"))
            apt.check(got is None, "the envelope opens with the other root's server key: %r" % got)

        # The pinned root: the site's certificate passes, the envelope opens
        # with the site's key.
        r = seal(tmp, "pinned", genuine, pin, genuine.text("server.b64"))
        apt.check(r.get("ResultCode") == 1, "the pinned root at DIR_URL: EnvelopData: %r" % r)
        if r.get("ResultCode") == 1:
            got = opened_with(tmp, r, os.path.join(KEYS, "server.key"))
            apt.check(got is not None and got.startswith(TEXT.encode()),
                      "openssl cms -decrypt with the site's key: %r" % got)
    finally:
        for s in reversed(started):
            s.close()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    # A timeout's SIGTERM still ends everything the case started.
    signal.signal(signal.SIGTERM, lambda *args: sys.exit(1))
    case_roots()
    if apt.failures:
        print("%d failure(s)" % len(apt.failures))
        sys.exit(1)
    print("ok")

#!/usr/bin/env python3
"""A page's server certificate that leads the installed agent's check to a
slow or silent server holds up no other page.

The install pins the site's root (session_server.py serves it at its
DIR_URL) and sets the toolkit's network time-out (TIME_OUT) to a few
seconds. Page A (one origin) hands Init a server certificate whose check
fetches from a local server that either trickles (the answer's header, then
one byte every 2 s) or never answers:
- "aia": a certificate of an issuer nobody trusts, whose caIssuers address
  (authority information access) is that server;
- "crl": a certificate of the pinned root whose CRL distribution point is
  that server.
While page A's EnvelopData runs, page B (another origin) sends PKI_Init
again and again. Page A must get its answer (102: the check failed) within
the toolkit's budget for one check (three time-outs, and a margin), and
page B's requests must be answered during it (at least 95 %, p99 under 2 s).
Then page A sends six such EnvelopData at once: at most two of its checks
are under way at a time (the agent's share per origin); the others wait for
a slot within the call's budget and are then answered, none refused at once.
Last, with a CRL that answers after LATE_CRL seconds: three EnvelopData at
once from one page, then twelve across four origins, are all answered, while
page B's requests are answered meanwhile.

usage: agent_isolation_fetch.py <build dir> [ci|bench]
"bench" prints the waits of each case as a table line. Environment:
QX_SANITIZE (a sanitizer build).
"""
import base64
import contextlib
import datetime
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
MODE = sys.argv[2] if len(sys.argv) > 2 else "ci"
import page_test as pt  # noqa: E402  (takes the build folder from argv[1])

from cryptography import x509  # noqa: E402
from cryptography.hazmat.primitives import hashes, serialization  # noqa: E402
from cryptography.hazmat.primitives.asymmetric import rsa  # noqa: E402
from cryptography.x509.oid import AuthorityInformationAccessOID, NameOID  # noqa: E402

apt = pt.apt
SLOW_PAGE = "https://slow.example"
OTHER_PAGE = "https://other.example"
CA_DN = "cn=SessionRootCA,o=QXTest,c=KR"
KEYS = os.path.join(pt.SOURCE, "process", "tests", "data", "session")
TIME_OUT = 4            # the toolkit's network time-out in the install's configuration
BUDGET = 3 * TIME_OUT   # what one check's exchanges may take together
TRICKLE_GAP = 2.0       # seconds between the bytes of a trickling answer
HOLD = 45.0             # how long the slow server keeps a connection at most
CROWD = 6               # EnvelopData sent at once by one page
LATE_CRL = 2.5          # seconds the late CRL server waits before its answer
LATE_ORIGINS = [SLOW_PAGE] + ["https://p%d.example" % i for i in (2, 3, 4)]


def name(cn):
    return x509.Name([x509.NameAttribute(NameOID.COUNTRY_NAME, "KR"),
                      x509.NameAttribute(NameOID.ORGANIZATION_NAME, "QXTest"),
                      x509.NameAttribute(NameOID.COMMON_NAME, cn)])


def load_key(file):
    with open(os.path.join(KEYS, file), "rb") as f:
        return serialization.load_pem_private_key(f.read(), None, unsafe_skip_rsa_key_validation=True)


def leaf(issuer_name, issuer_key, aia=None, crl=None):
    """A server certificate (the site's key) as session_server.py issues
    them, with the addresses given (crl: one, or a list of them in one
    distribution point); Base64 of its DER."""
    key = load_key("server.key")
    now = datetime.datetime.now(datetime.timezone.utc)
    b = (x509.CertificateBuilder().subject_name(name("www.session.test")).issuer_name(issuer_name)
         .public_key(key.public_key()).serial_number(x509.random_serial_number())
         .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=30))
         .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), False)
         .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer_key.public_key()), False)
         .add_extension(x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=True,
                                      data_encipherment=False, key_agreement=False, key_cert_sign=False,
                                      crl_sign=False, encipher_only=False, decipher_only=False), True)
         .add_extension(x509.CertificatePolicies([x509.PolicyInformation(
             x509.ObjectIdentifier("1.2.410.200004.5.4.1.2"), None)]), False)
         .add_extension(x509.SubjectAlternativeName([x509.DNSName("www.session.test")]), False))
    if aia:
        b = b.add_extension(x509.AuthorityInformationAccess([x509.AccessDescription(
            AuthorityInformationAccessOID.CA_ISSUERS, x509.UniformResourceIdentifier(aia))]), False)
    if crl:
        b = b.add_extension(x509.CRLDistributionPoints([x509.DistributionPoint(
            [x509.UniformResourceIdentifier(u) for u in (crl if isinstance(crl, list) else [crl])], None, None,
            None)]), False)
    cert = b.sign(issuer_key, hashes.SHA256())
    return base64.b64encode(cert.public_bytes(serialization.Encoding.DER)).decode()


class SlowServer:
    """HTTP on loopback: a path with "trickle" gets a header announcing 2,000
    bytes (a certificate's size) and then one byte every TRICKLE_GAP seconds;
    one with "late" gets the CRL (crl) after LATE_CRL seconds; any other path
    gets nothing. Each connection is held until HOLD seconds or the end. The
    request lines are kept, and the most connections open at once."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.stop = threading.Event()
        self.requests = []
        self.lock = threading.Lock()
        self.crl = b""
        self.open = {}  # path -> connections open now
        self.most = {}  # path -> the most open at once
        threading.Thread(target=self.accept, daemon=True).start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def accept(self):
        while not self.stop.is_set():
            try:
                c, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(c,), daemon=True).start()

    def serve(self, c):
        path = None
        try:
            c.settimeout(HOLD)
            req = b""
            while b"\r\n\r\n" not in req:
                got = c.recv(4096)
                if not got:
                    return
                req += got
            line = req.split(b"\r\n", 1)[0].decode(errors="replace")
            with self.lock:
                self.requests.append(line)
                path = line.split(" ")[1] if " " in line else ""
                self.open[path] = self.open.get(path, 0) + 1
                self.most[path] = max(self.most.get(path, 0), self.open[path])
            t0 = time.monotonic()
            if "late" in line:
                self.stop.wait(LATE_CRL)
                c.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(self.crl) + self.crl)
            elif "trickle" in line:
                c.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 2000\r\n\r\n0")
                while not self.stop.wait(TRICKLE_GAP) and time.monotonic() - t0 < HOLD:
                    c.sendall(b"0")
            else:
                # Silent until the agent gives up (its close) or HOLD.
                c.settimeout(0.2)
                while not self.stop.is_set() and time.monotonic() - t0 < HOLD:
                    try:
                        if not c.recv(4096):
                            break
                    except socket.timeout:
                        pass
        except OSError:
            pass
        finally:
            c.close()
            if path is not None:
                with self.lock:
                    self.open[path] -= 1

    def seen(self, path):
        with self.lock:
            return any((" %s " % path) in r for r in self.requests)

    def close(self):
        self.stop.set()
        self.sock.close()


class Directory:
    """session_server.py on loopback: the site's root CA, answered at DIR_URL."""

    def __init__(self, work, quiet=False):
        os.makedirs(work)
        self.work = work
        script = os.path.join(pt.SOURCE, "process", "tests", "session_server.py")
        # quiet: the fetches a caller cuts short leave no traces on stderr.
        self.proc = subprocess.Popen([sys.executable, script, KEYS, work], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL if quiet else None, text=True)
        line = self.proc.stdout.readline().split()
        self.port = int(line[1]) if len(line) == 2 and line[0] == "ready" else None

    def close(self):
        self.proc.kill()
        self.proc.wait()


def fingerprint(der_file):
    rc, out = apt.openssl("x509", "-inform", "DER", "-in", der_file, "-noout", "-fingerprint", "-sha256")
    apt.check(rc == 0, "openssl prints the root's fingerprint: %r" % out)
    return out.decode().strip()


def pct(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(len(v) * p / 100.0))] if v else 0.0


def check_other_origin(label, lat, answered):
    """Another origin's requests, sent while a page waited on a fetch, were
    answered as on an idle agent."""
    apt.check(len(lat) >= 5, "%s: the other origin sent requests meanwhile (%d)" % (label, len(lat)))
    apt.check(answered >= 95.0, "%s: the other origin was answered (%.1f %%)" % (label, answered))
    apt.check(pct(lat, 99) < apt.PROMPT, "%s: the other origin's p99 is under %g s (%.3f s)"
              % (label, apt.PROMPT, pct(lat, 99)))


def print_rows(title, column, rows):
    """The bench table: each case's wait and the other origin's figures."""
    print(title)
    print("  %-12s %12s %10s %10s %9s %9s %9s" % ("case", column, "B sent", "answered", "B p50", "B p99", "B worst"))
    for r in rows:
        print("  %-12s %10.1f s %10d %8.1f %% %6.0f ms %6.0f ms %6.0f ms"
              % (r[0], r[1], r[2], r[3], r[4] * 1e3, r[5] * 1e3, r[6] * 1e3))


def start_agent(tmp, directory, origins=None, time_out=TIME_OUT):
    """The installed agent pinning the site's root, with the allowed
    origins given (these tests' own without) and the toolkit's network
    time-out."""
    root = os.path.join(tmp, "prefix")
    pt.install(root)
    pin = fingerprint(os.path.join(directory.work, "root.der"))
    with open(os.path.join(root, "QXCToolkitV30.conf"), "w") as conf:
        conf.write("[QXTK_OPTION]\nTIME_OUT=%d\n\n[VALIDATOIN_OPTION]\nCA_INFO_COUNT=1\n\n[CA_INFO1]\nCA_DN=%s\n"
                   "DIR_URL=http://127.0.0.1:%d/roots\nCA_SHA256=%s\n" % (time_out, CA_DN, directory.port, pin))
    env = {"QT_QPA_PLATFORM": "offscreen"}
    if os.environ.get("QX_SANITIZE"):
        # The agent is killed at the end, so no leak check runs.
        env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=0:strict_string_checks=0"
    settings = "[Server]\nAllowedOrigins=%s\n" % ",".join(origins or LATE_ORIGINS + [OTHER_PAGE])
    return apt.Agent([apt.free_port()], settings=settings, extra_env=env, root=root)


def call(agent, origin, sid, mid, **params):
    status, body = agent.post(apt.cmd(mid, sid, **params), origin=origin)
    return json.loads(body) if status == 200 else {"status": status}


def case(agent, label, server_b64, sid):
    """Page A's EnvelopData with server_b64 while page B sends PKI_Init:
    (page A's answer, its seconds, page B's latencies, page B's failures)."""
    r = call(agent, SLOW_PAGE, sid, "InstallCheck", **{"0": sid, "1": "Chrome", "2": "120"})
    apt.check(r.get("ResultCode") == 0, "%s: InstallCheck: %r" % (label, r))
    r = call(agent, SLOW_PAGE, sid, "Init", **{"0": "", "1": server_b64, "2": 48, "3": 15, "4": "", "5": 0,
                                              "6": 0, "7": ""})
    apt.check(r.get("ResultCode") == 1, "%s: Init takes the server certificate: %r" % (label, r))
    done = {}

    def envelop():
        t0 = time.monotonic()
        try:
            done["answer"] = call(agent, SLOW_PAGE, sid, "EnvelopData", **{"0": sid, "1": "text"})
        except OSError as e:
            done["answer"] = {"error": str(e)}
        done["seconds"] = time.monotonic() - t0

    a = threading.Thread(target=envelop)
    a.start()
    time.sleep(0.3)
    lat, bad, i = [], 0, 0
    while a.is_alive() and i < 400:
        t0 = time.monotonic()
        try:
            r = call(agent, OTHER_PAGE, "B%s%d" % (label, i), "PKI_Init")
            ok = "ResultCode" in r
        except OSError:
            ok = False
        lat.append(time.monotonic() - t0)
        bad += not ok
        i += 1
        time.sleep(0.05)
    a.join(apt.TIMEOUT)
    return done.get("answer", {}), done.get("seconds", float("inf")), lat, bad


def envelopes_at_once(agent, pages, server_b64, label):
    """EnvelopData from each (origin, SessionID) at once, after their
    InstallCheck and Init, while page B sends PKI_Init: the answers as
    (code, seconds, text), page B's latencies and failures."""
    for origin, sid in pages:
        call(agent, origin, sid, "InstallCheck", **{"0": sid, "1": "Chrome", "2": "120"})
        call(agent, origin, sid, "Init", **{"0": "", "1": server_b64, "2": 48, "3": 15, "4": "", "5": 0,
                                           "6": 0, "7": ""})
    results = []
    lock = threading.Lock()

    def one(origin, sid):
        t0 = time.monotonic()
        r = call(agent, origin, sid, "EnvelopData", **{"0": sid, "1": "text"})
        with lock:
            results.append((r.get("ResultCode"), time.monotonic() - t0, r.get("ResultMessage", "")))

    threads = [threading.Thread(target=one, args=page) for page in pages]
    for t in threads:
        t.start()
    time.sleep(0.3)
    lat, bad = [], 0
    while any(t.is_alive() for t in threads) and len(lat) < 400:
        t0 = time.monotonic()
        try:
            ok = "ResultCode" in call(agent, OTHER_PAGE, "B%s%d" % (label, len(lat)), "PKI_Init")
        except OSError:
            ok = False
        lat.append(time.monotonic() - t0)
        bad += not ok
        time.sleep(0.05)
    for t in threads:
        t.join(apt.TIMEOUT)
    return results, lat, bad


def crowd(agent, slow, server_b64, rows):
    """Page A sends CROWD EnvelopData at once, each check bound for the
    silent server: at most two of its checks are under way at a time (the
    agent's share per origin), the others wait for a slot; every one is
    answered within the budget and page B is served."""
    with slow.lock:
        slow.most.clear()
    results, lat, bad = envelopes_at_once(agent, [(SLOW_PAGE, "C%d" % i) for i in range(CROWD)], server_b64,
                                          "crowd")
    waited = sorted(r[1] for r in results)
    # The answer's text is the fixed one of 102 (the reason goes to the
    # agent's log): a refusal is told by its answering at once.
    refused = sum(1 for r in results if r[1] < 1.0)
    answered = 100.0 * (len(lat) - bad) / len(lat) if lat else 0.0
    rows.append(("crowd of %d" % CROWD, waited[-1] if waited else float("inf"), len(lat), answered, pct(lat, 50),
                 pct(lat, 99), max(lat or [0.0])))
    print("crowd: %d EnvelopData at once: %d refused at once, waits %s s; other origin: %d PKI_Init, %.1f %% "
          "answered, p99 %.0f ms" % (CROWD, refused, ", ".join("%.1f" % w for w in waited), len(lat), answered,
                                      pct(lat, 99) * 1e3), flush=True)
    apt.check(len(results) == CROWD and all(r[0] == 102 for r in results),
              "crowd: every EnvelopData is refused (102): %r" % [r[0] for r in results])
    apt.check(refused == 0, "crowd: no check is refused at once (%d were)" % refused)
    most = max(slow.most.values() or [0])
    apt.check(0 < most <= 2, "crowd: at most two checks of the page at a time (%d)" % most)
    apt.check(waited and waited[-1] < BUDGET + 3, "crowd: every answer within the budget (%r)" % waited)
    apt.check(answered >= 95.0 and pct(lat, 99) < apt.PROMPT, "crowd: the other origin was served (%.1f %%, p99 %.3f s)"
              % (answered, pct(lat, 99)))


def late_crl(agent, slow, directory, root_key, rows):
    """A certificate whose CRL answers after LATE_CRL seconds: three
    EnvelopData at once from one page, then twelve across four origins (three
    each), are all answered with an envelope, none refused for want of a
    check slot; page B is answered meanwhile."""
    import urllib.request
    with urllib.request.urlopen("http://127.0.0.1:%d/crl/root.crl" % directory.port, timeout=10) as r:
        slow.crl = r.read()
    b64 = leaf(name("SessionRootCA"), root_key, crl=slow.url("/crl-late"))
    for label, pages in (("late-3", [(SLOW_PAGE, "L%d" % i) for i in range(3)]),
                         ("late-12", [(o, "M%d" % i) for o in LATE_ORIGINS for i in range(3)])):
        results, lat, bad = envelopes_at_once(agent, pages, b64, label)
        waited = sorted(r[1] for r in results)
        answered = 100.0 * (len(lat) - bad) / len(lat) if lat else 0.0
        rows.append((label, waited[-1] if waited else float("inf"), len(lat), answered, pct(lat, 50),
                     pct(lat, 99), max(lat or [0.0])))
        print("%s: %d EnvelopData at once (CRL after %.1f s): codes %s, waits %s s; other origin: %d PKI_Init, "
              "%.1f %% answered, p99 %.0f ms" % (label, len(pages), LATE_CRL, sorted(r[0] for r in results),
                                                 ", ".join("%.1f" % w for w in waited), len(lat), answered,
                                                 pct(lat, 99) * 1e3), flush=True)
        apt.check(slow.seen("/crl-late"), "%s: the check fetched the late CRL" % label)
        # An envelope is answered with code 1 and its frame.
        apt.check(len(results) == len(pages) and all(r[0] == 1 and len(r[2]) > 100 for r in results),
                  "%s: every EnvelopData is answered: %r" % (label, [(r[0], r[2][:60]) for r in results]))
        check_other_origin(label, lat, answered)


@contextlib.contextmanager
def installed_site(prefix, start=None, quiet=False):
    """A folder of its own with the slow server, the site's directory and
    the installed agent (start(tmp, directory), start_agent without):
    yields (slow, directory, agent), the agent None when something did not
    come up; all of it ends afterwards, the agent checked alive first.
    quiet: the directory's cut-short answers leave no traces on stderr."""
    tmp = tempfile.mkdtemp(prefix=prefix)
    slow = SlowServer()
    directory = None
    agent = None
    try:
        directory = Directory(os.path.join(tmp, "directory"), quiet)
        apt.check(directory.port is not None, "the site's directory is up")
        if directory.port is not None:
            agent = (start or start_agent)(tmp, directory)
            apt.check(agent.port is not None, "the installed agent is up: %r" % agent.banner)
        yield slow, directory, agent if agent is not None and agent.port is not None else None
        if agent is not None and agent.port is not None:
            apt.check(agent.alive(), "the agent lives on")
    finally:
        if agent is not None:
            agent.stop_after_checks()
        slow.close()
        if directory is not None:
            directory.close()
        shutil.rmtree(tmp, ignore_errors=True)


def run():
    rows = []
    with installed_site("kv4np-fetch-") as (slow, directory, agent):
        if agent is None:
            return
        stranger_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        root_key = load_key("root.key")
        cases = [
            ("aia-trickle", "/aia-trickle", leaf(name("NobodysCA"), stranger_key, aia=slow.url("/aia-trickle"))),
            ("aia-silent", "/aia-silent", leaf(name("NobodysCA"), stranger_key, aia=slow.url("/aia-silent"))),
            ("crl-trickle", "/crl-trickle", leaf(name("SessionRootCA"), root_key, crl=slow.url("/crl-trickle"))),
            ("crl-silent", "/crl-silent", leaf(name("SessionRootCA"), root_key, crl=slow.url("/crl-silent"))),
        ]
        for n, (label, path, b64) in enumerate(cases):
            answer, seconds, lat, bad = case(agent, label, b64, "A%d" % n)
            answered = 100.0 * (len(lat) - bad) / len(lat) if lat else 0.0
            rows.append((label, seconds, len(lat), answered, pct(lat, 50), pct(lat, 99), max(lat or [0.0])))
            print("%s: EnvelopData answered %s in %.1f s; other origin: %d PKI_Init, %.1f %% answered, p50 %.0f ms, "
                  "p99 %.0f ms, worst %.0f ms" % (label, answer.get("ResultCode", answer), seconds, len(lat), answered,
                                                  pct(lat, 50) * 1e3, pct(lat, 99) * 1e3, max(lat or [0.0]) * 1e3),
                  flush=True)
            apt.check(slow.seen(path), "%s: the check fetched %s" % (label, path))
            apt.check(answer.get("ResultCode") == 102, "%s: EnvelopData is refused (102): %r" % (label, answer))
            apt.check(seconds < BUDGET + 3, "%s: EnvelopData answered within the budget (%.1f s)" % (label, seconds))
            check_other_origin(label, lat, answered)
        crowd(agent, slow, cases[3][2], rows)
        late_crl(agent, slow, directory, root_key, rows)
    if MODE == "bench":
        print_rows("page certificate fetches (TIME_OUT %d s, one check's budget %d s):" % (TIME_OUT, BUDGET),
                   "EnvelopData", rows)


if __name__ == "__main__":
    # A timeout's SIGTERM still ends everything the run started.
    signal.signal(signal.SIGTERM, lambda *args: sys.exit(1))
    run()
    if apt.failures:
        print("%d failure(s)" % len(apt.failures))
        sys.exit(1)
    print("ok")

#!/usr/bin/env python3
"""A signed XML document whose signer certificate leads the installed
agent's check to a slow or silent server holds up no other page.

The install holds the test build of the XML security library (it trusts the
root named by QXXML_TEST_ROOTS); its checks run on the toolkit's default
network time-out (TIME_OUT, 10 s: they read no configuration). Page A (one
origin) sends XBSP_VerifyXMLSignCert with a document xmlsec1 signed, whose
signer certificate makes the check fetch from a local server that trickles or never answers:
- "aia": the certificate of an issuer nobody trusts, whose caIssuers address
  is that server;
- "crl": a certificate of the trusted root (its caIssuers address serves the
  root at once) whose CRL distribution point is that server.
While page A's command runs, page B (another origin) sends PKI_Init again
and again. Page A must get its failure answer within the toolkit's budget
for one check (three time-outs, and a margin), and page B's requests must be
answered during it (at least 95 %, p99 under 2 s). Then page A sends four
such commands at once: at most two of its checks are under way at a time
(the agent's share per origin); the others wait for a slot within the
call's budget, none fails at once.

usage: agent_isolation_xmlfetch.py <build dir> [ci|bench]
Environment: QX_XML_LIBRARY (the test build of the XML security library),
QX_SANITIZE (a sanitizer build).
"""
import datetime
import http.server
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import agent_isolation_fetch as fetch  # noqa: E402  (takes the build folder from argv[1])

from cryptography import x509  # noqa: E402
from cryptography.hazmat.primitives import hashes, serialization  # noqa: E402
from cryptography.hazmat.primitives.asymmetric import rsa  # noqa: E402
from cryptography.x509.oid import AuthorityInformationAccessOID  # noqa: E402

pt = fetch.pt
apt = fetch.apt
MODE = fetch.MODE
SLOW_PAGE = fetch.SLOW_PAGE
OTHER_PAGE = fetch.OTHER_PAGE
TIME_OUT = 10           # the toolkit's default network time-out
BUDGET = 3 * TIME_OUT   # what one check's exchanges may take together
CROWD = 4
TEMPLATE = ('<doc><a>signed for the check</a><ds:Signature xmlns:ds="http://www.w3.org/2000/09/xmldsig#">'
            '<ds:SignedInfo><ds:CanonicalizationMethod '
            'Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/><ds:SignatureMethod '
            'Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/><ds:Reference URI="">'
            '<ds:Transforms><ds:Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/>'
            '</ds:Transforms><ds:DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/>'
            '<ds:DigestValue/></ds:Reference></ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><ds:X509Data/>'
            '</ds:KeyInfo></ds:Signature></doc>')


def pem_key(key):
    return key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption())


def certificate(subject, issuer_name, issuer_key, key, ca=False, aia=None, crl=None):
    now = datetime.datetime.now(datetime.timezone.utc)
    b = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer_name)
         .public_key(key.public_key()).serial_number(x509.random_serial_number())
         .not_valid_before(now - datetime.timedelta(days=1))
         # A CA outlives what it issues, however slowly the two are made.
         .not_valid_after(now + datetime.timedelta(days=60 if ca else 30))
         .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), False)
         .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer_key.public_key()), False))
    if ca:
        b = (b.add_extension(x509.BasicConstraints(ca=True, path_length=None), True)
             .add_extension(x509.KeyUsage(digital_signature=False, content_commitment=False, key_encipherment=False,
                                          data_encipherment=False, key_agreement=False, key_cert_sign=True,
                                          crl_sign=True, encipher_only=False, decipher_only=False), True))
    else:
        b = (b.add_extension(x509.KeyUsage(digital_signature=True, content_commitment=True, key_encipherment=True,
                                           data_encipherment=False, key_agreement=False, key_cert_sign=False,
                                           crl_sign=False, encipher_only=False, decipher_only=False), True)
             .add_extension(x509.CertificatePolicies([x509.PolicyInformation(
                 x509.ObjectIdentifier("1.2.3.4"), None)]), False))
    if aia:
        b = b.add_extension(x509.AuthorityInformationAccess([x509.AccessDescription(
            AuthorityInformationAccessOID.CA_ISSUERS, x509.UniformResourceIdentifier(aia))]), False)
    if crl:
        b = b.add_extension(x509.CRLDistributionPoints([x509.DistributionPoint(
            [x509.UniformResourceIdentifier(crl)], None, None, None)]), False)
    return b.sign(issuer_key, hashes.SHA256())


def signed_document(tmp, label, cert, key):
    """TEMPLATE signed by xmlsec1 with key, cert in its KeyInfo."""
    f = lambda suffix: os.path.join(tmp, label + suffix)
    with open(f(".key"), "wb") as fh:
        fh.write(pem_key(key))
    with open(f(".pem"), "wb") as fh:
        fh.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(f(".template.xml"), "w") as fh:
        fh.write(TEMPLATE)
    p = subprocess.run(["xmlsec1", "--sign", "--privkey-pem", "%s,%s" % (f(".key"), f(".pem")), "--output",
                        f(".signed.xml"), f(".template.xml")], capture_output=True, text=True, timeout=apt.TIMEOUT)
    apt.check(p.returncode == 0, "xmlsec1 --sign (%s): %s" % (label, p.stderr))
    with open(f(".signed.xml")) as fh:
        return fh.read()


class IssuerServer:
    """HTTP on loopback that answers every request at once with one
    certificate (DER): the issuer a caIssuers address leads to."""

    def __init__(self, der):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Length", str(len(der)))
                self.end_headers()
                self.wfile.write(der)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.server.server_address[1], path)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def start_agent(tmp, root_pem):
    """The installed agent with the test build of the XML security library,
    which trusts root_pem."""
    root = os.path.join(tmp, "prefix")
    pt.install(root)
    shutil.copyfile(os.environ["QX_XML_LIBRARY"], os.path.join(root, "libqxtkxml.so"))
    env = {"QT_QPA_PLATFORM": "offscreen", "QXXML_TEST_ROOTS": root_pem}
    if os.environ.get("QX_SANITIZE"):
        # The agent is killed at the end, so no leak check runs.
        env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=0:strict_string_checks=0"
    settings = "[Server]\nAllowedOrigins=%s,%s\n" % (SLOW_PAGE, OTHER_PAGE)
    return apt.Agent([apt.free_port()], settings=settings, extra_env=env, root=root)


def verify(agent, sid, document):
    return fetch.call(agent, SLOW_PAGE, sid, "XBSP_VerifyXMLSignCert", **{"0": document})


def other_page_meanwhile(agent, busy, label):
    """PKI_Init of page B while busy() holds: its latencies and failures."""
    lat, bad = [], 0
    while busy() and len(lat) < 400:
        t0 = time.monotonic()
        try:
            ok = "ResultCode" in fetch.call(agent, OTHER_PAGE, "B%s%d" % (label, len(lat)), "PKI_Init")
        except OSError:
            ok = False
        lat.append(time.monotonic() - t0)
        bad += not ok
        time.sleep(0.05)
    return lat, bad


def case(agent, label, document, sid):
    r = fetch.call(agent, SLOW_PAGE, sid, "XBSP_Init")
    apt.check(r.get("ResultCode") == 0, "%s: XBSP_Init: %r" % (label, r))
    done = {}

    def page_a():
        t0 = time.monotonic()
        try:
            done["answer"] = verify(agent, sid, document)
        except OSError as e:
            done["answer"] = {"error": str(e)}
        done["seconds"] = time.monotonic() - t0

    a = threading.Thread(target=page_a)
    a.start()
    time.sleep(0.3)
    lat, bad = other_page_meanwhile(agent, a.is_alive, label)
    a.join(apt.TIMEOUT)
    return done.get("answer", {}), done.get("seconds", float("inf")), lat, bad


def crowd(agent, document, rows):
    """CROWD of page A's commands at once, each check bound for the silent
    server: at most two are under way at a time, the others wait for a slot
    (none fails at once); page B is served."""
    results = []
    lock = threading.Lock()

    def one(sid):
        t0 = time.monotonic()
        r = verify(agent, sid, document)
        with lock:
            results.append((r.get("ResultCode"), time.monotonic() - t0, r.get("ResultMessage", "")))

    threads = [threading.Thread(target=one, args=("C%d" % i,)) for i in range(CROWD)]
    for t in threads:
        t.start()
    time.sleep(0.3)
    lat, bad = other_page_meanwhile(agent, lambda: any(t.is_alive() for t in threads), "crowd")
    for t in threads:
        t.join(apt.TIMEOUT)
    waited = sorted(r[1] for r in results)
    refused = sum(1 for r in results if r[1] < 1.0)
    answered = 100.0 * (len(lat) - bad) / len(lat) if lat else 0.0
    rows.append(("crowd of %d" % CROWD, waited[-1] if waited else float("inf"), len(lat), answered,
                 fetch.pct(lat, 50), fetch.pct(lat, 99), max(lat or [0.0])))
    print("crowd: %d XBSP_VerifyXMLSignCert at once: %d failed at once, waits %s s, answers %r; other origin: "
          "%d PKI_Init, %.1f %% answered, p99 %.0f ms"
          % (CROWD, refused, ", ".join("%.1f" % w for w in waited), sorted(set((r[0], r[2]) for r in results)),
             len(lat), answered, fetch.pct(lat, 99) * 1e3), flush=True)
    apt.check(len(results) == CROWD and all(r[0] not in (0, None) for r in results),
              "crowd: every command fails: %r" % [r[0] for r in results])
    apt.check(refused == 0, "crowd: no check fails at once (%d did)" % refused)
    # Two at a time: each pair ends a check's time after the one before.
    apt.check(len(waited) == CROWD and all(w >= (k // 2) * waited[0] * 0.8 for k, w in enumerate(waited)),
              "crowd: at most two checks of the page at a time (%r)" % waited)
    apt.check(waited and waited[-1] < BUDGET + 3, "crowd: every answer within the budget (%r)" % waited)
    apt.check(answered >= 95.0 and fetch.pct(lat, 99) < apt.PROMPT,
              "crowd: the other origin was served (%.1f %%, p99 %.3f s)" % (answered, fetch.pct(lat, 99)))


def run():
    tmp = tempfile.mkdtemp(prefix="kv4np-xmlfetch-")
    slow = fetch.SlowServer()
    issuer = None
    agent = None
    rows = []
    try:
        root_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        root_name = fetch.name("XML Fetch Root")
        root = certificate(root_name, root_name, root_key, root_key, ca=True)
        root_pem = os.path.join(tmp, "root.pem")
        with open(root_pem, "wb") as fh:
            fh.write(root.public_bytes(serialization.Encoding.PEM))
        issuer = IssuerServer(root.public_bytes(serialization.Encoding.DER))
        stranger_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        signer_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        signer = fetch.name("XML Signer")
        cases = [
            ("aia-trickle", "/aia-trickle", certificate(signer, fetch.name("NobodysCA"), stranger_key, signer_key,
                                                        aia=slow.url("/aia-trickle"))),
            ("aia-silent", "/aia-silent", certificate(signer, fetch.name("NobodysCA"), stranger_key, signer_key,
                                                      aia=slow.url("/aia-silent"))),
            ("crl-trickle", "/crl-trickle", certificate(signer, root_name, root_key, signer_key,
                                                        aia=issuer.url("/root.der"), crl=slow.url("/crl-trickle"))),
            ("crl-silent", "/crl-silent", certificate(signer, root_name, root_key, signer_key,
                                                      aia=issuer.url("/root.der"), crl=slow.url("/crl-silent"))),
        ]
        documents = [signed_document(tmp, label, cert, signer_key) for label, _, cert in cases]
        agent = start_agent(tmp, root_pem)
        apt.check(agent.port is not None, "the installed agent is up: %r" % agent.banner)
        if agent.port is None or apt.failures:
            return
        for n, ((label, path, _), document) in enumerate(zip(cases, documents)):
            answer, seconds, lat, bad = case(agent, label, document, "A%d" % n)
            answered = 100.0 * (len(lat) - bad) / len(lat) if lat else 0.0
            rows.append((label, seconds, len(lat), answered, fetch.pct(lat, 50), fetch.pct(lat, 99),
                         max(lat or [0.0])))
            print("%s: XBSP_VerifyXMLSignCert answered %s %r in %.1f s; other origin: %d PKI_Init, %.1f %% answered, "
                  "p50 %.0f ms, p99 %.0f ms, worst %.0f ms"
                  % (label, answer.get("ResultCode", answer), answer.get("ResultMessage", "")[:120], seconds,
                     len(lat), answered, fetch.pct(lat, 50) * 1e3, fetch.pct(lat, 99) * 1e3,
                     max(lat or [0.0]) * 1e3), flush=True)
            apt.check(slow.seen(path), "%s: the check fetched %s" % (label, path))
            apt.check(answer.get("ResultCode") not in (0, None), "%s: the command fails: %r" % (label, answer))
            apt.check(seconds < BUDGET + 3, "%s: answered within the budget (%.1f s)" % (label, seconds))
            fetch.check_other_origin(label, lat, answered)
        crowd(agent, documents[1], rows)
        apt.check(agent.alive(), "the agent lives on")
    finally:
        if agent is not None:
            agent.stop_after_checks()
        slow.close()
        if issuer is not None:
            issuer.close()
        shutil.rmtree(tmp, ignore_errors=True)
    if MODE == "bench":
        fetch.print_rows("XML signer certificate fetches (TIME_OUT %d s, one check's budget %d s):"
                         % (TIME_OUT, BUDGET), "command", rows)


if __name__ == "__main__":
    # A timeout's SIGTERM still ends everything the run started.
    signal.signal(signal.SIGTERM, lambda *args: sys.exit(1))
    run()
    if apt.failures:
        print("%d failure(s)" % len(apt.failures))
        sys.exit(1)
    print("ok")

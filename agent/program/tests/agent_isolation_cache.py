#!/usr/bin/env python3
"""What the installed agent's certificate checks keep in the work folder
"cache" makes them faster only: it never changes a verdict, and a page
cannot fill it.

The install pins the site's root (session_server.py serves it at DIR_URL).
- look-alike: a page's Init hands over a certificate whose issuer name is the
  site root's and whose caIssuers address serves a look-alike root (the same
  name, serial number and key identifier, another key). Its EnvelopData is
  refused (102). Then the site's genuine certificate, in a new session,
  is sealed to (1), and again after a restart of the agent.
- untrusted: 30 certificates under 30 issuers nobody trusts, each served at
  its caIssuers address: each EnvelopData is refused and the cache folder is
  as it was before (names, sizes, times).
- as root (run as root only; CI does): a root start without User whose
  "cache" is the unprivileged account's, with "cache/CaPubs" a link to a
  folder only root may enter: the start says once that it runs without the
  cache, the checks still answer as before, and nothing is written through
  the link nor in the cache.

usage: agent_isolation_cache.py <build dir>
Environment: QX_SANITIZE (a sanitizer build).
"""
import base64
import datetime
import http.server
import os
import shutil
import signal
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import agent_isolation_fetch as fetch  # noqa: E402  (brings page_test and the agent helpers)

from cryptography import x509  # noqa: E402
from cryptography.hazmat.primitives import hashes, serialization  # noqa: E402
from cryptography.hazmat.primitives.asymmetric import rsa  # noqa: E402
from cryptography.x509.oid import AuthorityInformationAccessOID, ExtensionOID  # noqa: E402

pt = fetch.pt
apt = pt.apt
PAGE = fetch.SLOW_PAGE
UNTRUSTED = 30
NOBODY = 65534


class CaServer:
    """HTTP on loopback answering each path with the DER it was given."""

    def __init__(self):
        self.files = {}
        files = self.files

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = files.get(self.path)
                self.send_response(200 if body else 404)
                self.send_header("Content-Length", str(len(body or b"")))
                self.end_headers()
                self.wfile.write(body or b"")

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def serve(self, path, der):
        self.files[path] = der
        return "http://127.0.0.1:%d%s" % (self.httpd.server_address[1], path)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def der_of(cert):
    return cert.public_bytes(serialization.Encoding.DER)


def look_alike(genuine_der, key):
    """The genuine root's name, serial number and key identifier, signed by
    another key."""
    genuine = x509.load_der_x509_certificate(genuine_der)
    ski = genuine.extensions.get_extension_for_oid(ExtensionOID.SUBJECT_KEY_IDENTIFIER).value
    now = datetime.datetime.now(datetime.timezone.utc)
    return (x509.CertificateBuilder().subject_name(genuine.subject).issuer_name(genuine.subject)
            .public_key(key.public_key()).serial_number(genuine.serial_number)
            .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=30))
            .add_extension(ski, False)
            .add_extension(x509.AuthorityKeyIdentifier(ski.digest, None, None), False)
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), True)
            .add_extension(x509.KeyUsage(digital_signature=False, content_commitment=False, key_encipherment=False,
                                         data_encipherment=False, key_agreement=False, key_cert_sign=True,
                                         crl_sign=True, encipher_only=False, decipher_only=False), True)
            .sign(key, hashes.SHA256()))


def leaf_under(issuer, issuer_key, aia):
    """A server certificate of the site's key under issuer, whose authority
    key identifier is the issuer's subject key identifier; Base64 DER."""
    b64 = fetch.leaf(issuer.subject, issuer_key, aia=aia)
    cert = x509.load_der_x509_certificate(base64.b64decode(b64))
    ski = issuer.extensions.get_extension_for_oid(ExtensionOID.SUBJECT_KEY_IDENTIFIER).value
    b = (x509.CertificateBuilder().subject_name(cert.subject).issuer_name(cert.issuer).public_key(cert.public_key())
         .serial_number(cert.serial_number).not_valid_before(cert.not_valid_before_utc)
         .not_valid_after(cert.not_valid_after_utc))
    for ext in cert.extensions:
        if ext.oid == ExtensionOID.AUTHORITY_KEY_IDENTIFIER:
            b = b.add_extension(x509.AuthorityKeyIdentifier(ski.digest, None, None), False)
        else:
            b = b.add_extension(ext.value, ext.critical)
    return base64.b64encode(der_of(b.sign(issuer_key, hashes.SHA256()))).decode()


def self_signed(cn, key):
    now = datetime.datetime.now(datetime.timezone.utc)
    return (x509.CertificateBuilder().subject_name(fetch.name(cn)).issuer_name(fetch.name(cn))
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=30))
            .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), False)
            .add_extension(x509.BasicConstraints(ca=True, path_length=None), True)
            .sign(key, hashes.SHA256()))


def start(root, directory):
    """The agent of the install at root (its configuration pinning the site's
    root); it is up or the failure is recorded."""
    pin = fetch.fingerprint(os.path.join(directory.work, "root.der"))
    with open(os.path.join(root, "QXCToolkitV30.conf"), "w") as conf:
        conf.write("[QXTK_OPTION]\nTIME_OUT=%d\n\n[VALIDATOIN_OPTION]\nCA_INFO_COUNT=1\n\n[CA_INFO1]\nCA_DN=%s\n"
                   "DIR_URL=http://127.0.0.1:%d/roots\nCA_SHA256=%s\n"
                   % (fetch.TIME_OUT, fetch.CA_DN, directory.port, pin))
    env = {"QT_QPA_PLATFORM": "offscreen"}
    if os.environ.get("QX_SANITIZE"):
        env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=0:strict_string_checks=0"
    agent = apt.Agent([apt.free_port()], settings="[Server]\nAllowedOrigins=%s\n" % PAGE, extra_env=env, root=root)
    apt.check(agent.port is not None, "the installed agent is up: %r" % agent.banner)
    return agent


def envelop(agent, sid, server_b64):
    """Init with the server certificate, then EnvelopData: its ResultCode."""
    r = fetch.call(agent, PAGE, sid, "InstallCheck", **{"0": sid, "1": "Chrome", "2": "120"})
    apt.check(r.get("ResultCode") == 0, "%s: InstallCheck: %r" % (sid, r))
    r = fetch.call(agent, PAGE, sid, "Init", **{"0": "", "1": server_b64, "2": 48, "3": 15, "4": "", "5": 0, "6": 0,
                                                 "7": ""})
    apt.check(r.get("ResultCode") == 1, "%s: Init takes the server certificate: %r" % (sid, r))
    return fetch.call(agent, PAGE, sid, "EnvelopData", **{"0": sid, "1": "text"}).get("ResultCode")


def snapshot(folder):
    """Every entry under folder: its kind, owner, size and modification time."""
    seen = {}
    for base, dirs, files in os.walk(folder):
        for n in dirs + files:
            p = os.path.join(base, n)
            st = os.lstat(p)
            seen[os.path.relpath(p, folder)] = (st.st_mode, st.st_uid, st.st_size, st.st_mtime_ns)
    return seen


def as_root_without_cache(tmp, root, directory, genuine_b64, attack_b64, untrusted):
    """The cache is the unprivileged account's, CaPubs a link to root's own
    folder: a root start without User uses neither and says so once."""
    cache = os.path.join(root, "cache")
    os.makedirs(os.path.join(cache, "CaPubs"), exist_ok=True)
    shutil.rmtree(os.path.join(cache, "CaPubs"))
    roots_only = os.path.join(tmp, "roots-only")
    os.mkdir(roots_only, 0o700)
    os.symlink(roots_only, os.path.join(cache, "CaPubs"))
    for base, dirs, files in os.walk(cache):
        for n in dirs + files:
            os.lchown(os.path.join(base, n), NOBODY, NOBODY)
    os.chown(cache, NOBODY, NOBODY)
    before = snapshot(cache)
    agent = start(root, directory)
    try:
        said = "".join(agent.banner)
        apt.check(said.count("without the path cache") == 1, "root, cache of another user: said once: %r" % said)
        apt.check(envelop(agent, "R1", attack_b64) == 102, "root without cache: the look-alike's is refused")
        apt.check(envelop(agent, "R2", genuine_b64) == 1, "root without cache: the genuine certificate passes")
        apt.check(envelop(agent, "R3", genuine_b64) == 1, "root without cache: and again")
        for i, b64 in enumerate(untrusted[:3]):
            apt.check(envelop(agent, "R4%d" % i, b64) == 102, "root without cache: untrusted %d refused" % i)
    finally:
        agent.stop()
    apt.check(os.listdir(roots_only) == [], "nothing is written through the link: %r" % os.listdir(roots_only))
    apt.check(snapshot(cache) == before, "the other user's cache is as it was")


def run():
    tmp = tempfile.mkdtemp(prefix="kv4np-cache-")
    os.chmod(tmp, 0o755)
    cas = CaServer()
    directory = None
    agent = None
    try:
        directory = fetch.Directory(os.path.join(tmp, "directory"))
        apt.check(directory.port is not None, "the site's directory is up")
        if directory.port is None:
            return
        root = os.path.join(tmp, "prefix")
        pt.install(root)
        with open(os.path.join(directory.work, "root.der"), "rb") as f:
            genuine_root = f.read()
        with open(os.path.join(directory.work, "server.b64")) as f:
            genuine_b64 = f.read().strip()
        other_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        fake = look_alike(genuine_root, other_key)
        attack_b64 = leaf_under(fake, other_key, cas.serve("/lookalike.der", der_of(fake)))
        stranger = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        untrusted = []
        for i in range(UNTRUSTED):
            issuer = self_signed("Untrusted%02d" % i, stranger)
            untrusted.append(fetch.leaf(issuer.subject, stranger, aia=cas.serve("/u%02d.der" % i, der_of(issuer))))

        agent = start(root, directory)
        if agent.port is None:
            return
        # The look-alike, then the genuine certificate in a new session.
        apt.check(envelop(agent, "A1", attack_b64) == 102, "the look-alike root's certificate is refused (102)")
        apt.check(envelop(agent, "B1", genuine_b64) == 1, "then the site's certificate is sealed to (1)")
        apt.check(envelop(agent, "A2", attack_b64) == 102, "the look-alike's again: refused (102)")
        apt.check(envelop(agent, "B2", genuine_b64) == 1, "and the site's again: sealed to (1)")

        # 30 issuers nobody trusts: the cache folder stays as it was.
        cache = os.path.join(root, "cache")
        before = snapshot(cache)
        codes = [envelop(agent, "U%02d" % i, b64) for i, b64 in enumerate(untrusted)]
        apt.check(all(c == 102 for c in codes), "every untrusted issuer's certificate is refused: %r" % codes)
        after = snapshot(cache)
        apt.check(after == before, "the cache folder is as it was: new %r, changed %r" % (
            sorted(set(after) - set(before)), sorted(k for k in before if after.get(k) != before[k])))
        apt.check(agent.alive(), "the agent lives on")
        agent.stop()
        agent = None

        # After a restart: the genuine certificate passes, the look-alike not.
        agent = start(root, directory)
        if agent.port is None:
            return
        apt.check(envelop(agent, "B3", genuine_b64) == 1, "after a restart the site's certificate is sealed to (1)")
        apt.check(envelop(agent, "A3", attack_b64) == 102, "after a restart the look-alike's is refused (102)")
        apt.check(envelop(agent, "B4", genuine_b64) == 1, "and the site's again (1)")
        agent.stop()
        agent = None

        if os.geteuid() == 0:
            as_root_without_cache(tmp, root, directory, genuine_b64, attack_b64, untrusted)
        else:
            print("the root case is skipped: not root")
    finally:
        if agent is not None:
            agent.stop_after_checks()
        cas.close()
        if directory is not None:
            directory.close()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    # A timeout's SIGTERM still ends everything the run started.
    signal.signal(signal.SIGTERM, lambda *args: sys.exit(1))
    run()
    if apt.failures:
        print("%d failure(s)" % len(apt.failures))
        sys.exit(1)
    print("ok")

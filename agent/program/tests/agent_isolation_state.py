#!/usr/bin/env python3
"""Two pages against the installed agent: what one page leaves in the agent
between requests (results, keys, the web server's certificate, the
symmetric algorithm) never reaches another page. Page A and page B are two
allowed origins (and a second SessionID of A's origin is a third page).
openssl opens the envelopes with the server keys as the web server would.

usage: agent_isolation_state.py <build dir>
Environment: QX_SANITIZE (a sanitizer build).
"""
import base64
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
# The page test's helpers: the install step, the site's PKI server, frames
# (it points the program tests' helpers at the build's agent).
import page_test as pt  # noqa: E402

apt = pt.apt
ORIGIN_A = "https://a.example"
ORIGIN_B = "https://b.example"
SEED_KEY = "00112233445566778899aabbccddeeff"
SEED_IV = "0f0e0d0c0b0a09080706050403020100"
PLAINTEXT = "page A's secret plaintext"


def call(agent, origin, sid, mid, *params):
    body = apt.cmd(mid, sid, **{str(i): p for i, p in enumerate(params)})
    status, text = agent.post(body, origin=origin)
    try:
        return json.loads(text)
    except ValueError:
        return {"status": status, "text": text}


def openssl(*args, data=None):
    rc, out = apt.openssl(*args, data=data)
    return rc, out


def make_server_b(tmp, server):
    """A second web server's certificate from the site's root, with a key of
    its own: page B's server."""
    f = lambda name: os.path.join(tmp, name)
    root_key = os.path.join(pt.SOURCE, "process", "tests", "data", "session", "root.key")
    steps = [
        ("x509", "-inform", "DER", "-in", os.path.join(server.work, "root.der"), "-out", f("root.pem")),
        ("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f("b.key"), "-out", f("b.csr"),
         "-subj", "/C=KR/O=QXTest/CN=www.session.test"),
    ]
    with open(f("b.ext"), "w") as e:
        e.write("keyUsage=critical,digitalSignature,keyEncipherment\nsubjectAltName=DNS:www.session.test\n"
                "certificatePolicies=1.2.410.200004.5.4.1.2\n"
                "crlDistributionPoints=URI:http://127.0.0.1:%d/crl/root.crl\n"
                "authorityKeyIdentifier=keyid,issuer\nsubjectKeyIdentifier=hash\n" % server.port)
    steps.append(("x509", "-req", "-in", f("b.csr"), "-CA", f("root.pem"), "-CAkey", root_key, "-set_serial",
                  "0x7001", "-days", "30", "-extfile", f("b.ext"), "-outform", "DER", "-out", f("b.der")))
    for s in steps:
        rc, out = openssl(*s)
        apt.check(rc == 0, "openssl %s: %r" % (" ".join(s[:2]), out[-300:]))
    with open(f("b.der"), "rb") as fh:
        return base64.b64encode(fh.read()).decode(), f("b.key")


def open_envelope(tmp, frame, key):
    """The envelope's content as openssl opens it with the key (None when it
    does not open), and its content cipher as openssl prints it."""
    env = os.path.join(tmp, "envelope.der")
    with open(env, "wb") as fh:
        fh.write(apt.content_info(pt.frame_payload(frame)))
    rc, out = openssl("cms", "-decrypt", "-inform", "DER", "-in", env, "-inkey", key, "-provider", "legacy",
                      "-provider", "default")
    _, printed = openssl("cms", "-cmsout", "-print", "-inform", "DER", "-in", env)
    cipher = "seed-cbc" if b"seed-cbc" in printed.lower() else ("aes-128-cbc" if b"aes-128-cbc" in printed else "?")
    return (out if rc == 0 else None), cipher


def case_results(a):
    """The PKI adapter's result after page A's commands: page B's rows that
    keep the result answer with B's own, never A's plaintext or key."""
    for origin, sid in ((ORIGIN_A, "SA"), (ORIGIN_B, "SB"), (ORIGIN_A, "SA2")):
        r = call(a, origin, sid, "InstallCheck", sid, "Chrome", "30")
        apt.check(r.get("ResultCode") == 0, "InstallCheck %s %s: %r" % (origin, sid, r))
        r = call(a, origin, sid, "PKI_Init")
        apt.check(r.get("ResultCode") == 0, "PKI_Init %s %s: %r" % (origin, sid, r))

    # A decrypts with its key: the plaintext is A's reply alone.
    rc, ct = openssl("enc", "-e", "-seed-cbc", "-K", SEED_KEY, "-iv", SEED_IV, "-provider", "legacy", "-provider",
                     "default", data=PLAINTEXT.encode())
    apt.check(rc == 0, "openssl enc -seed-cbc")
    r = call(a, ORIGIN_A, "SA", "PKI_Decrypt", SEED_KEY + SEED_IV, base64.b64encode(ct).decode())
    apt.check(r.get("ResultCode") == 0 and r.get("ResultMessage") == PLAINTEXT, "A's PKI_Decrypt: %r" % r)
    leaks = []
    for origin, sid in ((ORIGIN_B, "SB"), (ORIGIN_A, "SA2")):
        for row, params in (("PKI_Init", ()), ("PKI_SetCertLoadConf", ("CertDN", "cn=x"))):
            r = call(a, origin, sid, row, *params)
            print("after A's PKI_Decrypt, %s %s %s answers %r" % (origin, sid, row, r), flush=True)
            if PLAINTEXT in json.dumps(r, ensure_ascii=False):
                leaks.append((origin, sid, row))
    apt.check(not leaks, "A's plaintext in other pages' replies: %r" % leaks)

    # A's key, asked for by A: never in another page's reply.
    r = call(a, ORIGIN_A, "SA", "PKI_Encrypt", SEED_KEY + SEED_IV, "x")
    apt.check(r.get("ResultCode") == 0, "A's PKI_Encrypt: %r" % r)
    r = call(a, ORIGIN_A, "SA", "PKI_GetEncryptKey")
    apt.check(r.get("ResultMessage") == SEED_KEY + SEED_IV, "A's PKI_GetEncryptKey: %r" % r)
    leaks = []
    for origin, sid in ((ORIGIN_B, "SB"), (ORIGIN_A, "SA2")):
        for row, params in (("PKI_Init", ()), ("PKI_SetCertLoadConf", ("CertDN", "cn=x"))):
            r = call(a, origin, sid, row, *params)
            print("after A's PKI_GetEncryptKey, %s %s %s answers %r" % (origin, sid, row, r), flush=True)
            if SEED_KEY in json.dumps(r):
                leaks.append((origin, sid, row))
    apt.check(not leaks, "A's key in other pages' replies: %r" % leaks)

    # A's own row that keeps the result answers with A's own last result
    # (or nothing).
    r = call(a, ORIGIN_A, "SA", "PKI_Init")
    apt.check(r.get("ResultMessage", "") in ("", SEED_KEY + SEED_IV), "A's PKI_Init: %r" % r)


def case_server_cert(a, tmp, server, cert_b, key_b):
    """Each page's web server certificate and symmetric algorithm: A's
    envelope after B's Init is for A's server, with A's cipher; B's for
    B's."""
    cert_a = server.text("server.b64")
    r = call(a, ORIGIN_A, "SA", "Init", "", cert_a, 48, 15, "", 0, 0, "")
    apt.check(r.get("ResultCode") == 1, "A's Init: %r" % r)
    r = call(a, ORIGIN_B, "SB", "Init", "", cert_b, 80, 15, "", 0, 0, "")
    apt.check(r.get("ResultCode") == 1, "B's Init: %r" % r)

    text = "for A's web server"
    r = call(a, ORIGIN_A, "SA", "EnvelopData", "SA", text)
    apt.check(r.get("ResultCode") == 1, "A's EnvelopData after B's Init: %r" % r)
    wanted = text.encode() + hashlib.sha256(text.encode()).digest()
    opened_a, cipher = open_envelope(tmp, r.get("ResultMessage", ""), server.key)
    opened_b, _ = open_envelope(tmp, r.get("ResultMessage", ""), key_b)
    print("A's envelope after B's Init: A's key opens %r, B's key opens %r, cipher %s" %
          (opened_a, opened_b, cipher), flush=True)
    apt.check(opened_a == wanted, "A's server key opens A's envelope after B's Init: %r" % opened_a)
    apt.check(opened_b is None, "B's server key does not open A's envelope: %r" % opened_b)
    apt.check(cipher == "seed-cbc", "A's envelope uses A's algorithm (SEED): %s" % cipher)

    text = "for B's web server"
    r = call(a, ORIGIN_B, "SB", "EnvelopData", "SB", text)
    apt.check(r.get("ResultCode") == 1, "B's EnvelopData: %r" % r)
    opened_b, cipher = open_envelope(tmp, r.get("ResultMessage", ""), key_b)
    wanted = text.encode() + hashlib.sha256(text.encode()).digest()
    apt.check(opened_b == wanted and cipher == "aes-128-cbc", "B's envelope for B's server with AES: %r %s" %
              (opened_b, cipher))

    # A page that never ran Init has no server certificate; nor has A once
    # its session ended.
    r = call(a, ORIGIN_A, "SA2", "EnvelopData", "SA2", "x")
    apt.check(r.get("ResultCode") != 1, "a page without Init envelopes nothing: %r" % r)
    r = call(a, ORIGIN_A, "SA", "Logout", "")
    apt.check(r.get("ResultCode") == 0, "A's Logout: %r" % r)
    r = call(a, ORIGIN_A, "SA", "EnvelopData", "SA", "x")
    apt.check(r.get("ResultCode") != 1, "after Logout A's server certificate is gone: %r" % r)
    r = call(a, ORIGIN_B, "SB", "EnvelopData", "SB", text)
    apt.check(r.get("ResultCode") == 1, "B's page lives on after A's Logout: %r" % r)


def main():
    tmp = tempfile.mkdtemp(prefix="kv4np-isolation-")
    started = []
    try:
        server = pt.SessionServer(os.path.join(tmp, "site-pki"))
        started.append(server)
        apt.check(server.port is not None, "the site's PKI server is up")
        if server.port is None:
            return
        root = os.path.join(tmp, "prefix")
        pt.install(root)
        # The site's root, pinned as openssl prints its fingerprint.
        rc, pin = apt.openssl("x509", "-inform", "DER", "-in", os.path.join(server.work, "root.der"), "-noout",
                              "-fingerprint", "-sha256")
        apt.check(rc == 0, "openssl prints the site root's fingerprint: %r" % pin)
        with open(os.path.join(root, "QXCToolkitV30.conf"), "w") as conf:
            conf.write("[VALIDATOIN_OPTION]\nCA_INFO_COUNT=1\n\n[CA_INFO1]\nCA_DN=cn=SessionRootCA,o=QXTest,c=KR\n"
                       "DIR_URL=http://127.0.0.1:%d/roots\nCA_SHA256=%s\n" % (server.port, pin.decode().strip()))
        cert_b, key_b = make_server_b(tmp, server)
        apt.BIN = os.path.join(root, "Kestrovan4NP")
        env = {"QT_QPA_PLATFORM": "offscreen"}
        if os.environ.get("QX_SANITIZE"):
            # The agent is killed at the end: no leak check runs.
            env["ASAN_OPTIONS"] = "detect_leaks=0"
        a = apt.Agent([apt.free_port()], settings="[Server]\nAllowedOrigins=%s %s\n" % (ORIGIN_A, ORIGIN_B),
                      extra_env=env, root=root)
        started.append(a)
        apt.check(a.port is not None, "the installed agent is up: %r" % a.banner)
        if a.port is None:
            return
        # What the agent says after its banner is read, so that the pipe never fills.
        threading.Thread(target=lambda: [None for _ in a.proc.stdout], daemon=True).start()
        case_results(a)
        case_server_cert(a, tmp, server, cert_b, key_b)
        apt.check(a.alive(), "the agent lives on")
    finally:
        for s in reversed(started):
            (s.stop if hasattr(s, "stop") else s.close)()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *args: sys.exit(1))
    main()
    if apt.failures:
        print("%d failure(s)" % len(apt.failures))
        sys.exit(1)
    print("ok")

#!/usr/bin/env python3
"""What pages leave in a running agent is bounded; what they ask for is
answered. Results of 3.5 MB and 10 MB are answered whole (and the latter
decrypts back to its input) but not kept: a later read of the page's result
answers as for a page with none. Many sessions of one origin each hand over
a large server certificate text (Init) and a large PKI value
(PKI_EncryptKeyIv): each text over its bound is refused with a code and a
text that names the bound, each result is answered; once the origin keeps
its total, its least recently used pages end while the working page is
answered and keeps its result. The agent's resident memory stays under the
ceiling (asserted in the plain build only; the sanitizer's allocator keeps
freed memory in quarantine). Two spellings of one origin
(HTTPS://APP.EXAMPLE, https://app.example:443) reach one session.

usage: agent_kept_state.py <build dir> ci
       agent_kept_state.py <build dir> bench
The agent runs installed (cmake --install into a temporary folder), so that
the process library and the toolkit are those a user has.
"ci" is the short test; "bench" prints the figures of the attack of 30
sessions with a 15,000,000-byte certificate text and 15 with a
15,000,000-byte PKI value, and the time and peak resident memory of the
largest input a page may send, signed with a certificate and key it hands
over, enveloped and encrypted.
"""
import base64
import http.client
import json
import os
import shutil
import ssl
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The page test's install step (it points the program tests' helpers at the
# build's agent).
import page_test as pt  # noqa: E402

apt = pt.apt

SANITIZED = os.environ.get("QX_SANITIZE") == "1"
SETTINGS = "[Server]\nAllowedOrigins=%s\n" % apt.ORIGIN
KEY, IV = "0123456789abcdef", "fedcba9876543210"
KEY_IV_HEX = (KEY + IV).encode().hex()
# The bounds the README states.
CERT_BOUND = 65536
TEXT_BOUND = 8192
SETTING_BOUND = 65536
RESULT_BOUND = 4 * 1024 * 1024
BODY_BOUND = 16 * 1024 * 1024
# The most the kept state of one origin may add to the agent's resident
# memory: the agent's and the library's totals for the origin, with room
# for the allocator's slack.
CEILING_MB = 16 + 4 + 24
# What the README states pages leave in resident memory for an origin.
README_CEILING_MB = 29
CERTS = os.path.join(pt.SOURCE, "toolkit", "QXProcess", "tests", "data", "certs")


class Client:
    """One kept-alive connection of one origin spelling."""

    def __init__(self, a, origin=apt.ORIGIN):
        self.ctx = ssl.create_default_context(cafile=a.ca)
        self.port, self.origin = a.port, origin
        self.conn = None

    def call(self, mid, sid, *params):
        body = apt.cmd(mid, sid, **{str(i): p for i, p in enumerate(params)}).encode()
        for attempt in range(3):
            if self.conn is None:
                self.conn = http.client.HTTPSConnection("localhost", self.port, context=self.ctx,
                                                        timeout=apt.TIMEOUT * 2)
            try:
                self.conn.request("POST", "/", body=body, headers={"Origin": self.origin,
                                                                   "Content-Type": "text/plain"})
                r = self.conn.getresponse()
                data = r.read()
                if r.getheader("Connection", "").lower() == "close":
                    self.close()
                if r.status == 503 and attempt < 2:
                    time.sleep(float(r.getheader("Retry-After") or 1))
                    continue
                if r.status != 200:
                    return {"status": r.status}
                return json.loads(data)
            except (OSError, http.client.HTTPException):
                self.close()
                if attempt == 2:
                    raise
        return {}

    def close(self):
        if self.conn is not None:
            self.conn.close()
            self.conn = None


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def settle(pid, seconds=3):
    """Resident kB once it stops falling (the agent gives freed memory back
    after large requests)."""
    last = rss_kb(pid)
    t0 = time.monotonic()
    while time.monotonic() - t0 < seconds:
        time.sleep(0.5)
        now = rss_kb(pid)
        if now >= last:
            return now
        last = now
    return last


def attack(a, sessions_cert, sessions_pki, size):
    """Init with a size-byte certificate text in each of sessions_cert
    sessions, PKI_EncryptKeyIv with size bytes in each of sessions_pki;
    the replies."""
    c = Client(a)
    big = "Q" * size
    inits, pkis = [], []
    for i in range(sessions_cert):
        inits.append(c.call("Init", "cert%d" % i, "", big, "48", "15", "", "1", "0", ""))
    r = c.call("PKI_Init", "pki0")
    apt.check(r.get("ResultCode") == 0, "PKI_Init: %r" % r)
    for i in range(sessions_pki):
        pkis.append(c.call("PKI_EncryptKeyIv", "pki%d" % i, KEY, IV, big))
    c.close()
    return inits, pkis


def spellings(a):
    """Two spellings of the origin reach one session: the key the page set
    under one is the page's under the other."""
    first = Client(a, "HTTPS://APP.EXAMPLE")
    r = first.call("PKI_Init", "spell")
    apt.check(r.get("ResultCode") == 0, "PKI_Init: %r" % r)
    r = first.call("PKI_EncryptKeyIv", "spell", KEY, IV, "one page")
    apt.check(r.get("ResultCode") == 0, "PKI_EncryptKeyIv: %r" % r)
    key_hex = (KEY + IV).encode().hex()
    for spelling in ("https://app.example", "https://app.example:443", "HTTPS://App.Example:443"):
        r = Client(a, spelling).call("PKI_GetEncryptKey", "spell")
        apt.check(r.get("ResultCode") == 0 and r.get("ResultMessage") == key_hex,
                  "%s reaches the session set under HTTPS://APP.EXAMPLE: %r" % (spelling, r))
    for other in ("https://app.example:8443", "http://app.example"):
        r = Client(a, other).call("PKI_GetEncryptKey", "spell")
        apt.check(r.get("status") == 403, "%s is another origin, not allowed: %r" % (other, r))
    first.close()


class Installed:
    """The agent installed into a folder of its own and started from there."""

    def __enter__(self):
        self.tmp = tempfile.mkdtemp(prefix="kv4np-kept-")
        root = os.path.join(self.tmp, "prefix")
        pt.install(root)
        apt.BIN = os.path.join(root, "Kestrovan4NP")
        env = {"QT_QPA_PLATFORM": "offscreen"}
        if SANITIZED:
            # The agent is killed at the end: no leak check runs.
            env["ASAN_OPTIONS"] = "detect_leaks=0"
        self.agent = apt.Agent([apt.free_port()], settings=SETTINGS, extra_env=env, root=root)
        apt.check(self.agent.port is not None, "the installed agent is up: %r" % getattr(self.agent, "banner", ""))
        self.reports = []
        if self.agent.proc is not None:
            # What the agent says after its banner is read, so that the pipe
            # never fills; the sanitizers' reports are kept.
            def drain():
                for line in self.agent.proc.stdout:
                    if "runtime error" in line or "AddressSanitizer" in line:
                        self.reports.append(line.strip())
            threading.Thread(target=drain, daemon=True).start()
        return self.agent

    def __exit__(self, *exc):
        self.agent.stop()
        apt.check(not self.reports, "no sanitizer report: %r" % self.reports[:3])
        shutil.rmtree(self.tmp, ignore_errors=True)


def patterned(size):
    """size bytes of text that no run of one letter makes trivial."""
    unit = "".join(chr(ord("a") + i % 26) for i in range(4093))
    return (unit * (size // len(unit) + 1))[:size]


def short(r):
    return {k: str(v)[:160] for k, v in r.items()}


def large_results(a):
    """Results of 3.5 MB and 10 MB are answered whole and not kept; the
    latter decrypts back to its input."""
    c = Client(a)
    r = c.call("PKI_Encrypt", "large", KEY_IV_HEX, "an earlier result")
    apt.check(r.get("ResultCode") == 0, "PKI_Encrypt: %r" % r)
    for size in (3500000, 10000000):
        data = patterned(size)
        r = c.call("PKI_Encrypt", "large", KEY_IV_HEX, data)
        sealed = r.get("ResultMessage", "")
        cipher = (size // 16 + 1) * 16  # SEED-CBC with its padding, in Base64
        apt.check(r.get("ResultCode") == 0 and len(sealed) == 4 * ((cipher + 2) // 3),
                  "PKI_Encrypt of %d bytes is answered whole: %r" % (size, short(r)))
        r = c.call("PKI_Init", "large")
        apt.check(r.get("ResultCode") == 0 and r.get("ResultMessage", "") == "",
                  "a later read after %d bytes answers no result, not the earlier one: %r" % (size, short(r)))
    r = c.call("PKI_Decrypt", "large", KEY_IV_HEX, sealed)
    apt.check(r.get("ResultCode") == 0 and r.get("ResultMessage") == data,
              "PKI_Decrypt of the 10 MB result gives the input back: %r" % short(r))
    c.close()


def full_origin(a):
    """Results within their bound fill the origin's total: the working page
    is answered and keeps its result, the least recently used page ends."""
    c = Client(a)
    data = "y" * 2600000  # a result of 3,466,688 bytes: four fit the origin's total, five do not
    for i in range(5):
        r = c.call("PKI_EncryptKeyIv", "fill%d" % i, KEY, IV, data)
        apt.check(r.get("ResultCode") == 0 and len(r.get("ResultMessage", "")) == 3466688,
                  "fill%d is answered: %r" % (i, short(r)))
    for i in range(4, 0, -1):
        r = c.call("PKI_Init", "fill%d" % i)
        apt.check(len(r.get("ResultMessage", "")) == 3466688, "fill%d keeps its result: %r" % (i, short(r)))
    r = c.call("PKI_Init", "fill0")
    apt.check(r.get("ResultCode") == 0 and r.get("ResultMessage") == "",
              "the least recently used page ended: %r" % short(r))
    c.close()


def ci():
    with Installed() as a:
        if a.port is None:
            return
        spellings(a)
        large_results(a)

        # Texts over their bounds on rows that otherwise answer a fixed code.
        c = Client(a)
        over_text = "t" * (TEXT_BOUND + 1)
        for row, params, code, bound in (
                ("SetProperty", ("IssuerDN", over_text), 1001, TEXT_BOUND),
                ("InitSessionURL", (over_text,), 1001, TEXT_BOUND),
                ("SetGlobalSessionID", (over_text,), 1001, TEXT_BOUND),
                ("XBSP_SetXMLConf", ("x" * (SETTING_BOUND + 1), "", ""), 1002, SETTING_BOUND)):
            r = c.call(row, "texts", *params)
            apt.check(r.get("ResultCode") == code and str(bound) in r.get("ResultMessage", ""),
                      "%s over its bound is refused, naming it: %r" % (row, {k: str(v)[:160] for k, v in r.items()}))
        r = c.call("SetProperty", "texts", "IssuerDN", "t" * TEXT_BOUND)
        apt.check(r.get("ResultCode") == 0, "SetProperty at its bound is taken: %r" % r)
        c.close()

        before = settle(a.pid)
        inits, pkis = attack(a, 24, 8, 5 * 1000 * 1000)
        print("refusal:", short(inits[0]), flush=True)
        print("answered:", short(pkis[0]), flush=True)
        apt.check(all(r.get("ResultCode") == 1001 and str(CERT_BOUND) in r.get("ResultMessage", "") for r in inits),
                  "every certificate text over its bound is refused, naming it")
        apt.check(all(r.get("ResultCode") == 0 and len(r.get("ResultMessage", "")) > RESULT_BOUND for r in pkis),
                  "every PKI result larger than a page keeps is answered")
        full_origin(a)
        after = settle(a.pid)
        print("resident: %.1f MB before, %.1f MB after (ceiling +%d MB)" % (before / 1024.0, after / 1024.0, CEILING_MB),
              flush=True)
        if not SANITIZED:
            apt.check(after - before <= CEILING_MB * 1024,
                      "resident memory stays under the ceiling (%.1f -> %.1f MB)" % (before / 1024.0, after / 1024.0))
        apt.check(a.alive(), "the agent lives on")


def peak_kb(pid, reset=False):
    """The agent's peak resident kB since the last reset (reset: start anew)."""
    if reset:
        try:
            with open("/proc/%d/clear_refs" % pid, "w") as f:
                f.write("5")
        except OSError:
            pass
        return 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def largest_inputs(a):
    """The largest input a page may send, signed with the certificate and key
    it hands over, enveloped for that certificate and encrypted: the time
    and the agent's peak resident memory of each, and the resident memory
    once they are done against the ceiling the README states for an origin."""
    rc, cert_pem = apt.openssl("x509", "-inform", "DER", "-in", os.path.join(CERTS, "vid.der"))
    apt.check(rc == 0, "the holder's certificate as PEM")
    cert_pem = cert_pem.decode()
    with open(os.path.join(CERTS, "vid.key.pem")) as f:
        key_pem = f.read()
    c = Client(a)
    apt.check(c.call("PKI_Init", "large").get("ResultCode") == 0, "PKI_Init")
    idle = settle(a.pid)
    size = BODY_BOUND - 8192 - len(cert_pem) - len(key_pem)
    data = patterned(size)
    for label, mid, params in (("signed (PKI_SignedData)", "PKI_SignedData", (cert_pem, key_pem, "", data)),
                               ("enveloped (PKI_EnvelopedData)", "PKI_EnvelopedData",
                                (cert_pem, data, "RSA_ENC_V15", "")),
                               ("encrypted (PKI_Encrypt)", "PKI_Encrypt", (KEY_IV_HEX, data))):
        peak_kb(a.pid, reset=True)
        t0 = time.monotonic()
        r = c.call(mid, "large", *params)
        seconds = time.monotonic() - t0
        peak = peak_kb(a.pid)
        apt.check(r.get("ResultCode") == 0, "%s of %d bytes: %r" % (mid, size, short(r)))
        print("largest input (%d bytes) %s: a %d-byte result in %.2f s; peak resident %.1f MB (%.1f MB idle)"
              % (size, label, len(r.get("ResultMessage", "")), seconds, peak / 1024.0, idle / 1024.0), flush=True)
    c.close()
    after = settle(a.pid, 10)
    print("resident after the largest inputs: %.1f MB (%+.1f MB; the README's ceiling +%d MB an origin)"
          % (after / 1024.0, (after - idle) / 1024.0, README_CEILING_MB), flush=True)
    apt.check(after - idle <= README_CEILING_MB * 1024, "resident memory returns within the README's ceiling")


def bench():
    with Installed() as a:
        if a.port is None:
            return
        largest_inputs(a)
        idle = settle(a.pid)
        t0 = time.monotonic()
        inits, pkis = attack(a, 30, 15, 15 * 1000 * 1000)
        seconds = time.monotonic() - t0
        after = settle(a.pid, 10)
        refused = sum(1 for r in inits + pkis if r.get("ResultCode") in (1001, 1004))
        print("kept state: 30 sessions with a 15,000,000-byte certificate text (Init) and 15 with a 15,000,000-byte "
              "PKI value (PKI_EncryptKeyIv), one origin: %d of 45 refused in %.1f s; resident %.1f MB before, "
              "%.1f MB after (%+.1f MB; ceiling +%d MB an origin)"
              % (refused, seconds, idle / 1024.0, after / 1024.0, (after - idle) / 1024.0, CEILING_MB))
        apt.check(a.alive(), "the agent lives on")


if __name__ == "__main__":
    {"ci": ci, "bench": bench}[sys.argv[2]]()
    if apt.failures:
        print("%d failure(s)" % len(apt.failures))
        sys.exit(1)
    print("ok")

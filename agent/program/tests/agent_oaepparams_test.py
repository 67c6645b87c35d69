#!/usr/bin/env python3
"""A page's XML decryption, again and again, of a document whose
EncryptedKey (RSA-OAEP) carries an OAEPparams of 100 KB that is not Base64,
against the agent with the XML security library in its install folder: every
call fails with the library's code and text, and the agent's resident memory
grows by far less per call than the text's length (the allocator's arenas
still settle over the first few hundred calls; a leak of the text grows it
by the text's length on every call). In the sanitizer build, whose
allocator keeps what it freed, the leak checker judges instead when the
agent ends on TerminateCS: its exit status is 0 only without a leak. The
same document with
a Base64 label, wrapped by xmlsec1 over the page's own certificate and key,
decrypts.

usage: agent_oaepparams_test.py <Kestrovan4NP binary>
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agent_program_test as apt  # noqa: E402  (reads the binary from argv[1])

PARAMS_LENGTH = 100 * 1024
WARM_CALLS = 100
CALLS = 300
# A quarter of the text's length per call.
ALLOWED_GROWTH_KB = CALLS * PARAMS_LENGTH // 4 // 1024

DATA = '<p:root xmlns:p="urn:p"><p:card>4111 1111</p:card><open>plain</open></p:root>'
TEMPLATE = ('<xenc:EncryptedData xmlns:xenc="http://www.w3.org/2001/04/xmlenc#" '
            'Type="http://www.w3.org/2001/04/xmlenc#Element">'
            '<xenc:EncryptionMethod Algorithm="http://www.w3.org/2001/04/xmlenc#tripledes-cbc"/>'
            '<ds:KeyInfo xmlns:ds="http://www.w3.org/2000/09/xmldsig#"><xenc:EncryptedKey>'
            '<xenc:EncryptionMethod Algorithm="http://www.w3.org/2001/04/xmlenc#rsa-oaep-mgf1p">'
            '<xenc:OAEPparams>%s</xenc:OAEPparams></xenc:EncryptionMethod>'
            '<ds:KeyInfo><ds:X509Data><ds:X509Certificate/></ds:X509Data></ds:KeyInfo>'
            '<xenc:CipherData><xenc:CipherValue/></xenc:CipherData></xenc:EncryptedKey></ds:KeyInfo>'
            '<xenc:CipherData><xenc:CipherValue/></xenc:CipherData></xenc:EncryptedData>')
LABEL = "bGFiZWwgb2YgdGhlIHBhZ2U="  # Base64 of "label of the page"


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def run(args, what):
    p = subprocess.run(args, capture_output=True, text=True, timeout=apt.TIMEOUT)
    apt.check(p.returncode == 0, "%s: %s" % (what, p.stderr))
    return p


def main():
    tmp = tempfile.mkdtemp(prefix="kv4np-oaep-")
    f = lambda name: os.path.join(tmp, name)
    a = None
    try:
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f("key.pem"), "-out",
             f("cert.pem"), "-subj", "/C=KR/O=Test/CN=XML Recipient", "-days", "30"], "openssl req")
        with open(f("data.xml"), "w") as d:
            d.write(DATA)
        with open(f("tmpl.xml"), "w") as t:
            t.write(TEMPLATE % LABEL)
        run(["xmlsec1", "--encrypt", "--session-key", "des-192", "--pubkey-cert-pem", f("cert.pem"),
             "--xml-data", f("data.xml"), "--node-name", "urn:p:card", "--output", f("enc.xml"), f("tmpl.xml")],
            "xmlsec1 --encrypt")
        with open(f("enc.xml")) as e:
            good = e.read()
        apt.check("4111" not in good and LABEL in good, "xmlsec1 sealed the card under the label")
        bad = good.replace(LABEL, "!" * PARAMS_LENGTH)
        with open(f("cert.pem")) as c:
            cert = c.read()
        with open(f("key.pem")) as k:
            key = k.read()

        a = apt.Agent([apt.free_port()], install={"libqxtkxml.so": os.environ["QX_XML_LIBRARY"]})

        def decrypt(doc):
            status, text = a.post(apt.cmd("XBSP_MakeXMLDecryption", "S1", **{"0": cert, "1": key, "2": "",
                                                                               "3": doc}))
            try:
                return json.loads(text)
            except ValueError:
                apt.check(False, "reply is not JSON (%d): %r" % (status, text[:200]))
                return {}

        r = json.loads(a.post(apt.cmd("XBSP_Init"))[1])
        apt.check(r.get("ResultCode") == 0, "XBSP_Init: %r" % r)
        r = decrypt(good)
        apt.check(r.get("ResultCode") == 0 and "4111 1111" in r.get("ResultMessage", ""),
                  "the document with its Base64 label decrypts: %r" % r)

        for _ in range(WARM_CALLS):
            decrypt(bad)
        before = resident_kb(a.pid)
        answers = set()
        for _ in range(CALLS):
            r = decrypt(bad)
            answers.add((r.get("ResultCode"), r.get("ResultMessage")))
        after = resident_kb(a.pid)
        print("agent resident: %d kB after %d calls, %d kB after %d more (%+d kB, %.1f kB a call)"
              % (before, WARM_CALLS, after, CALLS, after - before, (after - before) / CALLS))
        apt.check(len(answers) == 1, "one answer for every call: %r" % answers)
        code, message = next(iter(answers))
        apt.check(code == 12011 and "OAEPparams is not Base64" in (message or ""),
                  "a clear code and text: %r %r" % (code, message))
        if not os.environ.get("QX_SANITIZE"):
            apt.check(after - before < ALLOWED_GROWTH_KB,
                      "resident memory grew %d kB over %d calls" % (after - before, CALLS))
        apt.check(a.alive(), "the agent lives on")
        r = json.loads(a.curl(apt.cmd("TerminateCS")))
        apt.check(r.get("ResultCode") == 0, "TerminateCS: %r" % r)
        rc = a.proc.wait(timeout=apt.TIMEOUT)
        tail = a.proc.stdout.read()[-3000:] if rc != 0 else ""
        apt.check(rc == 0, "exit status 0 after TerminateCS (%r): %s" % (rc, tail))
    finally:
        if a:
            a.stop()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
    if apt.failures:
        print("%d failure(s)" % len(apt.failures))
        sys.exit(1)
    print("ok")

#!/usr/bin/env python3
"""Writes the PKI of the certificate verification tests into this folder:
roots R and R2, CAs under R (C, one revoked in R's ARL, one expired), an
indirect CRL issuer I, an OCSP responder O under C, end certificates under
C with CRL distribution points, caIssuers and OCSP addresses on loopback,
the CRLs and the ARL, the responder's index.txt (read by `openssl ocsp`),
crafted OCSP responses with the nonce 0102030405060708, and R.ctl: the
certificate trust list R publishes, signed by R and naming R2, and
C_forms.crl: a CRL of C whose entries take the forms a CRL may hold.

The addresses name fixed loopback ports: HTTP 28552 (certificates, CRLs)
and OCSP 28553. Run once with python3 and its cryptography module; the
files are committed. `make_verify.py ctl` writes R.ctl and C_forms.crl alone
from the committed R, R2 and C.
"""
import datetime as dt
import hashlib
import os
import subprocess
import sys
import tempfile

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509 import ocsp
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

HERE = os.path.dirname(os.path.abspath(__file__))
HTTP = "http://127.0.0.1:28552/"
OCSP_URL = "http://127.0.0.1:28553/"
NONCE = bytes.fromhex("0102030405060708")


def T(y, m=1, d=1, hh=0, mm=0, ss=0):
    return dt.datetime(y, m, d, hh, mm, ss, tzinfo=dt.timezone.utc)


FROM, TO = T(2020), T(2099, 12, 31)
serial_counter = [0x1000]


def name(cn):
    return x509.Name([x509.NameAttribute(NameOID.COUNTRY_NAME, "KR"),
                      x509.NameAttribute(NameOID.ORGANIZATION_NAME, "QX Verify Test"),
                      x509.NameAttribute(NameOID.COMMON_NAME, cn)])


def key():
    return rsa.generate_private_key(public_exponent=65537, key_size=2048)


def write(fname, data):
    with open(os.path.join(HERE, fname), "wb") as f:
        f.write(data)


def save(label, cert, k=None):
    write(label + ".der", cert.public_bytes(serialization.Encoding.DER))
    write(label + ".pem", cert.public_bytes(serialization.Encoding.PEM))
    if k is not None:
        write(label + ".key", k.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                              serialization.NoEncryption()))
        write(label + ".p8", k.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
                                             serialization.NoEncryption()))


def policies(*oids):
    return x509.CertificatePolicies([x509.PolicyInformation(x509.ObjectIdentifier(o), None) for o in oids])


def crldp(path, crl_issuer=None):
    return x509.CRLDistributionPoints([x509.DistributionPoint(
        [x509.UniformResourceIdentifier(HTTP + path)], None, None,
        [x509.DirectoryName(crl_issuer)] if crl_issuer else None)])


def aia(ca_issuers=None, ocsp_url=None):
    d = []
    if ocsp_url:
        d.append(x509.AccessDescription(x509.oid.AuthorityInformationAccessOID.OCSP,
                                        x509.UniformResourceIdentifier(ocsp_url)))
    if ca_issuers:
        d.append(x509.AccessDescription(x509.oid.AuthorityInformationAccessOID.CA_ISSUERS,
                                        x509.UniformResourceIdentifier(HTTP + ca_issuers)))
    return x509.AuthorityInformationAccess(d)


def issue(cn, k, issuer_cert, issuer_key, ca, exts=(), not_before=FROM, not_after=TO, subject=None):
    serial_counter[0] += 1
    subj = subject or name(cn)
    b = (x509.CertificateBuilder().subject_name(subj)
         .issuer_name(issuer_cert.subject if issuer_cert else subj)
         .public_key(k.public_key()).serial_number(serial_counter[0])
         .not_valid_before(not_before).not_valid_after(not_after))
    b = b.add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True)
    if ca:
        b = b.add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False), critical=True)
    b = b.add_extension(x509.SubjectKeyIdentifier.from_public_key(k.public_key()), critical=False)
    if issuer_cert is not None:
        b = b.add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer_key.public_key()),
                            critical=False)
    for e, crit in exts:
        b = b.add_extension(e, critical=crit)
    return b.sign(issuer_key if issuer_cert is not None else k, hashes.SHA256())


def ee_usage():
    return (x509.KeyUsage(True, True, False, False, False, False, False, False, False), True)


def main():
    kR, kR2, kC, kCrev, kCexp, kI, kI2, kO, kEE, kX = (key() for _ in range(10))
    R = issue("Verify Root R", kR, None, None, True, [(policies("2.5.29.32.0"), False)])
    R2 = issue("Verify Root R2", kR2, None, None, True, [(policies("2.5.29.32.0"), False)])
    ca_exts = lambda: [(policies("2.5.29.32.0"), False), (crldp("R.arl"), False), (aia("R.der"), False)]
    C = issue("Verify CA C", kC, R, kR, True, ca_exts())
    Crev = issue("Verify CA Revoked", kCrev, R, kR, True, ca_exts())
    Cexp = issue("Verify CA Expired", kCexp, R, kR, True, ca_exts(), not_after=T(2021))
    I = issue("Verify CRL Issuer I", kI, R, kR, True, ca_exts())
    # A CRL issuer whose own CRL is indirect and names itself: its check
    # would nest without end.
    nI2 = name("Verify Looping CRL Issuer")
    I2 = issue("Verify Looping CRL Issuer", kI2, R, kR, True,
               [(policies("2.5.29.32.0"), False), (crldp("loop.crl", nI2), False), (aia("R.der"), False)])
    O = issue("Verify OCSP Responder", kO, C, kC, False,
              [(x509.KeyUsage(True, False, False, False, False, False, False, False, False), True),
               (x509.ExtendedKeyUsage([ExtendedKeyUsageOID.OCSP_SIGNING]), False),
               (x509.OCSPNoCheck(), False), (aia("C.der"), False)])
    # A responder of another CA: OCSPSigning, but not issued by C.
    O2 = issue("Verify Foreign Responder", kX, R2, kR2, False,
               [(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.OCSP_SIGNING]), False)])
    for label, c, k in (("R", R, kR), ("R2", R2, kR2), ("C", C, kC), ("Crev", Crev, kCrev), ("Cexp", Cexp, kCexp),
                        ("I", I, kI), ("I2", I2, kI2), ("O", O, kO), ("O2", O2, kX)):
        save(label, c, k)

    def ee(label, issuer=C, ikey=kC, ca_der="C.der", dp="C.crl", ocsp_on=True, pol=("1.2.3.4",), dp_issuer=None):
        exts = [ee_usage(), (policies(*pol), False), (aia(ca_der, OCSP_URL if ocsp_on else None), False)]
        if dp:
            exts.append((crldp(dp, dp_issuer), False))
        c = issue("Verify EE " + label, kEE, issuer, ikey, False, exts)
        save("ee_" + label, c)
        return c

    ees = {}
    for label in ("good", "revoked", "hold", "cacomp", "unknown"):
        ees[label] = ee(label)
    ees["nodp"] = ee("nodp", dp=None)
    ees["noocsp"] = ee("noocsp", ocsp_on=False)
    ees["old"] = ee("old", dp="C_old.crl")
    ees["future"] = ee("future", dp="C_future.crl")
    ees["otherkey"] = ee("otherkey", dp="C_otherkey.crl")
    ees["indirect"] = ee("indirect", dp="indirect.crl", dp_issuer=I.subject)
    ees["loop"] = ee("loop", dp="loop.crl", dp_issuer=I2.subject)
    ees["p5"] = ee("p5", pol=("1.2.3.4", "1.2.3.5"))
    ees["crev"] = ee("crev", issuer=Crev, ikey=kCrev, ca_der="Crev.der", dp="Crev.crl")
    ees["cexp"] = ee("cexp", issuer=Cexp, ikey=kCexp, ca_der="Cexp.der", dp=None)
    ees["r2"] = ee("r2", issuer=R2, ikey=kR2, ca_der="R2.der", dp=None)
    # The EE's own key, for requests signed by a requestor.
    write("ee.p8", kEE.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
                                     serialization.NoEncryption()))
    write("ee.key", kEE.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                      serialization.NoEncryption()))

    def crl(fname, issuer_name, ikey, entries, last=T(2024), nxt=T(2099), exts=()):
        b = (x509.CertificateRevocationListBuilder().issuer_name(issuer_name)
             .last_update(last).next_update(nxt))
        b = b.add_extension(x509.CRLNumber(1), critical=False)
        b = b.add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(ikey.public_key()), critical=False)
        for e, crit in exts:
            b = b.add_extension(e, critical=crit)
        for serial, when, reason, more in entries:
            r = x509.RevokedCertificateBuilder().serial_number(serial).revocation_date(when)
            if reason is not None:
                r = r.add_extension(x509.CRLReason(reason), critical=False)
            for e, crit in more:
                r = r.add_extension(e, critical=crit)
            b = b.add_revoked_certificate(r.build())
        signed = b.sign(ikey, hashes.SHA256())
        write(fname, signed.public_bytes(serialization.Encoding.DER))
        write(fname + ".pem", signed.public_bytes(serialization.Encoding.PEM))

    RF = x509.ReasonFlags
    revoked_at = T(2023, 3, 1, 12, 0, 0)
    crl("R.arl", R.subject, kR, [(Crev.serial_number, revoked_at, RF.ca_compromise, ())])
    crl("C.crl", C.subject, kC, [(ees["revoked"].serial_number, revoked_at, RF.key_compromise, ()),
                                 (ees["hold"].serial_number, revoked_at, RF.certificate_hold, ()),
                                 (ees["cacomp"].serial_number, revoked_at, RF.ca_compromise, ())])
    crl("C_old.crl", C.subject, kC, [], last=T(2021), nxt=T(2021, 2))
    crl("C_future.crl", C.subject, kC, [], last=T(2098), nxt=T(2099))
    crl("C_otherkey.crl", C.subject, kX, [])
    crl("Crev.crl", Crev.subject, kCrev, [])
    idp = x509.IssuingDistributionPoint([x509.UniformResourceIdentifier(HTTP + "indirect.crl")], None, False,
                                        False, None, True, False)
    crl("indirect.crl", I.subject, kI,
        [(ees["indirect"].serial_number, revoked_at, RF.key_compromise,
          [(x509.CertificateIssuer([x509.DirectoryName(C.subject)]), True)])],
        exts=[(idp, True)])

    # The responder's database: good, revoked, on hold; "unknown" is absent.
    def subj(c):
        return "".join("/%s=%s" % ({"countryName": "C", "organizationName": "O", "commonName": "CN"}[a.oid._name],
                                   a.value) for a in c.subject)
    lines = []
    for label, state in (("good", "V\t991231000000Z\t"), ("revoked", "R\t991231000000Z\t230301120000Z,keyCompromise"),
                         ("hold", "R\t991231000000Z\t230301120000Z,certificateHold,holdInstructionNone"),
                         ("nodp", "V\t991231000000Z\t"), ("noocsp", "V\t991231000000Z\t"),
                         ("p5", "V\t991231000000Z\t"), ("cacomp", "V\t991231000000Z\t")):
        c = ees[label]
        lines.append("%s\t%X\tunknown\t%s" % (state, c.serial_number, subj(c)))
    write("index.txt", ("\n".join(lines) + "\n").encode())
    write("index.txt.attr", b"unique_subject = no\n")

    # Crafted responses for ee_good, asked about with SHA-256 CertIDs.
    good, revoked = ees["good"], ees["revoked"]

    def response(fname, cert, status=ocsp.OCSPCertStatus.GOOD, signer=(C, kC), this=None, nxt=None, nonce=NONCE,
                 rev_reason=None, extra_certs=None):
        now = dt.datetime.now(dt.timezone.utc).replace(microsecond=0)
        this = this or now - dt.timedelta(minutes=1)
        nxt = nxt if nxt is not None else T(2099)
        b = ocsp.OCSPResponseBuilder().add_response(
            cert=cert, issuer=C, algorithm=hashes.SHA256(), cert_status=status, this_update=this, next_update=nxt,
            revocation_time=revoked_at if status == ocsp.OCSPCertStatus.REVOKED else None,
            revocation_reason=rev_reason)
        b = b.responder_id(ocsp.OCSPResponderEncoding.NAME, signer[0])
        b = b.certificates([signer[0]] + (extra_certs or []))
        if nonce is not None:
            # The nonce as our requests carry it (and responders echo it):
            # the bytes themselves as the extension value.
            b = b.add_extension(x509.UnrecognizedExtension(x509.oid.OCSPExtensionOID.NONCE, nonce), critical=False)
        write(fname, b.sign(signer[1], hashes.SHA256()).public_bytes(serialization.Encoding.DER))

    response("resp_good_by_C.der", good)
    response("resp_good_by_O.der", good, signer=(O, kO))
    response("resp_other_cert.der", revoked)
    response("resp_foreign_signer.der", good, signer=(O2, kX))
    response("resp_ee_signer.der", good, signer=(ees["noocsp"], kEE))
    response("resp_stale.der", good, this=T(2021), nxt=T(2021, 2))
    response("resp_future.der", good, this=T(2098), nxt=T(2099))
    response("resp_no_nonce.der", good, nonce=None)
    response("resp_other_nonce.der", good, nonce=bytes.fromhex("0807060504030201"))
    response("resp_revoked_no_reason.der", good, status=ocsp.OCSPCertStatus.REVOKED)
    response("resp_revoked_hold.der", good, status=ocsp.OCSPCertStatus.REVOKED, rev_reason=RF.certificate_hold)
    response("resp_unknown.der", good, status=ocsp.OCSPCertStatus.UNKNOWN)
    write("resp_try_later.der", ocsp.OCSPResponseBuilder.build_unsuccessful(
        ocsp.OCSPResponseStatus.TRY_LATER).public_bytes(serialization.Encoding.DER))

    write_fuzz_header()
    write_fuzz_seeds()
    make_ctl()
    make_entry_forms()


def der(tag, body):
    n = len(body)
    if n < 0x80:
        head = bytes([n])
    else:
        octets = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(octets)]) + octets
    return bytes([tag]) + head + body


def der_oid(dotted):
    arcs = [int(a) for a in dotted.split(".")]
    out = bytearray([40 * arcs[0] + arcs[1]])
    for a in arcs[2:]:
        chunk = [a & 0x7F]
        a >>= 7
        while a:
            chunk.append(0x80 | (a & 0x7F))
            a >>= 7
        out += bytes(reversed(chunk))
    return der(0x06, bytes(out))


CTL_USAGE = "1.2.410.200004.8.1.1.1"
CTL_CONTENT_TYPE = "1.3.6.1.4.1.311.10.1"


def make_ctl():
    """R.ctl: the trust list of the trusted root R (usage 1.2.410.200004.8.1.1.1,
    valid 2024 to 2049, SHA-1 subject hashes) naming R2, signed by R with
    `openssl cms -sign` as SignedData of content type 1.3.6.1.4.1.311.10.1;
    R2's certificate travels with it."""
    r2 = open(os.path.join(HERE, "R2.der"), "rb").read()
    content = der(0x30, b"".join([
        der(0x30, der_oid(CTL_USAGE)),
        der(0x04, bytes.fromhex("0102")),
        der(0x02, b"\x01"),
        der(0x17, b"240101000000Z"),
        der(0x17, b"491231000000Z"),
        der(0x30, der_oid("1.3.14.3.2.26")),
        der(0x30, der(0x30, der(0x04, hashlib.sha1(r2).digest()))),
    ]))
    with tempfile.TemporaryDirectory() as tmp:
        lst = os.path.join(tmp, "list.der")
        with open(lst, "wb") as f:
            f.write(content)
        env = dict(os.environ, OPENSSL_CONF="/dev/null")
        subprocess.run(["openssl", "cms", "-sign", "-in", lst, "-signer", os.path.join(HERE, "R.pem"),
                        "-inkey", os.path.join(HERE, "R.key"), "-econtent_type", CTL_CONTENT_TYPE, "-nodetach",
                        "-binary", "-outform", "DER", "-certfile", os.path.join(HERE, "R2.pem"),
                        "-out", os.path.join(HERE, "R.ctl")], check=True, env=env)


def write_fuzz_header():
    """fuzz/VerifyFuzzCerts.h: the issuer C and the end certificate ee_good."""
    out = ["// Written by toolkit/api/tests/data/verify/make_verify.py: the CA C of the",
           "// verification tests and the end certificate ee_good it issued.", "#pragma once", ""]
    for var, fname in (("kVerifyFuzzIssuer", "C.der"), ("kVerifyFuzzCert", "ee_good.der")):
        data = open(os.path.join(HERE, fname), "rb").read()
        out.append("const unsigned char %s[] = {" % var)
        for i in range(0, len(data), 16):
            out.append("    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) + ",")
        out.append("};")
    root = os.path.normpath(os.path.join(HERE, "../../../../.."))
    with open(os.path.join(root, "fuzz", "VerifyFuzzCerts.h"), "w") as f:
        f.write("\n".join(out) + "\n")


def write_fuzz_seeds():
    root = os.path.normpath(os.path.join(HERE, "../../../../.."))
    corpus = os.path.join(root, "fuzz", "corpus")
    for target, files in (("verify_crl", ["C.crl", "C_old.crl", "C_future.crl", "C_otherkey.crl", "R.arl"]),
                          ("verify_ocsp_response", [f for f in sorted(os.listdir(HERE)) if f.startswith("resp_")])):
        os.makedirs(os.path.join(corpus, target), exist_ok=True)
        for f in files:
            with open(os.path.join(HERE, f), "rb") as src, open(os.path.join(corpus, target, f), "wb") as dst:
                dst.write(src.read())
    http = os.path.join(corpus, "verify_ocsp_http")
    os.makedirs(http, exist_ok=True)
    good = open(os.path.join(HERE, "resp_good_by_C.der"), "rb").read()
    seeds = {
        "ok": b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(good) + good,
        "no_length": b"HTTP/1.0 200 OK\r\n\r\n" + good,
        "short_body": b"HTTP/1.0 200 OK\r\nContent-Length: 9999\r\n\r\n" + good[:10],
        "over_cap": b"HTTP/1.0 200 OK\r\nContent-Length: 1048577\r\n\r\n",
        "error_status": b"HTTP/1.0 500 Internal\r\ncontent-length: 3\r\n\r\nabc",
    }
    for name, data in seeds.items():
        with open(os.path.join(http, name), "wb") as f:
            f.write(data)


def make_entry_forms():
    """C_forms.crl, built field by field and signed with C's key: entries
    without extensions, with a critical or non-critical reason code, with an
    invalidity date, on hold with a hold instruction, with an extension the
    reader does not know (non-critical), with a certificate issuer in a CRL
    that is not indirect, with a long-form length, and with a serial number
    written with a sign octet."""
    from cryptography.hazmat.primitives.asymmetric import padding
    from cryptography.hazmat.primitives.serialization import load_pem_private_key
    C = x509.load_der_x509_certificate(open(os.path.join(HERE, "C.der"), "rb").read())
    kC = load_pem_private_key(open(os.path.join(HERE, "C.key"), "rb").read(), None)
    when = der(0x17, b"230301120000Z")

    def ext(oid, value, critical=False):
        return der(0x30, der_oid(oid) + (der(0x01, b"\xff") if critical else b"") + der(0x04, value))

    def entry(serial, *exts):
        body = der(0x02, serial) + when
        if exts:
            body += der(0x30, b"".join(exts))
        return der(0x30, body)

    reason = lambda code: der(0x0A, bytes([code]))
    issuer_name = C.subject.public_bytes()
    entries = [
        entry(b"\x51"),
        entry(b"\x52", ext("2.5.29.21", reason(1)), ext("2.5.29.24", der(0x18, b"20230201000000Z"))),
        entry(b"\x53", ext("2.5.29.21", reason(6)), ext("2.5.29.23", der_oid("1.2.840.10040.2.1"))),
        entry(b"\x54", ext("1.2.3.4", der(0x05, b""))),
        entry(b"\x55", ext("2.5.29.29", der(0x30, der(0xA4, issuer_name)))),
        entry(b"\x56", ext("2.5.29.21", reason(5), critical=True)),
        # long-form length where DER wants the short form
        b"\x30\x81" + bytes([len(der(0x02, b"\x57") + when)]) + der(0x02, b"\x57") + when,
        entry(b"\x00\x80", ext("2.5.29.21", reason(4))),
    ]
    alg = der(0x30, der_oid("1.2.840.113549.1.1.11") + der(0x05, b""))
    aki = ext("2.5.29.35", der(0x30, der(0x80, x509.AuthorityKeyIdentifier.from_issuer_public_key(
        kC.public_key()).key_identifier)))
    tbs = der(0x30, der(0x02, b"\x01") + alg + issuer_name + der(0x17, b"240101000000Z") +
              der(0x17, b"491231000000Z") + der(0x30, b"".join(entries)) +
              der(0xA0, der(0x30, aki + ext("2.5.29.20", der(0x02, b"\x07")))))
    sig = kC.sign(tbs, padding.PKCS1v15(), hashes.SHA256())
    write("C_forms.crl", der(0x30, tbs + alg + der(0x03, b"\x00" + sig)))


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "ctl":
        make_ctl()
        make_entry_forms()
    else:
        main()

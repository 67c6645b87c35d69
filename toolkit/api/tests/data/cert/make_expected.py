"""expected.txt: what python3's cryptography reads in each certificate
fixture, one "file.field = value" line each, byte values in hex. DN texts are
composed here from Name.rdns (last RDN first, lower-case keywords, "+"
inside an RDN, "," between RDNs, values in code page 949); a name holding a
UniversalString gives "error". Local times are those of Asia/Seoul."""
import datetime
import os
import sys
import zoneinfo

from cryptography import x509
from cryptography.hazmat.primitives import serialization
from cryptography.x509.name import _ASN1Type
from cryptography.x509.oid import ExtensionOID

import derlite

KEYWORDS = {
    "2.5.4.6": "c", "2.5.4.10": "o", "2.5.4.11": "ou", "2.5.4.3": "cn", "2.5.4.7": "l",
    "1.2.840.113549.1.9.1": "e", "2.5.4.8": "s", "2.5.4.9": "street", "2.5.4.4": "sn",
    "2.5.4.5": "serialNumber", "2.5.4.12": "title", "2.5.4.15": "businessCategory", "2.5.4.42": "givenName",
    "2.5.4.43": "initials", "2.5.4.44": "generationQualifier", "2.5.4.46": "dnQualifier", "2.5.4.17": "pc",
    "0.9.2342.19200300.100.1.25": "dc",
}
KEY_USAGE = ["digitalSignature", "nonRepudiation", "keyEncipherment", "dataEncipherment", "keyAgreement",
             "keyCertSign", "crlSign", "encipherOnly"]
SEOUL = zoneinfo.ZoneInfo("Asia/Seoul")


def dn_text(name):
    parts = []
    for rdn in reversed(name.rdns):
        attrs = []
        for a in rdn:
            if a._type == _ASN1Type.UniversalString:
                return "error"
            key = KEYWORDS.get(a.oid.dotted_string, a.oid.dotted_string.replace(".", " "))
            attrs.append(key.encode() + b"=" + a.value.encode("cp949", errors="replace"))
        parts.append(b"+".join(attrs))
    return b",".join(parts).hex()


def local(t):
    return t.astimezone(SEOUL).strftime("%Y-%m-%d %H:%M:%S")


def ext(cert, oid):
    try:
        return cert.extensions.get_extension_for_oid(oid).value
    except x509.ExtensionNotFound:
        return None


def serial_octets(cert):
    tbs = derlite.children(derlite.content(cert.tbs_certificate_bytes))
    first = 1 if tbs[0][0] == 0xA0 else 0
    return derlite.content(tbs[first])


def key_usage(cert):
    value = ext(cert, ExtensionOID.KEY_USAGE)
    if value is None:
        return None
    bits = derlite.content(value.public_bytes())[1:]
    names = [n for i, n in enumerate(KEY_USAGE) if bits and bits[0] & (0x80 >> i)]
    if len(bits) > 1 and bits[1] & 0x80:
        names.append("decipherOnly")
    return ", ".join(names)


def pfx_epki(path):
    """The EncryptedPrivateKeyInfo of the first shrouded key bag of a PFX."""
    pfx = derlite.children(derlite.content(open(path, "rb").read()))
    auth = derlite.content(derlite.children(derlite.content(pfx[1]))[1])  # [0] EXPLICIT
    infos = derlite.children(derlite.content(derlite.content(auth)))
    for info in infos:
        kind, body = derlite.children(derlite.content(info))
        if kind != bytes.fromhex("06092a864886f70d010701"):
            continue
        safe = derlite.content(derlite.content(body))
        for bag in derlite.children(derlite.content(safe)):
            bag_id, value = derlite.children(derlite.content(bag))[:2]
            if bag_id == bytes.fromhex("060b2a864886f70d010c0a0102"):
                return derlite.content(value)
    raise SystemExit("no shrouded key bag in " + path)


def main():
    here = sys.argv[1]
    os.chdir(here)
    out = []
    for name in sorted(f for f in os.listdir(".") if f.endswith(".der") and not f.endswith("key.der")
                       and f != "ee.p8enc.der"):
        cert = x509.load_der_x509_certificate(open(name, "rb").read())
        row = lambda k, v: out.append("%s.%s = %s" % (name, k, v))
        row("version", {x509.Version.v1: 1, x509.Version.v3: 3}[cert.version])
        row("serial", serial_octets(cert).hex())
        row("signature", cert.signature.hex())
        spki = derlite.children(derlite.content(cert.tbs_certificate_bytes))
        row("spki", spki[6 if spki[0][0] == 0xA0 else 5].hex())
        row("subject", dn_text(cert.subject))
        row("issuer", dn_text(cert.issuer))
        row("subjectDer", cert.subject.public_bytes().hex())
        row("notBefore", int(cert.not_valid_before_utc.timestamp()))
        row("notAfter", int(cert.not_valid_after_utc.timestamp()))
        row("notBeforeSeoul", local(cert.not_valid_before_utc))
        row("notAfterSeoul", local(cert.not_valid_after_utc))
        ku = key_usage(cert)
        if ku is not None:
            row("keyUsage", ku)
        pol = ext(cert, ExtensionOID.CERTIFICATE_POLICIES)
        if pol is not None:
            row("policyIds", ", ".join(p.policy_identifier.dotted_string.replace(".", " ") for p in pol))
        ski = ext(cert, ExtensionOID.SUBJECT_KEY_IDENTIFIER)
        if ski is not None:
            row("ski", ski.digest.hex())
        dps = ext(cert, ExtensionOID.CRL_DISTRIBUTION_POINTS)
        if dps is not None:
            uris = [g.value for dp in dps for g in (dp.full_name or []) if isinstance(g, x509.UniformResourceIdentifier)]
            row("crldpUris", "|".join(uris))
    out.append("aeskey.p12.epki = " + pfx_epki("aeskey.p12").hex())
    print("\n".join(out))


main()

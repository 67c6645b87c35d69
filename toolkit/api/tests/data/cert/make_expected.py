"""expected.txt: what python3's cryptography reads in each certificate
fixture, one "file.field = value" line each, byte values in hex. DN texts are
composed here from Name.rdns (last RDN first, lower-case keywords, "+"
inside an RDN, "," between RDNs, values in code page 949); a name holding a
UniversalString gives "error". Local times are those of Asia/Seoul. "view"
is the display text's eight sections that every certificate has: the
titles, the values as cryptography reads them, the key line and the key
octets grouped four hex digits a group, fifteen groups a line."""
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


TITLES = ["[버전]", "[일련번호]", "[서명 알고리즘]", "[발급자]", "[유효기간 (시작)]", "[유효기간 (끝)]", "[주체]",
          "[공개키]"]
SIGNATURE_NAMES = {"1.2.840.113549.1.1.11": "sha256 With RSAEncryption",
                   "1.2.840.113549.1.1.5": "sha1 With RSAEncryption"}
CURVES = {"secp256r1": "P-256", "secp384r1": "P-384", "secp521r1": "P-521"}


def grouped(digits, width=60):
    out = ""
    for i, ch in enumerate(digits):
        if i and i % 4 == 0:
            out += " "
        if width > 0 and i and i % width == 0:
            out += "\n"
        out += ch
    return out


def key_line(cert, spki):
    alg = derlite.children(derlite.content(spki))[0]
    oid, params = (derlite.children(derlite.content(alg)) + [b""])[:2]
    if oid == bytes.fromhex("06082a831a8c9a440115"):  # KCDSA1: bits of p
        p = derlite.content(derlite.children(derlite.content(params))[0]).lstrip(b"\0")
        return "KCDSA1 (%d Bit)" % (len(p) * 8)
    key = cert.public_key()
    if hasattr(key, "curve"):
        return "ECC (%s)" % CURVES.get(key.curve.name, key.curve.name)
    return "RSA (%d Bit)" % key.key_size


def view(cert, name, spki):
    time = lambda t: t.astimezone(SEOUL).strftime("%Y년 %m월 %d일 %H:%M:%S").encode("cp949")
    bits = derlite.content(derlite.children(derlite.content(spki))[1])[1:]
    values = [("V%d" % {x509.Version.v1: 1, x509.Version.v3: 3}[cert.version]).encode(),
              serial_octets(cert).hex().encode(),
              SIGNATURE_NAMES[cert.signature_algorithm_oid.dotted_string].encode(),
              bytes.fromhex(dn_text(cert.issuer)), time(cert.not_valid_before_utc), time(cert.not_valid_after_utc),
              bytes.fromhex(dn_text(cert.subject)),
              key_line(cert, spki).encode() + b"\n" + grouped(bits.hex()).encode()]
    return b"".join(t.encode("cp949") + b"\n" + v + b"\n" for t, v in zip(TITLES, values)).hex()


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
        spki = spki[6 if spki[0][0] == 0xA0 else 5]
        row("spki", spki.hex())
        row("subject", dn_text(cert.subject))
        row("issuer", dn_text(cert.issuer))
        row("subjectDer", cert.subject.public_bytes().hex())
        row("notBefore", int(cert.not_valid_before_utc.timestamp()))
        row("notAfter", int(cert.not_valid_after_utc.timestamp()))
        row("notBeforeSeoul", local(cert.not_valid_before_utc))
        row("notAfterSeoul", local(cert.not_valid_after_utc))
        if dn_text(cert.subject) != "error":
            row("view", view(cert, name, spki))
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

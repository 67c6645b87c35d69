#!/usr/bin/env python3
"""A mock CA for the CMP tests, independent of the toolkit: requests are read
with pyasn1-modules (rfc4210/rfc4211), answers are written with a small DER
writer of its own, the ciphers run in the openssl command line and python3's
cryptography module.

usage:
  cmp_mock_ca.py decode REQUEST.der
      prints the request as JSON: header fields (nonces and key identifiers in
      hex), the protection algorithm with its PasswordBasedMac parameters,
      "protected_part" (hex DER of SEQUENCE { header, body } cut from the
      message's own bytes), "protection" (hex), the body's name and, by body,
      "requests" (ir/kur/krr/cr: certReqId, subject public key info, POP
      choice, control OIDs), "revocations" (rr: serial, reason octets and
      unused bits), "infos" (genm: infoType OIDs) or "body_der".
  cmp_mock_ca.py decode-flat REQUEST.der
      the same as key=value lines ("requests.0.certReqId=0", "requests.count=2").
  cmp_mock_ca.py answer SPEC.json OUT.der
      writes the answer SPEC describes (JSON; file names are relative to the
      SPEC's "dir", default the cmp/ folder beside this script):
        body: "genp" | "error" | "ip" | "kup" | "krp" | "rp" | "pkiconf"
        sender_dn_from: certificate whose subject is the sender (else the
            rfc822Name "ca"); sender_nonce, recip_nonce: hex (omitted: none)
        free_text: [texts] for the header
        protect: {"pbm": secret, "mac": "desmac"|"hmac-sha1"|"hmac-sha256",
                  "count": n, "salt": hex}  or  {"pbm_file": file as secret}
                 or {"sign_key": PKCS#8 DER file}  (omitted: unprotected)
        extra_certs: [certificate files]
        genp: infos: [{"oid": dotted, "value_file": file}] ("value_file"
            omitted: no infoValue)
        error: status, texts, fail_bits: [bit numbers]
        ip/kup: ca_pubs: [files], responses: [{"id", "status", "texts",
            "fail_bits", "cert": file | "enc_cert": {"file", "to": SPKI or
            certificate file of the key that opens it, "cipher": "des-ofb" |
            "seed-cbc"}, "private_key": {"file": PKCS#8 DER, "bare": true
            for an RSAPrivateKey, "to": file of the opening key}}]
            ("cert"/"enc_cert" both omitted: no certifiedKeyPair)
        krp: status, texts, pairs: [the same pair fields as a response]
            (omitted: no keyPairHist)
        rp: statuses: [{"status", "texts"}]
    The cipher keys are fresh; "sym_key_out" names a file that receives the
    symmetric key of the last encrypted certificate (hex).
"""
import datetime
import hashlib
import hmac
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

BODIES = {"ir": 0, "ip": 1, "cr": 2, "cp": 3, "kur": 7, "kup": 8, "krr": 9, "krp": 10, "rr": 11, "rp": 12,
          "pkiconf": 19, "genm": 21, "genp": 22, "error": 23}
PBM_OID = "1.2.840.113533.7.66.13"
OWF = {"sha1": "1.3.14.3.2.26", "sha256": "2.16.840.1.101.3.4.2.1"}
MACS = {"desmac": "1.3.14.3.2.10", "hmac-sha1": "1.3.6.1.5.5.8.1.2", "hmac-sha256": "1.2.840.113549.2.9"}
SHA256_RSA = "1.2.840.113549.1.1.11"
IV8 = b"73059162"
IV16 = b"7305916248370592"


# ---- DER writer ------------------------------------------------------------

def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        length = bytes([n])
    else:
        raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(raw)]) + raw
    return bytes([tag]) + length + content


def seq(*parts):
    return tlv(0x30, b"".join(parts))


def ctx(n, content):
    """Explicit (constructed) context tag n."""
    return tlv(0xA0 | n, content)


def integer(v):
    raw = v.to_bytes(max(1, (v.bit_length() + 8) // 8), "big", signed=True)
    return tlv(0x02, raw)


def octets(b):
    return tlv(0x04, b)


def bitstring(b, unused=0):
    return tlv(0x03, bytes([unused]) + b)


def utf8(text):
    return tlv(0x0C, text.encode() if isinstance(text, str) else text)


def oid(dotted):
    arcs = [int(a) for a in dotted.split(".")]
    out = bytes([40 * arcs[0] + arcs[1]])
    for a in arcs[2:]:
        chunk = [a & 0x7F]
        a >>= 7
        while a:
            chunk.insert(0, 0x80 | (a & 0x7F))
            a >>= 7
        out += bytes(chunk)
    return tlv(0x06, out)


def algid(dotted, params=None):
    return seq(oid(dotted), params if params is not None else b"")


def named_bits(bits):
    """BIT STRING of named bits, trailing zero bits dropped."""
    if not bits:
        return bitstring(b"")
    top = max(bits)
    value = bytearray((top // 8) + 1)
    for b in bits:
        value[b // 8] |= 0x80 >> (b % 8)
    return bitstring(bytes(value), 7 - top % 8)


def status_info(status, texts=None, fail_bits=None):
    parts = [integer(status)]
    if texts:
        parts.append(seq(*[utf8(t) for t in texts]))
    if fail_bits:
        parts.append(named_bits(fail_bits))
    return seq(*parts)


# ---- DER reader (for cutting the protected part out of a message) ----------

from pbm_check import children, tlv as read_tlv  # noqa: E402


# ---- helpers -----------------------------------------------------------------

def load(spec, name):
    with open(os.path.join(spec["dir"], name), "rb") as f:
        return f.read()


def openssl_enc(cipher, key, iv, data):
    with tempfile.NamedTemporaryFile() as f:
        f.write(data)
        f.flush()
        return subprocess.run(["openssl", "enc", "-" + cipher, "-e", "-nopad", "-K", key.hex(), "-iv", iv.hex(),
                               "-in", f.name, "-provider", "legacy", "-provider", "default"],
                              check=True, capture_output=True).stdout


def public_key_of(der):
    from cryptography import x509
    from cryptography.hazmat.primitives.serialization import load_der_public_key
    try:
        return x509.load_der_x509_certificate(der).public_key()
    except ValueError:
        return load_der_public_key(der)


def encrypted_value(spec, data, to_file, cipher, keep_key=False):
    """EncryptedValue { [2] encSymmKey, encValue } as this CA profile writes
    it: a fresh key under RSA PKCS#1 v1.5, the fixed IV, PKCS#5 padding."""
    from cryptography.hazmat.primitives.asymmetric import padding
    block, key, iv = (16, os.urandom(16), IV16) if cipher == "seed-cbc" else (8, os.urandom(8), IV8)
    pad = block - len(data) % block
    enc = openssl_enc(cipher, key, iv, data + bytes([pad]) * pad)
    wrapped = public_key_of(load(spec, to_file)).encrypt(key, padding.PKCS1v15())
    if keep_key and spec.get("sym_key_out"):
        with open(spec["sym_key_out"], "w") as f:
            f.write(key.hex())
    return seq(ctx(2, bitstring(wrapped)), bitstring(enc))


def certified_key_pair(spec, r):
    if "cert" in r:
        coe = ctx(0, load(spec, r["cert"]))
    elif "enc_cert" in r:
        e = r["enc_cert"]
        coe = ctx(1, encrypted_value(spec, load(spec, e["file"]), e["to"], e.get("cipher", "des-ofb"), True))
    else:
        return None
    parts = [coe]
    if "private_key" in r:
        p = r["private_key"]
        key = load(spec, p["file"])
        if p.get("bare"):
            from cryptography.hazmat.primitives import serialization
            k = serialization.load_der_private_key(key, None)
            key = k.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.TraditionalOpenSSL,
                                  serialization.NoEncryption())
        parts.append(ctx(0, encrypted_value(spec, key, p["to"], "des-ofb")))
    return seq(*parts)


def body_of(spec):
    kind = spec["body"]
    if kind == "genp":
        infos = []
        for i in spec.get("infos", []):
            value = load(spec, i["value_file"]) if "value_file" in i else b""
            infos.append(seq(oid(i["oid"]), value))
        content = seq(*infos)
    elif kind == "error":
        content = seq(status_info(spec.get("status", 2), spec.get("texts"), spec.get("fail_bits")))
    elif kind in ("ip", "kup"):
        parts = []
        if spec.get("ca_pubs"):
            parts.append(ctx(1, seq(*[load(spec, c) for c in spec["ca_pubs"]])))
        responses = []
        for r in spec.get("responses", []):
            items = [integer(r.get("id", 0)), status_info(r.get("status", 0), r.get("texts"), r.get("fail_bits"))]
            pair = certified_key_pair(spec, r)
            if pair is not None:
                items.append(pair)
            responses.append(seq(*items))
        parts.append(seq(*responses))
        content = seq(*parts)
    elif kind == "krp":
        parts = [status_info(spec.get("status", 0), spec.get("texts"), spec.get("fail_bits"))]
        if "pairs" in spec:
            parts.append(ctx(2, seq(*[certified_key_pair(spec, p) for p in spec["pairs"]])))
        content = seq(*parts)
    elif kind == "rp":
        content = seq(seq(*[status_info(s.get("status", 0), s.get("texts")) for s in spec.get("statuses", [])]))
    elif kind == "pkiconf":
        content = b"\x05\x00"
    else:
        raise SystemExit("unknown body " + kind)
    return ctx(BODIES[kind], content)


def pbm_key(secret, salt, owf, count):
    x = salt + secret
    for _ in range(count):
        x = hashlib.new(owf, x).digest()
    return x[:8]


def header_of(spec, protection_alg):
    from cryptography import x509
    if spec.get("sender_dn_from"):
        name = x509.load_der_x509_certificate(load(spec, spec["sender_dn_from"])).subject.public_bytes()
        sender = ctx(4, name)
    else:
        sender = tlv(0x81, b"ca")
    parts = [integer(spec.get("pvno", 2)), sender, ctx(4, seq()),
             ctx(0, tlv(0x18, datetime.datetime.utcnow().strftime("%Y%m%d%H%M%SZ").encode()))]
    if protection_alg:
        parts.append(ctx(1, protection_alg))
    if spec.get("sender_nonce"):
        parts.append(ctx(5, octets(bytes.fromhex(spec["sender_nonce"]))))
    if spec.get("recip_nonce"):
        parts.append(ctx(6, octets(bytes.fromhex(spec["recip_nonce"]))))
    if spec.get("free_text"):
        parts.append(ctx(7, seq(*[utf8(t) for t in spec["free_text"]])))
    return seq(*parts)


def answer(spec):
    spec.setdefault("dir", os.path.join(HERE, "cmp"))
    protect = spec.get("protect")
    body = body_of(spec)
    alg = None
    if protect and ("pbm" in protect or "pbm_file" in protect):
        mac = protect.get("mac", "hmac-sha1")
        owf = protect.get("owf", "sha1")
        salt = bytes.fromhex(protect.get("salt", os.urandom(10).hex()))
        count = protect.get("count", 2)
        alg = algid(PBM_OID, seq(octets(salt), algid(OWF[owf]), integer(count), algid(MACS[mac])))
    elif protect and "sign_key" in protect:
        alg = algid(SHA256_RSA, b"\x05\x00")
    header = header_of(spec, alg)
    part = seq(header, body)
    out = [header, body]
    if protect:
        if alg and "sign_key" in protect:
            from cryptography.hazmat.primitives import hashes, serialization
            from cryptography.hazmat.primitives.asymmetric import padding
            key = serialization.load_der_private_key(load(spec, protect["sign_key"]), None)
            value = key.sign(part, padding.PKCS1v15(), hashes.SHA256())
        else:
            secret = protect["pbm"].encode() if "pbm" in protect else load(spec, protect["pbm_file"])
            key = pbm_key(secret, salt, owf, count)
            if mac == "desmac":
                from pbm_check import des_cbc_mac
                value = des_cbc_mac(key, part)
            else:
                value = hmac.new(key, part, "sha1" if mac == "hmac-sha1" else "sha256").digest()
        out.append(ctx(0, bitstring(value)))
    if spec.get("extra_certs"):
        out.append(ctx(1, seq(*[load(spec, c) for c in spec["extra_certs"]])))
    return seq(*out)


# ---- request reader ------------------------------------------------------------

def _name_rfc4514(der):
    """A Name's DER (possibly inside its [4] wrapper) as "CN=..,O=..,C=.."."""
    _, c, e = read_tlv(der, 0)
    if der[0] != 0x30:
        _, c, e = read_tlv(der, c)
    rdns = []
    for _, _, cc, ce in children(der, c, e):
        for _, _, c2, e2 in children(der, cc, ce):
            atv = children(der, c2, e2)
            o = der[atv[0][2]:atv[0][3]]
            v = der[atv[1][2]:atv[1][3]].decode("utf-8", "replace")
            rdns.append(_oid_text(o) + "=" + v)
    return ",".join(reversed(rdns))


def _oid_text(raw):
    arcs = [raw[0] // 40, raw[0] % 40]
    v = 0
    for b in raw[1:]:
        v = (v << 7) | (b & 0x7F)
        if not b & 0x80:
            arcs.append(v)
            v = 0
    dotted = ".".join(str(a) for a in arcs)
    return {"2.5.4.3": "CN", "2.5.4.6": "C", "2.5.4.10": "O", "2.5.4.11": "OU"}.get(dotted, dotted)


def decode(der):
    from pyasn1.codec.der import decoder, encoder
    from pyasn1_modules import rfc4210
    _, c, e = read_tlv(der, 0)
    if e != len(der):
        raise SystemExit("trailing bytes")
    parts = children(der, c, e)
    h, _ = decoder.decode(der[parts[0][1]:parts[0][3]], asn1Spec=rfc4210.PKIHeader())
    out = {"pvno": int(h["pvno"])}
    for field in ("sender", "recipient"):
        kind = h[field].getName()
        if kind == "directoryName":
            out[field] = {"kind": kind, "text": _name_rfc4514(encoder.encode(h[field].getComponent()))}
        else:
            out[field] = {"kind": kind, "text": str(h[field].getComponent())}
    for field in ("senderKID", "recipKID", "transactionID", "senderNonce", "recipNonce"):
        if h[field].isValue:
            out[field] = bytes(h[field]).hex()
    if h["freeText"].isValue:
        out["freeText"] = [bytes(t.asOctets() if hasattr(t, "asOctets") else str(t).encode()).decode()
                           for t in h["freeText"]]
    if h["protectionAlg"].isValue:
        alg = h["protectionAlg"]
        out["protectionAlg"] = str(alg["algorithm"])
        if str(alg["algorithm"]) == PBM_OID and alg["parameters"].isValue:
            p, _ = decoder.decode(bytes(alg["parameters"]), asn1Spec=rfc4210.PBMParameter())
            out["pbm"] = {"salt": bytes(p["salt"]).hex(), "owf": str(p["owf"]["algorithm"]),
                          "count": int(p["iterationCount"]), "mac": str(p["mac"]["algorithm"])}
    if h["messageTime"].isValue:
        out["messageTime"] = str(h["messageTime"])
    # The protected part from the message's own bytes.
    out["protected_part"] = seq(der[parts[0][1]:parts[0][3]] + der[parts[1][1]:parts[1][3]]).hex()
    out["extraCerts"] = 0
    for tag, start, cc, ce in parts[2:]:
        if tag == 0xA0:
            _, bc, be = read_tlv(der, cc)
            out["protection"] = der[bc + 1:be].hex()
        elif tag == 0xA1:
            out["extraCerts"] = len(children(der, *read_tlv(der, cc)[1:]))
    body_tlv = der[parts[1][1]:parts[1][3]]
    out["body_der"] = body_tlv.hex()
    if body_tlv[0] in (0xA0 | BODIES["ir"], 0xA0 | BODIES["cr"], 0xA0 | BODIES["kur"], 0xA0 | BODIES["krr"]):
        # The POP is kept raw: pyasn1-modules' rfc2511 stands GeneralName in
        # by an OCTET STRING, so a poposkInput's sender does not decode.
        _, bc, be = read_tlv(body_tlv, 0)
        content, _ = decoder.decode(body_tlv[bc:be], asn1Spec=CertReqMessagesRawPop())
        name = {0xA0: "ir", 0xA2: "cr", 0xA7: "kur", 0xA9: "krr"}[body_tlv[0]]
    elif body_tlv[0] == 0xA0 | BODIES["rr"]:
        # RFC 2510's RevDetails, with revocationReason and badSinceDate.
        _, bc, be = read_tlv(body_tlv, 0)
        content, _ = decoder.decode(body_tlv[bc:be], asn1Spec=RevReqContent2510())
        name = "rr"
    else:
        body, _ = decoder.decode(body_tlv, asn1Spec=rfc4210.PKIBody())
        name = body.getName()
        content = body.getComponent()
    out["body"] = name
    if name in ("ir", "cr", "kur", "krr"):
        reqs = []
        for m in content:
            cr = m["certReq"]
            r = {"certReqId": int(cr["certReqId"])}
            t = cr["certTemplate"]
            if t["publicKey"].isValue:
                pk = t["publicKey"]
                r["publicKey"] = _spki_hex(pk)
            if t["serialNumber"].isValue:
                r["serialNumber"] = int(t["serialNumber"])
            if cr["controls"].isValue:
                r["controls"] = [str(c["type"]) for c in cr["controls"]]
            if m["pop"].isValue:
                raw = bytes(m["pop"])
                r["pop"] = {0x80: "raVerified", 0xA1: "signature", 0xA2: "keyEncipherment",
                            0xA3: "keyAgreement"}.get(raw[0], "unknown")
                r["pop_der"] = raw.hex()
            reqs.append(r)
        out["requests"] = reqs
    elif name == "rr":
        revs = []
        for d in content:
            r = {}
            t = d["certDetails"]
            if t["serialNumber"].isValue:
                r["serialNumber"] = int(t["serialNumber"])
                r["serialHex"] = format(int(t["serialNumber"]), "X")
            if d["revocationReason"].isValue:
                bits = d["revocationReason"]
                r["reasonBits"] = "".join(str(b) for b in bits)
            revs.append(r)
        out["revocations"] = revs
    elif name == "genm":
        out["infos"] = [{"oid": str(i["infoType"]), "hasValue": bool(i["infoValue"].isValue)} for i in content]
    return out


def _rfc2510_types():
    from pyasn1.type import namedtype, tag, univ, useful
    from pyasn1_modules import rfc2459, rfc2511

    class RevDetails2510(univ.Sequence):
        componentType = namedtype.NamedTypes(
            namedtype.NamedType("certDetails", rfc2511.CertTemplate()),
            namedtype.OptionalNamedType("revocationReason", rfc2459.ReasonFlags()),
            namedtype.OptionalNamedType("badSinceDate", useful.GeneralizedTime()),
            namedtype.OptionalNamedType("crlEntryDetails", rfc2459.Extensions()))

    class RevReqContent(univ.SequenceOf):
        componentType = RevDetails2510()

    return RevReqContent


def CertReqMessagesRawPop():
    from pyasn1.type import namedtype, univ
    from pyasn1_modules import rfc2511

    class CertReqMsg(univ.Sequence):
        componentType = namedtype.NamedTypes(
            namedtype.NamedType("certReq", rfc2511.CertRequest()),
            namedtype.OptionalNamedType("pop", univ.Any()),
            namedtype.OptionalNamedType("regInfo", univ.SequenceOf(componentType=rfc2511.AttributeTypeAndValue())))

    class CertReqMessages(univ.SequenceOf):
        componentType = CertReqMsg()

    return CertReqMessages()


def RevReqContent2510():
    return _rfc2510_types()()


def _spki_hex(pk):
    alg = pk["algorithm"]
    from pyasn1.codec.der import encoder
    params = encoder.encode(alg["parameters"]) if alg["parameters"].isValue else b""
    key_bits = pk["subjectPublicKey"].asOctets()
    return seq(algid(str(alg["algorithm"]), params), bitstring(key_bits)).hex()


def flat(value, prefix=""):
    """key=value lines, nested keys joined by dots, list entries numbered."""
    if isinstance(value, dict):
        return [line for k in sorted(value) for line in flat(value[k], prefix + k + ".")]
    if isinstance(value, list):
        lines = [prefix + "count=" + str(len(value))]
        return lines + [line for i, v in enumerate(value) for line in flat(v, prefix + str(i) + ".")]
    return [prefix[:-1] + "=" + str(value)]


def main():
    if len(sys.argv) >= 3 and sys.argv[1] in ("decode", "decode-flat"):
        with open(sys.argv[2], "rb") as f:
            decoded = decode(f.read())
        if sys.argv[1] == "decode":
            print(json.dumps(decoded, sort_keys=True))
        else:
            print("\n".join(flat(decoded)))
        return 0
    if len(sys.argv) >= 4 and sys.argv[1] == "answer":
        with open(sys.argv[2]) as f:
            spec = json.load(f)
        der = answer(spec)
        with open(sys.argv[3], "wb") as f:
            f.write(der)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())

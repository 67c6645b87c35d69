#!/usr/bin/env python3
# OCSP responses that `openssl ocsp` does not issue, written as DER by hand
# and signed with python3-cryptography: unsuccessful statuses, a foreign
# response type, ResponseData version 2, two nonces, a signature over other
# bytes, a first certificate that is not the named responder (by name and by
# key), three carried certificates. Called by make_ocsp.sh with the folder
# that holds its certificates and keys. Test keys only.
import hashlib
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding

out = sys.argv[1]


def tlv(tag, body):
    n = len(body)
    if n < 0x80:
        ln = bytes([n])
    else:
        b = n.to_bytes((n.bit_length() + 7) // 8, "big")
        ln = bytes([0x80 | len(b)]) + b
    return bytes([tag]) + ln + body


def seq(*parts):
    return tlv(0x30, b"".join(parts))


def oid(text):
    arcs = [int(a) for a in text.split(".")]
    body = bytes([arcs[0] * 40 + arcs[1]])
    for a in arcs[2:]:
        enc = [a & 0x7F]
        a >>= 7
        while a:
            enc.insert(0, 0x80 | (a & 0x7F))
            a >>= 7
        body += bytes(enc)
    return tlv(0x06, body)


def gtime(text):
    return tlv(0x18, text.encode())


def octets(b):
    return tlv(0x04, b)


def read(name):
    with open(f"{out}/{name}", "rb") as f:
        return f.read()


def key(name):
    with open(f"{out}/{name}.p8", "rb") as f:
        return serialization.load_der_private_key(f.read(), None)


def cert(name):
    return x509.load_der_x509_certificate(read(f"{name}.der"))


ca = cert("ca")
issuer_name_hash = hashlib.sha1(ca.subject.public_bytes()).digest()
ca_spki = ca.public_key().public_bytes(serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)


def bitstring_content(spki_der):
    # SubjectPublicKeyInfo: SEQUENCE { alg SEQUENCE, BIT STRING }; the key bits
    # follow the unused-bits octet of the last element.
    from cryptography.hazmat.primitives.serialization import load_der_public_key  # noqa: F401
    i = 2 if spki_der[1] < 0x80 else 2 + (spki_der[1] & 0x7F)
    alg_len_hdr = 2 if spki_der[i + 1] < 0x80 else 2 + (spki_der[i + 1] & 0x7F)
    alg_len = spki_der[i + 1] if spki_der[i + 1] < 0x80 else int.from_bytes(spki_der[i + 2:i + alg_len_hdr], "big")
    j = i + alg_len_hdr + alg_len
    hdr = 2 if spki_der[j + 1] < 0x80 else 2 + (spki_der[j + 1] & 0x7F)
    return spki_der[j + hdr + 1:]


issuer_key_hash = hashlib.sha1(bitstring_content(ca_spki)).digest()
SHA1_ALG = seq(oid("1.3.14.3.2.26"))
SHA256_RSA = seq(oid("1.2.840.113549.1.1.11"), tlv(0x05, b""))
NONCE = "1.3.6.1.5.5.7.48.1.2"


def single(serial, status=tlv(0x80, b"")):
    cid = seq(SHA1_ALG, octets(issuer_name_hash), octets(issuer_key_hash), tlv(0x02, serial))
    return seq(cid, status, gtime("20240201000000Z"))


def responder_by_name(name):
    return tlv(0xA1, cert(name).subject.public_bytes())


def responder_by_key(name):
    spki = cert(name).public_key().public_bytes(serialization.Encoding.DER,
                                                 serialization.PublicFormat.SubjectPublicKeyInfo)
    return tlv(0xA2, octets(hashlib.sha1(bitstring_content(spki)).digest()))


def response_data(rid, singles, exts=None, version=None):
    parts = []
    if version is not None:
        parts.append(tlv(0xA0, tlv(0x02, bytes([version]))))
    parts += [rid, gtime("20240201000000Z"), seq(*singles)]
    if exts:
        parts.append(tlv(0xA1, seq(*exts)))
    return seq(*parts)


def basic(tbs, signer, certs, signed=None):
    sig = key(signer).sign(signed if signed is not None else tbs, padding.PKCS1v15(), hashes.SHA256())
    parts = [tbs, SHA256_RSA, tlv(0x03, b"\x00" + sig)]
    if certs:
        parts.append(tlv(0xA0, seq(*[read(f"{c}.der") for c in certs])))
    return seq(*parts)


def ocsp_response(basic_der, rtype="1.3.6.1.5.5.7.48.1.1"):
    rb = seq(oid(rtype), octets(basic_der))
    return seq(tlv(0x0A, b"\x00"), tlv(0xA0, rb))


def write(name, der):
    with open(f"{out}/{name}.der", "wb") as f:
        f.write(der)


def nonce_ext(value):
    return seq(oid(NONCE), octets(value))


good = single(b"\x10\x01")
by_name = responder_by_name("responder")
write("trylater", seq(tlv(0x0A, b"\x03")))
write("status4", seq(tlv(0x0A, b"\x04")))
plain = basic(response_data(by_name, [good]), "responder", ["responder"])
write("crafted", ocsp_response(plain))
write("badtype", ocsp_response(plain, "1.3.6.1.5.5.7.48.1.99"))
write("version2", ocsp_response(basic(response_data(by_name, [good], version=1), "responder", ["responder"])))
write("twononce", ocsp_response(basic(response_data(by_name, [good], [nonce_ext(b"first-nonce"),
                                                                      nonce_ext(b"second-nonce")]),
                                      "responder", ["responder"])))
tbs = response_data(by_name, [good])
write("badsig", ocsp_response(basic(tbs, "responder", ["responder"], signed=tbs + b"\x00")))
write("foreignname", ocsp_response(basic(response_data(by_name, [good]), "other", ["other"])))
write("foreignkey", ocsp_response(basic(response_data(responder_by_key("responder"), [good]), "other", ["other"])))
write("otherbykey", ocsp_response(basic(response_data(responder_by_key("other"), [good]), "other", ["other"])))
write("threecerts", ocsp_response(basic(response_data(by_name, [good]), "responder", ["responder", "ca", "other"])))

# Seeds of fuzz/ocsp_process_fuzz.cpp: a flag octet, then a whole response
# (even flag) or a ResponseData the target signs with the fuzz CA's key (odd).
import os  # noqa: E402
import re  # noqa: E402

root = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", ".."))
corpus = os.path.join(root, "fuzz", "corpus", "ocsp_process")
os.makedirs(corpus, exist_ok=True)
for f in os.listdir(corpus):
    os.remove(os.path.join(corpus, f))
with open(os.path.join(root, "fuzz", "CrlFuzzKeys.h")) as f:
    header = f.read()
body = re.search(r"kFuzzCaCert\[\] = \{(.*?)\};", header, re.S).group(1)
fuzz_ca = x509.load_der_x509_certificate(bytes(int(x, 16) for x in re.findall(r"0x([0-9a-f]{2})", body)))
fuzz_spki = fuzz_ca.public_key().public_bytes(serialization.Encoding.DER,
                                              serialization.PublicFormat.SubjectPublicKeyInfo)
fuzz_by_key = tlv(0xA2, octets(hashlib.sha1(bitstring_content(fuzz_spki)).digest()))
fuzz_by_name = tlv(0xA1, fuzz_ca.subject.public_bytes())
revoked = single(b"\x10\x02", tlv(0xA1, gtime("20240115093000Z") + tlv(0xA0, tlv(0x0A, b"\x01"))))
revoked_nr = single(b"\x10\x03", tlv(0xA1, gtime("20230301120000Z")))
unknown = single(b"\x00\x80\xf1", tlv(0x82, b""))
with_next = seq(seq(SHA1_ALG, octets(issuer_name_hash), octets(issuer_key_hash), tlv(0x02, b"\x01")),
                tlv(0x80, b""), gtime("20240201000000Z"), tlv(0xA0, gtime("20240208000000Z")))
seeds = {
    "signed_bykey": b"\x01" + response_data(fuzz_by_key, [good, revoked, revoked_nr, unknown, with_next],
                                              [nonce_ext(b"\x04\x08abcdefgh")]),
    "signed_byname_two_certs": b"\x03" + response_data(fuzz_by_name, [good, revoked], [nonce_ext(b"n1"),
                                                                                       nonce_ext(b"n2")]),
    "signed_129": b"\x01" + response_data(fuzz_by_key, [good] * 129),
    "signed_version2": b"\x01" + response_data(fuzz_by_key, [good], version=1),
}
for name in ["status", "keyid", "nocerts", "nonext", "trylater", "status4", "badtype", "version2", "twononce",
             "badsig", "foreignname", "foreignkey", "threecerts"]:
    seeds["whole_" + name] = b"\x00" + read(f"{name}.der")
for name, data in seeds.items():
    with open(os.path.join(corpus, name), "wb") as f:
        f.write(data)

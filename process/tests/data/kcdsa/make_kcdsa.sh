#!/bin/sh
# Makes the KCDSA signer of the signing-command tests (run once; the outputs
# are committed). No outside tool issues KCDSA certificates, so the
# certificate is built here: the key of the published vector kcdsa-0002
# (2048-bit p, 256-bit q), the subject's public key put into a certificate
# that the CMS tests' intermediate CA signs with openssl (SHA-256 with RSA),
# carrying the VID of the identity fixture (idn and r of
# toolkit/QXProcess/tests/data/certs/vid.txt) in its subjectAltName. The
# private key is stored as a user's store holds it: PKCS#8 encrypted with
# PBES2 (PBKDF2 with HMAC-SHA256, 2048 rounds, AES-256-CBC) under
# "fixture-pass", the form `openssl pkcs8 -topk8 -v2 aes-256-cbc` writes.
# Outputs: signCert.der, signPri.key.
set -e
cd "$(dirname "$0")"
root=../../../..
export OPENSSL_CONF=/dev/null
python3 - "$root" <<'PY'
import datetime, hashlib, os, subprocess, sys, tempfile

from cryptography import x509
from cryptography.hazmat.primitives import hashes, padding, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.x509.oid import NameOID

root = sys.argv[1]
sys.path.insert(0, os.path.join(root, "toolkit/api/tests/data/cert"))
import derlite

enc, integer = derlite.enc, derlite.integer
def oid(text):
    parts = [int(p) for p in text.split(".")]
    body = bytes([parts[0] * 40 + parts[1]])
    for p in parts[2:]:
        b = [p & 0x7F]
        p >>= 7
        while p:
            b.insert(0, 0x80 | (p & 0x7F))
            p >>= 7
        body += bytes(b)
    return enc(0x06, body)

vec, rec = {}, None
for line in open(os.path.join(root, "testdata/vectors/kcdsa.txt")):
    line = line.strip()
    if line.startswith("id = "):
        rec = line[5:]
    elif rec == "kcdsa-0002" and " = " in line:
        k, v = line.split(" = ", 1)
        vec.setdefault(k, int(v, 16) if k in "pqgxy" else v)
ident = dict(l.strip().split("=", 1) for l in open(os.path.join(root, "toolkit/QXProcess/tests/data/certs/vid.txt"),
                                                   encoding="utf-8") if "=" in l)

# The key: PrivateKeyInfo with the domain parameters, then PBES2.
alg = enc(0x30, oid("1.2.410.200004.1.21") + enc(0x30, integer(vec["p"]) + integer(vec["q"]) + integer(vec["g"])))
pki = enc(0x30, integer(0) + alg + enc(0x04, integer(vec["x"])))
salt, iv, rounds = os.urandom(8), os.urandom(16), 2048
kek = hashlib.pbkdf2_hmac("sha256", b"fixture-pass", salt, rounds, 32)
padder = padding.PKCS7(128).padder()
plain = padder.update(pki) + padder.finalize()
e = Cipher(algorithms.AES(kek), modes.CBC(iv)).encryptor()
sealed = e.update(plain) + e.finalize()
kdf = enc(0x30, oid("1.2.840.113549.1.5.12") + enc(0x30, enc(0x04, salt) + integer(rounds) +
                                                   enc(0x30, oid("1.2.840.113549.2.9") + b"\x05\x00")))
scheme = enc(0x30, oid("2.16.840.1.101.3.4.1.42") + enc(0x04, iv))
epki = enc(0x30, enc(0x30, oid("1.2.840.113549.1.5.13") + enc(0x30, kdf + scheme)) + enc(0x04, sealed))
open("signPri.key", "wb").write(epki)

# The VID: SHA-256 twice over SEQUENCE { idn PrintableString, r BIT STRING }.
hc = enc(0x30, enc(0x13, ident["idn"].encode()) + enc(0x03, b"\x00" + bytes.fromhex(ident["r"])))
vid = hashlib.sha256(hashlib.sha256(hc).digest()).digest()
identify = enc(0x30, enc(0x0C, ident["realname"].encode("utf-8")) + enc(0x30, enc(0x30, oid(
    "1.2.410.200004.10.1.1.1") + enc(0x30, enc(0x30, oid("2.16.840.1.101.3.4.2.1")) + enc(0xA0, enc(0x04, vid))))))

# The certificate: a template from the intermediate's names, its public key
# replaced with the KCDSA one, signed again by openssl.
ca_dir = os.path.join(root, "toolkit/api/tests/data/cms")
ca = x509.load_pem_x509_certificate(open(os.path.join(ca_dir, "ica.pem"), "rb").read())
placeholder = rsa.generate_private_key(public_exponent=65537, key_size=2048)
template = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COUNTRY_NAME, "KR"),
                                     x509.NameAttribute(NameOID.ORGANIZATION_NAME, "QX Test"),
                                     x509.NameAttribute(NameOID.COMMON_NAME, "QX Test KCDSA signer")]))
            .issuer_name(ca.subject).public_key(placeholder.public_key()).serial_number(0x4B43)
            .not_valid_before(datetime.datetime(2023, 1, 1, tzinfo=datetime.timezone.utc))
            .not_valid_after(datetime.datetime(2046, 1, 1, tzinfo=datetime.timezone.utc))
            .add_extension(x509.KeyUsage(True, True, False, False, False, False, False, False, False), True)
            .add_extension(x509.CertificatePolicies([x509.PolicyInformation(
                x509.ObjectIdentifier("1.2.410.200004.5.2.1.2"), None)]), False)
            .add_extension(x509.SubjectAlternativeName([x509.OtherName(
                x509.ObjectIdentifier("1.2.410.200004.10.1.1"), identify)]), False)
            .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(ca.public_key()), False)
            .sign(placeholder, hashes.SHA256()))
spki = enc(0x30, alg + enc(0x03, b"\x00" + integer(vec["y"])))
fields = derlite.children(derlite.content(template.tbs_certificate_bytes))
fields[6] = spki  # [0] version, serial, signature, issuer, validity, subject, spki, extensions
tbs = enc(0x30, b"".join(fields))
with tempfile.TemporaryDirectory() as t:
    open(os.path.join(t, "tbs"), "wb").write(tbs)
    sig = subprocess.run(["openssl", "dgst", "-sha256", "-sign", os.path.join(ca_dir, "ica.key.pem"),
                          os.path.join(t, "tbs")], check=True, capture_output=True).stdout
sigalg = derlite.children(derlite.content(template.public_bytes(serialization.Encoding.DER)))[1]
open("signCert.der", "wb").write(enc(0x30, tbs + sigalg + enc(0x03, b"\x00" + sig)))
PY
# The intermediate's signature checks with python3-cryptography (openssl's
# verify stops at the KCDSA key it cannot decode).
python3 - "$root" <<'PY'
import os, sys
from cryptography import x509
ca_dir = os.path.join(sys.argv[1], "toolkit/api/tests/data/cms")
ica = x509.load_pem_x509_certificate(open(os.path.join(ca_dir, "ica.pem"), "rb").read())
x509.load_der_x509_certificate(open("signCert.der", "rb").read()).verify_directly_issued_by(ica)
print("signCert.der: issued by", ica.subject.rfc4514_string())
PY

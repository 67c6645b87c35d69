"""Certificates for the tests that the openssl command line does not make:
a UniversalString subject, an expired one, an empty key usage with an empty
BasicConstraints, the extensions only the display text reads, and a KCDSA key (SubjectPublicKeyInfo from the kcdsa-0002
domain parameters and y, made with asn1parse -genconf) under an RSA issuer
that signs with openssl dgst -sign. Arguments: the fixture folder and a
scratch folder; ca.der and ca.key.der must be there."""
import datetime
import os
import subprocess
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.x509.name import _ASN1Type
from cryptography.x509.oid import NameOID

import derlite

here, work = sys.argv[1], sys.argv[2]
os.chdir(here)
ca = x509.load_der_x509_certificate(open("ca.der", "rb").read())
ca_key = serialization.load_der_private_key(open("ca.key.der", "rb").read(), None)
ee_key = serialization.load_der_private_key(open("ee.key.der", "rb").read(), None)


def build(subject, not_before, not_after, extensions=(), serial=0x44):
    b = (x509.CertificateBuilder().subject_name(subject).issuer_name(ca.subject)
         .public_key(ee_key.public_key()).serial_number(serial)
         .not_valid_before(not_before).not_valid_after(not_after))
    for ext, critical in extensions:
        b = b.add_extension(ext, critical)
    return b.sign(ca_key, hashes.SHA256())


def save(name, cert):
    open(name, "wb").write(cert.public_bytes(serialization.Encoding.DER))


now = datetime.datetime(2026, 1, 1, tzinfo=datetime.timezone.utc)
later = now + datetime.timedelta(days=3650)
save("univ.der", build(x509.Name([
    x509.NameAttribute(NameOID.COUNTRY_NAME, "KR"),
    x509.NameAttribute(NameOID.COMMON_NAME, "Universal", _type=_ASN1Type.UniversalString)]), now, later))
save("expired.der", build(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Expired")]),
                          datetime.datetime(2019, 1, 1, tzinfo=datetime.timezone.utc),
                          datetime.datetime(2020, 1, 1, tzinfo=datetime.timezone.utc)))
no_bits = x509.KeyUsage(False, False, False, False, False, False, False, False, False)
save("empty_ext.der", build(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Empty, extensions")]), now, later,
                            [(no_bits, True), (x509.BasicConstraints(ca=False, path_length=None), False)]))

# KCDSA: the SubjectPublicKeyInfo from the published domain parameters.
rec, fields = None, {}
for line in open(os.path.join(here, "../../../../../testdata/vectors/kcdsa.txt")):
    line = line.strip()
    if line.startswith("id = "):
        rec = line[5:]
    elif rec == "kcdsa-0002" and " = " in line:
        k, v = line.split(" = ", 1)
        fields.setdefault(k, v)
conf = os.path.join(work, "kcdsa.cnf")
with open(conf, "w") as f:
    f.write("asn1 = SEQUENCE:spki\n[spki]\nalg = SEQUENCE:alg\nkey = BITWRAP,INTEGER:0x%s\n"
            "[alg]\noid = OID:1.2.410.200004.1.21\nparams = SEQUENCE:params\n"
            "[params]\np = INTEGER:0x%s\nq = INTEGER:0x%s\ng = INTEGER:0x%s\n"
            % (fields["y"], fields["p"], fields["q"], fields["g"]))
spki_path = os.path.join(work, "kcdsa.spki")
subprocess.run(["openssl", "asn1parse", "-genconf", conf, "-noout", "-out", spki_path], check=True,
               env=dict(os.environ, OPENSSL_CONF="/dev/null"))
spki = open(spki_path, "rb").read()
template = build(x509.Name([x509.NameAttribute(NameOID.COUNTRY_NAME, "KR"),
                            x509.NameAttribute(NameOID.COMMON_NAME, "KCDSA user")]), now, later,
                 [(x509.KeyUsage(True, True, False, False, False, False, False, False, False), True)])
tbs_fields = derlite.children(derlite.content(template.tbs_certificate_bytes))
tbs_fields[6] = spki  # [0] version, serial, signature, issuer, validity, subject, spki, ...
tbs = derlite.enc(0x30, b"".join(tbs_fields))
tbs_path = os.path.join(work, "kcdsa.tbs")
open(tbs_path, "wb").write(tbs)
key_pem = os.path.join(work, "ca.key.pem")
open(key_pem, "wb").write(ca_key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                               serialization.NoEncryption()))
sig = subprocess.run(["openssl", "dgst", "-sha256", "-sign", key_pem, tbs_path], check=True,
                     capture_output=True).stdout
alg = derlite.children(derlite.content(template.public_bytes(serialization.Encoding.DER)))[1]
open("kcdsa.der", "wb").write(derlite.enc(0x30, tbs + alg + derlite.enc(0x03, b"\x00" + sig)))

# The extensions only the display text reads: subject information access,
# freshest CRL, inhibitAnyPolicy and name constraints.
uri = x509.UniformResourceIdentifier
save("sia.der", build(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Access")]), now, later, [
    (x509.SubjectInformationAccess([x509.AccessDescription(x509.ObjectIdentifier("1.3.6.1.5.5.7.48.5"),
                                                           uri("http://repo.example.kr/"))]), False),
    (x509.FreshestCRL([x509.DistributionPoint([uri("http://crl.example.kr/delta.crl")], None, None, None)]), False),
    (x509.InhibitAnyPolicy(2), True),
    (x509.NameConstraints([x509.DNSName("example.kr")], None), True),
    (x509.BasicConstraints(ca=True, path_length=None), True),
]))

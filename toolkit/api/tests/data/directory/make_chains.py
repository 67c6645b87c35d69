#!/usr/bin/env python3
"""Writes the certificates of the path tests into the current folder (NAME.pem
and NAME.der): a root, six CAs below it and end entities, all with the keys
of this folder. Their authority information access and CRL distribution
points name the servers the tests start, so the tests run this with those
servers' ports:

    make_chains.py KEY_DIR LDAP_PORT HTTP_PORT DEAD_PORT
"""
import datetime
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.x509.oid import AuthorityInformationAccessOID, NameOID

KEYS, P, H, X = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
LDAP = "ldap://127.0.0.1:%s" % P
DEAD = "ldap://127.0.0.1:%s" % X
NOW = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(hours=1)

_keys = {}


def key(name):
    if name not in _keys:
        with open("%s/%s.key" % (KEYS, name), "rb") as f:
            _keys[name] = serialization.load_pem_private_key(f.read(), None)
    return _keys[name]


def name(cn):
    return x509.Name([x509.NameAttribute(NameOID.COUNTRY_NAME, "KR"),
                      x509.NameAttribute(NameOID.ORGANIZATION_NAME, "QXTest"),
                      x509.NameAttribute(NameOID.COMMON_NAME, cn)])


certs = {}


def make(out, key_name, cn, issuer, issuer_key, serial, ca, cdp=None, aia=None, dirname_cdp=None, ski_of=None,
         aki_of=None, expired=False, days=30):
    """ski_of, aki_of: the keys whose identifiers the certificate states, when
    not its own and its signer's. expired: valid for a month up to yesterday;
    else valid for days from now."""
    start = NOW - datetime.timedelta(days=31) if expired else NOW
    end = NOW - datetime.timedelta(days=1) if expired else NOW + datetime.timedelta(days=days)
    subject_key = key(key_name)
    b = (x509.CertificateBuilder().subject_name(name(cn))
         .issuer_name(certs[issuer].subject if issuer else name(cn))
         .public_key(subject_key.public_key()).serial_number(serial)
         .not_valid_before(start).not_valid_after(end))
    if ca:
        b = b.add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
        b = b.add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False), critical=True)
    else:
        b = b.add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=False)
        b = b.add_extension(x509.KeyUsage(True, False, False, False, False, False, False, False, False), critical=True)
    b = b.add_extension(x509.SubjectKeyIdentifier.from_public_key(key(ski_of or key_name).public_key()),
                        critical=False)
    signer = key(issuer_key)
    b = b.add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(key(aki_of or issuer_key).public_key()),
                        critical=False)
    points = [x509.DistributionPoint([x509.UniformResourceIdentifier(u)], None, None, None) for u in (cdp or [])]
    if dirname_cdp:
        points.append(x509.DistributionPoint([x509.DirectoryName(name(dirname_cdp[0])),
                                              x509.UniformResourceIdentifier(dirname_cdp[1])], None, None, None))
    if points:
        b = b.add_extension(x509.CRLDistributionPoints(points), critical=False)
    if aia:
        b = b.add_extension(x509.AuthorityInformationAccess(
            [x509.AccessDescription(AuthorityInformationAccessOID.CA_ISSUERS, x509.UniformResourceIdentifier(aia))]),
            critical=False)
    cert = b.sign(signer, hashes.SHA256())
    certs[out] = cert
    with open(out + ".pem", "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(out + ".der", "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.DER))


make("root", "root", "Root", None, "root", 1, True)
prev, prev_cn = "root", "Root"
for k in range(1, 7):
    make("ca%d" % k, "ca%d" % k, "CA%d" % k, prev, prev, 10 + k, True,
         cdp=["%s/cn=%s,o=QXTest,c=KR?authorityRevocationList" % (LDAP, prev_cn)],
         aia="http://127.0.0.1:%s/%s.der" % (H, prev))
    prev, prev_cn = "ca%d" % k, "CA%d" % k
DP1 = "%s/cn=CA1,o=QXTest,c=KR?certificateRevocationList" % LDAP
make("ee_ldap", "ee", "EE", "ca1", "ca1", 101, False, cdp=[DP1])
make("ee5", "ee", "EE5", "ca5", "ca5", 102, False, cdp=["%s/cn=CA5,o=QXTest,c=KR?certificateRevocationList" % LDAP])
make("ee6", "ee", "EE6", "ca6", "ca6", 103, False, cdp=["%s/cn=CA6,o=QXTest,c=KR?certificateRevocationList" % LDAP])
make("ee_aia_ldap", "ee", "EE", "ca1", "ca1", 104, False, cdp=[DEAD + "/"], aia=LDAP + "/o=Ignored")
make("ee_aia_http", "ee", "EE", "ca1", "ca1", 105, False, cdp=[DEAD + "/"], aia="http://127.0.0.1:%s/ca1.der" % H)
make("ee_aia_dead", "ee", "EE", "ca1", "ca1", 106, False, cdp=[DP1], aia=DEAD + "/")
make("ee_dp_http", "ee", "EE", "ca1", "ca1", 107, False, cdp=["http://127.0.0.1:%s/crl/ca1.crl" % H])
make("ee_two_dp", "ee", "EE", "ca1", "ca1", 108, False,
     cdp=["%s/cn=CA1,o=QXTest,c=KR?certificateRevocationList" % DEAD, DP1])
make("ee_dirname", "ee", "EE", "ca1", "ca1", 109, False, dirname_cdp=("CRL1", LDAP + "/"))
make("ee_noattr", "ee", "EE", "ca1", "ca1", 110, False, cdp=["%s/cn=Root,o=QXTest,c=KR" % LDAP])
make("ee_no_cdp", "ee", "EE", "ca1", "ca1", 111, False)
make("ee_dead", "ee", "EE", "ca1", "ca1", 112, False,
     cdp=["%s/cn=CA1,o=QXTest,c=KR" % DEAD, "http://127.0.0.1:%s/x.crl" % X])
make("ca_noattr", "ca2", "CAX", "root", "root", 113, True, cdp=["%s/cn=Root,o=QXTest,c=KR" % LDAP])
make("fake", "root", "Fake", None, "root", 1, True)
# Self-issued under the name Fake, but signed with another key than its own.
make("badself", "ca2", "Fake", "fake", "root", 114, True)
make("ee_fake", "ee", "EE", "fake", "root", 115, False, cdp=[LDAP + "/"])
# A look-alike of the root: its name, serial number and key identifier, the
# key of CA6; an end entity under it, and one under the genuine root, each
# naming its issuer's address.
make("lookalike", "ca6", "Root", None, "ca6", 1, True, ski_of="root", aki_of="root")
make("ee_lookalike", "ee", "EE", "lookalike", "ca6", 116, False, aia="http://127.0.0.1:%s/lookalike.der" % H,
     aki_of="root")
make("ee_root", "ee", "EE", "root", "root", 117, False, aia="http://127.0.0.1:%s/root.der" % H)
# Certificates a caller could hand in to be refused under paths kept for
# genuine ones: expired end entities under CA1 and under the root, and one
# under CA1 that outlives it.
make("ee_expired", "ee", "EE", "ca1", "ca1", 118, False, cdp=[DP1], expired=True)
make("ee_outlives", "ee", "EE", "ca1", "ca1", 120, False, cdp=[DP1], days=60)
make("ee_root_expired", "ee", "EE", "root", "root", 119, False, aia="http://127.0.0.1:%s/root.der" % H,
     expired=True)
# CA1 again, with its key, as a stale kept path may hold it: expired, and
# under serial 10, which the root's ARL (root_arl.der) lists as revoked.
make("ca1_expired", "ca1", "CA1", "root", "root", 21, True, expired=True,
     cdp=["%s/cn=Root,o=QXTest,c=KR?authorityRevocationList" % LDAP])
make("ca1_revoked", "ca1", "CA1", "root", "root", 10, True,
     cdp=["%s/cn=Root,o=QXTest,c=KR?authorityRevocationList" % LDAP])

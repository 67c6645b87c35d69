#!/usr/bin/env python3
"""Assembles a PKCS #7 signedAndEnvelopedData with the openssl command line:
its fields by `openssl asn1parse -genconf`, a fresh SEED key and IV by
`openssl rand`, the encryptedKey by `openssl pkeyutl -encrypt` to the
recipient, the content and the encryptedDigest by `openssl enc -seed-cbc`,
the signature by `openssl dgst -sha256 -sign`; the signer's certificate goes
into the certificates field as it is.

  make_signed_and_enveloped.py out.der recipient.pem signer.pem signer.key content.bin [contentinfo]

Issuer names are written as the test root's: C (PrintableString), O and CN
(UTF8String) taken from the certificates."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sealed_common import LEGACY, children, content, openssl, parse, read, tlv, write  # noqa: E402


def issuer_and_serial(cert_pem, name, tmp):
    """genconf sections of the certificate's issuer and serial number."""
    der = os.path.join(tmp, name + ".der")
    openssl("x509", "-in", cert_pem, "-outform", "DER", "-out", der)
    elems = parse(der)
    tbs = children(elems, children(elems, 0)[0])
    serial = elems[tbs[1]]["value"]
    rdns = []
    for rdn in children(elems, tbs[3]):
        atv = children(elems, children(elems, rdn)[0])
        oid, value = elems[atv[0]]["value"], elems[atv[1]]
        kind = {"PRINTABLESTRING": "PRINTABLESTRING", "UTF8STRING": "UTF8"}[value["type"]]
        rdns.append((oid, kind, value["value"]))
    oids = {"countryName": "2.5.4.6", "organizationName": "2.5.4.10", "commonName": "2.5.4.3"}
    s = "[%s_ias]\nissuer=SEQUENCE:%s_name\nserial=INTEGER:0x%s\n[%s_name]\n" % (name, name, serial, name)
    s += "".join("r%d=SET:%s_rdn%d\n" % (i, name, i) for i in range(len(rdns)))
    for i, (oid, kind, value) in enumerate(rdns):
        s += "[%s_rdn%d]\na=SEQUENCE:%s_atv%d\n[%s_atv%d]\nt=OID:%s\nv=%s:%s\n" % (
            name, i, name, i, name, i, oids[oid], kind, value)
    return s


def genconf(conf, tmp):
    path, out = os.path.join(tmp, "g.cnf"), os.path.join(tmp, "g.der")
    write(path, conf.encode())
    openssl("asn1parse", "-genconf", path, "-noout", "-out", out)
    return read(out)


def main():
    if len(sys.argv) not in (6, 7):
        sys.exit(__doc__)
    out, recipient, signer, signer_key, plain = sys.argv[1:6]
    tmp = tempfile.mkdtemp()
    cek = openssl("rand", "-hex", "16").stdout.decode().strip()
    iv = openssl("rand", "-hex", "16").stdout.decode().strip()
    write(os.path.join(tmp, "cek.bin"), bytes.fromhex(cek))
    pub = os.path.join(tmp, "pub.pem")
    openssl("x509", "-in", recipient, "-pubkey", "-noout", "-out", pub)
    openssl("pkeyutl", "-encrypt", "-pubin", "-inkey", pub, "-in", os.path.join(tmp, "cek.bin"),
            "-out", os.path.join(tmp, "ek.bin"))

    def seed(src, name):
        dst = os.path.join(tmp, name)
        openssl("enc", "-seed-cbc", "-K", cek, "-iv", iv, "-in", src, "-out", dst, *LEGACY)
        return read(dst).hex()

    enc_content = seed(plain, "content.enc")
    sig = os.path.join(tmp, "sig.bin")
    openssl("dgst", "-sha256", "-sign", signer_key, "-out", sig, plain)
    enc_digest = seed(sig, "sig.enc")
    ek = read(os.path.join(tmp, "ek.bin")).hex()

    common = issuer_and_serial(recipient, "rcpt", tmp) + issuer_and_serial(signer, "sgnr", tmp)
    common += "[sha256]\nalg=OID:2.16.840.1.101.3.4.2.1\n[rsa]\nalg=OID:1.2.840.113549.1.1.1\np=NULL\n"
    version = genconf("asn1=INTEGER:1\n", tmp)
    recipient_infos = genconf("asn1=SET:ris\n[ris]\nri=SEQUENCE:ri\n[ri]\nversion=INTEGER:0\n"
                              "rid=SEQUENCE:rcpt_ias\nalg=SEQUENCE:rsa\nek=FORMAT:HEX,OCTETSTRING:%s\n%s"
                              % (ek, common), tmp)
    digest_algs = genconf("asn1=SET:das\n[das]\nd=SEQUENCE:sha256\n%s" % common, tmp)
    enc_content_info = genconf("asn1=SEQUENCE:eci\n[eci]\ntype=OID:1.2.840.113549.1.7.1\nalg=SEQUENCE:seed\n"
                               "ec=IMPLICIT:0,FORMAT:HEX,OCTETSTRING:%s\n[seed]\nalg=OID:1.2.410.200004.1.4\n"
                               "iv=FORMAT:HEX,OCTETSTRING:%s\n" % (enc_content, iv), tmp)
    signer_infos = genconf("asn1=SET:sis\n[sis]\nsi=SEQUENCE:si\n[si]\nversion=INTEGER:1\nsid=SEQUENCE:sgnr_ias\n"
                           "da=SEQUENCE:sha256\nalg=SEQUENCE:rsa\ned=FORMAT:HEX,OCTETSTRING:%s\n%s"
                           % (enc_digest, common), tmp)
    cert_der = os.path.join(tmp, "signer.der")
    openssl("x509", "-in", signer, "-outform", "DER", "-out", cert_der)
    certificates = tlv(0xA0, read(cert_der))
    message = tlv(0x30, version + recipient_infos + digest_algs + enc_content_info + certificates + signer_infos)
    if len(sys.argv) == 7:
        oid = genconf("asn1=OID:1.2.840.113549.1.7.4\n", tmp)
        message = tlv(0x30, oid + tlv(0xA0, message))
    write(out, message)
    print("key %s iv %s" % (cek, iv))


main()

#!/usr/bin/env python3
"""Builds an XML Encryption document for one certificate with python3's
cryptography package: the plain element is encrypted with SEED-CBC (the
IV ahead of the ciphertext), the content key with RSA PKCS#1 v1.5 for the
certificate, which rides along in the EncryptedKey's KeyInfo. The
EncryptedData is the document's root.

usage: xenc_for.py CERT.pem PLAIN OUT
"""
import base64
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import padding, serialization
from cryptography.hazmat.primitives.asymmetric import padding as asym
from cryptography.hazmat.decrepit.ciphers.algorithms import SEED
from cryptography.hazmat.primitives.ciphers import Cipher, modes

XENC = "http://www.w3.org/2001/04/xmlenc#"
DSIG = "http://www.w3.org/2000/09/xmldsig#"


def main():
    cert_path, plain_path, out_path = sys.argv[1:4]
    cert = x509.load_pem_x509_certificate(open(cert_path, "rb").read())
    plain = open(plain_path, "rb").read()
    key, iv = os.urandom(16), os.urandom(16)
    padder = padding.PKCS7(128).padder()
    padded = padder.update(plain) + padder.finalize()
    enc = Cipher(SEED(key), modes.CBC(iv)).encryptor()
    ct = iv + enc.update(padded) + enc.finalize()
    wrapped = cert.public_key().encrypt(key, asym.PKCS1v15())
    der = cert.public_bytes(serialization.Encoding.DER)
    doc = (
        '<xenc:EncryptedData xmlns:xenc="%s" Type="%sElement">'
        '<xenc:EncryptionMethod Algorithm="http://www.w3.org/2007/05/xmldsig-more#seed128-cbc"/>'
        '<ds:KeyInfo xmlns:ds="%s"><xenc:EncryptedKey>'
        '<xenc:EncryptionMethod Algorithm="%srsa-1_5"/>'
        "<ds:KeyInfo><ds:X509Data><ds:X509Certificate>%s</ds:X509Certificate></ds:X509Data></ds:KeyInfo>"
        "<xenc:CipherData><xenc:CipherValue>%s</xenc:CipherValue></xenc:CipherData>"
        "</xenc:EncryptedKey></ds:KeyInfo>"
        "<xenc:CipherData><xenc:CipherValue>%s</xenc:CipherValue></xenc:CipherData></xenc:EncryptedData>"
        % (XENC, XENC, DSIG, XENC, base64.b64encode(der).decode(), base64.b64encode(wrapped).decode(),
           base64.b64encode(ct).decode())
    )
    open(out_path, "wb").write(doc.encode("utf-8"))


main()

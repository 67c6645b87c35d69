#!/usr/bin/env python3
"""Builds an XML Encryption document with the openssl command line alone.

The content is encrypted with `openssl enc -nopad` after XML Encryption
padding (random pad bytes, the pad length last) and the IV goes ahead of the
ciphertext; the content key is wrapped with `openssl pkeyutl` (PKCS#1 v1.5
or OAEP with SHA-1) for the certificate. The EncryptedData replaces "@ENC@"
in the template. Prints the content key in hex.

usage: make_doc.py CIPHER TRANSPORT TYPE CERT.pem PLAIN TEMPLATE OUT [KEYHEX [WRAPHEX]]
  CIPHER    seed | aria | 3des
  TRANSPORT rsa15 | oaep
  TYPE      element | content
  KEYHEX    the content key (random when absent or "-")
  WRAPHEX   the bytes wrapped in the EncryptedKey (the content key when absent)
"""
import base64
import os
import subprocess
import sys
import tempfile

CIPHERS = {
    "seed": ("http://www.w3.org/2007/05/xmldsig-more#seed128-cbc", ["-seed-cbc", "-provider", "legacy", "-provider", "default"], 16, 16),
    "aria": ("urn:qxtk:xmlsec:2011#aria128-cbc", ["-aria-128-cbc"], 16, 16),
    "3des": ("http://www.w3.org/2001/04/xmlenc#tripledes-cbc", ["-des-ede3-cbc", "-provider", "legacy", "-provider", "default"], 24, 8),
}
TRANSPORTS = {
    "rsa15": ("http://www.w3.org/2001/04/xmlenc#rsa-1_5", []),
    "oaep": ("http://www.w3.org/2001/04/xmlenc#rsa-oaep-mgf1p", ["-pkeyopt", "rsa_padding_mode:oaep"]),
}
XENC = "http://www.w3.org/2001/04/xmlenc#"


def run(args, data=None):
    return subprocess.run(args, input=data, stdout=subprocess.PIPE, check=True).stdout


def main():
    cipher, transport, kind, cert, plain_path, template_path, out = sys.argv[1:8]
    uri, enc_args, key_len, block = CIPHERS[cipher]
    key = bytes.fromhex(sys.argv[8]) if len(sys.argv) > 8 and sys.argv[8] != "-" else os.urandom(key_len)
    wrapped = bytes.fromhex(sys.argv[9]) if len(sys.argv) > 9 else key
    plain = open(plain_path, "rb").read()
    pad = block - len(plain) % block
    padded = plain + os.urandom(pad - 1) + bytes([pad])
    iv = os.urandom(block)
    ct = run(["openssl", "enc", "-e", "-nopad", "-K", key.hex(), "-iv", iv.hex()] + enc_args, padded)
    with tempfile.NamedTemporaryFile() as k:
        k.write(wrapped)
        k.flush()
        t_uri, t_args = TRANSPORTS[transport]
        ek = run(["openssl", "pkeyutl", "-encrypt", "-certin", "-inkey", cert, "-in", k.name] + t_args)
    type_uri = XENC + ("Element" if kind == "element" else "Content")
    enc = (
        '<xenc:EncryptedData xmlns:xenc="%s" Type="%s">'
        '<xenc:EncryptionMethod Algorithm="%s"/>'
        '<ds:KeyInfo xmlns:ds="http://www.w3.org/2000/09/xmldsig#">'
        '<xenc:EncryptedKey><xenc:EncryptionMethod Algorithm="%s"/>'
        "<xenc:CipherData><xenc:CipherValue>%s</xenc:CipherValue></xenc:CipherData></xenc:EncryptedKey>"
        "</ds:KeyInfo>"
        "<xenc:CipherData><xenc:CipherValue>%s</xenc:CipherValue></xenc:CipherData></xenc:EncryptedData>"
        % (XENC, type_uri, uri, t_uri, base64.b64encode(ek).decode(), base64.b64encode(iv + ct).decode())
    )
    template = open(template_path, "rb").read().decode("utf-8")
    open(out, "wb").write(template.replace("@ENC@", enc).encode("utf-8"))
    print(key.hex())


if __name__ == "__main__":
    main()

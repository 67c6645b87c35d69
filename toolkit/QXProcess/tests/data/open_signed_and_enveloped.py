#!/usr/bin/env python3
"""Opens a PKCS #7 signedAndEnvelopedData (DER, bare or inside a ContentInfo)
step by step with the openssl command line: the recipient's encryptedKey by
`openssl pkeyutl -decrypt` (PKCS #1 v1.5, or OAEP with the hash its
parameters name), the content and the first signer's encryptedDigest by
`openssl enc -d` with that key and the IV of the content algorithm, the
signature over the content by `openssl dgst -verify` with the signer's
certificate.

  open_signed_and_enveloped.py message.der recipient.key signer.pem content.out

Exits 0 when the signature verifies (the content is written), 1 otherwise."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sealed_common import CIPHERS, LEGACY, children, below, content, openssl, parse, read, write  # noqa: E402


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    msg, key, signer, out = sys.argv[1:]
    tmp = tempfile.mkdtemp()
    elems = parse(msg)
    top = children(elems, 0)
    if len(top) == 2:
        # ContentInfo: take the value out from under [0].
        if elems[top[0]]["value"] != "pkcs7-signedAndEnvelopedData":
            sys.exit("content type %s" % elems[top[0]]["value"])
        inner = os.path.join(tmp, "inner.der")
        openssl("asn1parse", "-inform", "DER", "-in", msg, "-strparse", str(elems[children(elems, top[1])[0]]["off"]),
                "-noout", "-out", inner)
        msg = inner
        elems = parse(msg)
        top = children(elems, 0)
    data = read(msg)
    version, recipient_infos, digest_algs, enc_content_info = top[:4]
    signer_infos = top[-1]
    print("version %s" % elems[version]["value"])

    # The first recipient: its encryptedKey under the recipient's key.
    ri = children(elems, children(elems, recipient_infos)[0])
    key_alg = children(elems, ri[2])
    ek = os.path.join(tmp, "ek.bin")
    write(ek, content(data, elems[ri[3]]))
    args = ["pkeyutl", "-decrypt", "-inkey", key, "-in", ek, "-out", os.path.join(tmp, "cek.bin")]
    if elems[key_alg[0]]["value"] == "rsaesOaep":
        md = "sha1"
        for j in below(elems, ri[2]):
            if elems[j]["type"] == "OBJECT" and elems[j]["value"] in ("sha256", "sha1"):
                md = elems[j]["value"]
                break
        args += ["-pkeyopt", "rsa_padding_mode:oaep", "-pkeyopt", "rsa_oaep_md:" + md]
        print("key transport oaep %s" % md)
    else:
        print("key transport %s" % elems[key_alg[0]]["value"])
    openssl(*args)
    cek = read(os.path.join(tmp, "cek.bin")).hex()

    # The content under that key.
    eci = children(elems, enc_content_info)
    alg = children(elems, eci[1])
    cipher = CIPHERS[elems[alg[0]]["value"]]
    iv = content(data, elems[alg[1]]).hex()
    print("content %s %s" % (elems[eci[0]]["value"], cipher))

    def decrypt(blob, name):
        src, dst = os.path.join(tmp, name + ".enc"), os.path.join(tmp, name + ".bin")
        write(src, blob)
        openssl("enc", "-d", "-" + cipher, "-K", cek, "-iv", iv, "-in", src, "-out", dst, *LEGACY)
        return dst

    plain = decrypt(content(data, elems[eci[2]]), "content")

    # The first signer: its encryptedDigest under the same key, then the
    # signature over the content.
    si = children(elems, children(elems, signer_infos)[0])
    md = elems[children(elems, si[2])[0]]["value"]
    sig = decrypt(content(data, elems[si[4]]), "signature")
    pub = os.path.join(tmp, "pub.pem")
    openssl("x509", "-in", signer, "-pubkey", "-noout", "-out", pub)
    r = openssl("dgst", "-" + md, "-verify", pub, "-signature", sig, plain, check=False)
    verified = r.returncode == 0 and b"Verified OK" in r.stdout
    print("signature %s %s" % (md, "verified" if verified else "FAILED"))
    write(out, read(plain))
    sys.exit(0 if verified else 1)


main()

#!/usr/bin/env python3
"""Writes implicit.txt: ciphertexts under rsa.p8.der whose v1.5 padding is
malformed (and one well-formed), each with what python's cryptography module
(over an OpenSSL with implicit rejection) decrypts it to. Lines: name,
ciphertext hex, message hex. Run from this folder."""
import random

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import padding

key = serialization.load_der_private_key(open("rsa.p8.der", "rb").read(), None)
pub = key.public_key().public_numbers()
k = (pub.n.bit_length() + 7) // 8
rng = random.Random(20261215)


def block(b0, b1, zero_at):
    em = bytearray(rng.randrange(1, 256) for _ in range(k))
    em[0], em[1] = b0, b1
    if zero_at:
        em[zero_at] = 0
    return bytes(em)


cases = [
    ("BlockType1", block(0, 1, 100)),
    ("NoSeparator", block(0, 2, 0)),
    ("ShortPadding", block(0, 2, 9)),
    ("LeadingByte", block(1, 2, 100)),
    ("SeparatorFirst", block(0, 2, 2)),
    ("WellFormedShortest", block(0, 2, 10)),
    ("WellFormedEmpty", block(0, 2, k - 1)),
]
with open("implicit.txt", "w") as f:
    f.write("# name ciphertext message (hex); see make_implicit.py\n")
    for name, em in cases:
        c = pow(int.from_bytes(em, "big"), pub.e, pub.n).to_bytes(k, "big")
        m = key.decrypt(c, padding.PKCS1v15())
        f.write("%s %s %s\n" % (name, c.hex(), m.hex()))

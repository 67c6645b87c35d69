#!/usr/bin/env python3
"""Recomputes the PasswordBasedMac of a CMP message, independently of the
toolkit: its own DER walk, hashlib, hmac, and the DES-CBC-MAC as the last
block of `openssl enc -des-cbc -nopad` with a zero IV.

The profile's rule: x = salt || secret, hashed iterationCount times with the
owf; the first 8 bytes key the MAC; the MAC covers the DER of
SEQUENCE { header, body }; DES-CBC-MAC appends one zero block to data whose
length is a multiple of 8 (and zero-pads any other length).

usage: pbm_check.py message.der secret [default-salt]
prints "match" or "mismatch" and the parameters it read, then on a second
line "swapped match" or "swapped mismatch": the same with the secret before
the salt.
"""
import hashlib
import hmac
import subprocess
import sys
import tempfile

OWF = {"2b0e03021a": "sha1", "608648016503040201": "sha256"}
MAC = {"2b0e03020a": "desmac", "2b060105050801 02".replace(" ", ""): "hmac-sha1",
       "2a864886f70d0209": "hmac-sha256"}
PBM_OID = "2a864886f67d07420d"


def tlv(buf, pos):
    """(tag, content start, end) of the TLV at pos."""
    tag = buf[pos]
    n = buf[pos + 1]
    pos += 2
    if n & 0x80:
        k = n & 0x7F
        n = int.from_bytes(buf[pos:pos + k], "big")
        pos += k
    return tag, pos, pos + n


def children(buf, start, end):
    out = []
    while start < end:
        tag, c, e = tlv(buf, start)
        out.append((tag, start, c, e))
        start = e
    return out


def des_cbc_mac(key, data):
    if len(data) % 8 == 0:
        data = data + b"\0" * 8
    else:
        data = data + b"\0" * (8 - len(data) % 8)
    with tempfile.NamedTemporaryFile() as f:
        f.write(data)
        f.flush()
        out = subprocess.run(["openssl", "enc", "-des-cbc", "-nopad", "-iv", "0000000000000000",
                              "-K", key.hex(), "-in", f.name, "-provider", "legacy", "-provider", "default"],
                             check=True, capture_output=True).stdout
    return out[-8:]


def main():
    msg = open(sys.argv[1], "rb").read()
    secret = sys.argv[2].encode()
    default_salt = sys.argv[3].encode() if len(sys.argv) > 3 and not sys.argv[3].startswith("--") else b""
    _, c, e = tlv(msg, 0)
    parts = children(msg, c, e)
    header, body = parts[0], parts[1]
    protection = next(p for p in parts[2:] if p[0] == 0xA0)
    _, bc, be = tlv(msg, protection[2])
    bits = msg[bc + 1:be]
    protected = msg[header[1]:header[3]] + msg[body[1]:body[3]]
    n = len(protected)
    length = bytes([n]) if n < 0x80 else (b"\x81" + bytes([n]) if n < 0x100 else b"\x82" + n.to_bytes(2, "big"))
    data = b"\x30" + length + protected

    salt, owf, count, mac = default_salt, "sha1", 2, "desmac"
    alg = next(h for h in children(msg, header[2], header[3]) if h[0] == 0xA1)
    _, ac, ae = tlv(msg, alg[2])
    alg_parts = children(msg, ac, ae)
    if msg[alg_parts[0][2]:alg_parts[0][3]].hex() != PBM_OID:
        print("not-pbm")
        return 2
    if len(alg_parts) > 1:
        p = children(msg, alg_parts[1][2], alg_parts[1][3])
        salt = msg[p[0][2]:p[0][3]]
        owf = OWF[msg[children(msg, p[1][2], p[1][3])[0][2]:children(msg, p[1][2], p[1][3])[0][3]].hex()]
        count = int.from_bytes(msg[p[2][2]:p[2][3]], "big")
        mac = MAC[msg[children(msg, p[3][2], p[3][3])[0][2]:children(msg, p[3][2], p[3][3])[0][3]].hex()]
    def compute(x):
        for _ in range(count):
            x = hashlib.new(owf, x).digest()
        key = x[:8]
        if mac == "desmac":
            return des_cbc_mac(key, data)
        return hmac.new(key, data, "sha1" if mac == "hmac-sha1" else "sha256").digest()

    print("match" if compute(salt + secret) == bits else "mismatch", owf, mac, count, salt.hex())
    print("swapped", "match" if compute(secret + salt) == bits else "mismatch")
    return 0


if __name__ == "__main__":
    sys.exit(main())

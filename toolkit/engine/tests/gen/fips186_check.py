#!/usr/bin/env python3
"""Recomputes the output of the FIPS 186-2 X9 generator (output value = the
updated XKEY, x = G(XVAL) mod q) from its starting XKEY, its XSEEDs and q,
with an independent SHA-1 compression function.

Usage: fips186_check.py XKEY_HEX XSEEDS_HEX Q_HEX LEN   (prints the output as hex)
"""
import struct
import sys

MASK = 0xffffffff


def rol(x, n):
    return ((x << n) | (x >> (32 - n))) & MASK


def sha1_compress(block):
    """One SHA-1 compression of a 64-byte block from the standard initial value."""
    h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0]
    w = list(struct.unpack('>16I', block))
    for i in range(16, 80):
        w.append(rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1))
    a, b, c, d, e = h
    for i in range(80):
        if i < 20:
            f, k = (b & c) | (~b & d), 0x5A827999
        elif i < 40:
            f, k = b ^ c ^ d, 0x6ED9EBA1
        elif i < 60:
            f, k = (b & c) | (b & d) | (c & d), 0x8F1BBCDC
        else:
            f, k = b ^ c ^ d, 0xCA62C1D6
        t = (rol(a, 5) + (f & MASK) + e + k + w[i]) & MASK
        a, b, c, d, e = t, a, rol(b, 30), c, d
    return struct.pack('>5I', *[(x + y) & MASK for x, y in zip(h, [a, b, c, d, e])])


def main():
    xkey = int(sys.argv[1], 16)
    seeds = bytes.fromhex(sys.argv[2])
    q = int(sys.argv[3], 16)
    n = int(sys.argv[4])
    out = b''
    blocks = (8 * n + 159) // 160
    for i in range(blocks):
        xseed = int.from_bytes(seeds[20 * i:20 * i + 20], 'big')
        xval = (xkey + xseed) % 2 ** 160
        t = int.from_bytes(sha1_compress(xval.to_bytes(20, 'big') + bytes(44)), 'big')
        x = t % q
        xkey = (xkey + x + 1) % 2 ** 160
        out += xkey.to_bytes(20, 'big')
    print(out[:n].hex())


if __name__ == '__main__':
    main()

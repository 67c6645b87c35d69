// Mode template of the 8-byte block ciphers (DES, triple DES, RC2): ECB, CBC,
// CFB and OFB over a one-block function that works on a block held as two
// little-endian 32-bit words (word 0 = bytes 0..3, word 1 = bytes 4..7).
//
// The block function is any callable `void(uint32_t& w0, uint32_t& w1)`.
//
// Rules shared by every mode:
//  - a length of zero or below processes nothing and writes nothing;
//  - ECB/CBC: a partial final block of r bytes is zero-completed and written
//    whole on encryption; on decryption the 8 bytes at its position are read
//    and only r bytes are written;
//  - CFB/OFB: only whole segments are processed; a segment outside 1..8 does
//    nothing at all;
//  - the chaining value or shift register is written back to the IV buffer
//    once, at the end of every CBC/CFB/OFB call (CBC: even when nothing was
//    processed);
//  - out may equal in: each block or segment is read whole before its result
//    is written.
// Internal header; not part of the exported API.
#pragma once
#include <stdint.h>
#include <string.h>

#include "Cipher8Common.h"

namespace qx_c8 {

template <class Enc>
inline void ecb_encrypt(const Enc& enc, unsigned char* out, const unsigned char* in, int32_t len) {
    if (len <= 0) return;
    size_t n = (size_t)len;
    for (; n >= 8; n -= 8, in += 8, out += 8) {
        uint32_t a = load_le32(in), b = load_le32(in + 4);
        enc(a, b);
        store_le32(out, a);
        store_le32(out + 4, b);
    }
    if (n > 0) {
        unsigned char blk[8] = {0};
        memcpy(blk, in, n);
        uint32_t a = load_le32(blk), b = load_le32(blk + 4);
        enc(a, b);
        store_le32(out, a);
        store_le32(out + 4, b);
        wipe(blk, sizeof blk);
    }
}

template <class Dec>
inline void ecb_decrypt(const Dec& dec, unsigned char* out, const unsigned char* in, int32_t len) {
    if (len <= 0) return;
    size_t n = (size_t)len;
    for (; n >= 8; n -= 8, in += 8, out += 8) {
        uint32_t a = load_le32(in), b = load_le32(in + 4);
        dec(a, b);
        store_le32(out, a);
        store_le32(out + 4, b);
    }
    if (n > 0) {
        // The caller keeps the 8 bytes at the partial block's position readable.
        unsigned char blk[8];
        uint32_t a = load_le32(in), b = load_le32(in + 4);
        dec(a, b);
        store_le32(blk, a);
        store_le32(blk + 4, b);
        memcpy(out, blk, n);
        wipe(blk, sizeof blk);
    }
}

template <class Enc>
inline void cbc_encrypt(const Enc& enc, unsigned char* out, const unsigned char* in, int32_t len,
                        unsigned char* iv) {
    uint32_t v0 = load_le32(iv), v1 = load_le32(iv + 4);
    size_t n = len > 0 ? (size_t)len : 0;
    for (; n >= 8; n -= 8, in += 8, out += 8) {
        v0 ^= load_le32(in);
        v1 ^= load_le32(in + 4);
        enc(v0, v1);
        store_le32(out, v0);
        store_le32(out + 4, v1);
    }
    if (n > 0) {
        unsigned char blk[8] = {0};
        memcpy(blk, in, n);
        v0 ^= load_le32(blk);
        v1 ^= load_le32(blk + 4);
        enc(v0, v1);
        store_le32(out, v0);
        store_le32(out + 4, v1);
        wipe(blk, sizeof blk);
    }
    store_le32(iv, v0);
    store_le32(iv + 4, v1);
}

template <class Dec>
inline void cbc_decrypt(const Dec& dec, unsigned char* out, const unsigned char* in, int32_t len,
                        unsigned char* iv) {
    uint32_t v0 = load_le32(iv), v1 = load_le32(iv + 4);
    size_t n = len > 0 ? (size_t)len : 0;
    for (; n >= 8; n -= 8, in += 8, out += 8) {
        uint32_t x0 = load_le32(in), x1 = load_le32(in + 4);
        uint32_t a = x0, b = x1;
        dec(a, b);
        store_le32(out, a ^ v0);
        store_le32(out + 4, b ^ v1);
        v0 = x0;
        v1 = x1;
    }
    if (n > 0) {
        // The 8 bytes at the partial block's position are readable; V stays
        // the last whole ciphertext block.
        unsigned char blk[8];
        uint32_t a = load_le32(in), b = load_le32(in + 4);
        dec(a, b);
        store_le32(blk, a ^ v0);
        store_le32(blk + 4, b ^ v1);
        memcpy(out, blk, n);
        wipe(blk, sizeof blk);
    }
    store_le32(iv, v0);
    store_le32(iv + 4, v1);
}

// CFB-8s. decrypt selects which side of the XOR enters the register.
template <class Enc>
inline void cfb_crypt(const Enc& enc, unsigned char* out, const unsigned char* in, int32_t len,
                      unsigned char* iv, int32_t segment, bool decrypt) {
    if (segment < 1 || segment > 8) return;
    size_t n = len > 0 ? (size_t)len : 0;
    if (segment == 8) {
        uint32_t r0 = load_le32(iv), r1 = load_le32(iv + 4);
        for (; n >= 8; n -= 8, in += 8, out += 8) {
            uint32_t x0 = load_le32(in), x1 = load_le32(in + 4);
            enc(r0, r1);
            uint32_t y0 = x0 ^ r0, y1 = x1 ^ r1;
            store_le32(out, y0);
            store_le32(out + 4, y1);
            r0 = decrypt ? x0 : y0;
            r1 = decrypt ? x1 : y1;
        }
        store_le32(iv, r0);
        store_le32(iv + 4, r1);
        return;
    }
    const size_t s = (size_t)segment;
    unsigned char reg[8], ks[8], x[8], y[8];
    memcpy(reg, iv, 8);
    for (; n >= s; n -= s, in += s, out += s) {
        uint32_t a = load_le32(reg), b = load_le32(reg + 4);
        enc(a, b);
        store_le32(ks, a);
        store_le32(ks + 4, b);
        memcpy(x, in, s);
        for (size_t i = 0; i < s; i++) y[i] = (unsigned char)(x[i] ^ ks[i]);
        memcpy(out, y, s);
        memmove(reg, reg + s, 8 - s);
        memcpy(reg + 8 - s, decrypt ? x : y, s);
    }
    memcpy(iv, reg, 8);
    wipe(ks, sizeof ks);
    wipe(x, sizeof x);
    wipe(y, sizeof y);
    wipe(reg, sizeof reg);
}

// OFB-8s: the keystream block's first s bytes enter the register.
template <class Enc>
inline void ofb_crypt(const Enc& enc, unsigned char* out, const unsigned char* in, int32_t len,
                      unsigned char* iv, int32_t segment) {
    if (segment < 1 || segment > 8) return;
    size_t n = len > 0 ? (size_t)len : 0;
    if (segment == 8) {
        uint32_t r0 = load_le32(iv), r1 = load_le32(iv + 4);
        for (; n >= 8; n -= 8, in += 8, out += 8) {
            uint32_t x0 = load_le32(in), x1 = load_le32(in + 4);
            enc(r0, r1);
            store_le32(out, x0 ^ r0);
            store_le32(out + 4, x1 ^ r1);
        }
        store_le32(iv, r0);
        store_le32(iv + 4, r1);
        return;
    }
    const size_t s = (size_t)segment;
    unsigned char reg[8], ks[8], y[8];
    memcpy(reg, iv, 8);
    for (; n >= s; n -= s, in += s, out += s) {
        uint32_t a = load_le32(reg), b = load_le32(reg + 4);
        enc(a, b);
        store_le32(ks, a);
        store_le32(ks + 4, b);
        for (size_t i = 0; i < s; i++) y[i] = (unsigned char)(in[i] ^ ks[i]);
        memcpy(out, y, s);
        memmove(reg, reg + s, 8 - s);
        memcpy(reg + 8 - s, ks, s);
    }
    memcpy(iv, reg, 8);
    wipe(ks, sizeof ks);
    wipe(y, sizeof y);
    wipe(reg, sizeof reg);
}

}  // namespace qx_c8

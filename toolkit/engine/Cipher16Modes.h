// Mode template of the 16-byte block ciphers (AES, ARIA, SEED): ECB, CBC and
// CFB over a cipher description C that offers
//
//   void encrypt(const unsigned char* in, unsigned char* out) const;
//   void decrypt(const unsigned char* in, unsigned char* out) const;
//       one block through the active path; in may equal out;
//   size_t encryptRun(const unsigned char* in, unsigned char* out, size_t n) const;
//   size_t decryptRun(const unsigned char* in, unsigned char* out, size_t n) const;
//   size_t cbcEncryptRun(const unsigned char* in, unsigned char* out, size_t n, unsigned char* cv) const;
//   size_t cbcDecryptRun(const unsigned char* in, unsigned char* out, size_t n, unsigned char* cv) const;
//       the leading whole blocks of a run of n that a faster path takes (the
//       CBC forms read and update the chaining value cv); each returns how
//       many it did, 0 when it has no such path;
//   static constexpr TailRead kTail;
//       how a partial final block is deciphered (below).
//
// Rules shared by every mode:
//  - a length of zero or below processes nothing and writes nothing (CBC
//    leaves the IV as it was);
//  - ECB/CBC: a partial final block of r bytes is completed with zero bytes
//    and written whole on encryption; on decryption the 16 bytes at its
//    position are readable, r bytes are written, and
//      TailRead::ZeroFilled: its r bytes followed by zero bytes are
//        deciphered; the CBC chaining value becomes the 16 input bytes at its
//        position;
//      TailRead::WholeBlock: the 16 bytes at its position are deciphered; the
//        CBC chaining value stays the last whole ciphertext block;
//  - CFB: only whole segments of 1 to 16 bytes are processed; another segment
//    size does nothing at all;
//  - the chaining value or shift register is written back to the IV buffer at
//    the end of every CBC/CFB call;
//  - out may equal in: each block or segment is read whole before its result
//    is written.
// Internal header; not part of the exported API.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "Cipher16Common.h"

namespace qx_c16 __attribute__((visibility("hidden"))) {

enum class TailRead { ZeroFilled, WholeBlock };

template <class C>
inline void ecb_encrypt(const C& c, unsigned char* out, const unsigned char* in, int32_t len) {
    if (len <= 0) return;
    size_t n = (size_t)len;
    const size_t done = c.encryptRun(in, out, n / 16);
    in += 16 * done;
    out += 16 * done;
    n -= 16 * done;
    for (; n >= 16; n -= 16, in += 16, out += 16) c.encrypt(in, out);
    if (n > 0) {
        unsigned char blk[16] = {0};
        memcpy(blk, in, n);
        c.encrypt(blk, out);
        wipe(blk, sizeof blk);
    }
}

// The decipherment of a partial final block of n bytes at in.
template <class C>
inline void decryptTail(const C& c, const unsigned char* in, size_t n, unsigned char* blk) {
    if (C::kTail == TailRead::WholeBlock) {
        c.decrypt(in, blk);
    } else {
        memset(blk, 0, 16);
        memcpy(blk, in, n);
        c.decrypt(blk, blk);
    }
}

template <class C>
inline void ecb_decrypt(const C& c, unsigned char* out, const unsigned char* in, int32_t len) {
    if (len <= 0) return;
    size_t n = (size_t)len;
    const size_t done = c.decryptRun(in, out, n / 16);
    in += 16 * done;
    out += 16 * done;
    n -= 16 * done;
    for (; n >= 16; n -= 16, in += 16, out += 16) c.decrypt(in, out);
    if (n > 0) {
        unsigned char blk[16];
        decryptTail(c, in, n, blk);
        memcpy(out, blk, n);
        wipe(blk, sizeof blk);
    }
}

template <class C>
inline void cbc_encrypt(const C& c, unsigned char* out, const unsigned char* in, int32_t len, unsigned char* iv) {
    if (len <= 0) return;
    size_t n = (size_t)len;
    unsigned char v[16];
    memcpy(v, iv, 16);
    const size_t done = c.cbcEncryptRun(in, out, n / 16, v);
    in += 16 * done;
    out += 16 * done;
    n -= 16 * done;
    for (; n >= 16; n -= 16, in += 16, out += 16) {
        xor16(v, v, in);
        c.encrypt(v, v);
        memcpy(out, v, 16);
    }
    if (n > 0) {
        unsigned char blk[16] = {0};
        memcpy(blk, in, n);
        xor16(v, v, blk);
        c.encrypt(v, v);
        memcpy(out, v, 16);
        wipe(blk, sizeof blk);
    }
    memcpy(iv, v, 16);
}

template <class C>
inline void cbc_decrypt(const C& c, unsigned char* out, const unsigned char* in, int32_t len, unsigned char* iv) {
    if (len <= 0) return;
    size_t n = (size_t)len;
    unsigned char v[16], x[16], p[16];
    memcpy(v, iv, 16);
    const size_t done = c.cbcDecryptRun(in, out, n / 16, v);
    in += 16 * done;
    out += 16 * done;
    n -= 16 * done;
    for (; n >= 16; n -= 16, in += 16, out += 16) {
        memcpy(x, in, 16);  // read before writing: out may be in
        c.decrypt(x, p);
        xor16(out, p, v);
        memcpy(v, x, 16);
    }
    if (n > 0) {
        memcpy(x, in, 16);
        decryptTail(c, x, n, p);
        xor16(p, p, v);
        memcpy(out, p, n);
        if (C::kTail == TailRead::ZeroFilled) memcpy(v, x, 16);
    }
    memcpy(iv, v, 16);
    wipe(p, sizeof p);
}

// CFB-8s over the 16-byte register. decrypt selects which side of the XOR
// enters the register.
template <class C>
inline void cfb_crypt(const C& c, unsigned char* out, const unsigned char* in, int32_t len, unsigned char* iv,
                      int32_t segment, bool decrypt) {
    if (segment < 1 || segment > 16) return;
    const size_t s = (size_t)segment;
    unsigned char reg[16], ks[16], seg[16];
    memcpy(reg, iv, 16);
    size_t n = len > 0 ? (size_t)len : 0;
    for (; n >= s; n -= s, in += s, out += s) {
        c.encrypt(reg, ks);
        memcpy(seg, in, s);
        for (size_t i = 0; i < s; ++i) ks[i] ^= seg[i];
        memcpy(out, ks, s);
        // Shift left by s bytes; the ciphertext segment enters at the end.
        memmove(reg, reg + s, 16 - s);
        memcpy(reg + 16 - s, decrypt ? seg : ks, s);
    }
    memcpy(iv, reg, 16);
    wipe(ks, sizeof ks);
    wipe(seg, sizeof seg);
}

}  // namespace qx_c16

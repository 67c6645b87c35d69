// MD5 message digest (RFC 1321).
#include "MD5.h"

#include "HashCommon.h"

#include <string.h>

namespace {

using qx_hash::load_le32;
using qx_hash::rotl32;
using qx_hash::store_le32;

// Round functions in forms that keep the dependency chains short.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
// Bitwise parity of the three words; every input bit influences the result.
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
// ~(z) works on a 32-bit word, so the arguments must stay uint32_t.
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// G(b, c, d) = (b & d) | (c & ~d): the two terms have no common bits, so
// they are added one at a time, the term without b first; the empty asm
// keeps the compiler from merging them again, so that only one AND and one
// ADD lie between b and the rotation.
#define MD5_GSTEP(a, b, c, d, x, s, t)                         \
    do {                                                      \
        uint32_t g_ = (a) + (x) + (uint32_t)(t) + (~(d) & (c)); \
        __asm__("" : "+r"(g_));                               \
        (a) = g_ + ((b) & (d));                               \
        (a) = rotl32((a), (s)) + (b);                         \
    } while (0)

// One step updates only the register passed as a; b, c and d are read. The sum wraps modulo 2^32,
// as MD5 requires, and b is added after the rotation. Arguments are evaluated more than once, so
// they must be plain variables.
#define MD5_STEP(f, a, b, c, d, x, s, t) \
    do {                                 \
        (a) += f((b), (c), (d)) + (x) + (uint32_t)(t); \
        (a) = rotl32((a), (s)) + (b);      \
    } while (0)

// Compresses consecutive 64-byte blocks, keeping the chaining state in locals and writing st back
// once after the last one. With blocks = 0 the state is left as it was.
void MD5_Round(uint32_t st[4], const uint8_t* p, size_t blocks) {
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
    while (blocks--) {
        // All sixteen words are read up front as little-endian values, because the four rounds use
        // them in different orders.
        const uint32_t x0 = load_le32(p), x1 = load_le32(p + 4), x2 = load_le32(p + 8),
                       x3 = load_le32(p + 12), x4 = load_le32(p + 16), x5 = load_le32(p + 20),
                       x6 = load_le32(p + 24), x7 = load_le32(p + 28), x8 = load_le32(p + 32),
                       x9 = load_le32(p + 36), x10 = load_le32(p + 40), x11 = load_le32(p + 44),
                       x12 = load_le32(p + 48), x13 = load_le32(p + 52), x14 = load_le32(p + 56),
                       x15 = load_le32(p + 60);
        // Keeps the state from before the block; it is added back after the 64 steps.
        const uint32_t aa = a, bb = b, cc = c, dd = d;

        // Round 1 takes the words in order with rotations 7, 12, 17, 22. Instead of moving values
        // between registers, each call rotates the argument list: a, b, c, d becomes d, a, b, c.
        // After four steps every register has been updated once and the pattern repeats. Each step
        // reads the previous step's result, so the lines cannot be reordered.
        MD5_STEP(MD5_F, a, b, c, d, x0, 7, 0xd76aa478);
        MD5_STEP(MD5_F, d, a, b, c, x1, 12, 0xe8c7b756);
        MD5_STEP(MD5_F, c, d, a, b, x2, 17, 0x242070db);
        MD5_STEP(MD5_F, b, c, d, a, x3, 22, 0xc1bdceee);
        MD5_STEP(MD5_F, a, b, c, d, x4, 7, 0xf57c0faf);
        MD5_STEP(MD5_F, d, a, b, c, x5, 12, 0x4787c62a);
        MD5_STEP(MD5_F, c, d, a, b, x6, 17, 0xa8304613);
        MD5_STEP(MD5_F, b, c, d, a, x7, 22, 0xfd469501);
        MD5_STEP(MD5_F, a, b, c, d, x8, 7, 0x698098d8);
        MD5_STEP(MD5_F, d, a, b, c, x9, 12, 0x8b44f7af);
        MD5_STEP(MD5_F, c, d, a, b, x10, 17, 0xffff5bb1);
        MD5_STEP(MD5_F, b, c, d, a, x11, 22, 0x895cd7be);
        MD5_STEP(MD5_F, a, b, c, d, x12, 7, 0x6b901122);
        MD5_STEP(MD5_F, d, a, b, c, x13, 12, 0xfd987193);
        MD5_STEP(MD5_F, c, d, a, b, x14, 17, 0xa679438e);
        MD5_STEP(MD5_F, b, c, d, a, x15, 22, 0x49b40821);

        // Round 2 takes word (5i + 1) mod 16 at its step i: 1, 6, 11, then 16 mod 16 = 0. It uses
        // MD5_GSTEP, whose result equals that of a plain step with G.
        MD5_GSTEP(a, b, c, d, x1, 5, 0xf61e2562);
        MD5_GSTEP(d, a, b, c, x6, 9, 0xc040b340);
        MD5_GSTEP(c, d, a, b, x11, 14, 0x265e5a51);
        MD5_GSTEP(b, c, d, a, x0, 20, 0xe9b6c7aa);
        MD5_GSTEP(a, b, c, d, x5, 5, 0xd62f105d);
        MD5_GSTEP(d, a, b, c, x10, 9, 0x02441453);
        MD5_GSTEP(c, d, a, b, x15, 14, 0xd8a1e681);
        MD5_GSTEP(b, c, d, a, x4, 20, 0xe7d3fbc8);
        MD5_GSTEP(a, b, c, d, x9, 5, 0x21e1cde6);
        MD5_GSTEP(d, a, b, c, x14, 9, 0xc33707d6);
        MD5_GSTEP(c, d, a, b, x3, 14, 0xf4d50d87);
        MD5_GSTEP(b, c, d, a, x8, 20, 0x455a14ed);
        MD5_GSTEP(a, b, c, d, x13, 5, 0xa9e3e905);
        MD5_GSTEP(d, a, b, c, x2, 9, 0xfcefa3f8);
        MD5_GSTEP(c, d, a, b, x7, 14, 0x676f02d9);
        MD5_GSTEP(b, c, d, a, x12, 20, 0x8d2a4c8a);

        // Round 3 takes word (3i + 5) mod 16: 5, 8, 11, 14, then 17 mod 16 = 1.
        MD5_STEP(MD5_H, a, b, c, d, x5, 4, 0xfffa3942);
        MD5_STEP(MD5_H, d, a, b, c, x8, 11, 0x8771f681);
        MD5_STEP(MD5_H, c, d, a, b, x11, 16, 0x6d9d6122);
        MD5_STEP(MD5_H, b, c, d, a, x14, 23, 0xfde5380c);
        MD5_STEP(MD5_H, a, b, c, d, x1, 4, 0xa4beea44);
        MD5_STEP(MD5_H, d, a, b, c, x4, 11, 0x4bdecfa9);
        MD5_STEP(MD5_H, c, d, a, b, x7, 16, 0xf6bb4b60);
        MD5_STEP(MD5_H, b, c, d, a, x10, 23, 0xbebfbc70);
        MD5_STEP(MD5_H, a, b, c, d, x13, 4, 0x289b7ec6);
        MD5_STEP(MD5_H, d, a, b, c, x0, 11, 0xeaa127fa);
        MD5_STEP(MD5_H, c, d, a, b, x3, 16, 0xd4ef3085);
        MD5_STEP(MD5_H, b, c, d, a, x6, 23, 0x04881d05);
        MD5_STEP(MD5_H, a, b, c, d, x9, 4, 0xd9d4d039);
        MD5_STEP(MD5_H, d, a, b, c, x12, 11, 0xe6db99e5);
        MD5_STEP(MD5_H, c, d, a, b, x15, 16, 0x1fa27cf8);
        MD5_STEP(MD5_H, b, c, d, a, x2, 23, 0xc4ac5665);

        // Round 4 takes word 7i mod 16: 0, 7, 14, then 21 mod 16 = 5.
        MD5_STEP(MD5_I, a, b, c, d, x0, 6, 0xf4292244);
        MD5_STEP(MD5_I, d, a, b, c, x7, 10, 0x432aff97);
        MD5_STEP(MD5_I, c, d, a, b, x14, 15, 0xab9423a7);
        MD5_STEP(MD5_I, b, c, d, a, x5, 21, 0xfc93a039);
        MD5_STEP(MD5_I, a, b, c, d, x12, 6, 0x655b59c3);
        MD5_STEP(MD5_I, d, a, b, c, x3, 10, 0x8f0ccc92);
        MD5_STEP(MD5_I, c, d, a, b, x10, 15, 0xffeff47d);
        MD5_STEP(MD5_I, b, c, d, a, x1, 21, 0x85845dd1);
        MD5_STEP(MD5_I, a, b, c, d, x8, 6, 0x6fa87e4f);
        MD5_STEP(MD5_I, d, a, b, c, x15, 10, 0xfe2ce6e0);
        MD5_STEP(MD5_I, c, d, a, b, x6, 15, 0xa3014314);
        MD5_STEP(MD5_I, b, c, d, a, x13, 21, 0x4e0811a1);
        MD5_STEP(MD5_I, a, b, c, d, x4, 6, 0xf7537e82);
        MD5_STEP(MD5_I, d, a, b, c, x11, 10, 0xbd3af235);
        MD5_STEP(MD5_I, c, d, a, b, x2, 15, 0x2ad7d2bb);
        MD5_STEP(MD5_I, b, c, d, a, x9, 21, 0xeb86d391);

        // Adding the saved state keeps the block function from being run backwards step by step;
        // the sums are also the starting state of the next block.
        a += aa;
        b += bb;
        c += cc;
        d += dd;
        p += 64;
    }
    st[0] = a;
    st[1] = b;
    st[2] = c;
    st[3] = d;
}

}  // namespace

extern "C" {

// Sets the standard MD5 starting state. The buffer needs no clearing, since a zero bit count marks
// it as empty.
void E_MD5_Init(E_MD5_CTX* ctx) {
    ctx->count[0] = 0;
    ctx->count[1] = 0;
    ctx->state[0] = 0x67452301u;
    ctx->state[1] = 0xefcdab89u;
    ctx->state[2] = 0x98badcfeu;
    ctx->state[3] = 0x10325476u;
}

// Passes MD5_Round to the shared block code, which calls it for the compression. len is 32 bits
// wide, so longer messages have to be fed in several calls.
void E_MD5_Update(E_MD5_CTX* ctx, const unsigned char* data, uint32_t len) {
    qx_hash::blockUpdate(ctx, data, len, MD5_Round);
}

void E_MD5_Final(E_MD5_CTX* ctx, unsigned char* digest) {
    // Has to run before the state is stored, because the padded end of the message still goes
    // through MD5_Round here.
    qx_hash::blockFinish(ctx, false, MD5_Round);
    // Stores each word low byte first: a state word 0x67452301 would come out as 01 23 45 67.
    for (int i = 0; i < 4; i++) store_le32(digest + 4 * i, ctx->state[i]);
    // The wipe comes last since the digest is read from ctx->state; digest must therefore not
    // point into the record, or it would be erased too.
    qx_hash::wipe(ctx, sizeof(*ctx));
}

// One-shot form for a message held in memory. The local record needs no cleanup here because
// E_MD5_Final wipes it.
void E_MD5(unsigned char* digest, const unsigned char* data, uint32_t len) {
    E_MD5_CTX ctx;
    E_MD5_Init(&ctx);
    E_MD5_Update(&ctx, data, len);
    E_MD5_Final(&ctx, digest);
}

}  // extern "C"

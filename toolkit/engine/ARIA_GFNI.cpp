// ARIA on the GFNI instructions (constant time, no table lookups), for one
// block at a time on 128-bit vectors and for runs of independent blocks four
// to a 512-bit vector. Compiled for those instruction sets function by
// function; called only after the CPU was found to have them
// (qx_aria::accelLevel).
//
// The state is kept in a "sorted" byte order in which the four bytes of each
// S-box type share a 32-bit lane: lane 0 SB1, lane 1 SB3, lane 2 SB2, lane 3
// SB4. Each 64-bit half then holds one type from {SB1, SB2} and one from
// {SB3, SB4}, so that one affine-inverse instruction with a matrix per half
// gives SB1 and SB2, and one affine followed by an inverse gives SB3 and SB4;
// a blend keeps the right lanes. In the AES field, SB1 = L1(x^-1) + 0x63,
// SB2 = L2(x^-1) + 0xE2, SB3 = (L1^-1 (x + 0x63))^-1 and
// SB4 = (L2^-1 (x + 0xE2))^-1. The additive constants are folded into the
// round keys, and the diffusion layer goes straight from one round's sorted
// order to the next one's as the XOR of seven byte shuffles.
#include "ARIA_Core.h"
#include "Cipher16Common.h"

#if QX_C16_X86

#include <immintrin.h>

#define QX_GFNI_TARGET __attribute__((target("gfni,ssse3,sse4.1")))
#define QX_GFNI512_TARGET __attribute__((target("gfni,ssse3,sse4.1,avx2,avx512f,avx512bw,avx512vl")))

namespace qx_aria {
namespace {

// --- constants, all derived at compile time ---------------------------------

// S-box type of byte i (0 SB1, 1 SB2, 2 SB3, 3 SB4) in odd (p = 0) and even
// (p = 1) rounds.
constexpr int sboxType(int i, int p) { return p == 0 ? i % 4 : (i + 2) % 4; }
// Lane of each type in the sorted order.
constexpr int laneOf(int type) { return type == 0 ? 0 : type == 1 ? 2 : type == 2 ? 1 : 3; }
// Sorted position of natural byte i.
constexpr int sortPos(int i, int p) { return 4 * laneOf(sboxType(i, p)) + i / 4; }

constexpr uint8_t aesLinear(uint8_t x) {
    unsigned r = x;
    for (int i = 1; i <= 4; ++i) r ^= ((unsigned(x) << i) | (unsigned(x) >> (8 - i))) & 0xff;
    return static_cast<uint8_t>(r);
}
constexpr uint8_t bLinear(uint8_t x) { return qx_c16::gfAffine(kB, x, 0); }
constexpr uint8_t frob(uint8_t x, unsigned e) { return qx_c16::gfPow(x, e, 0x11b); }  // x^e, e a power of 2
constexpr uint8_t invertLinear(uint8_t (*f)(uint8_t), uint8_t y) {
    for (unsigned x = 0; x < 256; ++x)
        if (f(static_cast<uint8_t>(x)) == y) return static_cast<uint8_t>(x);
    return 0;
}
constexpr uint8_t lin1(uint8_t x) { return aesLinear(x); }                // L1
constexpr uint8_t lin2(uint8_t x) { return bLinear(frob(x, 8)); }         // L2: y -> B * y^8
constexpr uint8_t lin1Inv(uint8_t x) { return invertLinear(aesLinear, x); }
constexpr uint8_t lin2Inv(uint8_t x) { return frob(invertLinear(bLinear, x), 32); }  // (y^8)^-1 map is y^32
constexpr uint8_t identity(uint8_t x) { return x; }

// GF2P8AFFINE matrix of a linear map: output bit i is the parity of
// (byte 7 - i of the matrix) AND x.
constexpr uint64_t matrixOf(uint8_t (*f)(uint8_t)) {
    uint64_t m = 0;
    for (int i = 0; i < 8; ++i) {
        unsigned row = 0;
        for (int j = 0; j < 8; ++j)
            if ((f(static_cast<uint8_t>(1u << j)) >> i) & 1) row |= 1u << j;
        m |= uint64_t(row) << (8 * (7 - i));
    }
    return m;
}

struct GfniConsts {
    alignas(16) uint8_t sortMask[2][16];    // natural -> sorted (pshufb)
    alignas(16) uint8_t unsortMask[2][16];  // sorted -> natural
    alignas(16) uint8_t diff[2][7][16];     // sorted (round parity p) -> sorted (next parity), 7 terms
    alignas(16) uint8_t pre[16];            // sorted: 0x63 in the SB3 lane, 0xE2 in the SB4 lane
    alignas(16) uint8_t outConst[16];       // sorted: 0x63 in the SB1 lane, 0xE2 in the SB2 lane
    alignas(16) uint8_t diffusedOut[2][16]; // natural: A(outConst unsorted from parity p)
    alignas(16) uint8_t finalConst[16];     // natural: outConst unsorted from even parity
    alignas(16) uint8_t bswap32[16];
    alignas(16) uint64_t matPost[2];        // SB1, SB2 halves: L1, L2
    alignas(16) uint64_t matPre[2];         // SB3, SB4 halves: L1^-1, L2^-1
    alignas(16) uint64_t matId[2];
};

constexpr GfniConsts makeConsts() {
    GfniConsts c{};
    for (int p = 0; p < 2; ++p) {
        for (int i = 0; i < 16; ++i) {
            c.sortMask[p][sortPos(i, p)] = static_cast<uint8_t>(i);
            c.unsortMask[p][i] = static_cast<uint8_t>(sortPos(i, p));
        }
    }
    for (int p = 0; p < 2; ++p) {
        for (int q = 0; q < 16; ++q) {
            const int nat = c.sortMask[1 - p][q];  // natural byte at sorted position q of the next round
            for (int k = 0; k < 7; ++k) c.diff[p][k][q] = static_cast<uint8_t>(sortPos(kDiffRows[nat][k], p));
        }
    }
    for (int i = 0; i < 4; ++i) {
        c.pre[4 + i] = 0x63;
        c.pre[12 + i] = 0xe2;
        c.outConst[i] = 0x63;
        c.outConst[8 + i] = 0xe2;
    }
    for (int p = 0; p < 2; ++p) {
        uint8_t nat[16] = {};
        for (int i = 0; i < 16; ++i) nat[i] = c.outConst[c.unsortMask[p][i]];
        for (int i = 0; i < 16; ++i) {
            uint8_t v = 0;
            for (int k = 0; k < 7; ++k) v = static_cast<uint8_t>(v ^ nat[kDiffRows[i][k]]);
            c.diffusedOut[p][i] = v;
        }
        if (p == 1)
            for (int i = 0; i < 16; ++i) c.finalConst[i] = nat[i];
    }
    for (int i = 0; i < 16; ++i) c.bswap32[i] = static_cast<uint8_t>((i & ~3) + 3 - (i & 3));
    c.matPost[0] = matrixOf(lin1);
    c.matPost[1] = matrixOf(lin2);
    c.matPre[0] = matrixOf(lin1Inv);
    c.matPre[1] = matrixOf(lin2Inv);
    c.matId[0] = c.matId[1] = matrixOf(identity);
    return c;
}

constexpr GfniConsts kC = makeConsts();
static_assert(kC.matId[0] == 0x0102040810204080ull, "GF2P8AFFINE matrix layout");

// --- 128-bit vectors ------------------------------------------------------

QX_GFNI_TARGET inline __m128i ld(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }
QX_GFNI_TARGET inline __m128i ldu(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
QX_GFNI_TARGET inline void stu(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Round keys in the form the vector rounds use: K[r-1] for round r = 1..R
// (sorted order of the round's parity, constants folded in), K[R] the final
// whitening key in natural order.
QX_GFNI_TARGET void prepareKeys(const uint32_t* k, int R, __m128i* K) {
    const __m128i bswap = ld(kC.bswap32);
    const __m128i pre = ld(kC.pre);
    for (int r = 1; r <= R; ++r) {
        const int p = (r & 1) ? 0 : 1;
        __m128i e = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(k + 4 * (r - 1))), bswap);
        if (r > 1) e = _mm_xor_si128(e, ld(kC.diffusedOut[1 - p]));
        K[r - 1] = _mm_xor_si128(_mm_shuffle_epi8(e, ld(kC.sortMask[p])), pre);
    }
    const __m128i last = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(k + 4 * R)), bswap);
    K[R] = _mm_xor_si128(last, ld(kC.finalConst));
}

// Substitution layer on a sorted state (constants excluded).
QX_GFNI_TARGET inline __m128i subst(__m128i x) {
    const __m128i a = _mm_gf2p8affineinv_epi64_epi8(x, ld(kC.matPost), 0);
    const __m128i b = _mm_gf2p8affineinv_epi64_epi8(_mm_gf2p8affine_epi64_epi8(x, ld(kC.matPre), 0), ld(kC.matId), 0);
    return _mm_blend_epi16(a, b, 0xCC);  // lanes 1 and 3 from b
}

// Diffusion from parity p's sorted order into the next round's, plus its key.
template <int P>
QX_GFNI_TARGET inline __m128i diffuse(__m128i s, __m128i key) {
    const __m128i t0 = _mm_shuffle_epi8(s, ld(kC.diff[P][0]));
    const __m128i t1 = _mm_shuffle_epi8(s, ld(kC.diff[P][1]));
    const __m128i t2 = _mm_shuffle_epi8(s, ld(kC.diff[P][2]));
    const __m128i t3 = _mm_shuffle_epi8(s, ld(kC.diff[P][3]));
    const __m128i t4 = _mm_shuffle_epi8(s, ld(kC.diff[P][4]));
    const __m128i t5 = _mm_shuffle_epi8(s, ld(kC.diff[P][5]));
    const __m128i t6 = _mm_shuffle_epi8(s, ld(kC.diff[P][6]));
    return _mm_xor_si128(_mm_xor_si128(_mm_xor_si128(t0, t1), _mm_xor_si128(t2, t3)),
                         _mm_xor_si128(_mm_xor_si128(t4, t5), _mm_xor_si128(t6, key)));
}

// One block in natural byte order.
template <int R>
QX_GFNI_TARGET inline __m128i crypt1(const __m128i* K, __m128i x) {
    x = _mm_xor_si128(_mm_shuffle_epi8(x, ld(kC.sortMask[0])), K[0]);
#pragma GCC unroll 16
    for (int r = 1; r < R; r += 2) {
        x = diffuse<0>(subst(x), K[r]);
        if (r + 1 < R) x = diffuse<1>(subst(x), K[r + 1]);
    }
    return _mm_xor_si128(_mm_shuffle_epi8(subst(x), ld(kC.unsortMask[1])), K[R]);
}

template <int R>
QX_GFNI_TARGET void blocks128(const uint32_t* keys, const unsigned char* in, unsigned char* out, size_t n) {
    __m128i K[R + 1];
    prepareKeys(keys, R, K);
    for (; n >= 4; n -= 4, in += 64, out += 64) {
        // Four independent chains side by side.
        __m128i x0 = ldu(in), x1 = ldu(in + 16), x2 = ldu(in + 32), x3 = ldu(in + 48);
        const __m128i sm = ld(kC.sortMask[0]);
        x0 = _mm_xor_si128(_mm_shuffle_epi8(x0, sm), K[0]);
        x1 = _mm_xor_si128(_mm_shuffle_epi8(x1, sm), K[0]);
        x2 = _mm_xor_si128(_mm_shuffle_epi8(x2, sm), K[0]);
        x3 = _mm_xor_si128(_mm_shuffle_epi8(x3, sm), K[0]);
#pragma GCC unroll 16
        for (int r = 1; r < R; ++r) {
            if (r & 1) {
                x0 = diffuse<0>(subst(x0), K[r]);
                x1 = diffuse<0>(subst(x1), K[r]);
                x2 = diffuse<0>(subst(x2), K[r]);
                x3 = diffuse<0>(subst(x3), K[r]);
            } else {
                x0 = diffuse<1>(subst(x0), K[r]);
                x1 = diffuse<1>(subst(x1), K[r]);
                x2 = diffuse<1>(subst(x2), K[r]);
                x3 = diffuse<1>(subst(x3), K[r]);
            }
        }
        const __m128i um = ld(kC.unsortMask[1]);
        stu(out, _mm_xor_si128(_mm_shuffle_epi8(subst(x0), um), K[R]));
        stu(out + 16, _mm_xor_si128(_mm_shuffle_epi8(subst(x1), um), K[R]));
        stu(out + 32, _mm_xor_si128(_mm_shuffle_epi8(subst(x2), um), K[R]));
        stu(out + 48, _mm_xor_si128(_mm_shuffle_epi8(subst(x3), um), K[R]));
    }
    for (; n > 0; --n, in += 16, out += 16) stu(out, crypt1<R>(K, ldu(in)));
    qx_c16::wipe(K, sizeof K);
}

template <int R>
QX_GFNI_TARGET void cbcEnc128(const uint32_t* keys, const unsigned char* in, unsigned char* out, size_t n,
                              unsigned char* cv) {
    __m128i K[R + 1];
    prepareKeys(keys, R, K);
    __m128i v = ldu(cv);
    for (; n > 0; --n, in += 16, out += 16) {
        v = crypt1<R>(K, _mm_xor_si128(v, ldu(in)));
        stu(out, v);
    }
    stu(cv, v);
    qx_c16::wipe(K, sizeof K);
}

template <int R>
QX_GFNI_TARGET void cbcDec128(const uint32_t* keys, const unsigned char* in, unsigned char* out, size_t n,
                              unsigned char* cv) {
    __m128i K[R + 1];
    prepareKeys(keys, R, K);
    __m128i v = ldu(cv);
    for (; n > 0; --n, in += 16, out += 16) {
        const __m128i c = ldu(in);  // read before writing: out may be in
        stu(out, _mm_xor_si128(crypt1<R>(K, c), v));
        v = c;
    }
    stu(cv, v);
    qx_c16::wipe(K, sizeof K);
}

// --- 512-bit vectors: four blocks, one per 128-bit lane -----------------------

QX_GFNI512_TARGET inline __m512i bc128(__m128i v) { return _mm512_maskz_broadcast_i32x4(0xFFFF, v); }
QX_GFNI512_TARGET inline __m512i bc(const void* p) { return bc128(_mm_load_si128(static_cast<const __m128i*>(p))); }

QX_GFNI512_TARGET inline __m512i subst512(__m512i x, __m512i mPost, __m512i mPre, __m512i mId) {
    const __m512i a = _mm512_gf2p8affineinv_epi64_epi8(x, mPost, 0);
    const __m512i b = _mm512_gf2p8affineinv_epi64_epi8(_mm512_gf2p8affine_epi64_epi8(x, mPre, 0), mId, 0);
    return _mm512_mask_blend_epi32(0xAAAA, a, b);  // lanes 1 and 3 of each block from b
}

QX_GFNI512_TARGET inline __m512i diffuse512(__m512i s, const __m512i* d, __m512i key) {
    const __m512i t0 = _mm512_shuffle_epi8(s, d[0]);
    const __m512i t1 = _mm512_shuffle_epi8(s, d[1]);
    const __m512i t2 = _mm512_shuffle_epi8(s, d[2]);
    const __m512i t3 = _mm512_shuffle_epi8(s, d[3]);
    const __m512i t4 = _mm512_shuffle_epi8(s, d[4]);
    const __m512i t5 = _mm512_shuffle_epi8(s, d[5]);
    const __m512i t6 = _mm512_shuffle_epi8(s, d[6]);
    // XOR of the seven shuffles and the key in two three-input steps each.
    const __m512i u = _mm512_ternarylogic_epi64(t0, t1, t2, 0x96);
    const __m512i w = _mm512_ternarylogic_epi64(t3, t4, t5, 0x96);
    return _mm512_ternarylogic_epi64(u, w, _mm512_xor_si512(t6, key), 0x96);
}

// Eight blocks (two vectors) at a time through R rounds; for CBC decipherment
// the chaining blocks are XORed on output.
template <int R, bool kCbc>
QX_GFNI512_TARGET void blocks512(const uint32_t* keys, const unsigned char* in, unsigned char* out, size_t n,
                                 unsigned char* cv) {
    __m128i K[R + 1];
    prepareKeys(keys, R, K);
    __m512i KW[R + 1];
    for (int r = 0; r <= R; ++r) KW[r] = bc128(K[r]);
    __m512i D[2][7];
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < 7; ++k) D[p][k] = bc(kC.diff[p][k]);
    const __m512i mPost = bc(kC.matPost), mPre = bc(kC.matPre), mId = bc(kC.matId);
    const __m512i sm = bc(kC.sortMask[0]), um = bc(kC.unsortMask[1]);
    __m512i prev = _mm512_setzero_si512();
    if (kCbc) prev = _mm512_inserti32x4(prev, _mm_loadu_si128(reinterpret_cast<const __m128i*>(cv)), 3);
    for (; n >= 8; n -= 8, in += 128, out += 128) {
        const __m512i c0 = _mm512_loadu_si512(in), c1 = _mm512_loadu_si512(in + 64);
        __m512i x0 = _mm512_xor_si512(_mm512_shuffle_epi8(c0, sm), KW[0]);
        __m512i x1 = _mm512_xor_si512(_mm512_shuffle_epi8(c1, sm), KW[0]);
#pragma GCC unroll 16
        for (int r = 1; r < R; ++r) {
            const __m512i* d = D[(r & 1) ? 0 : 1];
            x0 = diffuse512(subst512(x0, mPost, mPre, mId), d, KW[r]);
            x1 = diffuse512(subst512(x1, mPost, mPre, mId), d, KW[r]);
        }
        x0 = _mm512_xor_si512(_mm512_shuffle_epi8(subst512(x0, mPost, mPre, mId), um), KW[R]);
        x1 = _mm512_xor_si512(_mm512_shuffle_epi8(subst512(x1, mPost, mPre, mId), um), KW[R]);
        if (kCbc) {
            // Chaining blocks: the previous ciphertext block of each lane.
            x0 = _mm512_xor_si512(x0, _mm512_maskz_alignr_epi64(0xFF, c0, prev, 6));
            x1 = _mm512_xor_si512(x1, _mm512_maskz_alignr_epi64(0xFF, c1, c0, 6));
            prev = c1;
        }
        _mm512_storeu_si512(out, x0);
        _mm512_storeu_si512(out + 64, x1);
    }
    if (kCbc) _mm_storeu_si128(reinterpret_cast<__m128i*>(cv), _mm512_maskz_extracti32x4_epi32(0xF, prev, 3));
    qx_c16::wipe(K, sizeof K);
    qx_c16::wipe(KW, sizeof KW);
}

// --- one block with the AVX-512 forms on 128-bit vectors (shorter chains) ---

// Substitution with the blend folded into a masked affine-inverse.
QX_GFNI512_TARGET inline __m128i substVL(__m128i x) {
    const __m128i a = _mm_gf2p8affineinv_epi64_epi8(x, ld(kC.matPost), 0);
    const __m128i pre = _mm_gf2p8affine_epi64_epi8(x, ld(kC.matPre), 0);
    return _mm_mask_gf2p8affineinv_epi64_epi8(a, 0xF0F0, pre, ld(kC.matId), 0);  // lanes 1 and 3
}

// Diffusion with three-input XORs.
template <int P>
QX_GFNI512_TARGET inline __m128i diffuseVL(__m128i s, __m128i key) {
    const __m128i t0 = _mm_shuffle_epi8(s, ld(kC.diff[P][0]));
    const __m128i t1 = _mm_shuffle_epi8(s, ld(kC.diff[P][1]));
    const __m128i t2 = _mm_shuffle_epi8(s, ld(kC.diff[P][2]));
    const __m128i t3 = _mm_shuffle_epi8(s, ld(kC.diff[P][3]));
    const __m128i t4 = _mm_shuffle_epi8(s, ld(kC.diff[P][4]));
    const __m128i t5 = _mm_shuffle_epi8(s, ld(kC.diff[P][5]));
    const __m128i t6 = _mm_shuffle_epi8(s, ld(kC.diff[P][6]));
    const __m128i u = _mm_ternarylogic_epi64(t0, t1, t2, 0x96);
    const __m128i w = _mm_ternarylogic_epi64(t3, t4, t5, 0x96);
    return _mm_ternarylogic_epi64(u, w, _mm_xor_si128(t6, key), 0x96);
}

template <int R>
QX_GFNI512_TARGET void cbcEncVL(const uint32_t* keys, const unsigned char* in, unsigned char* out, size_t n,
                                unsigned char* cv) {
    __m128i K[R + 1];
    prepareKeys(keys, R, K);
    __m128i v = ldu(cv);
    const __m128i sm = ld(kC.sortMask[0]), um = ld(kC.unsortMask[1]);
    for (; n > 0; --n, in += 16, out += 16) {
        __m128i x = _mm_xor_si128(_mm_shuffle_epi8(_mm_xor_si128(v, ldu(in)), sm), K[0]);
#pragma GCC unroll 16
        for (int r = 1; r < R; ++r) x = (r & 1) ? diffuseVL<0>(substVL(x), K[r]) : diffuseVL<1>(substVL(x), K[r]);
        v = _mm_xor_si128(_mm_shuffle_epi8(substVL(x), um), K[R]);
        stu(out, v);
    }
    stu(cv, v);
    qx_c16::wipe(K, sizeof K);
}

}  // namespace

QX_GFNI_TARGET void gfniRoundFunction(uint32_t* x, const uint32_t* ck, bool odd) {
    const __m128i bswap = ld(kC.bswap32);
    const int p = odd ? 0 : 1;
    __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(ck)));
    v = _mm_shuffle_epi8(v, bswap);  // natural byte order
    v = _mm_xor_si128(_mm_shuffle_epi8(v, ld(kC.sortMask[p])), ld(kC.pre));
    const __m128i s = subst(v);
    __m128i y = odd ? diffuse<0>(s, _mm_setzero_si128()) : diffuse<1>(s, _mm_setzero_si128());
    y = _mm_xor_si128(_mm_shuffle_epi8(y, ld(kC.unsortMask[1 - p])), ld(kC.diffusedOut[p]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(x), _mm_shuffle_epi8(y, bswap));
}

void gfniBlocks(const uint32_t* keys, int R, const unsigned char* in, unsigned char* out, size_t nblocks, bool wide) {
    if (wide && nblocks >= 8) {
        const size_t w = nblocks & ~size_t(7);
        switch (R) {
            case 12: blocks512<12, false>(keys, in, out, w, nullptr); break;
            case 14: blocks512<14, false>(keys, in, out, w, nullptr); break;
            case 16: blocks512<16, false>(keys, in, out, w, nullptr); break;
            default: return;
        }
        in += 16 * w;
        out += 16 * w;
        nblocks -= w;
    }
    switch (R) {
        case 12: blocks128<12>(keys, in, out, nblocks); break;
        case 14: blocks128<14>(keys, in, out, nblocks); break;
        case 16: blocks128<16>(keys, in, out, nblocks); break;
        default: break;
    }
}

void gfniCbcEncrypt(const uint32_t* keys, int R, const unsigned char* in, unsigned char* out, size_t nblocks,
                    unsigned char* cv, bool wide) {
    if (wide) {
        switch (R) {
            case 12: cbcEncVL<12>(keys, in, out, nblocks, cv); break;
            case 14: cbcEncVL<14>(keys, in, out, nblocks, cv); break;
            case 16: cbcEncVL<16>(keys, in, out, nblocks, cv); break;
            default: break;
        }
        return;
    }
    switch (R) {
        case 12: cbcEnc128<12>(keys, in, out, nblocks, cv); break;
        case 14: cbcEnc128<14>(keys, in, out, nblocks, cv); break;
        case 16: cbcEnc128<16>(keys, in, out, nblocks, cv); break;
        default: break;
    }
}

void gfniCbcDecrypt(const uint32_t* keys, int R, const unsigned char* in, unsigned char* out, size_t nblocks,
                    unsigned char* cv, bool wide) {
    if (wide && nblocks >= 8) {
        const size_t w = nblocks & ~size_t(7);
        switch (R) {
            case 12: blocks512<12, true>(keys, in, out, w, cv); break;
            case 14: blocks512<14, true>(keys, in, out, w, cv); break;
            case 16: blocks512<16, true>(keys, in, out, w, cv); break;
            default: return;
        }
        in += 16 * w;
        out += 16 * w;
        nblocks -= w;
    }
    switch (R) {
        case 12: cbcDec128<12>(keys, in, out, nblocks, cv); break;
        case 14: cbcDec128<14>(keys, in, out, nblocks, cv); break;
        case 16: cbcDec128<16>(keys, in, out, nblocks, cv); break;
        default: break;
    }
}

}  // namespace qx_aria

#else  // not x86: never called, since accelLevel() is 0 there.

namespace qx_aria {
void gfniRoundFunction(uint32_t*, const uint32_t*, bool) {}
void gfniBlocks(const uint32_t*, int, const unsigned char*, unsigned char*, size_t, bool) {}
void gfniCbcEncrypt(const uint32_t*, int, const unsigned char*, unsigned char*, size_t, unsigned char*, bool) {}
void gfniCbcDecrypt(const uint32_t*, int, const unsigned char*, unsigned char*, size_t, unsigned char*, bool) {}
}  // namespace qx_aria

#endif

// AES on the AES-NI instructions (constant time): one block, ECB and CBC over
// whole blocks, and SubWord for the key expansion; with VAES, runs of
// independent blocks (ECB, CBC decipherment) four to a 512-bit vector.
// Compiled for those instruction sets function by function; called only
// after the CPU was found to have them (qx_aes::accelLevel).
#include "AES_Core.h"
#include "Cipher16Common.h"

#if QX_C16_X86

#include <immintrin.h>

#define QX_AESNI_TARGET __attribute__((target("aes,sse4.1")))
#define QX_VAES_TARGET __attribute__((target("aes,sse4.1,avx2,avx512f,avx512bw,avx512vl,vaes")))

namespace qx_aes {
namespace {

// The schedule holds big-endian words in host order; AES-NI wants the round
// key bytes in FIPS 197 order.
QX_AESNI_TARGET inline __m128i loadRoundKey(const uint32_t* w) {
    const __m128i bswap32 = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)), bswap32);
}

template <int R>
QX_AESNI_TARGET inline void loadKeys(const uint32_t* w, __m128i* k) {
#pragma GCC unroll 15
    for (int i = 0; i <= R; ++i) k[i] = loadRoundKey(w + 4 * i);
}

QX_AESNI_TARGET inline __m128i load(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
QX_AESNI_TARGET inline void store(unsigned char* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

template <int R>
QX_AESNI_TARGET inline __m128i encrypt1(const __m128i* k, __m128i x) {
    x = _mm_xor_si128(x, k[0]);
#pragma GCC unroll 14
    for (int r = 1; r < R; ++r) x = _mm_aesenc_si128(x, k[r]);
    return _mm_aesenclast_si128(x, k[R]);
}

template <int R>
QX_AESNI_TARGET inline __m128i decrypt1(const __m128i* k, __m128i x) {
    x = _mm_xor_si128(x, k[0]);
#pragma GCC unroll 14
    for (int r = 1; r < R; ++r) x = _mm_aesdec_si128(x, k[r]);
    return _mm_aesdeclast_si128(x, k[R]);
}

constexpr size_t kWay = 8;

template <int R, bool kDecrypt>
QX_AESNI_TARGET void ecbBlocks(const uint32_t* w, const unsigned char* in, unsigned char* out, size_t n) {
    __m128i k[R + 1];
    loadKeys<R>(w, k);
    for (; n >= kWay; n -= kWay, in += 16 * kWay, out += 16 * kWay) {
        __m128i x[kWay];
#pragma GCC unroll 8
        for (size_t b = 0; b < kWay; ++b) x[b] = _mm_xor_si128(load(in + 16 * b), k[0]);
#pragma GCC unroll 14
        for (int r = 1; r < R; ++r) {
#pragma GCC unroll 8
            for (size_t b = 0; b < kWay; ++b)
                x[b] = kDecrypt ? _mm_aesdec_si128(x[b], k[r]) : _mm_aesenc_si128(x[b], k[r]);
        }
#pragma GCC unroll 8
        for (size_t b = 0; b < kWay; ++b)
            store(out + 16 * b, kDecrypt ? _mm_aesdeclast_si128(x[b], k[R]) : _mm_aesenclast_si128(x[b], k[R]));
    }
    for (; n > 0; --n, in += 16, out += 16)
        store(out, kDecrypt ? decrypt1<R>(k, load(in)) : encrypt1<R>(k, load(in)));
    qx_c16::wipe(k, sizeof k);
}

template <int R>
QX_AESNI_TARGET void cbcEnc(const uint32_t* w, const unsigned char* in, unsigned char* out, size_t n,
                            unsigned char* cv) {
    if (n == 0) return;
    __m128i k[R + 1];
    loadKeys<R>(w, k);
    // The chain: x holds plaintext ^ chaining value ^ first round key. The
    // last round of each block is done twice side by side: once with the
    // last round key for the output, once with that key XORed with the next
    // plaintext block and the first round key, which is the next block's x.
    const __m128i kx = _mm_xor_si128(k[R], k[0]);
    __m128i x = _mm_xor_si128(_mm_xor_si128(load(cv), load(in)), k[0]);
    __m128i c = x;
    for (;;) {
#pragma GCC unroll 14
        for (int r = 1; r < R; ++r) x = _mm_aesenc_si128(x, k[r]);
        c = _mm_aesenclast_si128(x, k[R]);
        store(out, c);
        if (--n == 0) break;
        in += 16;
        out += 16;
        x = _mm_aesenclast_si128(x, _mm_xor_si128(kx, load(in)));
    }
    store(cv, c);
    qx_c16::wipe(k, sizeof k);
}

template <int R>
QX_AESNI_TARGET void cbcDec(const uint32_t* w, const unsigned char* in, unsigned char* out, size_t n,
                            unsigned char* cv) {
    __m128i k[R + 1];
    loadKeys<R>(w, k);
    __m128i v = load(cv);
    for (; n >= kWay; n -= kWay, in += 16 * kWay, out += 16 * kWay) {
        __m128i x[kWay];
#pragma GCC unroll 8
        for (size_t b = 0; b < kWay; ++b) x[b] = _mm_xor_si128(load(in + 16 * b), k[0]);
#pragma GCC unroll 14
        for (int r = 1; r < R; ++r) {
#pragma GCC unroll 8
            for (size_t b = 0; b < kWay; ++b) x[b] = _mm_aesdec_si128(x[b], k[r]);
        }
        // The batch's last ciphertext block is kept before any output is
        // written; the outputs go last to first, so that each ciphertext
        // block is read before its place is overwritten (out may be in).
        const __m128i next = load(in + 16 * (kWay - 1));
#pragma GCC unroll 8
        for (size_t b = kWay - 1; b > 0; --b)
            store(out + 16 * b, _mm_xor_si128(_mm_aesdeclast_si128(x[b], k[R]), load(in + 16 * (b - 1))));
        store(out, _mm_xor_si128(_mm_aesdeclast_si128(x[0], k[R]), v));
        v = next;
    }
    for (; n > 0; --n, in += 16, out += 16) {
        const __m128i c = load(in);
        store(out, _mm_xor_si128(decrypt1<R>(k, c), v));
        v = c;
    }
    store(cv, v);
    qx_c16::wipe(k, sizeof k);
}

// --- VAES: four blocks per 512-bit vector, four vectors at a time -------------

QX_VAES_TARGET inline __m512i bc128(__m128i v) { return _mm512_maskz_broadcast_i32x4(0xFFFF, v); }

// Returns the number of blocks done (a multiple of 16).
template <int R, bool kDecrypt>
QX_VAES_TARGET size_t ecbWide(const uint32_t* w, const unsigned char* in, unsigned char* out, size_t n) {
    __m512i k[R + 1];
#pragma GCC unroll 15
    for (int i = 0; i <= R; ++i) k[i] = bc128(loadRoundKey(w + 4 * i));
    size_t done = 0;
    for (; n - done >= 16; done += 16, in += 256, out += 256) {
        __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(in), k[0]);
        __m512i x1 = _mm512_xor_si512(_mm512_loadu_si512(in + 64), k[0]);
        __m512i x2 = _mm512_xor_si512(_mm512_loadu_si512(in + 128), k[0]);
        __m512i x3 = _mm512_xor_si512(_mm512_loadu_si512(in + 192), k[0]);
#pragma GCC unroll 14
        for (int r = 1; r < R; ++r) {
            if (kDecrypt) {
                x0 = _mm512_aesdec_epi128(x0, k[r]);
                x1 = _mm512_aesdec_epi128(x1, k[r]);
                x2 = _mm512_aesdec_epi128(x2, k[r]);
                x3 = _mm512_aesdec_epi128(x3, k[r]);
            } else {
                x0 = _mm512_aesenc_epi128(x0, k[r]);
                x1 = _mm512_aesenc_epi128(x1, k[r]);
                x2 = _mm512_aesenc_epi128(x2, k[r]);
                x3 = _mm512_aesenc_epi128(x3, k[r]);
            }
        }
        if (kDecrypt) {
            x0 = _mm512_aesdeclast_epi128(x0, k[R]);
            x1 = _mm512_aesdeclast_epi128(x1, k[R]);
            x2 = _mm512_aesdeclast_epi128(x2, k[R]);
            x3 = _mm512_aesdeclast_epi128(x3, k[R]);
        } else {
            x0 = _mm512_aesenclast_epi128(x0, k[R]);
            x1 = _mm512_aesenclast_epi128(x1, k[R]);
            x2 = _mm512_aesenclast_epi128(x2, k[R]);
            x3 = _mm512_aesenclast_epi128(x3, k[R]);
        }
        _mm512_storeu_si512(out, x0);
        _mm512_storeu_si512(out + 64, x1);
        _mm512_storeu_si512(out + 128, x2);
        _mm512_storeu_si512(out + 192, x3);
    }
    qx_c16::wipe(k, sizeof k);
    return done;
}

template <int R>
QX_VAES_TARGET size_t cbcDecWide(const uint32_t* w, const unsigned char* in, unsigned char* out, size_t n,
                                 unsigned char* cv) {
    __m512i k[R + 1];
#pragma GCC unroll 15
    for (int i = 0; i <= R; ++i) k[i] = bc128(loadRoundKey(w + 4 * i));
    // prev holds the chaining block in its last 128-bit lane.
    __m512i prev = _mm512_maskz_broadcast_i32x4(0xF000, load(cv));
    size_t done = 0;
    for (; n - done >= 16; done += 16, in += 256, out += 256) {
        // All ciphertext blocks are read before any output is written.
        const __m512i c0 = _mm512_loadu_si512(in), c1 = _mm512_loadu_si512(in + 64);
        const __m512i c2 = _mm512_loadu_si512(in + 128), c3 = _mm512_loadu_si512(in + 192);
        __m512i x0 = _mm512_xor_si512(c0, k[0]);
        __m512i x1 = _mm512_xor_si512(c1, k[0]);
        __m512i x2 = _mm512_xor_si512(c2, k[0]);
        __m512i x3 = _mm512_xor_si512(c3, k[0]);
#pragma GCC unroll 14
        for (int r = 1; r < R; ++r) {
            x0 = _mm512_aesdec_epi128(x0, k[r]);
            x1 = _mm512_aesdec_epi128(x1, k[r]);
            x2 = _mm512_aesdec_epi128(x2, k[r]);
            x3 = _mm512_aesdec_epi128(x3, k[r]);
        }
        // Chaining blocks: each lane's previous ciphertext block.
        x0 = _mm512_xor_si512(_mm512_aesdeclast_epi128(x0, k[R]), _mm512_maskz_alignr_epi64(0xFF, c0, prev, 6));
        x1 = _mm512_xor_si512(_mm512_aesdeclast_epi128(x1, k[R]), _mm512_maskz_alignr_epi64(0xFF, c1, c0, 6));
        x2 = _mm512_xor_si512(_mm512_aesdeclast_epi128(x2, k[R]), _mm512_maskz_alignr_epi64(0xFF, c2, c1, 6));
        x3 = _mm512_xor_si512(_mm512_aesdeclast_epi128(x3, k[R]), _mm512_maskz_alignr_epi64(0xFF, c3, c2, 6));
        prev = c3;
        _mm512_storeu_si512(out, x0);
        _mm512_storeu_si512(out + 64, x1);
        _mm512_storeu_si512(out + 128, x2);
        _mm512_storeu_si512(out + 192, x3);
    }
    store(cv, _mm512_maskz_extracti32x4_epi32(0xF, prev, 3));
    qx_c16::wipe(k, sizeof k);
    return done;
}

template <bool kDecrypt>
size_t ecbWideDispatch(int rounds, const uint32_t* w, const unsigned char* in, unsigned char* out, size_t n) {
    switch (rounds) {
        case 10: return ecbWide<10, kDecrypt>(w, in, out, n);
        case 12: return ecbWide<12, kDecrypt>(w, in, out, n);
        case 14: return ecbWide<14, kDecrypt>(w, in, out, n);
        default: return 0;
    }
}

}  // namespace

void hwEncryptBlocks(const uint32_t* encKeys, int rounds, const unsigned char* in, unsigned char* out,
                     size_t nblocks, bool wide) {
    if (wide && nblocks >= 16) {
        const size_t done = ecbWideDispatch<false>(rounds, encKeys, in, out, nblocks);
        in += 16 * done;
        out += 16 * done;
        nblocks -= done;
    }
    switch (rounds) {
        case 10: ecbBlocks<10, false>(encKeys, in, out, nblocks); break;
        case 12: ecbBlocks<12, false>(encKeys, in, out, nblocks); break;
        case 14: ecbBlocks<14, false>(encKeys, in, out, nblocks); break;
        default: break;
    }
}

void hwDecryptBlocks(const uint32_t* decKeys, int rounds, const unsigned char* in, unsigned char* out,
                     size_t nblocks, bool wide) {
    if (wide && nblocks >= 16) {
        const size_t done = ecbWideDispatch<true>(rounds, decKeys, in, out, nblocks);
        in += 16 * done;
        out += 16 * done;
        nblocks -= done;
    }
    switch (rounds) {
        case 10: ecbBlocks<10, true>(decKeys, in, out, nblocks); break;
        case 12: ecbBlocks<12, true>(decKeys, in, out, nblocks); break;
        case 14: ecbBlocks<14, true>(decKeys, in, out, nblocks); break;
        default: break;
    }
}

void hwCbcEncrypt(const uint32_t* encKeys, int rounds, const unsigned char* in, unsigned char* out, size_t nblocks,
                  unsigned char* cv) {
    switch (rounds) {
        case 10: cbcEnc<10>(encKeys, in, out, nblocks, cv); break;
        case 12: cbcEnc<12>(encKeys, in, out, nblocks, cv); break;
        case 14: cbcEnc<14>(encKeys, in, out, nblocks, cv); break;
        default: break;
    }
}

void hwCbcDecrypt(const uint32_t* decKeys, int rounds, const unsigned char* in, unsigned char* out, size_t nblocks,
                  unsigned char* cv, bool wide) {
    if (wide && nblocks >= 16) {
        size_t done = 0;
        switch (rounds) {
            case 10: done = cbcDecWide<10>(decKeys, in, out, nblocks, cv); break;
            case 12: done = cbcDecWide<12>(decKeys, in, out, nblocks, cv); break;
            case 14: done = cbcDecWide<14>(decKeys, in, out, nblocks, cv); break;
            default: return;
        }
        in += 16 * done;
        out += 16 * done;
        nblocks -= done;
    }
    switch (rounds) {
        case 10: cbcDec<10>(decKeys, in, out, nblocks, cv); break;
        case 12: cbcDec<12>(decKeys, in, out, nblocks, cv); break;
        case 14: cbcDec<14>(decKeys, in, out, nblocks, cv); break;
        default: break;
    }
}

namespace {

// The words a, a^b, a^b^c, a^b^c^d of a round key (lanes low to high).
QX_AESNI_TARGET inline __m128i prefixXor(__m128i k) {
    k = _mm_xor_si128(k, _mm_slli_si128(k, 4));
    return _mm_xor_si128(k, _mm_slli_si128(k, 8));
}

// Next round key of a 128-bit key, and the even round keys of a 256-bit one:
// RotWord(SubWord(last word of `from`)) ^ Rcon added to the prefix XOR of prev.
template <int Rcon>
QX_AESNI_TARGET inline __m128i nextRot(__m128i prev, __m128i from) {
    return _mm_xor_si128(prefixXor(prev), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(from, Rcon), 0xff));
}

// The odd round keys of a 256-bit key: SubWord alone of the last word of from.
QX_AESNI_TARGET inline __m128i nextSub(__m128i prev, __m128i from) {
    return _mm_xor_si128(prefixXor(prev), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(from, 0), 0xaa));
}

QX_AESNI_TARGET inline void expand128(const unsigned char* userKey, __m128i* k) {
    k[0] = load(userKey);
    k[1] = nextRot<0x01>(k[0], k[0]);
    k[2] = nextRot<0x02>(k[1], k[1]);
    k[3] = nextRot<0x04>(k[2], k[2]);
    k[4] = nextRot<0x08>(k[3], k[3]);
    k[5] = nextRot<0x10>(k[4], k[4]);
    k[6] = nextRot<0x20>(k[5], k[5]);
    k[7] = nextRot<0x40>(k[6], k[6]);
    k[8] = nextRot<0x80>(k[7], k[7]);
    k[9] = nextRot<0x1b>(k[8], k[8]);
    k[10] = nextRot<0x36>(k[9], k[9]);
}

QX_AESNI_TARGET inline void expand256(const unsigned char* userKey, __m128i* k) {
    k[0] = load(userKey);
    k[1] = load(userKey + 16);
    k[2] = nextRot<0x01>(k[0], k[1]);
    k[3] = nextSub(k[1], k[2]);
    k[4] = nextRot<0x02>(k[2], k[3]);
    k[5] = nextSub(k[3], k[4]);
    k[6] = nextRot<0x04>(k[4], k[5]);
    k[7] = nextSub(k[5], k[6]);
    k[8] = nextRot<0x08>(k[6], k[7]);
    k[9] = nextSub(k[7], k[8]);
    k[10] = nextRot<0x10>(k[8], k[9]);
    k[11] = nextSub(k[9], k[10]);
    k[12] = nextRot<0x20>(k[10], k[11]);
    k[13] = nextSub(k[11], k[12]);
    k[14] = nextRot<0x40>(k[12], k[13]);
}

// Round key bytes in FIPS 197 order to the schedule's words.
QX_AESNI_TARGET inline void storeRoundKey(uint32_t* w, __m128i k) {
    const __m128i bswap32 = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_shuffle_epi8(k, bswap32));
}

// The schedule's words from the round keys k[0..R]: the keys themselves and,
// in reverse order, the equivalent inverse cipher's (AESIMC on all but the
// outer two).
template <int R>
QX_AESNI_TARGET inline void storeSchedule(const __m128i* k, uint32_t* encKeys, uint32_t* decKeys) {
#pragma GCC unroll 15
    for (int i = 0; i <= R; ++i) storeRoundKey(encKeys + 4 * i, k[i]);
    storeRoundKey(decKeys, k[R]);
#pragma GCC unroll 13
    for (int r = 1; r < R; ++r) storeRoundKey(decKeys + 4 * r, _mm_aesimc_si128(k[R - r]));
    storeRoundKey(decKeys + 4 * R, k[0]);
}

}  // namespace

QX_AESNI_TARGET void hwKeySchedule(const unsigned char* userKey, int keyBits, uint32_t* encKeys, uint32_t* decKeys) {
    __m128i k[15];
    switch (keyBits) {
    case 128:
        expand128(userKey, k);
        storeSchedule<10>(k, encKeys, decKeys);
        break;
    case 256:
        expand256(userKey, k);
        storeSchedule<14>(k, encKeys, decKeys);
        break;
    default:
        // 192 bits: the round keys straddle the six-word steps; the word
        // expansion with SubWord on AES-NI.
        expandKeyWords(userKey, 6, 12, hwSubWord, encKeys);
        loadKeys<12>(encKeys, k);
        storeSchedule<12>(k, encKeys, decKeys);
        break;
    }
    qx_c16::wipe(k, sizeof k);
}

QX_AESNI_TARGET uint32_t hwSubWord(uint32_t w) {
    // AESKEYGENASSIST applies the S-box to each byte of its second word and
    // returns it as its first word.
    const __m128i x = _mm_set_epi32(0, 0, static_cast<int>(w), 0);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_aeskeygenassist_si128(x, 0)));
}

}  // namespace qx_aes

#else  // not x86: never called, since accelLevel() is 0 there.

namespace qx_aes {
void hwEncryptBlocks(const uint32_t*, int, const unsigned char*, unsigned char*, size_t, bool) {}
void hwDecryptBlocks(const uint32_t*, int, const unsigned char*, unsigned char*, size_t, bool) {}
void hwCbcEncrypt(const uint32_t*, int, const unsigned char*, unsigned char*, size_t, unsigned char*) {}
void hwCbcDecrypt(const uint32_t*, int, const unsigned char*, unsigned char*, size_t, unsigned char*, bool) {}
uint32_t hwSubWord(uint32_t w) { return w; }
void hwKeySchedule(const unsigned char*, int, uint32_t*, uint32_t*) {}
}  // namespace qx_aes

#endif

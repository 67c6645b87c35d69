// AES on the AES-NI instructions (constant time): one block, ECB and CBC over
// whole blocks, and SubWord for the key expansion. Compiled for the AES and
// SSE4.1 instruction sets function by function; called only after the CPU
// was found to have them (qx_aes::useHw).
#include "AES_Core.h"
#include "Cipher16Common.h"

#if QX_C16_X86

#include <immintrin.h>

#define QX_AESNI_TARGET __attribute__((target("aes,sse4.1")))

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
    __m128i k[R + 1];
    loadKeys<R>(w, k);
    __m128i v = load(cv);
    for (; n > 0; --n, in += 16, out += 16) {
        // The first round key is folded into the plaintext off the chain.
        v = _mm_xor_si128(v, _mm_xor_si128(load(in), k[0]));
#pragma GCC unroll 14
        for (int r = 1; r < R; ++r) v = _mm_aesenc_si128(v, k[r]);
        v = _mm_aesenclast_si128(v, k[R]);
        store(out, v);
    }
    store(cv, v);
    qx_c16::wipe(k, sizeof k);
}

template <int R>
QX_AESNI_TARGET void cbcDec(const uint32_t* w, const unsigned char* in, unsigned char* out, size_t n,
                            unsigned char* cv) {
    __m128i k[R + 1];
    loadKeys<R>(w, k);
    __m128i v = load(cv);
    for (; n >= kWay; n -= kWay, in += 16 * kWay, out += 16 * kWay) {
        __m128i c[kWay], x[kWay];
        // All ciphertext blocks are read before any output is written.
#pragma GCC unroll 8
        for (size_t b = 0; b < kWay; ++b) {
            c[b] = load(in + 16 * b);
            x[b] = _mm_xor_si128(c[b], k[0]);
        }
#pragma GCC unroll 14
        for (int r = 1; r < R; ++r) {
#pragma GCC unroll 8
            for (size_t b = 0; b < kWay; ++b) x[b] = _mm_aesdec_si128(x[b], k[r]);
        }
        store(out, _mm_xor_si128(_mm_aesdeclast_si128(x[0], k[R]), v));
#pragma GCC unroll 8
        for (size_t b = 1; b < kWay; ++b) store(out + 16 * b, _mm_xor_si128(_mm_aesdeclast_si128(x[b], k[R]), c[b - 1]));
        v = c[kWay - 1];
    }
    for (; n > 0; --n, in += 16, out += 16) {
        const __m128i c = load(in);
        store(out, _mm_xor_si128(decrypt1<R>(k, c), v));
        v = c;
    }
    store(cv, v);
    qx_c16::wipe(k, sizeof k);
}

}  // namespace

void hwEncryptBlocks(const uint32_t* encKeys, int rounds, const unsigned char* in, unsigned char* out,
                     size_t nblocks) {
    switch (rounds) {
        case 10: ecbBlocks<10, false>(encKeys, in, out, nblocks); break;
        case 12: ecbBlocks<12, false>(encKeys, in, out, nblocks); break;
        case 14: ecbBlocks<14, false>(encKeys, in, out, nblocks); break;
        default: break;
    }
}

void hwDecryptBlocks(const uint32_t* decKeys, int rounds, const unsigned char* in, unsigned char* out,
                     size_t nblocks) {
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
                  unsigned char* cv) {
    switch (rounds) {
        case 10: cbcDec<10>(decKeys, in, out, nblocks, cv); break;
        case 12: cbcDec<12>(decKeys, in, out, nblocks, cv); break;
        case 14: cbcDec<14>(decKeys, in, out, nblocks, cv); break;
        default: break;
    }
}

QX_AESNI_TARGET uint32_t hwSubWord(uint32_t w) {
    // AESKEYGENASSIST applies the S-box to each byte of its second word and
    // returns it as its first word.
    const __m128i x = _mm_set_epi32(0, 0, static_cast<int>(w), 0);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_aeskeygenassist_si128(x, 0)));
}

}  // namespace qx_aes

#else  // not x86: never called, since useHw() is false there.

namespace qx_aes {
void hwEncryptBlocks(const uint32_t*, int, const unsigned char*, unsigned char*, size_t) {}
void hwDecryptBlocks(const uint32_t*, int, const unsigned char*, unsigned char*, size_t) {}
void hwCbcEncrypt(const uint32_t*, int, const unsigned char*, unsigned char*, size_t, unsigned char*) {}
void hwCbcDecrypt(const uint32_t*, int, const unsigned char*, unsigned char*, size_t, unsigned char*) {}
uint32_t hwSubWord(uint32_t w) { return w; }
}  // namespace qx_aes

#endif

// Modular exponentiation of ENUM integers: sliding-window exponentiation over
// Montgomery products for odd moduli and over division-based reduction for the
// others, with the Montgomery context and reduction.
//
// The window table and the Montgomery context live in the caller's stack frame,
// so an exponentiation never depends on a heap allocation.
#include "ENUM.h"
#include "EN_Kernel.h"

#include <atomic>
#include <string.h>

using namespace enk;

namespace {

// Computes base^e mod m along one of two routes. Odd moduli go through montExp, which sets up a
// Montgomery context, tries the wide kernels and otherwise runs slidingWindow over Montgomery
// products; even moduli run the same slidingWindow over division-based products. The enk functions
// for pairs, products and double powers try a combined kernel first and fall back to EN_ExpMod
// when it declines. The level held here is shared by all threads and decides which kernels may be
// tried. A context must be filled by setContext before montRedc can use it.
std::atomic<int> g_portableOnly{0};

// Picks the window width w for an exponent of eb bits, with entries = 2^(w-1), the count of odd
// powers below 2^w. Callers size their table at 16, so a width above 5 would need larger tables
// too. Up to 17 bits the width is 1: plain square-and-multiply on the base alone.
int windowWidth(int32_t eb, int* entries) {
    if (eb > 255) { *entries = 16; return 5; }
    if (eb >= 128) { *entries = 8; return 4; }
    if (eb >= 18) { *entries = 4; return 3; }
    *entries = 1;
    return 1;
}

bool isOne(const ENUM* m) {
    return nlen(m) == 1 && m->word[0] == 1;
}

// Montgomery reduction of T[0..tl) (T has room for tl + nl + 2 words, which it
// may use): r = T R^-1 mod N with R = 2^(32 nl).
void montRedc(ENUM* r, uint32_t* T, int32_t tl, const EN_MONT_CTX* ctx) {
    const uint32_t* N = ctx->modulus.word;
    int32_t nl = nlen(&ctx->modulus);
    tl = top(T, tl);
    if (tl == 0) {
        setZero(r, 0);
        return;
    }
    // One word beyond the longer operand plus nl takes the final carry; the words above tl are
    // cleared because the caller's scratch is uninitialised there.
    int32_t total = (tl > nl ? tl : nl) + nl + 1;
    for (int32_t i = tl; i < total; ++i) T[i] = 0;
    for (int32_t i = 0; i < nl; ++i) {
        // q is chosen so that adding q N at word i turns T[i] into zero. After nl rounds the low
        // nl words are all zero, and dividing by R is just reading from T + nl.
        uint32_t q = T[i] * ctx->nprime;
        uint32_t c = NMulAdd(T + i, N, nl, q);
        for (int32_t k = i + nl; c; ++k) {
            uint32_t s = T[k] + c;
            // The sum wrapped exactly when it is smaller than the carry added, so the carry moves
            // on to the next word.
            c = s < c;
            T[k] = s;
        }
    }
    uint32_t* res = T + nl;
    int32_t rl = top(res, total - nl);
    // For T < N R the quotient is below 2N, so a single subtraction brings it into [0, N).
    if (cmp(res, rl, N, nl) >= 0) {
        sub(res, res, rl, N, nl);
        rl = top(res, rl);
        if (cmp(res, rl, N, nl) >= 0) {
            // only for t beyond N R, outside the usual precondition
            uint32_t rem[ENUM_MAX_WORDS];
            divmod(nullptr, rem, res, rl, N, nl);
            memcpy(res, rem, (size_t)nl * 4);
            rl = top(res, nl);
        }
    }
    store(r, res, rl, 0);
}

typedef void (*MulFn)(ENUM* r, const ENUM* a, const ENUM* b, const void* ctx);

void plainMul(ENUM* r, const ENUM* a, const ENUM* b, const void* m) {
    EN_MulMod(r, a, b, (const ENUM*)m);
}

void montMulFn(ENUM* r, const ENUM* a, const ENUM* b, const void* ctx) {
    EN_MONT_Mul(r, a, b, (const EN_MONT_CTX*)ctx);
}

// Left-to-right sliding window over the odd powers in tab (entry 0 holds the
// base in the working domain). acc receives the power; returns false when e
// is zero (acc then untouched).
bool slidingWindow(ENUM* acc, ENUM* tab, const ENUM* e, MulFn mul, const void* ctx) {
    int32_t eb = bitlen(e->word, len(e));
    if (eb == 0) return false;
    int entries;
    int w = windowWidth(eb, &entries);
    if (entries > 1) {
        ENUM s;
        mul(&s, &tab[0], &tab[0], ctx);
        // Each entry is the previous one times base^2, so tab[i] holds base^(2i+1): base, base^3,
        // base^5 and so on.
        for (int i = 1; i < entries; ++i) mul(&tab[i], &tab[i - 1], &s, ctx);
        wipe(&s, sizeof s);
    }
    bool untouched = true;
    int32_t i = eb - 1;
    while (i >= 0) {
        if (!ENUM_IsBitSet(e, i)) {
            // A zero bit outside a window costs one squaring and no product.
            if (!untouched) mul(acc, acc, acc, ctx);
            --i;
            continue;
        }
        uint32_t value = 1;
        int span = 0;
        // Looks at up to w - 1 lower bits and ends the window at its last set bit, which keeps
        // value odd. With w = 4 and bits 1011, value goes 1, 5, 11 and span ends at 3.
        for (int j = 1; j < w && i - j >= 0; ++j)
            if (ENUM_IsBitSet(e, i - j)) {
                value = (value << (j - span)) + 1;
                span = j;
            }
        if (untouched) {
            // The first window is copied, not multiplied in, so acc needs no starting one and no
            // squarings are spent on it. An odd value sits at index value >> 1: 11 is found in
            // tab[5].
            ENUM_Dump(acc, &tab[value >> 1]);
            untouched = false;
        } else {
            // Squares once per bit of the window, span + 1 in all, to make room for value before
            // multiplying it in.
            for (int k = 0; k <= span; ++k) mul(acc, acc, acc, ctx);
            mul(acc, acc, &tab[value >> 1], ctx);
        }
        i -= span + 1;
    }
    return true;
}

// |e| as a separate record (the sign of an exponent is not looked at).
void copyExponent(ENUM* E, const ENUM* e) {
    ENUM_Dump(E, e);
    E->sign = 0;
    // The length is normalised here, so callers can test E.length == 0 for a zero exponent even if
    // the source has leading zero words.
    E->length = nlen(E);
}

void setOneOrZero(ENUM* r, const ENUM* m) {
    // An exponent of zero gives 1, except modulo 1, where the only residue is 0.
    setWord(r, isOne(m) ? 0u : 1u);
}

// Base reduced into [0, m) when it is not already.
bool reducedBase(ENUM* B, const ENUM* base, const ENUM* m) {
    ENUM_Dump(B, base);
    B->length = nlen(B);
    // A zero carrying a sign is made plain zero, so it does not take the reduction below.
    if (B->length == 0) B->sign = 0;
    if (B->sign || cmp(B->word, B->length, m->word, nlen(m)) >= 0) return EN_Mod(B, B, m) == 1;
    return true;
}

// Declared ahead because montExp calls it; the definition is at the end of the file.
int setContext(EN_MONT_CTX* ctx, const ENUM* N, bool withRR);

// withRR: fill in the context's R^2 mod N too (the exponentiation itself does
// not use it).
int montExp(ENUM* r, const ENUM* base, const ENUM* e, const ENUM* N, EN_MONT_CTX* ctx, bool withRR) {
    if (!setContext(ctx, N, withRR)) return 0;
    ENUM E, B;
    copyExponent(&E, e);
    if (E.length == 0) {
        setOneOrZero(r, N);
        return 1;
    }
    if (!reducedBase(&B, base, &ctx->modulus)) return 0;
    int32_t nl = nlen(&ctx->modulus);
    int level = g_portableOnly.load(std::memory_order_relaxed);
    // Level 1 keeps to the portable path. When the wide kernel returns false, control also falls
    // through to that path, with B and E still intact.
    if (level != 1 && wideAvailable()) {
        uint32_t out[ENUM_MAX_WORDS];
        if (montExpWide(out, B.word, B.length, E.word, E.length, ctx->modulus.word, nl, level)) {
            store(r, out, nl, 0);
            wipe(out, sizeof out);
            wipe(&B, sizeof B);
            return 1;
        }
    }
    // Portable path with R = 2^(32 nl): tab[0] = B R mod N.
    ENUM tab[16];
    {
        uint32_t T[kMaxScratch];
        int32_t bl = B.length;
        memset(T, 0, (size_t)nl * 4);
        // Placing B above nl zero words multiplies it by R; the remainder modulo N is then the
        // base in Montgomery form.
        memcpy(T + nl, B.word, (size_t)bl * 4);
        int32_t tl = top(T, nl + bl);
        if (tl == 0) {
            setZero(&tab[0], 0);
        } else if (cmp(T, tl, ctx->modulus.word, nl) < 0) {
            store(&tab[0], T, tl, 0);
        } else {
            uint32_t rem[ENUM_MAX_WORDS];
            divmod(nullptr, rem, T, tl, ctx->modulus.word, nl);
            store(&tab[0], rem, nl, 0);
        }
    }
    ENUM acc;
    // The result can be ignored because a zero exponent has already returned. Each product of x R
    // and y R reduces to x y R, so acc stays in Montgomery form throughout.
    slidingWindow(&acc, tab, &E, montMulFn, ctx);
    uint32_t T[2 * kMaxScratch];
    int32_t al = len(&acc);
    memcpy(T, acc.word, (size_t)al * 4);
    // One more reduction, without a product, removes the remaining factor R.
    montRedc(r, T, al, ctx);
    wipe(tab, sizeof tab);
    wipe(&acc, sizeof acc);
    wipe(&B, sizeof B);
    return 1;
}

}  // namespace

int enk::kernelLevel() { return g_portableOnly.load(std::memory_order_relaxed); }

extern "C" {

void EN_SetPortableOnly(int portable) {
    // Values outside 1..6 select 0, the automatic choice. Relaxed order is enough since no other
    // data is published through this variable.
    g_portableOnly.store(portable >= 1 && portable <= 6 ? portable : 0, std::memory_order_relaxed);
}

int EN_MONT_CTX_Set(EN_MONT_CTX* ctx, const ENUM* N) { return setContext(ctx, N, true); }

// Takes t out of Montgomery form, giving t R^-1 mod N. The sign of t is ignored.
int EN_MONT_Copy(ENUM* r, const ENUM* t, const EN_MONT_CTX* ctx) {
    if (nlen(&ctx->modulus) == 0) return 0;
    uint32_t T[2 * kMaxScratch];
    int32_t tl = nlen(t);
    memcpy(T, t->word, (size_t)tl * 4);
    montRedc(r, T, tl, ctx);
    return 1;
}

int EN_MONT_Mul(ENUM* r, const ENUM* a, const ENUM* b, const EN_MONT_CTX* ctx) {
    if (nlen(&ctx->modulus) == 0) return 0;
    int32_t la = nlen(a), lb = nlen(b);
    // The word kernels need at least one word per operand, so zero is answered here.
    if (la == 0 || lb == 0) {
        setZero(r, 0);
        return 1;
    }
    uint32_t T[2 * kMaxScratch];
    // Squaring is recognised by the same record being passed twice, not by equal values. The
    // product is built in T, so r may be a or b.
    if (a == b)
        sqr(T, a->word, la);
    else
        mul(T, a->word, la, b->word, lb);
    montRedc(r, T, la + lb, ctx);
    return 1;
}

int EN_MONT_Exp(ENUM* r, const ENUM* base, const ENUM* e, const ENUM* N, EN_MONT_CTX* ctx) {
    if (nlen(N) == 0 || N->sign) return 0;
    // The reduction needs an inverse of N modulo 2^32, which exists only for odd N. Even moduli
    // take the division route and leave ctx unfilled.
    if (!(N->word[0] & 1u)) return EN_ExpMod_Window(r, base, e, N);
    return montExp(r, base, e, N, ctx, true);
}

int EN_ExpMod_Window(ENUM* r, const ENUM* base, const ENUM* e, const ENUM* m) {
    if (nlen(m) == 0 || m->sign) return 0;
    ENUM E, M;
    copyExponent(&E, e);
    ENUM_Dump(&M, m);
    if (E.length == 0) {
        setOneOrZero(r, &M);
        return 1;
    }
    ENUM tab[16];
    if (!EN_Mod(&tab[0], base, &M)) return 0;
    ENUM acc;
    slidingWindow(&acc, tab, &E, plainMul, &M);
    // r is written only at the end, after the inputs have been read, so it may be the same record
    // as one of them.
    ENUM_Dump(r, &acc);
    wipe(tab, sizeof tab);
    wipe(&acc, sizeof acc);
    return 1;
}

int EN_ExpMod(ENUM* r, const ENUM* base, const ENUM* e, const ENUM* m) {
    if (nlen(m) == 0 || m->sign) return 0;
    if (m->word[0] & 1u) {
        // Montgomery for every odd modulus; the context stays in this frame
        EN_MONT_CTX ctx;
        // No R^2 is requested, which saves a long division in setContext.
        int ok = montExp(r, base, e, m, &ctx, false);
        wipe(&ctx, sizeof ctx);
        return ok;
    }
    return EN_ExpMod_Window(r, base, e, m);
}

int EN_ExpModA(ENUM* r, const ENUM* base, const ENUM* e, const ENUM* m) {
    return EN_ExpMod(r, base, e, m);
}

}  // extern "C"

int enk::expModPair(ENUM* r1, const ENUM* b1, const ENUM* e1, const ENUM* m1, ENUM* r2, const ENUM* b2,
                    const ENUM* e2, const ENUM* m2) {
    const int level = g_portableOnly.load(std::memory_order_relaxed);
    // One-word moduli, even or negative ones and zero exponents are left to the separate calls at
    // the end, which handle or refuse them.
    const bool usable = nlen(m1) > 1 && !m1->sign && (m1->word[0] & 1u) && nlen(m2) > 1 && !m2->sign &&
                        (m2->word[0] & 1u) && nlen(e1) > 0 && nlen(e2) > 0;
    if (level == 0 && usable && wideAvailable()) {
        ENUM E1, E2, B1, B2;
        copyExponent(&E1, e1);
        copyExponent(&E2, e2);
        uint32_t o1[ENUM_MAX_WORDS], o2[ENUM_MAX_WORDS];
        bool done = false;
        if (reducedBase(&B1, b1, m1) && reducedBase(&B2, b2, m2)) {
            const int32_t n1 = nlen(m1), n2 = nlen(m2);
            const WideExpJob j1{o1, B1.word, nlen(&B1), E1.word, E1.length, m1->word, n1};
            const WideExpJob j2{o2, B2.word, nlen(&B2), E2.word, E2.length, m2->word, n2};
            if (montExpWide2(j1, j2, level)) {
                // Both results are stored only after the kernel has succeeded for the pair, so a
                // refusal leaves r1 and r2 untouched for the fallback.
                store(r1, o1, n1, 0);
                store(r2, o2, n2, 0);
                done = true;
            }
        }
        wipe(o1, sizeof o1);
        wipe(o2, sizeof o2);
        wipe(&B1, sizeof B1);
        wipe(&B2, sizeof B2);
        wipe(&E1, sizeof E1);
        wipe(&E2, sizeof E2);
        if (done) return 1;
    }
    // r1 is written before the second set of inputs is read, hence the need for distinct records.
    // If the second call is refused, r1 already holds its result.
    return EN_ExpMod(r1, b1, e1, m1) == 1 && EN_ExpMod(r2, b2, e2, m2) == 1 ? 1 : 0;
}

int enk::expModMul(ENUM* r, const ENUM* b, const ENUM* e, const ENUM* mul, const ENUM* m) {
    const int level = g_portableOnly.load(std::memory_order_relaxed);
    const bool usable = nlen(m) > 0 && !m->sign && (m->word[0] & 1u) && nlen(e) > 0;
    if (level != 1 && usable && wideAvailable()) {
        ENUM E, B, U;
        copyExponent(&E, e);
        uint32_t out[ENUM_MAX_WORDS];
        bool done = false;
        if (reducedBase(&B, b, m) && reducedBase(&U, mul, m)) {
            const int32_t nl = nlen(m);
            // U goes in as the extra factor, so the kernel returns the finished product and no
            // EN_MulMod is needed.
            if (montExpWide(out, B.word, nlen(&B), E.word, E.length, m->word, nl, level, U.word, nlen(&U))) {
                store(r, out, nl, 0);
                done = true;
            }
        }
        wipe(out, sizeof out);
        wipe(&B, sizeof B);
        wipe(&U, sizeof U);
        wipe(&E, sizeof E);
        if (done) return 1;
    }
    ENUM t;
    const int ok = EN_ExpMod(&t, b, e, m) == 1 && EN_MulMod(r, &t, mul, m) == 1 ? 1 : 0;
    wipe(&t, sizeof t);
    return ok;
}

int enk::expMod2Public(ENUM* r, const ENUM* b1, const ENUM* e1, const ENUM* b2, const ENUM* e2, const ENUM* m,
                       bool keepSecond) {
    if (nlen(m) == 0 || m->sign) return 0;
    const int level = g_portableOnly.load(std::memory_order_relaxed);
    if ((m->word[0] & 1u) && level != 1 && wideAvailable()) {
        // Modulo 1 the answer is 0 whatever the exponents, so the kernel is not called.
        if (isOne(m)) {
            setZero(r, 0);
            return 1;
        }
        ENUM E1, E2, B1, B2;
        copyExponent(&E1, e1);
        copyExponent(&E2, e2);
        uint32_t out[ENUM_MAX_WORDS];
        const int32_t nl = nlen(m);
        if (reducedBase(&B1, b1, m) && reducedBase(&B2, b2, m) &&
            montExp2Public(out, B1.word, nlen(&B1), E1.word, E1.length, B2.word, nlen(&B2), E2.word, E2.length,
                           m->word, nl, level, keepSecond)) {
            store(r, out, nl, 0);
            return 1;
        }
    }
    ENUM a, b;
    // Reached for even moduli, at level 1, or when the kernel declines: two separate powers and
    // one modular product.
    return EN_ExpMod(&a, b1, e1, m) == 1 && EN_ExpMod(&b, b2, e2, m) == 1 && EN_MulMod(r, &a, &b, m) == 1 ? 1 : 0;
}

namespace {

int setContext(EN_MONT_CTX* ctx, const ENUM* N, bool withRR) {
    int32_t nl = nlen(N);
    if (!ctx || nl == 0) return 0;
    ENUM_Dump(&ctx->modulus, N);
    ctx->modulus.length = nl;
    ctx->modulus.sign = 0;
    ctx->rbits = (uint32_t)bitlen(N->word, nl);
    // -N^-1 mod 2^32 from word 0 by Newton iteration (exact for odd N)
    uint32_t w0 = N->word[0], inv = w0;
    // For odd w0, w0 is its own inverse modulo 8, and each step doubles the correct bits: 3, 6,
    // 12, 24, 48. With w0 = 3 the first step gives -21, and 3 * -21 = -63 = 1 mod 64.
    for (int i = 0; i < 5; ++i) inv *= 2u - w0 * inv;
    ctx->nprime = 0u - inv;
    U32ToENUM(&ctx->ninv, ctx->nprime);
    if (!withRR) {
        // rr is set to zero so that the context has no uninitialised field.
        setZero(&ctx->rr, 0);
        return 1;
    }
    // rr = 2^(2 rbits) mod N
    int32_t bitpos = 2 * (int32_t)ctx->rbits;
    int32_t tl = bitpos / 32 + 1;
    uint32_t T[kMaxScratch];
    memset(T, 0, (size_t)tl * 4);
    // Sets the single bit of the power of two: for rbits = 1024, bitpos is 2048, so bit 0 of word
    // 64 is set and T is 65 words long.
    T[bitpos / 32] = 1u << (bitpos % 32);
    uint32_t rem[ENUM_MAX_WORDS];
    divmod(nullptr, rem, T, tl, N->word, nl);
    store(&ctx->rr, rem, nl, 0);
    return 1;
}

}  // namespace

// The constant-time check of the AVX-512 IFMA kernels, which valgrind cannot
// run: this program and the engine sources it needs are built with
// MemorySanitizer (clang -fsanitize=memory), the secrets are poisoned
// (ct::classify), and MemorySanitizer reports every conditional branch and
// every memory address that depends on a poisoned value, natively on the
// processor. It runs, with the exponents and the moduli secret:
//   - the two CRT exponentiations of an RSA-2048 key together (the IFMA
//     paired exponentiation, its products and its table reads), and the
//     whole CRT private operation on the kernels level 0 picks;
//   - one exponentiation with a secret exponent and a secret modulus, and
//     one with a secret exponent of 256 bits and a public 2048-bit modulus
//     (KCDSA's g^k), on the single IFMA exponentiation;
//   - the whole blinded private operation (E_RSA_Mod_Exp) at level 0 with
//     the key's private parts secret and the random numbers it draws (its
//     blinding factor) poisoned by this program's random source, which
//     stands in for the engine's: the blinding factor, its inverse, its
//     power, the blinded input and result and the unblinded result are all
//     under the check, with the inverse, the public-exponent
//     exponentiations (c b^e, m^e, m b^-1) and the checks before release;
// and compares each result with that of the portable kernels (the private
// operation's with the public operation's inverse of it).
// In this build every memcpy, memmove and memset of the engine has its
// addresses and length checked too (msan_copy.h, forced in by the build).
//   ct_msan [paired|single|private]
//                             exit status 0: no report; MemorySanitizer's
//                             own status (66) on a report; every part, or
//                             the one named
//   ct_msan --plant <site> [paired|single|private]
//                             (the engine's test build only) the same with
//                             that site's planted fault (CtFault.h)
// Exit status 77 where the processor has no AVX-512 IFMA: the kernels never
// run there, and there is nothing to check.
// Only the engine's C and C++ is instrumented: the results are unpoisoned
// before they are compared, and no poisoned value reaches the C library.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "ConstTime.h"
#include "CtFault.h"
#include "EN_Kernel.h"
#include "RAND.h"
#include "RSA.h"

#if !defined(QX_CT_MSAN)
#error "ct_msan is built with -fsanitize=memory"
#endif

extern "C" const char* __msan_default_options() { return "exitcode=66"; }

// The random source of the operations under the check, in place of the
// engine's generator (not built here): octets from a fixed sequence. The
// numbers drawn for a private operation (RSA's blinding factor) are
// secret and come out poisoned; the padding octets stay public.
namespace {
uint64_t g_draws = 0x9e3779b97f4a7c15u;

void draw(unsigned char* out, int32_t num) {
    for (int32_t i = 0; i < num; ++i) {
        g_draws ^= g_draws << 13;
        g_draws ^= g_draws >> 7;
        g_draws ^= g_draws << 17;
        out[i] = (unsigned char)g_draws;
    }
}
}  // namespace

extern "C" int E_GetRandBytes(unsigned char* out, int32_t num) {
    draw(out, num);
    return 0;
}

// As the engine's: bits random bits, the top one set (and the one below it
// with top), bit 0 with bottom; the number's words then poisoned.
extern "C" int ENUM_Random(ENUM* out, int32_t bits, int top, int bottom) {
    unsigned char buf[ENUM_MAX_BYTES];
    if (bits < 1 || bits > ENUM_MAX_BITS) return 0;
    const int32_t nbytes = (bits + 7) / 8, r = (bits - 1) % 8;
    draw(buf, nbytes);
    buf[0] &= (unsigned char)(0xFFu >> (7 - r));
    buf[0] |= (unsigned char)(1u << r);
    if (top && r > 0) buf[0] |= (unsigned char)(1u << (r - 1));
    if (top && r == 0 && nbytes > 1) buf[1] |= 0x80;
    if (bottom) buf[nbytes - 1] |= 1;
    U8ToENUM(out, buf, nbytes);
    ct::classify(out->word, (size_t)out->length * 4);
    return 1;
}

namespace {

// A 2048-bit RSA key made for this check: p, q, dP, dQ, qInv (big-endian hex).
const char* const kP =
    "f459f79ad33186a19765126f45b7bde8844782c30c36e67772917ffd21b226e268d31a35324d3156e37b7cac8f4bd5aa"
    "3c3ef7df319affdb73eefb8021d8fba955b330229073a7cd0f056ecc6a650509db44f6680b244329b3751eedb04ca284"
    "e335329b6bc43e842d37d3c3c8fa778bc524edce9c4ca54000755a97748cf725";
const char* const kQ =
    "c974d7837a07457c6baec8729826fa400b8a0b2491a25c598c2b8438a889bf33d64864757026e506534fdc7cd0ca7321"
    "67989eece60368314e18ab2b23dfab19565178a0d1b809bae761bd44d86c97d4b28680b898b1deaba6e2c15fa181f0fe"
    "85abe71646bd72eded23c977e671569f0bf529c923f1145b4e0d2c4175b3f811";
const char* const kDP =
    "7260ae934d6a705fb1734136cec69c617b91d1b6a540098f3e14b77970cd6880309b2838606c5bbd154c97665ac91fa1"
    "c9039c996029f2bbf1bf9b003657d02d4a8d4ee9cefe243ccb5c3aa9fadf8085459b3950286ef7f54c2875aac30c8c42"
    "71ec53dd068bdccb9832fab039a26c55039a2eaab8e4f3b14ac5a3fb23365cf5";
const char* const kDQ =
    "9a2de726c384bf245b11786d638f29254cef8859a36fdc37d874118c7f4874e20a547b35f9f07a855dcb98169a80e69e"
    "213808218c63fd2107011037430c525960db9773952dc19c9eab09fc9f9a74951f509b412bf3ad5437b40184dc09a3d4"
    "579f598b8df63df863ee68a96fdf3c091b50b57b301bb895ac659e8236bfd6d1";
const char* const kQInv =
    "4c2350a1df29bff1d1f8762635936a6d431fe955a94dd6ae3bb9f4e8d025ab9431c0c75a9edda30fca37912239a37a27"
    "28b1818422755506bf91f2f6e9a2bf6f50637e8a286d72dbaf79f84472ca3c5371eed58eeb81dd2ceef52ebe053b9f8c"
    "9bf15711e0734f6124c3b39731a012d3a1d14b7c2ba95c3fc1b543d0dc1dd36f";

constexpr int kMaxWords = 64;

struct Words {
    uint32_t w[kMaxWords];
    int32_t n;
};

// Words of a big-endian hex string, least significant first.
Words fromHex(const char* hex) {
    Words r;
    memset(&r, 0, sizeof r);
    const int32_t len = (int32_t)strlen(hex);
    for (int32_t i = 0; i < len; ++i) {
        const char c = hex[len - 1 - i];
        const uint32_t v = (uint32_t)(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        r.w[i / 8] |= v << (4 * (i % 8));
    }
    r.n = (len + 7) / 8;
    return r;
}

// A value of n words below any modulus of n words with a top bit set.
Words sample(int32_t n, uint32_t seed) {
    Words r;
    memset(&r, 0, sizeof r);
    for (int32_t i = 0; i < n; ++i) r.w[i] = seed * 2654435761u + 40503u * (uint32_t)i;
    r.w[n - 1] &= 0x3fffffffu;
    r.n = n;
    return r;
}

void secret(Words& v) { ct::classify(v.w, sizeof v.w); }

int fail(const char* what) {
    printf("ct_msan: %s: wrong result\n", what);
    return 1;
}

// r (n words) against the portable kernels' base^e mod N.
bool samePortable(const uint32_t* r, const Words& base, const Words& e, const Words& N) {
    uint32_t want[kMaxWords];
    if (!enk::montExpWide(want, base.w, base.n, e.w, e.n, N.w, N.n, 2)) return false;
    ct::declassify(r, (size_t)N.n * 4);
    return memcmp(r, want, (size_t)N.n * 4) == 0;
}

// The paired exponentiation of the CRT halves, then the CRT operation.
int crt() {
    Words p = fromHex(kP), q = fromHex(kQ), dP = fromHex(kDP), dQ = fromHex(kDQ), qInv = fromHex(kQInv);
    Words xp = sample(p.n, 7), xq = sample(q.n, 11);
    const Words P = p, Q = q, DP = dP, DQ = dQ, XP = xp, XQ = xq;
    for (Words* v : {&p, &q, &dP, &dQ, &qInv, &xp, &xq}) secret(*v);
    uint32_t m1[kMaxWords], m2[kMaxWords];
    const enk::WideExpJob j1{m1, xp.w, xp.n, dP.w, dP.n, p.w, p.n};
    const enk::WideExpJob j2{m2, xq.w, xq.n, dQ.w, dQ.n, q.w, q.n};
    if (!enk::montExpWide2(j1, j2, 0)) return fail("the paired IFMA exponentiation was refused");
    if (!samePortable(m1, XP, DP, P) || !samePortable(m2, XQ, DQ, Q)) return fail("paired exponentiation");
    // c^d mod pq by the CRT, c of 64 words below pq
    Words c = sample(p.n + q.n, 13);
    secret(c);
    const enk::CrtKey K{p.w, q.w, dP.w, dQ.w, qInv.w, p.n, q.n, dP.n, dQ.n, qInv.n};
    uint32_t m[2 * kMaxWords], portable[2 * kMaxWords];
    if (!enk::crtWide(m, c.w, c.n, K, 0)) return fail("CRT refused");
    ct::declassify(m, sizeof m);
    // the portable kernels on the same (public, from here) values
    for (Words* v : {&p, &q, &dP, &dQ, &qInv, &c}) ct::declassify(v->w, sizeof v->w);
    if (!enk::crtWide(portable, c.w, c.n, K, 2)) return fail("CRT refused (portable)");
    if (memcmp(m, portable, (size_t)(p.n + q.n) * 4) != 0) return fail("CRT");
    return 0;
}

// One exponentiation on the single IFMA kernel: a secret exponent of ne
// words, the modulus secret or public.
int single(const Words& modulus, int32_t ne, bool publicModulus, const char* what) {
    Words N = modulus, e = sample(ne, 17), base = sample(modulus.n, 19);
    e.w[ne - 1] |= 0x80000000u;
    const Words E = e, B = base;
    secret(e);
    secret(base);
    if (!publicModulus) secret(N);
    uint32_t r[kMaxWords];
    if (!enk::montExpWide(r, base.w, base.n, e.w, e.n, N.w, N.n, 0, nullptr, 0, publicModulus)) return fail(what);
    if (!samePortable(r, B, E, modulus)) return fail(what);
    return 0;
}

void toRecord(ENUM* r, const Words& w) {
    memset(r, 0, sizeof *r);
    memcpy(r->word, w.w, (size_t)w.n * 4);
    r->length = w.n;
}

// E_RSA_Mod_Exp on the kernels of level 0 with the key's private parts
// secret; its result, made public, is taken back by the public exponent.
int privateOperation(const Words& pq) {
    RSAKEY key;
    memset(&key, 0, sizeof key);
    toRecord(&key.n, pq);
    Words e;
    memset(&e, 0, sizeof e);
    e.w[0] = 65537;
    e.n = 1;
    toRecord(&key.e, e);
    toRecord(&key.p, fromHex(kP));
    toRecord(&key.q, fromHex(kQ));
    toRecord(&key.dP, fromHex(kDP));
    toRecord(&key.dQ, fromHex(kDQ));
    toRecord(&key.qInv, fromHex(kQInv));
    key.primes = 2;
    for (ENUM* v : {&key.p, &key.q, &key.dP, &key.dQ, &key.qInv}) ct::classify(v->word, sizeof v->word);
    ENUM c, r, back;
    toRecord(&c, sample(pq.n, 23));
    EN_SetPortableOnly(0);
    const int ok = E_RSA_Mod_Exp(&r, &c, &key);
    ct::declassify(&r, sizeof r);
    if (ct::declassified(ok) != 1) return fail("the private operation failed");
    if (EN_ExpMod(&back, &r, &key.e, &key.n) != 1 || EN_IsEqual(&back, &c) != 1)
        return fail("private operation (its public inverse)");
    return 0;
}

bool ifmaHere() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512ifma");
}

}  // namespace

int main(int argc, char** argv) {
    int arg = 1;
#ifdef QX_CT_FAULTS
    if (argc >= 3 && !strcmp(argv[1], "--plant")) {
        if (!ctfault::plant(argv[2])) {
            printf("ct_msan: no planted fault %s\n", argv[2]);
            return 2;
        }
        arg = 3;
    }
#endif
    const char* part = arg < argc ? argv[arg] : "";
    if (argc - arg > 1 || (*part && strcmp(part, "paired") && strcmp(part, "single") && strcmp(part, "private"))) {
        printf("usage: ct_msan [paired|single|private]\n");
        return 2;
    }
    if (!ifmaHere()) {
        printf("ct_msan: skipped: no AVX-512 IFMA on this processor, so its kernels never run\n");
        return 77;
    }
    // a 2048-bit modulus: p q of the key
    Words pq;
    memset(&pq, 0, sizeof pq);
    {
        const Words p = fromHex(kP), q = fromHex(kQ);
        for (int32_t i = 0; i < p.n; ++i) {
            uint64_t carry = 0;
            for (int32_t j = 0; j < q.n; ++j) {
                const uint64_t t = (uint64_t)p.w[i] * q.w[j] + pq.w[i + j] + carry;
                pq.w[i + j] = (uint32_t)t;
                carry = t >> 32;
            }
            pq.w[i + q.n] = (uint32_t)carry;
        }
        pq.n = p.n + q.n;
    }
    int bad = 0;
    const bool all = !*part;
    if (all || !strcmp(part, "paired")) bad |= crt();
    if (all || !strcmp(part, "single")) {
        bad |= single(fromHex(kP), 32, false, "IFMA exponentiation, secret modulus");
        bad |= single(pq, 8, true, "IFMA exponentiation, 256-bit exponent, public 2048-bit modulus");
    }
    if (all || !strcmp(part, "private")) bad |= privateOperation(pq);
    if (bad) return 1;
    printf("ct_msan: constant-time check of the IFMA kernels passed\n");
    return 0;
}

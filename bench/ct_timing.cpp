// Fixed-against-random timing of the engine's private-key operations on the
// kernels the processor uses by default: each measurement times one
// operation with a secret of one of two classes, the class drawn at random
// per measurement so that whatever else the machine does falls on both
// alike: a fixed secret (a sparse value, the kind that lays a skipped word
// or a short window open) or a fresh random one of the same length, with a
// random public input in both. Welch's t-test then compares the two
// distributions, over all measurements and over those below a few
// percentiles of them (a long tail from interrupts hides a small shift).
// |t| above 4.5 says the time depends on the secret.
//   ct_timing [--rows rsa|curves] [measurements per operation]
// RSA-2048: a fixed key against random keys. The CRT exponentiation alone
// (no blinding, no check): the fixed key's CRT exponents are sparse, the
// random keys' are fresh uniform ones over the primes of a pool of
// generated keys; the private operation as callers use it (blinded,
// checked): a fixed generated key against the others of the pool. Both on
// kernel level 0, the processor's default, named as the engine reports
// them (the AVX-512 IFMA kernels where the processor has them, else the
// MULX/ADX assembly, the AVX2 exponentiation or the kernels in C). The
// curves: a fixed sparse scalar against random ones, times a random point
// and times the base point, on what the dispatch picks. A control where the
// time does depend on the scalar shows that the comparison can see it.
// Exit status 1 when any verdict is not the expected one.
// Built over the engine's test build (QX_CT_FAULTS) it also takes
// --plant <site> (repeatable) and runs with those planted faults.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "CtFault.h"
#include "ECDSA.h"
#include "ECurve.h"
#include "ENUM.h"
#include "EN_Kernel.h"
#include "RSA.h"
#include "RSA_Local.h"

namespace {

constexpr double kThreshold = 4.5;
constexpr int kWarmUp = 200;

std::mt19937_64& rng() {
    static std::mt19937_64 g{std::random_device{}()};
    return g;
}

int bits(const ENUM* v) {
    for (int i = v->length - 1; i >= 0; --i)
        if (v->word[i]) return 32 * i + 32 - __builtin_clz(v->word[i]);
    return 0;
}

// 2^(b-1) + 1 for the bit length b of the bound: below it and as long.
void sparseBelow(ENUM* r, const ENUM* bound) {
    const int b = bits(bound);
    memset(r, 0, sizeof *r);
    r->length = (b + 31) / 32;
    r->word[(b - 1) / 32] = 1u << ((b - 1) % 32);
    r->word[0] |= 1;
}

// A uniform value below the bound with as many words as it.
void randomBelow(ENUM* r, const ENUM* bound) {
    const int b = bits(bound), words = (b + 31) / 32;
    do {
        memset(r, 0, sizeof *r);
        for (int i = 0; i < words; ++i) r->word[i] = (uint32_t)rng()();
        if (b % 32) r->word[words - 1] &= (1u << (b % 32)) - 1;
        r->length = words;
    } while (r->word[words - 1] == 0 || ENUM_Comp(r, const_cast<ENUM*>(bound)) >= 0);
}

struct Stats {
    double n = 0, mean = 0, m2 = 0;
    void add(double x) {
        n += 1;
        const double d = x - mean;
        mean += d / n;
        m2 += d * (x - mean);
    }
    double var() const { return n > 1 ? m2 / (n - 1) : 0; }
};

double welch(const Stats& a, const Stats& b) {
    const double se = sqrt(a.var() / a.n + b.var() / b.n);
    return se > 0 ? (a.mean - b.mean) / se : 0;
}

struct Sample {
    double ns;
    int cls;
};

// The largest |t| over all measurements and those below the 50th, 75th, 90th
// and 99th percentiles of the pooled times.
double maxAbsT(std::vector<Sample> s) {
    std::vector<double> sorted;
    for (const Sample& x : s) sorted.push_back(x.ns);
    std::sort(sorted.begin(), sorted.end());
    double worst = 0;
    for (double q : {1.0, 0.50, 0.75, 0.90, 0.99}) {
        const double cut = q >= 1.0 ? sorted.back() : sorted[(size_t)(q * (sorted.size() - 1))];
        Stats c[2];
        for (const Sample& x : s)
            if (x.ns <= cut) c[x.cls].add(x.ns);
        if (c[0].n > 1 && c[1].n > 1) worst = std::max(worst, fabs(welch(c[0], c[1])));
    }
    return worst;
}

// Times op with secrets of the two classes, interleaved at random; prepare
// sets up the class's secret and a fresh input before the clock starts.
double measure(int count, const std::function<void(int)>& prepare, const std::function<void()>& op) {
    std::vector<Sample> samples;
    samples.reserve((size_t)count);
    for (int i = 0; i < count + kWarmUp; ++i) {
        const int cls = (int)(rng()() & 1);
        prepare(cls);
        const auto t0 = std::chrono::steady_clock::now();
        op();
        const auto t1 = std::chrono::steady_clock::now();
        if (i >= kWarmUp) samples.push_back({std::chrono::duration<double, std::nano>(t1 - t0).count(), cls});
    }
    return maxAbsT(std::move(samples));
}

// Prints one operation's |t| and verdict; true when it is the one expected
// (no dependence, or for the control a dependence).
bool report(const char* what, const char* kernels, int count, double t, bool control = false) {
    const bool leak = t > kThreshold;
    const char* verdict = control ? (leak ? "dependence seen, as it must be" : "MISSED: the comparison has no power here")
                                  : (leak ? "LEAK: time depends on the secret" : "no dependence found");
    printf("  %-44s n=%-7d |t|=%7.2f  %s\n      on %s\n", what, count, t, verdict, kernels);
    fflush(stdout);
    return leak == control;
}

bool cpuHas(const char* feature) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    if (!strcmp(feature, "avx512ifma")) return __builtin_cpu_supports("avx512ifma");
    if (!strcmp(feature, "adx")) return __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("adx");
    if (!strcmp(feature, "pclmul")) return __builtin_cpu_supports("pclmul");
#endif
    (void)feature;
    return false;
}

constexpr int kPoolKeys = 8;

// RSA-2048: a fixed key against random keys, random inputs in both classes.
bool rsa(int count) {
    // the fixed key and a pool of others, all generated here
    std::vector<RSAKEY> keys(kPoolKeys + 1);
    for (RSAKEY& k : keys) {
        memset(&k, 0, sizeof k);
        if (E_RSA_GenerateKey(&k, 2048, 65537) != 1) {
            fprintf(stderr, "rsa key generation failed\n");
            return false;
        }
    }
    const RSAKEY& fixedKey = keys[0];
    EN_SetPortableOnly(0);
    ENUM in, out;
    RSAKEY work;
    const RSAKEY* use = nullptr;
    // the CRT exponentiation: the fixed key with sparse CRT exponents, or a
    // pool key's primes with fresh random ones
    RSAKEY sparse = fixedKey;
    sparseBelow(&sparse.dP, &sparse.p);
    sparseBelow(&sparse.dQ, &sparse.q);
    auto prepareRaw = [&](int cls) {
        if (cls) {
            work = keys[1 + rng()() % kPoolKeys];
            randomBelow(&work.dP, &work.p);
            randomBelow(&work.dQ, &work.q);
            use = &work;
        } else {
            use = &sparse;
        }
        randomBelow(&in, &use->n);
    };
    auto raw = [&] { qx_rsa::privateRaw(&out, &in, const_cast<RSAKEY*>(use)); };
    prepareRaw(0);
    raw();
    const std::string rawKernels = enk::secretExpKernels();
    bool ok = report("rsa2048 CRT exponentiation, key fixed/random", rawKernels.c_str(), count,
                     measure(count, prepareRaw, raw));
    // the private operation: the fixed key or one of the pool
    auto prepareOp = [&](int cls) {
        use = cls ? &keys[1 + rng()() % kPoolKeys] : &fixedKey;
        randomBelow(&in, &use->n);
    };
    auto op = [&] { E_RSA_Mod_Exp(&out, &in, const_cast<RSAKEY*>(use)); };
    prepareOp(0);
    op();
    const std::string opKernels = enk::secretExpKernels();
    ok &= report("rsa2048 private operation, key fixed/random", opKernels.c_str(), count,
                 measure(count, prepareOp, op));
    for (RSAKEY& k : keys) memset(&k, 0, sizeof k);
    memset(&work, 0, sizeof work);
    memset(&sparse, 0, sizeof sparse);
    return ok;
}

constexpr int kPoolPoints = 16;

// Scalar multiplication with a secret scalar, fixed against random, of a
// random point of a pool (ECDH) and of the base point (key generation,
// signing).
bool curve(int count, int number, const char* name) {
    ECURVE c;
    memset(&c, 0, sizeof c);
    std::vector<ECKEY> peers(kPoolPoints);
    if (EC_InitCurve(&c, number) != 1) return false;
    for (ECKEY& p : peers)
        if (E_ECDSA_GenerateKeyPair(&c, &p) != 1) {
            fprintf(stderr, "%s: curve or key failed\n", name);
            return false;
        }
    // the field kernels the dispatch picks (the curves have no IFMA kernel)
    const char* kernels = "";
    if (number == EC_CURVE_SECP224R1)
        kernels = cpuHas("adx") ? "fixed windows and combs on the MULX/ADX field kernels (mulP224)"
                                : "fixed windows and combs on the generic Montgomery field (Fp<4>)";
    else
        kernels = cpuHas("pclmul") ? "ladder and comb on the carry-less multiply (clmulMul)"
                                   : "ladder and comb on the portable field products";
    ENUM fixed, k;
    sparseBelow(&fixed, &c.order);
    const EPOINT* P = nullptr;
    auto prepare = [&](int cls) {
        if (cls) randomBelow(&k, &c.order);
        else k = fixed;
        P = &peers[rng()() % kPoolPoints].Q;
    };
    EPOINT R;
    const std::string var = std::string(name) + " k P, scalar fixed/random";
    const std::string base = std::string(name) + " k G, scalar fixed/random";
    bool ok = report(var.c_str(), kernels, count, measure(count, prepare, [&] { c.PointMul(&c, &R, &k, P); }));
    ok &= report(base.c_str(), kernels, count, measure(count, prepare, [&] { c.PointMulBase(&c, &R, &k, &c.G); }));
    return ok;
}

// The same comparison where the time does depend on the scalar: the
// record's slots with their sliding window (arithmetic mode 0, a test
// setting). It must show a dependence, or the comparison sees nothing.
bool control(int count) {
    ECURVE c;
    memset(&c, 0, sizeof c);
    ECKEY peer;
    if (EC_InitCurve(&c, EC_CURVE_SECP224R1) != 1 || E_ECDSA_GenerateKeyPair(&c, &peer) != 1) return false;
    ENUM fixed, k;
    sparseBelow(&fixed, &c.order);
    auto prepare = [&](int cls) {
        if (cls) randomBelow(&k, &c.order);
        else k = fixed;
    };
    EPOINT R;
    const int old = EC_SetArithmeticMode(0);
    const double t = measure(count, prepare, [&] { c.PointMul(&c, &R, &k, &peer.Q); });
    EC_SetArithmeticMode(old);
    return report("control: secp224r1 k P", "sliding window (not constant time)", count, t, true);
}

int usage() {
    fprintf(stderr, "usage: ct_timing [--rows rsa|curves] [measurements per operation, at least 100]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 20000;
    std::string rows;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rows" && i + 1 < argc) {
            rows = argv[++i];
            if (rows != "rsa" && rows != "curves") return usage();
#ifdef QX_CT_FAULTS
        } else if (a == "--plant" && i + 1 < argc) {
            if (!ctfault::plant(argv[++i])) return usage();
#endif
        } else {
            count = atoi(argv[i]);
            if (count < 100) return usage();
        }
    }
    printf("fixed-against-random timing (Welch's t, threshold %.1f)\n", kThreshold);
    bool ok = true;
    if (rows != "curves") ok &= rsa(count);
    if (rows != "rsa") {
        ok &= curve(count, EC_CURVE_SECP224R1, "secp224r1");
        ok &= curve(count, EC_CURVE_SECT233K1, "sect233k1");
        ok &= control(count);
    }
    return ok ? 0 : 1;
}

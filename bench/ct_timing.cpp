// Fixed-against-random timing of the engine's private-key operations, for
// the kernels that valgrind's constant-time check cannot run (AVX-512 IFMA):
// each measurement times one operation on an input of one of two classes,
// the class drawn at random per measurement so that whatever else the
// machine does falls on both alike: a fixed input (a sparse value, the kind
// that lays a skipped word or a short window open) or a fresh random one of
// the same length. Welch's t-test then compares the two distributions, over
// all measurements and over those below a few percentiles of them (a long
// tail from interrupts hides a small shift). |t| above 4.5 says the time
// depends on the input.
//   ct_timing [measurements per operation]
// RSA runs on the AVX-512 IFMA kernels where the processor has them (the
// default kernel choice), else on the portable 64-bit C kernels; the curves
// have no IFMA kernels and run on what the dispatch picks (secp224r1's
// MULX/ADX field where the processor has BMI2 and ADX). A control where the
// time does depend on the scalar shows that the comparison can see it.
// Exit status 1 when any verdict is not the expected one.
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

#include "ECDSA.h"
#include "ECurve.h"
#include "ENUM.h"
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

// Times op on inputs of the two classes, interleaved at random; the input is
// made before the clock starts.
double measure(int count, const std::function<void(ENUM*, int)>& make, const std::function<void(const ENUM*)>& op) {
    std::vector<Sample> samples;
    samples.reserve((size_t)count);
    ENUM in;
    for (int i = 0; i < count + kWarmUp; ++i) {
        const int cls = (int)(rng()() & 1);
        make(&in, cls);
        const auto t0 = std::chrono::steady_clock::now();
        op(&in);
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
                                  : (leak ? "LEAK: time depends on the input" : "no dependence found");
    printf("  %-34s %-40s n=%-7d |t|=%7.2f  %s\n", what, kernels, count, t, verdict);
    fflush(stdout);
    return leak == control;
}

bool cpuHas(const char* feature) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    if (!strcmp(feature, "avx512ifma")) return __builtin_cpu_supports("avx512ifma");
    if (!strcmp(feature, "adx")) return __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("adx");
#endif
    (void)feature;
    return false;
}

// RSA-2048: the raw CRT exponentiation (the kernels without the blinding
// that would hide an input dependence) and the operation as callers use it.
bool rsa(int count) {
    RSAKEY key;
    memset(&key, 0, sizeof key);
    if (E_RSA_GenerateKey(&key, 2048, 65537) != 1) {
        fprintf(stderr, "rsa key generation failed\n");
        return false;
    }
    const bool ifma = cpuHas("avx512ifma");
    EN_SetPortableOnly(ifma ? 0 : 2);
    const char* kernels = ifma ? "AVX-512 IFMA kernels" : "portable C kernels (no AVX-512 IFMA here)";
    ENUM fixed;
    sparseBelow(&fixed, &key.n);
    auto make = [&](ENUM* in, int cls) {
        if (cls) randomBelow(in, &key.n);
        else *in = fixed;
    };
    ENUM out;
    bool ok = report("rsa2048 private, raw CRT", kernels, count,
                     measure(count, make, [&](const ENUM* in) { qx_rsa::privateRaw(&out, in, &key); }));
    ok &= report("rsa2048 private, blinded", kernels, count,
                 measure(count, make, [&](const ENUM* in) { E_RSA_Mod_Exp(&out, in, &key); }));
    EN_SetPortableOnly(0);
    return ok;
}

// Scalar multiplication with a secret scalar, of a variable point (ECDH)
// and of the base point (key generation, signing).
bool curve(int count, int number, const char* name) {
    ECURVE c;
    memset(&c, 0, sizeof c);
    ECKEY peer;
    if (EC_InitCurve(&c, number) != 1 || E_ECDSA_GenerateKeyPair(&c, &peer) != 1) {
        fprintf(stderr, "%s: curve or key failed\n", name);
        return false;
    }
    const char* kernels = number == EC_CURVE_SECP224R1 && cpuHas("adx") ? "MULX/ADX field kernels (no IFMA kernel)"
                                                                       : "dispatched kernels (no IFMA kernel)";
    ENUM fixed;
    sparseBelow(&fixed, &c.order);
    auto make = [&](ENUM* k, int cls) {
        if (cls) randomBelow(k, &c.order);
        else *k = fixed;
    };
    EPOINT R;
    const std::string var = std::string(name) + " k P";
    const std::string base = std::string(name) + " k G";
    bool ok = report(var.c_str(), kernels, count,
                     measure(count, make, [&](const ENUM* k) { c.PointMul(&c, &R, k, &peer.Q); }));
    ok &= report(base.c_str(), kernels, count,
                 measure(count, make, [&](const ENUM* k) { c.PointMulBase(&c, &R, k, &c.G); }));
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
    ENUM fixed;
    sparseBelow(&fixed, &c.order);
    auto make = [&](ENUM* k, int cls) {
        if (cls) randomBelow(k, &c.order);
        else *k = fixed;
    };
    EPOINT R;
    const int old = EC_SetArithmeticMode(0);
    const double t = measure(count, make, [&](const ENUM* k) { c.PointMul(&c, &R, k, &peer.Q); });
    EC_SetArithmeticMode(old);
    return report("control: secp224r1 k P", "sliding window (not constant time)", count, t, true);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? atoi(argv[1]) : 20000;
    if (count < 100) {
        fprintf(stderr, "usage: ct_timing [measurements per operation, at least 100]\n");
        return 2;
    }
    printf("fixed-against-random timing (Welch's t, threshold %.1f)\n", kThreshold);
    bool ok = rsa(count);
    ok &= curve(count, EC_CURVE_SECP224R1, "secp224r1");
    ok &= curve(count, EC_CURVE_SECT233K1, "sect233k1");
    ok &= control(count);
    return ok ? 0 : 1;
}

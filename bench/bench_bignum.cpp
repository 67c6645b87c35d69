// Big-number arithmetic: modular exponentiation with Montgomery products
// (2048-bit modulus and exponent; 1024-bit for a CRT half), a 256-bit modular
// product and a 4096/2048-bit division, beside OpenSSL's BN functions on the
// same numbers.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "ENUM.h"

namespace {

std::vector<uint8_t> randomBytes(size_t n, uint32_t seed, bool topBit, bool odd) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> b(n);
    for (auto& x : b) x = (uint8_t)rng();
    if (topBit) b[0] |= 0x80;
    if (odd) b[n - 1] |= 1;
    return b;
}

struct Operands {
    ENUM base, exp, mod;
    BIGNUM *bb, *be, *bm;
    Operands(size_t bytes, uint32_t seed) {
        auto m = randomBytes(bytes, seed, true, true);
        auto b = randomBytes(bytes, seed + 1, false, false);
        b[0] &= 0x7f;  // below the modulus
        auto e = randomBytes(bytes, seed + 2, true, false);
        U8ToENUM(&mod, m.data(), (int)m.size());
        U8ToENUM(&base, b.data(), (int)b.size());
        U8ToENUM(&exp, e.data(), (int)e.size());
        bm = BN_bin2bn(m.data(), (int)m.size(), nullptr);
        bb = BN_bin2bn(b.data(), (int)b.size(), nullptr);
        be = BN_bin2bn(e.data(), (int)e.size(), nullptr);
    }
    ~Operands() {
        BN_free(bb);
        BN_free(be);
        BN_free(bm);
    }
};

bool sameResult(const ENUM& r, const BIGNUM* br) {
    uint8_t a[ENUM_MAX_BYTES], b[ENUM_MAX_BYTES];
    int na = ENUMToU8(a, &r);
    int nb = BN_bn2bin(br, b);
    return na == nb && std::memcmp(a, b, (size_t)na) == 0;
}

void oursExp(benchmark::State& st, size_t bytes) {
    Operands o(bytes, 7);
    ENUM r;
    for (auto _ : st) {
        EN_ExpMod(&r, &o.base, &o.exp, &o.mod);
        benchmark::DoNotOptimize(r);
    }
    // check against OpenSSL once
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* br = BN_new();
    BN_mod_exp_mont(br, o.bb, o.be, o.bm, ctx, nullptr);
    if (!sameResult(r, br)) st.SkipWithError("result differs from OpenSSL");
    BN_free(br);
    BN_CTX_free(ctx);
}

void opensslExp(benchmark::State& st, size_t bytes) {
    Operands o(bytes, 7);
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* br = BN_new();
    for (auto _ : st) {
        BN_mod_exp_mont(br, o.bb, o.be, o.bm, ctx, nullptr);
        benchmark::DoNotOptimize(br);
    }
    BN_free(br);
    BN_CTX_free(ctx);
}

void oursMulMod256(benchmark::State& st) {
    Operands o(32, 11);
    ENUM r;
    for (auto _ : st) {
        EN_MulMod(&r, &o.base, &o.exp, &o.mod);
        benchmark::DoNotOptimize(r);
    }
}

void opensslMulMod256(benchmark::State& st) {
    Operands o(32, 11);
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* br = BN_new();
    for (auto _ : st) {
        BN_mod_mul(br, o.bb, o.be, o.bm, ctx);
        benchmark::DoNotOptimize(br);
    }
    BN_free(br);
    BN_CTX_free(ctx);
}

void oursDiv(benchmark::State& st) {
    auto a = randomBytes(512, 21, true, false);
    auto d = randomBytes(256, 22, true, false);
    ENUM ea, ed, q, r;
    U8ToENUM(&ea, a.data(), 512);
    U8ToENUM(&ed, d.data(), 256);
    for (auto _ : st) {
        EN_Div(&q, &r, &ea, &ed);
        benchmark::DoNotOptimize(r);
    }
}

void opensslDiv(benchmark::State& st) {
    auto a = randomBytes(512, 21, true, false);
    auto d = randomBytes(256, 22, true, false);
    BIGNUM* ba = BN_bin2bn(a.data(), 512, nullptr);
    BIGNUM* bd = BN_bin2bn(d.data(), 256, nullptr);
    BIGNUM *q = BN_new(), *r = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    for (auto _ : st) {
        BN_div(q, r, ba, bd, ctx);
        benchmark::DoNotOptimize(r);
    }
    BN_free(ba);
    BN_free(bd);
    BN_free(q);
    BN_free(r);
    BN_CTX_free(ctx);
}

void oursInv256(benchmark::State& st) {
    Operands o(32, 31);
    ENUM r;
    for (auto _ : st) {
        EN_Inv(&r, &o.base, &o.mod);
        benchmark::DoNotOptimize(r);
    }
}

void opensslInv256(benchmark::State& st) {
    Operands o(32, 31);
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* br = BN_new();
    for (auto _ : st) {
        BN_mod_inverse(br, o.bb, o.bm, ctx);
        benchmark::DoNotOptimize(br);
    }
    BN_free(br);
    BN_CTX_free(ctx);
}

const bool registered = [] {
    benchmark::RegisterBenchmark("ours/inv/256", oursInv256);
    benchmark::RegisterBenchmark("openssl/inv/256", opensslInv256);
    benchmark::RegisterBenchmark("ours/modexp/2048", oursExp, (size_t)256)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("openssl/modexp/2048", opensslExp, (size_t)256)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ours/modexp/1024", oursExp, (size_t)128)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("openssl/modexp/1024", opensslExp, (size_t)128)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ours/mulmod/256", oursMulMod256);
    benchmark::RegisterBenchmark("openssl/mulmod/256", opensslMulMod256);
    benchmark::RegisterBenchmark("ours/div/4096by2048", oursDiv);
    benchmark::RegisterBenchmark("openssl/div/4096by2048", opensslDiv);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();

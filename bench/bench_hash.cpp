// Digest throughput: our one-shot functions beside OpenSSL's one-shot calls
// on the same data, at 64 bytes and 8 KiB.
#include <benchmark/benchmark.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MD5.h"
#include "SHA1.h"
#include "SHA256.h"
#include "SHA512.h"

namespace {

// Each row times one complete digest call on a buffer filled from a fixed seed, so both libraries
// hash identical bytes in every run. registerAll crosses four digests with two sizes and two
// libraries, 16 rows, and wraps each function in a lambda with a common argument order, which lets
// run() time them all alike.
std::vector<uint8_t> input(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 0x12345678u;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly (bit 0 just alternates), so the byte
        // comes from the top.
        b = static_cast<uint8_t>(x >> 24);
    }
    return v;
}

template <typename F>
void run(benchmark::State& st, size_t n, F f) {
    const std::vector<uint8_t> data = input(n);
    // Sized for SHA-512, the longest digest here.
    uint8_t out[64];
    for (auto _ : st) {
        f(out, data.data(), n);
        // Together these two calls make the compiler treat the digest as read, so the work cannot
        // be dropped.
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(n));
}

struct Entry {
    const char* name;
    void (*ours)(unsigned char*, const unsigned char*, uint32_t);
    unsigned char* (*ossl)(const unsigned char*, size_t, unsigned char*);
};

const Entry kEntries[] = {
    {"md5", E_MD5, MD5},
    {"sha1", E_SHA1, SHA1},
    {"sha256", E_SHA256, SHA256},
    {"sha512", E_SHA512, SHA512},
};

int registerAll() {
    const struct {
        size_t n;
        const char* label;
    } sizes[] = {{64, "64B"}, {8192, "8KiB"}};
    for (const Entry& e : kEntries) {
        for (const auto& s : sizes) {
            const std::string op = std::string(e.name) + "/" + s.label;
            // The lambdas copy these values because they run after sizes has gone out of scope.
            auto ours = e.ours;
            auto ossl = e.ossl;
            const size_t n = s.n;
            benchmark::RegisterBenchmark(("ours/" + op).c_str(), [=](benchmark::State& st) {
                run(st, n, [=](uint8_t* out, const uint8_t* d, size_t len) {
                    // The narrowing loses nothing, as the largest size is 8192.
                    ours(out, d, static_cast<uint32_t>(len));
                });
            });
            benchmark::RegisterBenchmark(("openssl/" + op).c_str(), [=](benchmark::State& st) {
                run(st, n, [=](uint8_t* out, const uint8_t* d, size_t len) { ossl(d, len, out); });
            });
        }
    }
    return 0;
}

const int kRegistered = registerAll();

}  // namespace

BENCHMARK_MAIN();

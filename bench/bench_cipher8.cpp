// 8-byte block cipher throughput: triple DES in CBC mode at 8 KiB, our mode
// functions beside OpenSSL's EVP des-ede3-cbc (padding off) on the same key,
// IV and data.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "DES3.h"
#include "DES3_CBC.h"

namespace {

constexpr size_t kLen = 8192;

std::vector<uint8_t> input(size_t n, uint32_t x) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return v;
}

const std::vector<uint8_t> kKey = input(24, 1);
const std::vector<uint8_t> kIv = input(8, 2);

void ours(benchmark::State& st, bool decrypt) {
    const std::vector<uint8_t> data = input(kLen, 3);
    std::vector<uint8_t> out(kLen);
    E_DES3_KEY ks;
    if (E_DES3_GenerateKey(&ks, kKey.data()) != 1) {
        st.SkipWithError("key setup");
        return;
    }
    unsigned char iv[8];
    for (auto _ : st) {
        memcpy(iv, kIv.data(), 8);
        if (decrypt)
            E_DES3_CBC_Decrypt(&ks, out.data(), data.data(), (int32_t)kLen, iv);
        else
            E_DES3_CBC_Encrypt(&ks, out.data(), data.data(), (int32_t)kLen, iv);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(kLen));
}

void openssl(benchmark::State& st, bool decrypt) {
    const std::vector<uint8_t> data = input(kLen, 3);
    std::vector<uint8_t> out(kLen);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx || EVP_CipherInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, kKey.data(), kIv.data(), decrypt ? 0 : 1) != 1) {
        st.SkipWithError("EVP init");
        EVP_CIPHER_CTX_free(ctx);
        return;
    }
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    for (auto _ : st) {
        int n = 0;
        EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, kIv.data(), -1);
        EVP_CipherUpdate(ctx, out.data(), &n, data.data(), (int)kLen);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(kLen));
    EVP_CIPHER_CTX_free(ctx);
}

}  // namespace

BENCHMARK_CAPTURE(ours, enc, false)->Name("ours/des3-cbc-encrypt/8KiB");
BENCHMARK_CAPTURE(openssl, enc, false)->Name("openssl/des3-cbc-encrypt/8KiB");
BENCHMARK_CAPTURE(ours, dec, true)->Name("ours/des3-cbc-decrypt/8KiB");
BENCHMARK_CAPTURE(openssl, dec, true)->Name("openssl/des3-cbc-decrypt/8KiB");

BENCHMARK_MAIN();

// 16-byte block cipher throughput: SEED-CBC, ARIA-128-CBC and AES-128-CBC at
// 8 KiB, encryption and decryption, our mode functions beside OpenSSL's EVP
// ciphers (padding off; SEED from the legacy provider) on the same key, IV
// and data.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "AES.h"
#include "ARIA.h"
#include "SEED.h"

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

const std::vector<uint8_t> kKey = input(16, 1);
const std::vector<uint8_t> kIv = input(16, 2);

using CbcFn = std::function<void(unsigned char* out, const unsigned char* in, int32_t len, unsigned char* iv)>;

void runOurs(benchmark::State& st, const CbcFn& fn) {
    const std::vector<uint8_t> data = input(kLen, 3);
    std::vector<uint8_t> out(kLen);
    unsigned char iv[16];
    for (auto _ : st) {
        memcpy(iv, kIv.data(), 16);
        fn(out.data(), data.data(), static_cast<int32_t>(kLen), iv);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(kLen));
}

void seedOurs(benchmark::State& st, bool decrypt) {
    E_SEED_KEY k;
    E_SEED_GenerateKey(&k, kKey.data());
    runOurs(st, [&](unsigned char* o, const unsigned char* i, int32_t n, unsigned char* iv) {
        if (decrypt)
            E_SEED_CBC_Decrypt(&k, o, i, n, iv);
        else
            E_SEED_CBC_Encrypt(&k, o, i, n, iv);
    });
}

void ariaOurs(benchmark::State& st, bool decrypt, int level) {
    E_ARIA_LimitAccel(level);
    E_ARIA_KEY k;
    E_ARIA_GenerateKey(&k, kKey.data(), 128);
    runOurs(st, [&](unsigned char* o, const unsigned char* i, int32_t n, unsigned char* iv) {
        if (decrypt)
            E_ARIA_CBC_Decrypt(&k, o, i, n, iv);
        else
            E_ARIA_CBC_Encrypt(&k, o, i, n, iv);
    });
    E_ARIA_LimitAccel(-1);
}

void aesOurs(benchmark::State& st, bool decrypt, int level) {
    E_AES_LimitAccel(level);
    E_AES_KEY k;
    E_AES_GenerateKey(&k, kKey.data(), 128);
    runOurs(st, [&](unsigned char* o, const unsigned char* i, int32_t n, unsigned char* iv) {
        if (decrypt)
            E_AES_CBC_Decrypt(&k, o, i, n, iv);
        else
            E_AES_CBC_Encrypt(&k, o, i, n, iv);
    });
    E_AES_LimitAccel(-1);
}

void openssl(benchmark::State& st, const char* name, bool decrypt) {
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    (void)legacy;
    (void)deflt;
    const std::vector<uint8_t> data = input(kLen, 3);
    std::vector<uint8_t> out(kLen);
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!cipher || !ctx ||
        EVP_CipherInit_ex(ctx, cipher, nullptr, kKey.data(), kIv.data(), decrypt ? 0 : 1) != 1) {
        st.SkipWithError("EVP init");
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
        return;
    }
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    for (auto _ : st) {
        int n = 0;
        EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, kIv.data(), -1);
        EVP_CipherUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(kLen));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(kLen));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
}

}  // namespace

BENCHMARK_CAPTURE(seedOurs, enc, false)->Name("ours/seed-cbc-encrypt/8KiB");
BENCHMARK_CAPTURE(openssl, enc, "SEED-CBC", false)->Name("openssl/seed-cbc-encrypt/8KiB");
BENCHMARK_CAPTURE(seedOurs, dec, true)->Name("ours/seed-cbc-decrypt/8KiB");
BENCHMARK_CAPTURE(openssl, dec, "SEED-CBC", true)->Name("openssl/seed-cbc-decrypt/8KiB");

BENCHMARK_CAPTURE(ariaOurs, enc, false, -1)->Name("ours/aria-128-cbc-encrypt/8KiB");
BENCHMARK_CAPTURE(openssl, enc, "ARIA-128-CBC", false)->Name("openssl/aria-128-cbc-encrypt/8KiB");
BENCHMARK_CAPTURE(ariaOurs, dec, true, -1)->Name("ours/aria-128-cbc-decrypt/8KiB");
BENCHMARK_CAPTURE(openssl, dec, "ARIA-128-CBC", true)->Name("openssl/aria-128-cbc-decrypt/8KiB");

BENCHMARK_CAPTURE(aesOurs, enc, false, -1)->Name("ours/aes-128-cbc-encrypt/8KiB");
BENCHMARK_CAPTURE(openssl, enc, "AES-128-CBC", false)->Name("openssl/aes-128-cbc-encrypt/8KiB");
BENCHMARK_CAPTURE(aesOurs, dec, true, -1)->Name("ours/aes-128-cbc-decrypt/8KiB");
BENCHMARK_CAPTURE(openssl, dec, "AES-128-CBC", true)->Name("openssl/aes-128-cbc-decrypt/8KiB");
// The narrower paths alone (no OpenSSL counterpart; for information): what
// CPUs without AVX-512 / VAES, or without GFNI / AES-NI, get.
BENCHMARK_CAPTURE(ariaOurs, enc_tables, false, 0)->Name("tables/aria-128-cbc-encrypt/8KiB");
BENCHMARK_CAPTURE(ariaOurs, dec_tables, true, 0)->Name("tables/aria-128-cbc-decrypt/8KiB");
BENCHMARK_CAPTURE(ariaOurs, dec_gfni128, true, 1)->Name("gfni128/aria-128-cbc-decrypt/8KiB");
BENCHMARK_CAPTURE(aesOurs, enc_tables, false, 0)->Name("tables/aes-128-cbc-encrypt/8KiB");
BENCHMARK_CAPTURE(aesOurs, dec_tables, true, 0)->Name("tables/aes-128-cbc-decrypt/8KiB");
BENCHMARK_CAPTURE(aesOurs, dec_aesni128, true, 1)->Name("aesni128/aes-128-cbc-decrypt/8KiB");

BENCHMARK_MAIN();

// QXTK_PRIKEY_Decrypt of an RSA-2048 key protected by `openssl pkcs8` (PBES2,
// PBKDF2 with 2048 iterations: SEED-CBC with HMAC-SHA1, AES-256-CBC with
// HMAC-SHA256) beside OpenSSL's PKCS8_decrypt on the same files. The
// derivation dominates both.
#include <benchmark/benchmark.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QXToolkit.h"

namespace {

const char kPass[] = "test1234";

std::vector<unsigned char> keyFile(const char* name) {
    std::string path = std::string(QX_SOURCE_DIR) + "/toolkit/api/tests/data/keys/" + name;
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> v((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (v.empty()) std::abort();
    return v;
}

void ours_decrypt(benchmark::State& state, const char* file) {
    std::vector<unsigned char> enc = keyFile(file);
    void* ctx = nullptr;
    if (QXTK_API_Init(&ctx, const_cast<char*>("/nonexistent-bench-workdir")) != 0) std::abort();
    BINSTR in{enc.data(), static_cast<int>(enc.size())};
    BINSTR out{nullptr, 0};
    for (auto _ : state) {
        if (QXTK_PRIKEY_Decrypt(ctx, const_cast<char*>(kPass), &in, &out) != 0) std::abort();
        benchmark::DoNotOptimize(out.data);
    }
    QXTK_BINSTR_Delete(&out);
    QXTK_API_Finish(&ctx);
}

void openssl_decrypt(benchmark::State& state, const char* file) {
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    if (!legacy || !deflt) std::abort();
    std::vector<unsigned char> enc = keyFile(file);
    for (auto _ : state) {
        const unsigned char* p = enc.data();
        X509_SIG* sig = d2i_X509_SIG(nullptr, &p, static_cast<long>(enc.size()));
        PKCS8_PRIV_KEY_INFO* info = sig ? PKCS8_decrypt(sig, kPass, sizeof kPass - 1) : nullptr;
        if (!info) std::abort();
        benchmark::DoNotOptimize(info);
        PKCS8_PRIV_KEY_INFO_free(info);
        X509_SIG_free(sig);
    }
}

}  // namespace

BENCHMARK_CAPTURE(ours_decrypt, seed, "bench_seed.der")->Name("ours/prikey_decrypt_seed_cbc_2048iter");
BENCHMARK_CAPTURE(openssl_decrypt, seed, "bench_seed.der")->Name("openssl/prikey_decrypt_seed_cbc_2048iter");
BENCHMARK_CAPTURE(ours_decrypt, aes, "bench_aes256.der")->Name("ours/prikey_decrypt_aes256_hmacsha256_2048iter");
BENCHMARK_CAPTURE(openssl_decrypt, aes, "bench_aes256.der")->Name("openssl/prikey_decrypt_aes256_hmacsha256_2048iter");

BENCHMARK_MAIN();

// The toolkit API's Base64 export on 8 KiB, beside the foundation's encoder
// alone (what the export adds: the entry pattern with logging off, the copies
// in and out) and beside OpenSSL's EVP_EncodeBlock on the same bytes.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <cstdlib>
#include <vector>

#include "QXEncrypt.h"
#include "QXToolkit.h"
#include "UBase.h"

namespace {

const size_t kSize = 8192;

std::vector<unsigned char> input() {
    std::vector<unsigned char> v(kSize);
    for (size_t i = 0; i < kSize; ++i) v[i] = static_cast<unsigned char>(i * 131 + 7);
    return v;
}

void ours_base64_encode_8k(benchmark::State& state) {
    std::vector<unsigned char> in = input();
    void* ctx = nullptr;
    if (QXTK_API_Init(&ctx, const_cast<char*>("/nonexistent-bench-workdir")) != 0) std::abort();
    BINSTR src{in.data(), static_cast<int>(in.size())};
    BINSTR out{nullptr, 0};
    for (auto _ : state) {
        if (QXTK_BASE64_Encode(ctx, &src, &out) != 0) std::abort();
        benchmark::DoNotOptimize(out.data);
    }
    QXTK_BINSTR_Delete(&out);
    QXTK_API_Finish(&ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

void ours_base64_encode_8k_util(benchmark::State& state) {
    std::vector<unsigned char> in = input();
    B514Q::ByteString src(in.data(), static_cast<long>(in.size()));
    B514Q::ByteString out;
    for (auto _ : state) {
        if (UBase::base64Encode(src, &out) != 0) std::abort();
        benchmark::DoNotOptimize(out.getBuffer());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

void openssl_base64_encode_8k(benchmark::State& state) {
    std::vector<unsigned char> in = input();
    std::vector<unsigned char> out(kSize / 3 * 4 + 8);
    for (auto _ : state) {
        int n = EVP_EncodeBlock(out.data(), in.data(), static_cast<int>(in.size()));
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

// The session cipher: the export (SEED 48, AES-128 80) against the bare crypto
// layer call and EVP, CBC with PKCS#7 padding.
struct SessionCase {
    int api;
    int layer;
    const char* evp;
};
const SessionCase kSeed = {48, 3020, "SEED-CBC"};
const SessionCase kAes = {80, 3110, "AES-128-CBC"};

void ours_session_encrypt(benchmark::State& state, const SessionCase& c) {
    size_t n = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> in(n, 0x5a), key(16, 1), iv(16, 2);
    void* ctx = nullptr;
    if (QXTK_API_Init(&ctx, const_cast<char*>("/nonexistent-bench-workdir")) != 0) std::abort();
    BINSTR k{key.data(), 16}, v{iv.data(), 16}, src{in.data(), static_cast<int>(n)}, out{nullptr, 0};
    if (QXTK_CRYPT_SetKeyAndIV(ctx, c.api, &k, &v) != 0) std::abort();
    for (auto _ : state) {
        if (QXTK_CRYPT_Encrypt(ctx, &src, &out) != 0) std::abort();
        benchmark::DoNotOptimize(out.data);
    }
    QXTK_BINSTR_Delete(&out);
    QXTK_API_Finish(&ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void layer_session_encrypt(benchmark::State& state, const SessionCase& c) {
    size_t n = static_cast<size_t>(state.range(0));
    B514Q::ByteString in(std::vector<unsigned char>(n, 0x5a).data(), static_cast<long>(n));
    B514Q::ByteString key(std::vector<unsigned char>(16, 1).data(), 16), iv(std::vector<unsigned char>(16, 2).data(), 16);
    B514Q::ByteString out;
    QXEncrypt enc;
    for (auto _ : state) {
        if (enc.EncryptData(c.layer, 4, key, iv, in, &out, 2) != 0) std::abort();
        benchmark::DoNotOptimize(out.getBuffer());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void openssl_session_encrypt(benchmark::State& state, const SessionCase& c) {
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    (void)legacy;
    (void)deflt;
    size_t n = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> in(n, 0x5a), key(16, 1), iv(16, 2), out(n + 32);
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, c.evp, nullptr);
    if (!cipher) {
        state.SkipWithError("cipher not available");
        return;
    }
    EVP_CIPHER_CTX* x = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int l1 = 0, l2 = 0;
        if (EVP_EncryptInit_ex(x, cipher, nullptr, key.data(), iv.data()) != 1 ||
            EVP_EncryptUpdate(x, out.data(), &l1, in.data(), static_cast<int>(n)) != 1 ||
            EVP_EncryptFinal_ex(x, out.data() + l1, &l2) != 1)
            std::abort();
        benchmark::DoNotOptimize(l2);
    }
    EVP_CIPHER_CTX_free(x);
    EVP_CIPHER_free(cipher);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void ours_hmac_sha256(benchmark::State& state) {
    size_t n = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> in(n, 0x33);
    void* ctx = nullptr;
    if (QXTK_API_Init(&ctx, const_cast<char*>("/nonexistent-bench-workdir")) != 0) std::abort();
    BINSTR src{in.data(), static_cast<int>(n)}, mac{nullptr, 0};
    char pw[] = "session mac key 0123456789abcdef";
    for (auto _ : state) {
        if (QXTK_CRYPT_GenMAC(ctx, 4, pw, &src, &mac) != 0) std::abort();
        benchmark::DoNotOptimize(mac.data);
    }
    QXTK_BINSTR_Delete(&mac);
    QXTK_API_Finish(&ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void openssl_hmac_sha256(benchmark::State& state) {
    size_t n = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> in(n, 0x33);
    const char pw[] = "session mac key 0123456789abcdef";
    unsigned char md[32];
    unsigned int len = 0;
    for (auto _ : state) {
        if (!HMAC(EVP_sha256(), pw, sizeof pw - 1, in.data(), n, md, &len)) std::abort();
        benchmark::DoNotOptimize(md);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

}  // namespace

BENCHMARK_CAPTURE(ours_session_encrypt, seed, kSeed)->Name("ours/session_encrypt_seed_cbc")->Arg(16)->Arg(8192);
BENCHMARK_CAPTURE(openssl_session_encrypt, seed, kSeed)->Name("openssl/session_encrypt_seed_cbc")->Arg(16)->Arg(8192);
BENCHMARK_CAPTURE(layer_session_encrypt, seed, kSeed)->Name("ours/session_encrypt_seed_cbc_layer_alone")->Arg(16)->Arg(8192);
BENCHMARK_CAPTURE(openssl_session_encrypt, seed2, kSeed)->Name("openssl/session_encrypt_seed_cbc_layer_alone")->Arg(16)->Arg(8192);
BENCHMARK_CAPTURE(ours_session_encrypt, aes, kAes)->Name("ours/session_encrypt_aes128_cbc")->Arg(16)->Arg(8192);
BENCHMARK_CAPTURE(openssl_session_encrypt, aes, kAes)->Name("openssl/session_encrypt_aes128_cbc")->Arg(16)->Arg(8192);
BENCHMARK_CAPTURE(layer_session_encrypt, aes, kAes)->Name("ours/session_encrypt_aes128_cbc_layer_alone")->Arg(16)->Arg(8192);
BENCHMARK_CAPTURE(openssl_session_encrypt, aes2, kAes)->Name("openssl/session_encrypt_aes128_cbc_layer_alone")->Arg(16)->Arg(8192);
BENCHMARK(ours_hmac_sha256)->Name("ours/hmac_sha256_genmac")->Arg(64)->Arg(8192);
BENCHMARK(openssl_hmac_sha256)->Name("openssl/hmac_sha256_genmac")->Arg(64)->Arg(8192);
BENCHMARK(ours_base64_encode_8k)->Name("ours/base64_encode_8k");
BENCHMARK(openssl_base64_encode_8k)->Name("openssl/base64_encode_8k");
BENCHMARK(ours_base64_encode_8k_util)->Name("ours/base64_encode_8k_util_alone");
BENCHMARK(openssl_base64_encode_8k)->Name("openssl/base64_encode_8k_util_alone");

BENCHMARK_MAIN();

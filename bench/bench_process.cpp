// The process library's costs. CTP_EncryptData of 1 MB with SEED-CBC through
// the facade and the binding (ours/) beside QXTK_CRYPT_Encrypt on a toolkit
// context of its own (baseline/), and beside OpenSSL's EVP seed-cbc
// (openssl/process_seedcbc_evp_1mb, against our toolkit call). Frames:
// MakeContentInfo plus ParseContentInfo of a 1 MB payload beside OpenSSL's
// EVP_EncodeBlock plus EVP_DecodeBlock of the same bytes.
#include <dlfcn.h>

#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include "CryptoProcAPI.h"
#include "GenContent.h"
#include "QXToolkit.h"

namespace {

const size_t kSize = 1 << 20;

std::vector<unsigned char> Payload() {
    std::vector<unsigned char> v(kSize);
    for (size_t i = 0; i < kSize; ++i) v[i] = static_cast<unsigned char>(i * 131 + 7);
    return v;
}

const unsigned char kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const unsigned char kIV[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

void FacadeEncrypt(benchmark::State& state) {
    void* h = nullptr;
    if (CTP_Initalize(&h, nullptr, 0, const_cast<char*>(QX_TOOLKIT_DIR)) != 0) {
        state.SkipWithError("no toolkit");
        return;
    }
    CTP_SetSymAlg(h, 48);
    std::vector<unsigned char> data = Payload();
    char* out = nullptr;
    int len = 0;
    // Key and IV set once (mode 64); the loop encrypts with them (mode 0).
    if (CTP_EncryptData(h, 64, false, (char*)kKey, 16, (char*)kIV, 16, (char*)data.data(), 16, &out, &len) != 0)
        state.SkipWithError("set key");
    CTP_MemFree(&out);
    for (auto _ : state) {
        if (CTP_EncryptData(h, 0, false, nullptr, 0, nullptr, 0, (char*)data.data(), (int)kSize, &out, &len) != 0)
            state.SkipWithError("encrypt");
        CTP_MemFree(&out);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
    CTP_UnInitalize(h);
}

void ToolkitEncrypt(benchmark::State& state) {
    void* ctx = nullptr;
    QXTK_API_Init(&ctx, const_cast<char*>(QX_TOOLKIT_DIR));
    BINSTR key{const_cast<unsigned char*>(kKey), 16}, iv{const_cast<unsigned char*>(kIV), 16};
    QXTK_CRYPT_SetKeyAndIV(ctx, 48, &key, &iv);
    std::vector<unsigned char> data = Payload();
    BINSTR in{data.data(), (int)kSize};
    for (auto _ : state) {
        BINSTR out{nullptr, 0};
        if (QXTK_CRYPT_Encrypt(ctx, &in, &out) != 0) state.SkipWithError("encrypt");
        QXTK_BINSTR_Delete(&out);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
    QXTK_API_Finish(&ctx);
}

void EvpSeed(benchmark::State& state) {
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* def = OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "SEED-CBC", nullptr);
    if (!cipher) {
        state.SkipWithError("no seed-cbc");
        return;
    }
    std::vector<unsigned char> data = Payload(), out(kSize + 32);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int n = 0, m = 0;
        EVP_EncryptInit_ex(c, cipher, nullptr, kKey, kIV);
        EVP_EncryptUpdate(c, out.data(), &n, data.data(), (int)kSize);
        EVP_EncryptFinal_ex(c, out.data() + n, &m);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kSize);
    EVP_CIPHER_CTX_free(c);
    EVP_CIPHER_free(cipher);
    OSSL_PROVIDER_unload(legacy);
    OSSL_PROVIDER_unload(def);
}

void FrameRoundTrip(benchmark::State& state) {
    CGenContent gc(0, 48, 2, QX_TOOLKIT_DIR);
    if (gc.Init() != 0) {
        state.SkipWithError("no toolkit");
        return;
    }
    std::vector<unsigned char> data = Payload();
    for (auto _ : state) {
        char* text = nullptr;
        int len = 0;
        if (gc.MakeContentInfo(0, (char*)data.data(), (int)kSize, &text, &len) != 0) state.SkipWithError("make");
        std::string tagged = "<Kestrovan:ENCRYTPED_DATA>" + std::string(text, len) + "</Kestrovan:ENCRYTPED_DATA>";
        gc.MemFree(&text);
        char* out = nullptr;
        int type = 0;
        if (gc.ParseContentInfo(tagged.data(), (int)tagged.size(), &type, &out, &len) != 0)
            state.SkipWithError("parse");
        gc.MemFree(&out);
        // Reading stored the raw version bytes as digits; start over at 1.0.
        gc.m_nFrameVerMajor = 1;
        gc.m_nFrameVerMinor = 0;
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

void EvpBase64(benchmark::State& state) {
    std::vector<unsigned char> data = Payload();
    std::vector<unsigned char> text(kSize / 3 * 4 + 8), back(kSize + 8);
    for (auto _ : state) {
        int n = EVP_EncodeBlock(text.data(), data.data(), (int)kSize);
        int m = EVP_DecodeBlock(back.data(), text.data(), n);
        benchmark::DoNotOptimize(m);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

}  // namespace

BENCHMARK(FacadeEncrypt)->Name("ours/process_seedcbc_1mb")->Unit(benchmark::kMillisecond);
BENCHMARK(ToolkitEncrypt)->Name("baseline/process_seedcbc_1mb")->Unit(benchmark::kMillisecond);
BENCHMARK(ToolkitEncrypt)->Name("ours/process_seedcbc_evp_1mb")->Unit(benchmark::kMillisecond);
BENCHMARK(EvpSeed)->Name("openssl/process_seedcbc_evp_1mb")->Unit(benchmark::kMillisecond);
BENCHMARK(FrameRoundTrip)->Name("ours/process_frame_roundtrip_1mb")->Unit(benchmark::kMillisecond);
BENCHMARK(EvpBase64)->Name("openssl/process_frame_roundtrip_1mb")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

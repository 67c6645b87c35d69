// Engine function API: the one-shot QREL_EncryptData (SEED-CBC and
// AES-128-CBC with PKCS#5 padding, 16 bytes and 8 KiB) and QREL_SignData
// (RSA-2048 with SHA-256) beside OpenSSL's EVP one-shot calls on the same
// key, IV and data. The OpenSSL side creates a cipher or digest context, sets
// it up with the key, runs it and frees it each time; its cipher is fetched
// once. "bare/..." rows time our CBC mode function alone, for the cost the API
// adds over the algorithm (and the RSA signature of a ready DigestInfo with a
// decoded key).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AES.h"
#include "ASN1_RSA.h"
#include "QREL_API.h"
#include "QREL_Algorithms.h"
#include "RSA.h"
#include "SEED.h"
#include "SHA256.h"

namespace {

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

struct Cipher {
    const char* name;     // our row name and the EVP cipher
    int32_t engineId;
};

const Cipher kSeed = {"SEED-CBC", qrel::ALG_SEED};
const Cipher kAes = {"AES-128-CBC", qrel::ALG_AES_128};

void ours(benchmark::State& st, Cipher c, size_t len) {
    std::vector<uint8_t> ko(1200);
    int32_t koLen = (int32_t)ko.size();
    if (QREL_GenerateKey(ko.data(), &koLen, c.engineId, kKey.data(), 16) != 0) {
        st.SkipWithError("key");
        return;
    }
    const std::vector<uint8_t> data = input(len, 3);
    std::vector<uint8_t> out(len + 32);
    unsigned char iv[16];
    for (auto _ : st) {
        memcpy(iv, kIv.data(), 16);
        int32_t n = (int32_t)out.size();
        if (QREL_EncryptData(ko.data(), koLen, c.engineId, QREL_MODE_CBC, out.data(), &n, data.data(), (int32_t)len, iv,
                             16, QREL_PAD_PKCS5) != 0) {
            st.SkipWithError("encrypt");
            return;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)len);
}

void openssl(benchmark::State& st, Cipher c, size_t len) {
    OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, c.name, nullptr);
    if (!cipher) {
        st.SkipWithError("cipher");
        return;
    }
    const std::vector<uint8_t> data = input(len, 3);
    std::vector<uint8_t> out(len + 32);
    for (auto _ : st) {
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int n1 = 0, n2 = 0;
        if (!ctx || EVP_EncryptInit_ex(ctx, cipher, nullptr, kKey.data(), kIv.data()) != 1 ||
            EVP_EncryptUpdate(ctx, out.data(), &n1, data.data(), (int)len) != 1 ||
            EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2) != 1) {
            st.SkipWithError("evp");
            EVP_CIPHER_CTX_free(ctx);
            break;
        }
        EVP_CIPHER_CTX_free(ctx);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_free(cipher);
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)len);
}

// The mode function alone over the same bytes (data and padding block).
void bare(benchmark::State& st, Cipher c, size_t len) {
    const size_t padded = len - len % 16 + 16;
    std::vector<uint8_t> data = input(len, 3);
    data.resize(padded, (uint8_t)(padded - len));
    std::vector<uint8_t> out(padded);
    E_SEED_KEY sk;
    E_AES_KEY ak;
    E_SEED_GenerateKey(&sk, kKey.data());
    E_AES_GenerateKey(&ak, kKey.data(), 128);
    unsigned char iv[16];
    for (auto _ : st) {
        memcpy(iv, kIv.data(), 16);
        if (c.engineId == kSeed.engineId)
            E_SEED_CBC_Encrypt(&sk, out.data(), data.data(), (int32_t)padded, iv);
        else
            E_AES_CBC_Encrypt(&ak, out.data(), data.data(), (int32_t)padded, iv);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed((int64_t)st.iterations() * (int64_t)len);
}

// ---- RSA-2048 with SHA-256 ----

struct RsaKey {
    std::vector<uint8_t> priv;
    bool ok = false;
    RsaKey() {
        std::vector<uint8_t> pub(4096);
        priv.resize(4096);
        int32_t pl = 4096, vl = 4096;
        ok = QREL_GenerateKeyPair(pub.data(), &pl, priv.data(), &vl, qrel::ALG_RSA_SHA256_2048, nullptr, 0) == 0;
        priv.resize(ok ? (size_t)vl : 0);
    }
};

const RsaKey& rsaKey() {
    static const RsaKey key;
    return key;
}

const std::vector<uint8_t> kMessage = input(256, 4);

void oursSign(benchmark::State& st) {
    const RsaKey& k = rsaKey();
    if (!k.ok) {
        st.SkipWithError("key");
        return;
    }
    std::vector<uint8_t> sig(512);
    for (auto _ : st) {
        int32_t n = (int32_t)sig.size();
        if (QREL_SignData(k.priv.data(), (int32_t)k.priv.size(), qrel::ALG_RSA_SHA256_2048, sig.data(), &n,
                          kMessage.data(), (int32_t)kMessage.size()) != 0) {
            st.SkipWithError("sign");
            return;
        }
        benchmark::DoNotOptimize(sig.data());
    }
}

void opensslSign(benchmark::State& st) {
    const RsaKey& k = rsaKey();
    const unsigned char* p = k.priv.data();
    EVP_PKEY* pkey = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, (long)k.priv.size());
    if (!pkey) {
        st.SkipWithError("key");
        return;
    }
    std::vector<uint8_t> sig(512);
    for (auto _ : st) {
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        size_t n = sig.size();
        if (!md || EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, pkey) != 1 ||
            EVP_DigestSign(md, sig.data(), &n, kMessage.data(), kMessage.size()) != 1) {
            st.SkipWithError("sign");
            EVP_MD_CTX_free(md);
            break;
        }
        EVP_MD_CTX_free(md);
        benchmark::DoNotOptimize(sig.data());
    }
    EVP_PKEY_free(pkey);
}

// The RSA signature alone on a decoded key and a ready DigestInfo.
void bareSign(benchmark::State& st) {
    const RsaKey& k = rsaKey();
    RSAKEY* key = static_cast<RSAKEY*>(calloc(1, sizeof(RSAKEY)));
    if (!k.ok || !key || E_ASN1_GetRSAPrivateKey(key, k.priv.data(), (int32_t)k.priv.size()) != 1) {
        st.SkipWithError("key");
        free(key);
        return;
    }
    static const unsigned char prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                           0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    unsigned char info[sizeof prefix + 32];
    memcpy(info, prefix, sizeof prefix);
    E_SHA256(info + sizeof prefix, kMessage.data(), (uint32_t)kMessage.size());
    std::vector<uint8_t> sig(512);
    for (auto _ : st) {
        int32_t n = 0;
        if (E_RSA_Sign(key, sig.data(), &n, info, (int32_t)sizeof info) != 1) {
            st.SkipWithError("sign");
            break;
        }
        benchmark::DoNotOptimize(sig.data());
    }
    memset(key, 0, sizeof *key);
    free(key);
}

void registerAll() {
    for (const Cipher& c : {kSeed, kAes}) {
        for (size_t len : {size_t(16), size_t(8192)}) {
            const std::string op = std::string("encrypt/") + c.name + "/" + (len == 16 ? "16B" : "8KiB");
            benchmark::RegisterBenchmark(("ours/" + op).c_str(), ours, c, len);
            benchmark::RegisterBenchmark(("openssl/" + op).c_str(), openssl, c, len);
            benchmark::RegisterBenchmark(("bare/" + op).c_str(), bare, c, len);
        }
    }
    benchmark::RegisterBenchmark("ours/sign/RSA-2048-SHA256", oursSign)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("openssl/sign/RSA-2048-SHA256", opensslSign)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("bare/sign/RSA-2048-SHA256", bareSign)->Unit(benchmark::kMicrosecond);
}

const int kRegistered = (registerAll(), 0);

}  // namespace

BENCHMARK_MAIN();

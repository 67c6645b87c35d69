// The process library's costs. CTP_EncryptData of 1 MB with SEED-CBC through
// the facade and the binding (ours/) beside QXTK_CRYPT_Encrypt on a toolkit
// context of its own (baseline/), and beside OpenSSL's EVP seed-cbc
// (openssl/process_seedcbc_evp_1mb, against our toolkit call). Frames:
// MakeContentInfo plus ParseContentInfo of a 1 MB payload beside OpenSSL's
// EVP_EncodeBlock plus EVP_DecodeBlock of the same bytes. Session
// encryption: KVP_EncryptData and KVP_DecryptData of 1 MB under a session
// pair (SEED-CBC and ARIA-128-CBC) beside OpenSSL doing the same steps on the
// same data: EVP SHA-256 trailer, EVP cipher, the frame header and
// EVP_EncodeBlock (and the reverse with EVP_DecodeBlock and the trailer
// check). Signing: KVP_SignData mode 0 with the cached RSA-2048 key over
// 1 KB, through KVP_GetReturnData, beside QXTK_CRYPT_Sign of the same
// content with the same key (baseline/) and OpenSSL's CMS_sign (openssl/).
// Large blocks are not returned to the system between iterations
// (malloc thresholds set once at the start, for both sides).
#include <dlfcn.h>
#include <malloc.h>

#include <cstring>
#include <ctime>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/provider.h>

#include "CryptoProcAPI.h"
#include "GenContent.h"
#include "KestrovanProcessAPI.h"
#include "KestrovanProcessInterface.h"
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
    std::string tagged;
    for (auto _ : state) {
        char* text = nullptr;
        int len = 0;
        if (gc.MakeContentInfo(0, (char*)data.data(), (int)kSize, &text, &len) != 0) state.SkipWithError("make");
        // The server's tags around the text (one copy into a reused string).
        tagged.assign("<Kestrovan:ENCRYTPED_DATA>");
        tagged.append(text, static_cast<size_t>(len));
        tagged.append("</Kestrovan:ENCRYTPED_DATA>");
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

const char kOpen[] = "<Kestrovan:ENCRYTPED_DATA>";
const char kClose[] = "</Kestrovan:ENCRYTPED_DATA>";

// A context with both session pairs set to the bench key and IV.
void* SessionContext(int alg) {
    void* h = new CKestrovanProcessInterface(0, alg, 2, nullptr);
    if (KVP_Init(h, alg, 2, const_cast<char*>(QX_TOOLKIT_DIR)) != 0) {
        KVP_UnInit(h);
        return nullptr;
    }
    tagSESSIONINFO& s = static_cast<CKestrovanProcessInterface*>(h)->m_sessionInfo;
    memcpy(s.keyA, kKey, 16);
    memcpy(s.ivA, kIV, 16);
    memcpy(s.keyB, kKey, 16);
    memcpy(s.ivB, kIV, 16);
    s.nKeyALen = s.nIvALen = s.nKeyBLen = s.nIvBLen = 16;
    return h;
}

const char* EvpName(int alg) { return alg == 48 ? "SEED-CBC" : "ARIA-128-CBC"; }

struct Providers {
    Providers() : legacy(OSSL_PROVIDER_load(nullptr, "legacy")), def(OSSL_PROVIDER_load(nullptr, "default")) {}
    ~Providers() {
        OSSL_PROVIDER_unload(legacy);
        OSSL_PROVIDER_unload(def);
    }
    OSSL_PROVIDER* legacy;
    OSSL_PROVIDER* def;
};

void SessionEncrypt(benchmark::State& state, int alg) {
    void* h = SessionContext(alg);
    if (!h) {
        state.SkipWithError("no toolkit");
        return;
    }
    std::vector<unsigned char> data = Payload();
    char sid[] = "bench";
    for (auto _ : state) {
        if (KVP_EncryptData(h, sid, 5, (char*)data.data(), (int)kSize) != 1) state.SkipWithError("encrypt");
    }
    state.SetBytesProcessed(state.iterations() * kSize);
    KVP_UnInit(h);
}

// The frame text of data under the session pair, as the server would send it.
std::string TaggedFrame(int alg, const std::vector<unsigned char>& data) {
    Providers p;
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, EvpName(alg), nullptr);
    std::vector<unsigned char> plain(data);
    plain.resize(data.size() + 32);
    unsigned int hl = 0;
    EVP_Digest(data.data(), data.size(), plain.data() + data.size(), &hl, EVP_sha256(), nullptr);
    std::vector<unsigned char> frame(7 + plain.size() + 32);
    int n = 0, m = 0;
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(c, cipher, nullptr, kKey, kIV);
    EVP_EncryptUpdate(c, frame.data() + 7, &n, plain.data(), (int)plain.size());
    EVP_EncryptFinal_ex(c, frame.data() + 7 + n, &m);
    EVP_CIPHER_CTX_free(c);
    EVP_CIPHER_free(cipher);
    const size_t len = static_cast<size_t>(n + m);
    frame.resize(7 + len);
    frame[0] = '1';
    frame[1] = '0';
    frame[2] = 0;
    frame[3] = static_cast<unsigned char>(len >> 24);
    frame[4] = static_cast<unsigned char>(len >> 16);
    frame[5] = static_cast<unsigned char>(len >> 8);
    frame[6] = static_cast<unsigned char>(len);
    std::vector<unsigned char> text(frame.size() / 3 * 4 + 8);
    int tl = EVP_EncodeBlock(text.data(), frame.data(), (int)frame.size());
    return std::string(kOpen) + std::string((char*)text.data(), tl) + kClose;
}

void SessionDecrypt(benchmark::State& state, int alg) {
    void* h = SessionContext(alg);
    if (!h) {
        state.SkipWithError("no toolkit");
        return;
    }
    std::string text = TaggedFrame(alg, Payload());
    char sid[] = "bench";
    for (auto _ : state) {
        if (KVP_DecryptData(h, sid, 5, &text[0], (int)text.size()) != 1) state.SkipWithError("decrypt");
    }
    state.SetBytesProcessed(state.iterations() * kSize);
    KVP_UnInit(h);
}

// OpenSSL: trailer, cipher, frame header and Base64 into a result buffer.
void EvpSessionEncrypt(benchmark::State& state, int alg) {
    Providers p;
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, EvpName(alg), nullptr);
    if (!cipher) {
        state.SkipWithError("no cipher");
        return;
    }
    std::vector<unsigned char> data = Payload();
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        std::vector<unsigned char> plain(kSize + 32);
        memcpy(plain.data(), data.data(), kSize);
        unsigned int hl = 0;
        EVP_Digest(data.data(), kSize, plain.data() + kSize, &hl, EVP_sha256(), nullptr);
        std::vector<unsigned char> frame(7 + plain.size() + 32);
        int n = 0, m = 0;
        EVP_EncryptInit_ex(c, cipher, nullptr, kKey, kIV);
        EVP_EncryptUpdate(c, frame.data() + 7, &n, plain.data(), (int)plain.size());
        EVP_EncryptFinal_ex(c, frame.data() + 7 + n, &m);
        const size_t len = static_cast<size_t>(n + m);
        frame[0] = 1;
        frame[1] = 0;
        frame[2] = 0;
        frame[3] = static_cast<unsigned char>(len >> 24);
        frame[4] = static_cast<unsigned char>(len >> 16);
        frame[5] = static_cast<unsigned char>(len >> 8);
        frame[6] = static_cast<unsigned char>(len);
        std::vector<unsigned char> text((7 + len + 2) / 3 * 4 + 1);
        int tl = EVP_EncodeBlock(text.data(), frame.data(), (int)(7 + len));
        benchmark::DoNotOptimize(tl);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
    EVP_CIPHER_CTX_free(c);
    EVP_CIPHER_free(cipher);
}

// OpenSSL: tags, Base64, header, cipher and the trailer check.
void EvpSessionDecrypt(benchmark::State& state, int alg) {
    Providers p;
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, EvpName(alg), nullptr);
    if (!cipher) {
        state.SkipWithError("no cipher");
        return;
    }
    const std::string text = TaggedFrame(alg, Payload());
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        const size_t begin = text.find('>') + 1;
        const size_t end = text.rfind('<');
        std::vector<unsigned char> frame((end - begin) / 4 * 3);
        int fl = EVP_DecodeBlock(frame.data(), (const unsigned char*)text.data() + begin, (int)(end - begin));
        const size_t len = (size_t(frame[3]) << 24) | (size_t(frame[4]) << 16) | (size_t(frame[5]) << 8) | frame[6];
        if (fl < 7 || len > size_t(fl) - 7) state.SkipWithError("frame");
        std::vector<unsigned char> plain(len + 32);
        int n = 0, m = 0;
        EVP_DecryptInit_ex(c, cipher, nullptr, kKey, kIV);
        EVP_DecryptUpdate(c, plain.data(), &n, frame.data() + 7, (int)len);
        EVP_DecryptFinal_ex(c, plain.data() + n, &m);
        const size_t pl = static_cast<size_t>(n + m) - 32;
        unsigned char h[32];
        unsigned int hl = 0;
        EVP_Digest(plain.data(), pl, h, &hl, EVP_sha256(), nullptr);
        if (CRYPTO_memcmp(h, plain.data() + pl, 32) != 0) state.SkipWithError("trailer");
        std::vector<unsigned char> result(plain.begin(), plain.begin() + pl);
        benchmark::DoNotOptimize(result.data());
    }
    state.SetBytesProcessed(state.iterations() * kSize);
    EVP_CIPHER_CTX_free(c);
    EVP_CIPHER_free(cipher);
}

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string SignCert() { return ReadAll(std::string(QX_SOURCE_DIR) + "/toolkit/api/tests/data/cms/sign256.der"); }
std::string SignKey() { return ReadAll(std::string(QX_SOURCE_DIR) + "/toolkit/api/tests/data/cms/sign256.key.der"); }
const std::string kContent(1024, 'c');

void SignDataMode0(benchmark::State& state) {
    CKestrovanProcessInterface* c = new CKestrovanProcessInterface(0, 48, 2, nullptr);
    void* h = c;
    if (KVP_Init(h, 48, 2, const_cast<char*>(QX_TOOLKIT_DIR)) != 0 ||
        KVP_SetRequestScope(h, const_cast<char*>("https://bench.test"), const_cast<char*>("s")) != 0) {
        state.SkipWithError("init");
        KVP_UnInit(h);
        return;
    }
    // The key cached as a login leaves it: protected, for this scope.
    std::string cert = SignCert(), key = SignKey();
    CBinary k(&key[0], static_cast<int>(key.size())), prot;
    tagSESSIONINFO& s = c->m_sessionInfo;
    if (cert.empty() || cert.size() > sizeof s.cachedCert || c->EncryptSessionKey(k, &prot) != 0) {
        state.SkipWithError("cache");
        KVP_UnInit(h);
        return;
    }
    memcpy(s.cachedCert, cert.data(), cert.size());
    s.nCachedCertLen = static_cast<int>(cert.size());
    memcpy(s.cachedPriKey, prot.m_pData, static_cast<size_t>(prot.m_nLength));
    s.nCachedPriKeyLen = prot.m_nLength;
    c->NoteCachedKey(time(nullptr));
    std::string sid = "s", data = kContent;
    for (auto _ : state) {
        if (KVP_SignData(h, &sid[0], 1, 0, &data[0], static_cast<int>(data.size())) != 1) {
            state.SkipWithError("sign");
            break;
        }
        char* out = nullptr;
        int len = 0;
        if (KVP_GetReturnData(h, &out, &len) != 0 || !out) {
            state.SkipWithError("return");
            break;
        }
        KVP_MemFree(h, reinterpret_cast<void**>(&out));
    }
    KVP_UnInit(h);
}

void ToolkitSign(benchmark::State& state) {
    void* ctx = nullptr;
    QXTK_API_Init(&ctx, const_cast<char*>(QX_TOOLKIT_DIR));
    std::string cert = SignCert(), key = SignKey(), data = kContent;
    BINSTR c{reinterpret_cast<unsigned char*>(&cert[0]), static_cast<int>(cert.size())};
    BINSTR k{reinterpret_cast<unsigned char*>(&key[0]), static_cast<int>(key.size())};
    BINSTR in{reinterpret_cast<unsigned char*>(&data[0]), static_cast<int>(data.size())};
    for (auto _ : state) {
        BINSTR sig{nullptr, 0};
        if (QXTK_CRYPT_Sign(ctx, &c, &k, 4, &in, &sig) != 0) {
            state.SkipWithError("sign");
            break;
        }
        QXTK_BINSTR_Delete(&sig);
    }
    QXTK_API_Finish(&ctx);
}

void OpensslCmsSign(benchmark::State& state) {
    std::string cert = SignCert(), key = SignKey();
    const unsigned char* cp = reinterpret_cast<const unsigned char*>(cert.data());
    const unsigned char* kp = reinterpret_cast<const unsigned char*>(key.data());
    X509* x = d2i_X509(nullptr, &cp, static_cast<long>(cert.size()));
    EVP_PKEY* pk = d2i_AutoPrivateKey(nullptr, &kp, static_cast<long>(key.size()));
    if (!x || !pk) {
        state.SkipWithError("load");
    } else {
        for (auto _ : state) {
            BIO* in = BIO_new_mem_buf(kContent.data(), static_cast<int>(kContent.size()));
            CMS_ContentInfo* cms = CMS_sign(x, pk, nullptr, in, CMS_BINARY | CMS_NOSMIMECAP);
            unsigned char* der = nullptr;
            const int n = cms ? i2d_CMS_ContentInfo(cms, &der) : -1;
            if (n <= 0) state.SkipWithError("CMS_sign");
            OPENSSL_free(der);
            CMS_ContentInfo_free(cms);
            BIO_free(in);
        }
    }
    EVP_PKEY_free(pk);
    X509_free(x);
}

}  // namespace

BENCHMARK(SignDataMode0)->Name("ours/process_kvp_signdata_mode0_1kb")->Unit(benchmark::kMicrosecond);
BENCHMARK(ToolkitSign)->Name("baseline/process_kvp_signdata_mode0_1kb")->Unit(benchmark::kMicrosecond);
BENCHMARK(OpensslCmsSign)->Name("openssl/process_kvp_signdata_mode0_1kb")->Unit(benchmark::kMicrosecond);
BENCHMARK(FacadeEncrypt)->Name("ours/process_seedcbc_1mb")->Unit(benchmark::kMillisecond);
BENCHMARK(ToolkitEncrypt)->Name("baseline/process_seedcbc_1mb")->Unit(benchmark::kMillisecond);
BENCHMARK(ToolkitEncrypt)->Name("ours/process_seedcbc_evp_1mb")->Unit(benchmark::kMillisecond);
BENCHMARK(EvpSeed)->Name("openssl/process_seedcbc_evp_1mb")->Unit(benchmark::kMillisecond);
BENCHMARK(FrameRoundTrip)->Name("ours/process_frame_roundtrip_1mb")->Unit(benchmark::kMillisecond);
BENCHMARK(EvpBase64)->Name("openssl/process_frame_roundtrip_1mb")->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) {
    // Big blocks stay in the heap between iterations, on both sides.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    benchmark::Initialize(&argc, argv);
    struct Row {
        const char* name;
        void (*fn)(benchmark::State&, int);
        int alg;
    };
    const Row rows[] = {
        {"ours/process_kvp_encrypt_seed_1mb", SessionEncrypt, 48},
        {"openssl/process_kvp_encrypt_seed_1mb", EvpSessionEncrypt, 48},
        {"ours/process_kvp_decrypt_seed_1mb", SessionDecrypt, 48},
        {"openssl/process_kvp_decrypt_seed_1mb", EvpSessionDecrypt, 48},
        {"ours/process_kvp_encrypt_aria128_1mb", SessionEncrypt, 64},
        {"openssl/process_kvp_encrypt_aria128_1mb", EvpSessionEncrypt, 64},
        {"ours/process_kvp_decrypt_aria128_1mb", SessionDecrypt, 64},
        {"openssl/process_kvp_decrypt_aria128_1mb", EvpSessionDecrypt, 64},
    };
    for (const Row& r : rows)
        benchmark::RegisterBenchmark(r.name, r.fn, r.alg)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The message exports of the toolkit API beside OpenSSL's CMS functions on the
// same key and content: signing (ContentInfo, signingTime, RSA-2048, SHA-256)
// and verifying 1 KB and 1 MB beside CMS_sign and CMS_verify (signer
// certificate not path-checked), enveloping and opening 1 MB under AES-128
// beside CMS_encrypt and CMS_decrypt. Each export runs with its context, its
// argument copies and its output records, as a caller sees it.
//
// Both sides allocate a few buffers of about 1 MB per operation. With the
// allocator's own moving thresholds, whether such a buffer comes from the
// heap or from fresh pages (a page fault for every 4 KB, very dear on a
// virtual machine) depends on what ran before, and the ratios followed the
// order of the runs. The thresholds are therefore fixed for the whole process
// before anything runs, the same for both sides.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "QXToolkit.h"

namespace {

using Bytes = std::vector<uint8_t>;

void die(const char* what) {
    std::fprintf(stderr, "bench_cms_api: %s\n", what);
    std::exit(1);
}

template <class T, class F>
Bytes toDer(T* obj, F i2d) {
    int n = i2d(obj, nullptr);
    if (n <= 0) die("i2d");
    Bytes out(static_cast<size_t>(n));
    unsigned char* p = out.data();
    i2d(obj, &p);
    return out;
}

struct Fixture {
    EVP_PKEY* pkey = nullptr;
    X509* cert = nullptr;
    Bytes certDer, pkcs8;
    void* ctx = nullptr;

    Fixture() {
        EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
        if (!kctx || EVP_PKEY_keygen_init(kctx) <= 0 || EVP_PKEY_CTX_set_rsa_keygen_bits(kctx, 2048) <= 0 ||
            EVP_PKEY_keygen(kctx, &pkey) <= 0)
            die("key generation");
        EVP_PKEY_CTX_free(kctx);
        cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 4243);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400L * 365);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Bench Party"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert, name);
        X509_set_pubkey(cert, pkey);
        if (X509_sign(cert, pkey, EVP_sha256()) <= 0) die("certificate");
        certDer = toDer(cert, i2d_X509);
        PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(pkey);
        pkcs8 = toDer(p8, i2d_PKCS8_PRIV_KEY_INFO);
        PKCS8_PRIV_KEY_INFO_free(p8);
        char dir[] = "/tmp/qx_bench_cms_api_XXXXXX";
        if (!mkdtemp(dir) || QXTK_API_Init(&ctx, dir) != 0) die("context");
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

Bytes content(size_t n) {
    Bytes v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 131 + 7);
    return v;
}

BINSTR view(Bytes& b) { return BINSTR{b.data(), static_cast<int>(b.size())}; }

struct Out {
    BINSTR b{nullptr, 0};
    ~Out() { QXTK_BINSTR_Delete(&b); }
};

// The timed loops keep the export's output record as it is and release it,
// as the OpenSSL loops release theirs: no copy of it is made here.
void oursSignInto(Bytes& data, Out& o) {
    Fixture& f = fixture();
    BINSTR c = view(f.certDer), k = view(f.pkcs8), d = view(data);
    if (QXTK_CMS_MakeSignedData(f.ctx, 0x202, &c, &k, &d, nullptr, &o.b) != 0) die("our signing");
}

Bytes oursSignOnce(Bytes& data) {
    Out o;
    oursSignInto(data, o);
    return Bytes(o.b.data, o.b.data + o.b.length);
}

void oursSign(benchmark::State& state) {
    Bytes data = content(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        Out o;
        oursSignInto(data, o);
        benchmark::DoNotOptimize(o.b.length);
    }
}

void opensslSign(benchmark::State& state) {
    Fixture& f = fixture();
    Bytes data = content(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        BIO* in = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
        CMS_ContentInfo* cms = CMS_sign(f.cert, f.pkey, nullptr, in, CMS_BINARY | CMS_NOSMIMECAP);
        if (!cms) die("CMS_sign");
        unsigned char* out = nullptr;
        if (i2d_CMS_ContentInfo(cms, &out) <= 0) die("i2d_CMS_ContentInfo");
        OPENSSL_free(out);
        CMS_ContentInfo_free(cms);
        BIO_free(in);
    }
}

void oursVerify(benchmark::State& state) {
    Fixture& f = fixture();
    Bytes data = content(static_cast<size_t>(state.range(0)));
    Bytes msg = oursSignOnce(data);
    BINSTR m = view(msg);
    for (auto _ : state) {
        Out o;
        int n = 0;
        if (QXTK_CMS_ProcessSignedData(f.ctx, 0, &m, &o.b, &n) != 0) die("our verification");
        benchmark::DoNotOptimize(o.b.length);
    }
}

void opensslVerify(benchmark::State& state) {
    Bytes data = content(static_cast<size_t>(state.range(0)));
    Bytes msg = oursSignOnce(data);
    for (auto _ : state) {
        const unsigned char* p = msg.data();
        CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(msg.size()));
        if (!cms) die("d2i_CMS_ContentInfo");
        BIO* out = BIO_new(BIO_s_mem());
        if (CMS_verify(cms, nullptr, nullptr, nullptr, out, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1)
            die("CMS_verify");
        BIO_free(out);
        CMS_ContentInfo_free(cms);
    }
}

void oursEnvelopeInto(Bytes& data, Out& o) {
    Fixture& f = fixture();
    BINSTR c = view(f.certDer), d = view(data);
    if (QXTK_CMS_MakeEnvelopedData(f.ctx, 0x202, &c, &d, 80, &o.b) != 0) die("our enveloping");
}

Bytes oursEnvelopeOnce(Bytes& data) {
    Out o;
    oursEnvelopeInto(data, o);
    return Bytes(o.b.data, o.b.data + o.b.length);
}

void oursEnvelope(benchmark::State& state) {
    Bytes data = content(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        Out o;
        oursEnvelopeInto(data, o);
        benchmark::DoNotOptimize(o.b.length);
    }
}

void opensslEnvelope(benchmark::State& state) {
    Fixture& f = fixture();
    Bytes data = content(static_cast<size_t>(state.range(0)));
    STACK_OF(X509)* recips = sk_X509_new_null();
    sk_X509_push(recips, f.cert);
    for (auto _ : state) {
        BIO* in = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
        CMS_ContentInfo* cms = CMS_encrypt(recips, in, EVP_aes_128_cbc(), CMS_BINARY);
        if (!cms) die("CMS_encrypt");
        unsigned char* out = nullptr;
        if (i2d_CMS_ContentInfo(cms, &out) <= 0) die("i2d_CMS_ContentInfo");
        OPENSSL_free(out);
        CMS_ContentInfo_free(cms);
        BIO_free(in);
    }
    sk_X509_free(recips);
}

void oursOpen(benchmark::State& state) {
    Fixture& f = fixture();
    Bytes data = content(static_cast<size_t>(state.range(0)));
    Bytes msg = oursEnvelopeOnce(data);
    BINSTR m = view(msg), c = view(f.certDer), k = view(f.pkcs8);
    for (auto _ : state) {
        Out o;
        if (QXTK_CMS_ProcessEnvelopedData(f.ctx, &c, &k, &m, &o.b) != 0) die("our opening");
        benchmark::DoNotOptimize(o.b.length);
    }
}

void opensslOpen(benchmark::State& state) {
    Fixture& f = fixture();
    Bytes data = content(static_cast<size_t>(state.range(0)));
    Bytes msg = oursEnvelopeOnce(data);
    for (auto _ : state) {
        const unsigned char* p = msg.data();
        CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(msg.size()));
        if (!cms) die("d2i_CMS_ContentInfo");
        BIO* out = BIO_new(BIO_s_mem());
        if (CMS_decrypt(cms, f.pkey, f.cert, nullptr, out, CMS_BINARY) != 1) die("CMS_decrypt");
        BIO_free(out);
        CMS_ContentInfo_free(cms);
    }
}

void pair(const char* op, void (*ours)(benchmark::State&), void (*theirs)(benchmark::State&), long size) {
    benchmark::RegisterBenchmark((std::string("ours/cms_api/") + op).c_str(), ours)
        ->Arg(size)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("openssl/cms_api/") + op).c_str(), theirs)
        ->Arg(size)
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    benchmark::Initialize(&argc, argv);
    fixture();
    pair("sign_1KB", oursSign, opensslSign, 1024);
    pair("sign_1MB", oursSign, opensslSign, 1 << 20);
    pair("verify_1KB", oursVerify, opensslVerify, 1024);
    pair("verify_1MB", oursVerify, opensslVerify, 1 << 20);
    pair("envelope_aes128_1MB", oursEnvelope, opensslEnvelope, 1 << 20);
    pair("open_aes128_1MB", oursOpen, opensslOpen, 1 << 20);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QXTK_API_Finish(&fixture().ctx);
    return 0;
}

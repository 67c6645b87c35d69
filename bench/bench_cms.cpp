// SignedData with RSA-2048, SHA-256 and signed attributes: verifying 1 KB and
// 1 MB messages beside OpenSSL's CMS_verify (signer certificate not
// path-checked) on the same DER, and making one beside CMS_sign.
//
// The key and certificate are made by libcrypto and handed to the toolkit as
// DER (PKCS #8 and X.509), so both sides sign with the same key.
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "ByteString.h"
#include "PSignedData.h"
#include "PSignedDataProcess.h"

namespace {

void die(const char* what) {
    std::fprintf(stderr, "bench_cms: %s\n", what);
    std::exit(1);
}

template <class T, class F>
std::vector<uint8_t> toDer(T* obj, F i2d) {
    int n = i2d(obj, nullptr);
    if (n <= 0) die("i2d");
    std::vector<uint8_t> out(static_cast<size_t>(n));
    unsigned char* p = out.data();
    i2d(obj, &p);
    return out;
}

struct Fixture {
    EVP_PKEY* pkey = nullptr;
    X509* cert = nullptr;
    B514Q::ByteString certDer, pkcs8;

    Fixture() {
        EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
        if (!kctx || EVP_PKEY_keygen_init(kctx) <= 0 || EVP_PKEY_CTX_set_rsa_keygen_bits(kctx, 2048) <= 0 ||
            EVP_PKEY_keygen(kctx, &pkey) <= 0)
            die("key generation");
        EVP_PKEY_CTX_free(kctx);
        cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 4242);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400L * 365);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Bench Signer"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert, name);
        X509_set_pubkey(cert, pkey);
        if (X509_sign(cert, pkey, EVP_sha256()) <= 0) die("certificate");
        std::vector<uint8_t> c = toDer(cert, i2d_X509);
        certDer = B514Q::ByteString(c.data(), static_cast<long>(c.size()));
        PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(pkey);
        std::vector<uint8_t> k = toDer(p8, i2d_PKCS8_PRIV_KEY_INFO);
        PKCS8_PRIV_KEY_INFO_free(p8);
        pkcs8 = B514Q::ByteString(k.data(), static_cast<long>(k.size()));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

B514Q::ByteString content(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 131 + 7);
    return B514Q::ByteString(v.data(), static_cast<long>(n));
}

// Ours, as a ContentInfo: CMS form, signingTime, SHA-256.
B514Q::ByteString oursSign(B514Q::ByteString& data) {
    Fixture& f = fixture();
    PSignedData sd;
    sd.addOption(PSignedData::OPT_CONTENT_INFO);
    sd.setTobeSignedData(data, nullptr);
    sd.setSignedTime(nullptr);
    B514Q::ByteString der;
    if (sd.addSignerCert(f.certDer, f.pkcs8, 1012) != 0 || sd.makeSignedData(&der) != 0) die("our signing");
    return der;
}

void oursVerify(benchmark::State& state) {
    B514Q::ByteString data = content(static_cast<size_t>(state.range(0)));
    B514Q::ByteString der = oursSign(data);
    for (auto _ : state) {
        PSignedDataProcess p;
        if (p.parseSignedData(der, true) != 0) die("our verification");
        benchmark::DoNotOptimize(p.getSignerInfoCnt());
    }
}

void opensslVerify(benchmark::State& state) {
    B514Q::ByteString data = content(static_cast<size_t>(state.range(0)));
    B514Q::ByteString der = oursSign(data);
    for (auto _ : state) {
        const unsigned char* p = der.getBuffer();
        CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, der.getLength());
        if (!cms) die("d2i_CMS_ContentInfo");
        BIO* out = BIO_new(BIO_s_mem());
        if (CMS_verify(cms, nullptr, nullptr, nullptr, out, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1)
            die("CMS_verify");
        BIO_free(out);
        CMS_ContentInfo_free(cms);
    }
}

void oursSignBench(benchmark::State& state) {
    B514Q::ByteString data = content(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(oursSign(data).getLength());
}

void opensslSign(benchmark::State& state) {
    Fixture& f = fixture();
    B514Q::ByteString data = content(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        BIO* in = BIO_new_mem_buf(data.getBuffer(), static_cast<int>(data.getLength()));
        CMS_ContentInfo* cms = CMS_sign(f.cert, f.pkey, nullptr, in, CMS_BINARY | CMS_NOSMIMECAP);
        if (!cms) die("CMS_sign");
        unsigned char* out = nullptr;
        const int n = i2d_CMS_ContentInfo(cms, &out);
        if (n <= 0) die("i2d_CMS_ContentInfo");
        OPENSSL_free(out);
        CMS_ContentInfo_free(cms);
        BIO_free(in);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    fixture();
    benchmark::RegisterBenchmark("ours/cms_rsa2048_sha256/verify_1KB", oursVerify)->Arg(1024)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("openssl/cms_rsa2048_sha256/verify_1KB", opensslVerify)
        ->Arg(1024)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ours/cms_rsa2048_sha256/verify_1MB", oursVerify)
        ->Arg(1 << 20)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("openssl/cms_rsa2048_sha256/verify_1MB", opensslVerify)
        ->Arg(1 << 20)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ours/cms_rsa2048_sha256/sign_1KB", oursSignBench)->Arg(1024)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("openssl/cms_rsa2048_sha256/sign_1KB", opensslSign)
        ->Arg(1024)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

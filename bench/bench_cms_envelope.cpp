// Making and opening a 10 MB AES-256-CBC EnvelopedData for one RSA-2048
// recipient, beside libcrypto's CMS_encrypt and CMS_decrypt on the same
// content, certificate and key (made once by libcrypto and handed to both as
// DER).
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ByteString.h"
#include "PEnvelopedData.h"
#include "PEnvelopedDataProcess.h"

namespace {

const size_t kContentSize = 10 * 1024 * 1024;

void die(const char* what) {
    std::fprintf(stderr, "bench_cms: %s\n", what);
    std::exit(1);
}

struct Fixture {
    EVP_PKEY* pkey = nullptr;
    X509* cert = nullptr;
    std::vector<unsigned char> content;
    B514Q::ByteString certDer, keyDer, bsContent;
    B514Q::ByteString ourMessage;
    std::vector<unsigned char> theirMessage;

    Fixture() : content(kContentSize) {
        for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
        pkey = EVP_RSA_gen(2048);
        cert = X509_new();
        if (!pkey || !cert) die("key");
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 0x1234);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Bench"), -1, -1,
                                   0);
        X509_set_issuer_name(cert, name);
        X509_set_pubkey(cert, pkey);
        if (!X509_sign(cert, pkey, EVP_sha256())) die("certificate");
        unsigned char* p = nullptr;
        int n = i2d_X509(cert, &p);
        if (n <= 0) die("certificate DER");
        certDer.setBuffer(p, n);
        OPENSSL_free(p);
        PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(pkey);
        p = nullptr;
        n = i2d_PKCS8_PRIV_KEY_INFO(p8, &p);
        if (n <= 0) die("key DER");
        keyDer.setBuffer(p, n);
        OPENSSL_clear_free(p, n);
        PKCS8_PRIV_KEY_INFO_free(p8);
        bsContent.setBuffer(content.data(), static_cast<long>(content.size()));
        if (ourMake(&ourMessage) != 0) die("our message");
        theirMessage = theirMake();
    }

    int ourMake(B514Q::ByteString* out) {
        PEnvelopedData e;
        e.setAlgorithm(3122, 4);
        e.addOption(0x02);
        e.choiceRecipientIdentifier(PEnvelopedData::ISSUERANDSERIALNUMBER);
        e.setEncryptedContent(bsContent);
        if (e.addRecipientByCert(certDer) != 0) return 1;
        return e.makeEnvelopedData(out);
    }

    int ourOpen(B514Q::ByteString& message, B514Q::ByteString* out) {
        PEnvelopedDataProcess p;
        if (p.setRecipientIdentifier(certDer, keyDer) != 0 || p.parseEnvelopedData(message) != 0) return 1;
        return p.getContent(out);
    }

    std::vector<unsigned char> theirMake() {
        STACK_OF(X509)* certs = sk_X509_new_null();
        sk_X509_push(certs, cert);
        BIO* in = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
        CMS_ContentInfo* cms = CMS_encrypt(certs, in, EVP_aes_256_cbc(), CMS_BINARY);
        if (!cms) die("CMS_encrypt");
        unsigned char* p = nullptr;
        const int n = i2d_CMS_ContentInfo(cms, &p);
        if (n <= 0) die("CMS DER");
        std::vector<unsigned char> der(p, p + n);
        OPENSSL_free(p);
        CMS_ContentInfo_free(cms);
        BIO_free(in);
        sk_X509_free(certs);
        return der;
    }

    size_t theirOpen(const std::vector<unsigned char>& message) {
        const unsigned char* p = message.data();
        CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(message.size()));
        if (!cms) die("d2i_CMS_ContentInfo");
        BIO* out = BIO_new(BIO_s_mem());
        if (!CMS_decrypt(cms, pkey, cert, nullptr, out, CMS_BINARY)) die("CMS_decrypt");
        const size_t n = BIO_ctrl_pending(out);
        BIO_free(out);
        CMS_ContentInfo_free(cms);
        return n;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void oursMake(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        B514Q::ByteString out;
        if (f.ourMake(&out) != 0) die("make");
        benchmark::DoNotOptimize(out.getBuffer());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kContentSize);
}

void opensslMake(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.theirMake().size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kContentSize);
}

void oursOpen(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        B514Q::ByteString out;
        if (f.ourOpen(f.ourMessage, &out) != 0 || out.getLength() != static_cast<long>(kContentSize)) die("open");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kContentSize);
}

void opensslOpen(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        if (f.theirOpen(f.theirMessage) != kContentSize) die("open");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kContentSize);
}

}  // namespace

BENCHMARK(oursMake)->Name("ours/cms-envelope-aes256-rsa2048/10MiB")->Unit(benchmark::kMillisecond);
BENCHMARK(opensslMake)->Name("openssl/cms-envelope-aes256-rsa2048/10MiB")->Unit(benchmark::kMillisecond);
BENCHMARK(oursOpen)->Name("ours/cms-open-aes256-rsa2048/10MiB")->Unit(benchmark::kMillisecond);
BENCHMARK(opensslOpen)->Name("openssl/cms-open-aes256-rsa2048/10MiB")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

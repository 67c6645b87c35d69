// Making and opening a 10 MB AES-256-CBC signed-and-enveloped message for one
// RSA-2048 signer and recipient (SHA-256), beside libcrypto's PKCS7 functions
// for the same type (PKCS7_dataInit/dataFinal to make, PKCS7_dataDecode and
// PKCS7_signatureVerify to open) on the same content, certificate and key
// (made once by libcrypto and handed to both as DER).
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ByteString.h"
#include "PSignedAndEnvelopedData.h"
#include "PSignedAndEnvelopedDataProcess.h"

namespace {

const size_t kContentSize = 10 * 1024 * 1024;

void die(const char* what) {
    std::fprintf(stderr, "bench_cms_signenv: %s\n", what);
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
        PSignedAndEnvelopedData m;
        m.setContent(bsContent);
        m.setSymmetricKeyAlg(3122, 4);
        if (m.addRecipient(certDer) != 0 || m.addSigner(keyDer, certDer, 1012) != 0) return 1;
        *out = m.makeSignedAndEnvelopedData();
        return m.getErrorCode();
    }

    int ourOpen(B514Q::ByteString& message, B514Q::ByteString* out) {
        PSignedAndEnvelopedDataProcess p;
        p.setReceiverInfo(certDer, keyDer);
        if (p.parseSignedAndEnvelopedData(message, false) != 0) return 1;
        p.getContent(nullptr, out);
        return 0;
    }

    std::vector<unsigned char> theirMake() {
        PKCS7* p7 = PKCS7_new();
        if (!p7 || !PKCS7_set_type(p7, NID_pkcs7_signedAndEnveloped) || !PKCS7_set_cipher(p7, EVP_aes_256_cbc()) ||
            !PKCS7_add_signature(p7, cert, pkey, EVP_sha256()) || !PKCS7_add_certificate(p7, cert) ||
            !PKCS7_add_recipient(p7, cert))
            die("PKCS7 setup");
        BIO* bio = PKCS7_dataInit(p7, nullptr);
        if (!bio || BIO_write(bio, content.data(), static_cast<int>(content.size())) != static_cast<int>(content.size()))
            die("PKCS7_dataInit");
        (void)BIO_flush(bio);
        if (!PKCS7_dataFinal(p7, bio)) die("PKCS7_dataFinal");
        BIO_free_all(bio);
        unsigned char* p = nullptr;
        const int n = i2d_PKCS7(p7, &p);
        if (n <= 0) die("PKCS7 DER");
        std::vector<unsigned char> der(p, p + n);
        OPENSSL_free(p);
        PKCS7_free(p7);
        return der;
    }

    size_t theirOpen(const std::vector<unsigned char>& message) {
        const unsigned char* p = message.data();
        PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(message.size()));
        if (!p7) die("d2i_PKCS7");
        BIO* bio = PKCS7_dataDecode(p7, pkey, nullptr, cert);
        if (!bio) die("PKCS7_dataDecode");
        std::vector<unsigned char> buf(1 << 16);
        size_t total = 0;
        for (int n; (n = BIO_read(bio, buf.data(), static_cast<int>(buf.size()))) > 0;) total += static_cast<size_t>(n);
        STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7);
        for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(signers); ++i)
            if (PKCS7_signatureVerify(bio, p7, sk_PKCS7_SIGNER_INFO_value(signers, i), cert) <= 0)
                die("PKCS7_signatureVerify");
        BIO_free_all(bio);
        PKCS7_free(p7);
        return total;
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

BENCHMARK(oursMake)->Name("ours/pkcs7-signenv-aes256-rsa2048/10MiB")->Unit(benchmark::kMillisecond);
BENCHMARK(opensslMake)->Name("openssl/pkcs7-signenv-aes256-rsa2048/10MiB")->Unit(benchmark::kMillisecond);
BENCHMARK(oursOpen)->Name("ours/pkcs7-signenv-open-aes256-rsa2048/10MiB")->Unit(benchmark::kMillisecond);
BENCHMARK(opensslOpen)->Name("openssl/pkcs7-signenv-open-aes256-rsa2048/10MiB")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

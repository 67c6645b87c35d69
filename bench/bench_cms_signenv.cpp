// Making and opening an AES-256-CBC signed-and-enveloped message of 1, 10 and
// 100 MiB for one RSA-2048 signer and recipient (SHA-256), beside libcrypto's
// PKCS7 functions for the same type (PKCS7_dataInit/dataFinal to make and
// i2d_PKCS7 to write, d2i_PKCS7, PKCS7_dataDecode and PKCS7_signatureVerify to
// open) on the same content, certificate and key (made once by libcrypto and
// handed to both as DER). Both sides hand back the whole message or content
// in a buffer of their own.
//
// Each row also gives peak_x_input: the most memory the operation held at
// once beyond what was resident before it, as a multiple of the content size
// (PeakMemory.h). Only the 100 MiB rows' buffers are mapped for themselves;
// the smaller rows reuse heap memory and show less than they hold.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ByteString.h"
#include "PeakMemory.h"
#include "PSignedAndEnvelopedData.h"
#include "PSignedAndEnvelopedDataProcess.h"

namespace {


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

    explicit Fixture(size_t size) : content(size) {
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
        // The content into a buffer of its own, as ours hands it back.
        std::vector<unsigned char> plain;
        std::vector<unsigned char> buf(1 << 16);
        for (int n; (n = BIO_read(bio, buf.data(), static_cast<int>(buf.size()))) > 0;)
            plain.insert(plain.end(), buf.data(), buf.data() + n);
        const size_t total = plain.size();
        STACK_OF(PKCS7_SIGNER_INFO)* signers = PKCS7_get_signer_info(p7);
        for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(signers); ++i)
            if (PKCS7_signatureVerify(bio, p7, sk_PKCS7_SIGNER_INFO_value(signers, i), cert) <= 0)
                die("PKCS7_signatureVerify");
        BIO_free_all(bio);
        PKCS7_free(p7);
        return total;
    }
};

// One fixture per size, made on first use; the key and certificate of the
// first serve every size.
Fixture& fixture(size_t size) {
    static std::map<size_t, std::unique_ptr<Fixture>> fixtures;
    std::unique_ptr<Fixture>& f = fixtures[size];
    if (!f) f.reset(new Fixture(size));
    return *f;
}

void finish(benchmark::State& state, size_t size, double peak) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
    state.counters["peak_x_input"] = peak;
}

void oursMake(benchmark::State& state, int mib) {
    const size_t size = static_cast<size_t>(mib) << 20;
    Fixture& f = fixture(size);
    auto once = [&] {
        B514Q::ByteString out;
        if (f.ourMake(&out) != 0) die("make");
        benchmark::DoNotOptimize(out.getBuffer());
    };
    const double peak = qxbench::peakOverInput(size, once);
    for (auto _ : state) once();
    finish(state, size, peak);
}

void opensslMake(benchmark::State& state, int mib) {
    const size_t size = static_cast<size_t>(mib) << 20;
    Fixture& f = fixture(size);
    auto once = [&] { benchmark::DoNotOptimize(f.theirMake().size()); };
    const double peak = qxbench::peakOverInput(size, once);
    for (auto _ : state) once();
    finish(state, size, peak);
}

void oursOpen(benchmark::State& state, int mib) {
    const size_t size = static_cast<size_t>(mib) << 20;
    Fixture& f = fixture(size);
    auto once = [&] {
        B514Q::ByteString out;
        if (f.ourOpen(f.ourMessage, &out) != 0 || out.getLength() != static_cast<long>(size)) die("open");
    };
    const double peak = qxbench::peakOverInput(size, once);
    for (auto _ : state) once();
    finish(state, size, peak);
}

void opensslOpen(benchmark::State& state, int mib) {
    const size_t size = static_cast<size_t>(mib) << 20;
    Fixture& f = fixture(size);
    auto once = [&] {
        if (f.theirOpen(f.theirMessage) != size) die("open");
    };
    const double peak = qxbench::peakOverInput(size, once);
    for (auto _ : state) once();
    finish(state, size, peak);
}

}  // namespace

// Buffers of 1 and 10 MiB come from the heap and are used again, on both
// sides alike: the allocator's moving thresholds would otherwise put one
// run's buffers on fresh pages (a page fault every 4 KiB, dear on a virtual
// machine) and the next run's not, after the order of the rows. Buffers of
// 100 MiB are mapped afresh on both sides.
int main(int argc, char** argv) {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    benchmark::Initialize(&argc, argv);
    for (int mib : {1, 10, 100}) {
        const std::string size = "/" + std::to_string(mib) + "MiB";
        benchmark::RegisterBenchmark(("ours/pkcs7-signenv-aes256-rsa2048" + size).c_str(), oursMake, mib)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("openssl/pkcs7-signenv-aes256-rsa2048" + size).c_str(), opensslMake, mib)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ours/pkcs7-signenv-open-aes256-rsa2048" + size).c_str(), oursOpen, mib)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("openssl/pkcs7-signenv-open-aes256-rsa2048" + size).c_str(), opensslOpen, mib)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

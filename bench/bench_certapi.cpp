// The certificate list's reading of one certificate: QXTK_CERT_Load and the
// eighteen calls it makes per certificate (version, serial, signature
// algorithm, subject, UID, public key twice, key usage, CRL distribution
// points, issuer, policies twice, both key identifiers, subject alternative
// name, AIA, validity, unload) beside OpenSSL's d2i_X509 with the same fields
// (X509_NAME_print_ex, serial hex, X509_get_ext_d2i of seven extensions,
// ASN1_TIME_print). And the PKCS#12 exports and imports beside PPKCS12 alone
// and beside PKCS12_create / PKCS12_parse with the same algorithms and
// iteration counts. Fixtures: toolkit/api/tests/data/cert.
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ByteString.h"
#include "PPKCS12.h"
#include "QXToolkit.h"

namespace {

const char kPass[] = "test1234";

std::vector<unsigned char> fixture(const char* name) {
    std::string path = std::string(QX_SOURCE_DIR) + "/toolkit/api/tests/data/cert/" + name;
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> v((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (v.empty()) std::abort();
    return v;
}

void* newContext() {
    void* ctx = nullptr;
    if (QXTK_API_Init(&ctx, const_cast<char*>("/nonexistent-bench-workdir")) != 0) std::abort();
    return ctx;
}

void ours_cert_fields(benchmark::State& state) {
    std::vector<unsigned char> der = fixture("ee.der");
    void* h = newContext();
    BINSTR in{der.data(), static_cast<int>(der.size())};
    static char buf[2048];
    for (auto _ : state) {
        if (QXTK_CERT_Load(h, &in) != 0) std::abort();
        int version = 0;
        unsigned int rc = QXTK_CERT_GetVersion(h, &version);
        rc |= QXTK_CERT_GetSerialNum(h, sizeof buf, buf);
        rc |= QXTK_CERT_GetSignatureAlgorithm(h, sizeof buf, buf);
        rc |= QXTK_CERT_GetSubjectName(h, sizeof buf, buf);
        rc |= QXTK_CERT_GetUID(h, sizeof buf, buf);
        char alg[50], bits[20];
        rc |= QXTK_CERT_GetPubKey(h, sizeof buf, alg, buf);
        BINSTR spki{nullptr, 0};
        rc |= QXTK_CERT_GetPubKey2(h, alg, bits, &spki);
        QXTK_BINSTR_Delete(&spki);
        rc |= QXTK_CERT_GetKeyUsage(h, sizeof buf, buf);
        rc |= QXTK_CERT_GetCRLDP(h, sizeof buf, buf);
        rc |= QXTK_CERT_GetIssuerName(h, sizeof buf, buf);
        buf[0] = '\0';
        rc |= QXTK_CERT_GetCertPolicy(h, sizeof buf, buf);
        rc |= QXTK_CERT_GetCertPolicy_PolicyID(h, sizeof buf, buf);
        rc |= QXTK_CERT_GetAuthKeyID(h, sizeof buf, buf);
        rc |= QXTK_CERT_GetSubKeyID(h, sizeof buf, buf);
        rc |= QXTK_CERT_GetSubjectAltName(h, sizeof buf, buf);
        rc |= QXTK_CERT_GetAIA(h, sizeof buf, buf);
        char from[40], to[40];
        rc |= QXTK_CERT_GetValidity(h, from, to);
        rc |= QXTK_CERT_Unload(h);
        if (rc != 0) std::abort();
        benchmark::DoNotOptimize(buf);
    }
    QXTK_API_Finish(&h);
}

void openssl_cert_fields(benchmark::State& state) {
    std::vector<unsigned char> der = fixture("ee.der");
    BIO* out = BIO_new(BIO_s_mem());
    static const int kExts[] = {NID_key_usage, NID_crl_distribution_points, NID_certificate_policies,
                                NID_authority_key_identifier, NID_subject_key_identifier, NID_subject_alt_name,
                                NID_info_access};
    for (auto _ : state) {
        const unsigned char* p = der.data();
        X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        if (!x) std::abort();
        benchmark::DoNotOptimize(X509_get_version(x));
        BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr);
        char* hex = BN_bn2hex(serial);
        OPENSSL_free(hex);
        BN_free(serial);
        char alg[80];
        OBJ_obj2txt(alg, sizeof alg, X509_get0_tbs_sigalg(x)->algorithm, 0);
        X509_NAME_print_ex(out, X509_get_subject_name(x), 0, XN_FLAG_RFC2253);
        X509_NAME_print_ex(out, X509_get_issuer_name(x), 0, XN_FLAG_RFC2253);
        EVP_PKEY* key = X509_get0_pubkey(x);
        benchmark::DoNotOptimize(EVP_PKEY_get_bits(key));
        for (int nid : kExts) {
            void* ext = X509_get_ext_d2i(x, nid, nullptr, nullptr);
            if (!ext) std::abort();
            const X509V3_EXT_METHOD* method = X509V3_EXT_get_nid(nid);
            if (method->it)
                ASN1_item_free(static_cast<ASN1_VALUE*>(ext), ASN1_ITEM_ptr(method->it));
            else
                method->ext_free(ext);
        }
        ASN1_TIME_print(out, X509_get0_notBefore(x));
        ASN1_TIME_print(out, X509_get0_notAfter(x));
        (void)BIO_reset(out);
        X509_free(x);
    }
    BIO_free(out);
}

// PKCS#12: one pair (ee) with the builder's defaults.
void ours_pfx_export(benchmark::State& state) {
    std::vector<unsigned char> cert = fixture("ee.der"), key = fixture("ee.key.der");
    void* h = newContext();
    BINSTR c{cert.data(), static_cast<int>(cert.size())}, k{key.data(), static_cast<int>(key.size())};
    BINSTR out{nullptr, 0};
    for (auto _ : state) {
        if (QXTK_PFX_Export(h, 0, const_cast<char*>(kPass), &c, &k, &out) != 0) std::abort();
        benchmark::DoNotOptimize(out.data);
    }
    QXTK_BINSTR_Delete(&out);
    QXTK_API_Finish(&h);
}

void builder_pfx_export(benchmark::State& state) {
    std::vector<unsigned char> cert = fixture("ee.der"), key = fixture("ee.key.der");
    B514Q::ByteString c(cert.data(), static_cast<long>(cert.size())), k(key.data(), static_cast<long>(key.size()));
    for (auto _ : state) {
        PPKCS12 p;
        p.setPassword(kPass);
        B514Q::ByteString out;
        if (p.setKeyAndCert(k, c) != 0 || p.makePKCS12Data(&out) != 0) std::abort();
        benchmark::DoNotOptimize(out.getBuffer());
    }
}

void openssl_pfx_export(benchmark::State& state) {
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    if (!legacy || !deflt) std::abort();
    std::vector<unsigned char> cert = fixture("ee.der"), key = fixture("ee.key.der");
    const unsigned char* p = cert.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(cert.size()));
    p = key.data();
    EVP_PKEY* k = d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(key.size()));
    if (!x || !k) std::abort();
    for (auto _ : state) {
        PKCS12* p12 = PKCS12_create(kPass, nullptr, k, x, nullptr, NID_pbe_WithSHA1And3_Key_TripleDES_CBC,
                                    NID_pbe_WithSHA1And40BitRC2_CBC, 2000, 1024, 0);
        if (!p12) std::abort();
        unsigned char* der = nullptr;
        int n = i2d_PKCS12(p12, &der);
        benchmark::DoNotOptimize(n);
        OPENSSL_free(der);
        PKCS12_free(p12);
    }
    EVP_PKEY_free(k);
    X509_free(x);
}

void ours_pfx_import(benchmark::State& state) {
    std::vector<unsigned char> pfx = fixture("legacy.p12");
    void* h = newContext();
    BINSTR in{pfx.data(), static_cast<int>(pfx.size())};
    BINSTR cert{nullptr, 0}, key{nullptr, 0}, cas{nullptr, 0};
    for (auto _ : state) {
        if (QXTK_PFX_ImportMultiPair2(h, 0, const_cast<char*>(kPass), &in, &cert, &key, &cas) != 0) std::abort();
        benchmark::DoNotOptimize(key.data);
    }
    QXTK_BINSTR_Delete(&cert);
    QXTK_BINSTR_Delete(&key);
    QXTK_BINSTR_Delete(&cas);
    QXTK_API_Finish(&h);
}

void builder_pfx_import(benchmark::State& state) {
    std::vector<unsigned char> pfx = fixture("legacy.p12");
    B514Q::ByteString in(pfx.data(), static_cast<long>(pfx.size()));
    for (auto _ : state) {
        PPKCS12 p;
        p.setPassword(kPass);
        B514Q::ByteString key, cert;
        if (p.setPKCS12Data(in) != 0 || p.getKeyAndCert(0, &key, &cert) != 0) std::abort();
        benchmark::DoNotOptimize(key.getBuffer());
    }
}

void openssl_pfx_import(benchmark::State& state) {
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    if (!legacy || !deflt) std::abort();
    std::vector<unsigned char> pfx = fixture("legacy.p12");
    for (auto _ : state) {
        const unsigned char* p = pfx.data();
        PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(pfx.size()));
        EVP_PKEY* k = nullptr;
        X509* x = nullptr;
        STACK_OF(X509)* ca = nullptr;
        if (!p12 || !PKCS12_parse(p12, kPass, &k, &x, &ca)) std::abort();
        EVP_PKEY_free(k);
        X509_free(x);
        sk_X509_pop_free(ca, X509_free);
        PKCS12_free(p12);
    }
}

}  // namespace

BENCHMARK(ours_cert_fields)->Name("ours/cert_load_and_list_fields");
BENCHMARK(openssl_cert_fields)->Name("openssl/cert_load_and_list_fields");
BENCHMARK(ours_pfx_export)->Name("ours/pfx_export_rsa2048");
BENCHMARK(openssl_pfx_export)->Name("openssl/pfx_export_rsa2048");
BENCHMARK(builder_pfx_export)->Name("ours/pfx_export_rsa2048_builder_alone");
BENCHMARK(ours_pfx_import)->Name("ours/pfx_import_rsa2048");
BENCHMARK(openssl_pfx_import)->Name("openssl/pfx_import_rsa2048");
BENCHMARK(builder_pfx_import)->Name("ours/pfx_import_rsa2048_builder_alone");

BENCHMARK_MAIN();

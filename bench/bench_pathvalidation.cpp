// Composing and validating root -> CA -> end entity (RSA-2048, SHA-256) from
// DER: ours builds the path from the CA set (by key identifiers, checking the
// root's self-signature), checks the anchor and validates; OpenSSL parses the
// two certificates and runs X509_verify_cert against a store holding the root.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ASN1Sequence.h"
#include "ByteString.h"
#include "PRFC3280_PathValidation.h"

namespace {

void die(const char* what) {
    std::fprintf(stderr, "bench_pathvalidation: %s\n", what);
    std::exit(1);
}

EVP_PKEY* rsaKey() {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    if (!key) die("RSA key generation");
    return key;
}

void addExt(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext || !X509_add_ext(cert, ext, -1)) die("extension");
    X509_EXTENSION_free(ext);
}

X509* makeCert(const char* cn, X509* issuer, EVP_PKEY* issuerKey, EVP_PKEY* key, bool ca, long serial, long days) {
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -86400);
    X509_gmtime_adj(X509_getm_notAfter(cert), days * 86400);
    X509_NAME* name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("KR"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Bench"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_subject_name(cert, name);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509_NAME_free(name);
    X509_set_pubkey(cert, key);
    X509* signerCert = issuer ? issuer : cert;
    addExt(cert, signerCert, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
    addExt(cert, signerCert, NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    addExt(cert, signerCert, NID_subject_key_identifier, "hash");
    if (issuer) addExt(cert, signerCert, NID_authority_key_identifier, "keyid:always");
    if (!X509_sign(cert, issuerKey, EVP_sha256())) die("sign");
    return cert;
}

B514Q::ByteString der(X509* cert) {
    unsigned char* p = nullptr;
    const int n = i2d_X509(cert, &p);
    if (n <= 0) die("i2d");
    B514Q::ByteString out(p, n);
    OPENSSL_free(p);
    return out;
}

struct Chain {
    X509* root;
    X509* ca;
    X509* ee;
    B514Q::ByteString rootDer, caDer, eeDer, caSet;
    Chain() {
        EVP_PKEY* rootKey = rsaKey();
        EVP_PKEY* caKey = rsaKey();
        EVP_PKEY* eeKey = rsaKey();
        root = makeCert("Root", nullptr, rootKey, rootKey, true, 1, 3650);
        ca = makeCert("CA", root, rootKey, caKey, true, 2, 1825);
        ee = makeCert("End Entity", ca, caKey, eeKey, false, 3, 365);
        EVP_PKEY_free(rootKey);
        EVP_PKEY_free(caKey);
        EVP_PKEY_free(eeKey);
        rootDer = der(root);
        caDer = der(ca);
        eeDer = der(ee);
        ASN1Sequence set;
        set.addComponent(rootDer, -1);
        set.addComponent(caDer, -1);
        caSet = set.toASN1Object();
    }
};

Chain& chain() {
    static Chain c;
    return c;
}

void oursComposeAndVerify(benchmark::State& state) {
    Chain& c = chain();
    for (auto _ : state) {
        PRFC3280_PathValidation v;
        v.addTrustAnchor(c.rootDer);
        if (v.composeCertPath(c.eeDer, c.caSet) != 0) die("ours: compose");
        bool trusted = false;
        if (v.trustRootCert(&trusted) != 0 || !trusted) die("ours: anchor");
        if (v.verifyCert(0) != 0) die("ours: verify");
    }
}

void opensslVerify(benchmark::State& state) {
    Chain& c = chain();
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, c.root);
    for (auto _ : state) {
        const unsigned char* p = c.caDer.getBuffer();
        X509* ca = d2i_X509(nullptr, &p, c.caDer.getLength());
        p = c.eeDer.getBuffer();
        X509* ee = d2i_X509(nullptr, &p, c.eeDer.getLength());
        STACK_OF(X509)* untrusted = sk_X509_new_null();
        sk_X509_push(untrusted, ca);
        X509_STORE_CTX* ctx = X509_STORE_CTX_new();
        X509_STORE_CTX_init(ctx, store, ee, untrusted);
        if (X509_verify_cert(ctx) != 1) die("openssl: verify");
        X509_STORE_CTX_free(ctx);
        sk_X509_pop_free(untrusted, X509_free);
        X509_free(ee);
    }
    X509_STORE_free(store);
}

int registerAll() {
    benchmark::RegisterBenchmark("ours/path_root_ca_ee_rsa2048", oursComposeAndVerify)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("openssl/path_root_ca_ee_rsa2048", opensslVerify)->Unit(benchmark::kMicrosecond);
    return 0;
}

const int registered = registerAll();

}  // namespace

BENCHMARK_MAIN();

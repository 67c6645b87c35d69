// Processing of an incoming SOAP message whose 1 MB Body is signed (RSA-SHA256
// over the Body) and then encrypted (3DES content, the key wrapped by
// RSA-OAEP): loading, the signature and encryption information, the unwrap,
// then decryption and verification in the header's order. "baseline/" is the
// library's own XML Decryption of a 1 MB element plus its XML Signature
// verification of a 1 MB enveloped signature, both of the same content: the
// SOAP path should stay within 1.5 times their sum (ratio at least 0.67).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QXXML_Exports.h"
#include "QXXML_ExportsEncrypt.h"
#include "QXXML_ExportsSOAPEnc.h"
#include "QXXML_SOAPSEC_Exports.h"
#include "QXXML_XMLDSIG_Exports.h"

namespace {

using Bytes = std::vector<unsigned char>;

// QX_SOURCE_DIR has to be defined by the build as a string literal holding the root of the source
// tree.
const std::string kKeys = std::string(QX_SOURCE_DIR) + "/xmlsecurity/tests/data/keys/";

// A file that cannot be opened gives an empty vector and no error here; the failure shows up
// later, as a non-zero code from the call that needs the certificate or key.
Bytes readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Read once and kept, so that file access happens at the first use and not in each timed pass.
// priKey() works the same way.
Bytes& cert() {
    static Bytes c = readAll(kKeys + "rsa.der");
    return c;
}

Bytes& priKey() {
    static Bytes k = readAll(kKeys + "rsa.p8.der");
    return k;
}

// About 1 MB of records.
const std::string& records() {
    // Adds whole records until the text reaches 1048576 bytes, so it goes past that by less than
    // one record. The text is built once and shared by the SOAP message and the two plain
    // documents, which keeps their content identical.
    static const std::string r = [] {
        std::string d;
        for (int i = 0; d.size() < (1u << 20); ++i)
            d += "<record id=\"r" + std::to_string(i) + "\"><name>name " + std::to_string(i) +
                 "</name><note>text &amp; more</note></record>\n";
        return d;
    }();
    return r;
}

// Owns one API context, opened on construction and finished at the end of the scope, whichever way
// the scope is left.
struct Handle {
    void* h = nullptr;
    Handle() { QXTK_XMLAPI_init(&h); }
    ~Handle() { QXTK_XMLAPI_Finish(&h); }
    // Copies the document into a string of its own, so the text can outlive the context. A null
    // text gives an empty string, which callers here treat as failure.
    std::string result() const {
        char* text = nullptr;
        int len = 0;
        QXTK_XMLAPI_GetXMLDocument(h, &text, &len);
        return text ? std::string(text, static_cast<size_t>(len)) : std::string();
    }
};

// Builds the input of process(): the Body is signed first and its content encrypted afterwards, so
// the receiver has to decrypt before it can verify. Each step runs only if the one before returned
// 0, and a failure gives an empty string.
std::string soapMessage() {
    std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope "
                    "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:p=\"urn:p\"><soap:Header/>"
                    "<soap:Body><p:card>" +
                    records() + "</p:card></soap:Body></soap:Envelope>";
    Handle h;
    char body[] = "soap:Body";
    char empty[] = "";
    int rc = QXTK_SOAPSEC_SetSOAPDocument(h.h, &d[0], static_cast<int>(d.size()));
    if (rc == 0) rc = QXTK_SOAPSEC_SignatureMethod(h.h, 5, 1);
    if (rc == 0) rc = QXTK_SOAPSEC_createReference(h.h, body, 3, 0, nullptr);
    if (rc == 0)
        rc = QXTK_SOAPSEC_SetSigner(h.h, cert().data(), static_cast<int>(cert().size()), priKey().data(),
                                    static_cast<int>(priKey().size()));
    if (rc == 0) rc = QXTK_SOAPSEC_Sign(h.h);
    if (rc == 0) rc = QXTK_SOAPSEC_SetSymmAlg(h.h, 1);
    if (rc == 0) rc = QXTK_SOAPSEC_EncryptElement(h.h, empty, 1);
    if (rc == 0) rc = QXTK_SOAPSEC_EncryptKeyWrapKey(h.h, cert().data(), static_cast<int>(cert().size()), 3);
    if (rc == 0) rc = QXTK_SOAPSEC_Encrypt(h.h);
    return rc == 0 ? h.result() : std::string();
}

// One timed pass over the incoming message. It works on a fresh copy, so the copy is part of the
// time and the caller's message stays the same for the next pass.
bool process(const std::string& msg) {
    Handle h;
    std::string d = msg;
    int isSigned = 0;
    int isEncrypted = 0;
    int rc = QXTK_SOAPSEC_SetSOAPSecXMLDocument(h.h, &d[0], static_cast<int>(d.size()));
    if (rc == 0) rc = QXTK_SOAPSEC_GetSignKeyInfo(h.h, &isSigned);
    if (rc == 0) rc = QXTK_SOAPSEC_GetEncKeyInfo(h.h, &isEncrypted);
    if (rc == 0)
        rc = QXTK_SOAPSEC_DecryptKeyWrapKey(h.h, cert().data(), static_cast<int>(cert().size()), priKey().data(),
                                            static_cast<int>(priKey().size()));
    if (rc == 0) rc = QXTK_SOAPSEC_ProcessSOAP(h.h);
    // The two flags guard against a message that goes through without a signature or without
    // encryption, which would make the pass look faster than it is. Fetching the result is timed
    // too.
    return rc == 0 && isSigned == 1 && isEncrypted == 1 && !h.result().empty();
}

// The shared records without the SOAP envelope, used for both halves of the baseline.
std::string plainDocument() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:root xmlns:p=\"urn:p\"><p:card>" + records() +
           "</p:card></p:root>";
}

// Uses the same cipher and key-wrap codes, 1 and 3, as soapMessage(). They have to stay equal for
// the two paths to be comparable.
std::string encryptedDocument() {
    Handle h;
    std::string d = plainDocument();
    char name[] = "p:card";
    int rc = QXTK_XMLENC_SetXMLDocument(h.h, &d[0], static_cast<int>(d.size()));
    if (rc == 0) rc = QXTK_XMLENC_SetSymmAlg(h.h, 1);
    if (rc == 0) rc = QXTK_XMLENC_EncryptElement(h.h, name, 1);
    if (rc == 0) rc = QXTK_XMLENC_EncryptKeyWrapKey(h.h, cert().data(), static_cast<int>(cert().size()), 3);
    if (rc == 0) rc = QXTK_XMLENC_Encrypt(h.h);
    return rc == 0 ? h.result() : std::string();
}

// The signature method codes, 5 and 1, match those in soapMessage(). The empty reference name
// covers the whole document, signature included, which is why the XPath step is needed.
std::string signedDocument() {
    Handle h;
    std::string d = plainDocument();
    char empty[] = "";
    char ds[] = "ds";
    // The enveloped signature is left out by the library's one XPath step.
    char xpath[] = "not(ancestor-or-self::ds:Signature)";
    int rc = QXTK_XMLDSIG_SetXMLDocument(h.h, &d[0], static_cast<int>(d.size()));
    if (rc == 0) rc = QXTK_XMLDSIG_SetPrefix(h.h, ds);
    if (rc == 0) rc = QXTK_XMLDSIG_SignatureMethod(h.h, 5, 1);
    if (rc == 0) rc = QXTK_XMLDSIG_createReference(h.h, empty, 3, 1, xpath);
    if (rc == 0)
        rc = QXTK_XMLDSIG_SetSigner(h.h, cert().data(), static_cast<int>(cert().size()), priKey().data(),
                                    static_cast<int>(priKey().size()));
    if (rc == 0) rc = QXTK_XMLDSIG_sign(h.h);
    return rc == 0 ? h.result() : std::string();
}

// The two baseline operations in sequence, each on a context of its own; the inner block finishes
// the first before the second is opened. Verification runs even after a failed decryption, so both
// errors get printed.
bool decryptAndVerify(const std::string& enc, const std::string& sig) {
    bool ok = false;
    {
        Handle h;
        std::string d = enc;
        int rc = QXTK_XMLENC_SetEncXMLDocument(h.h, &d[0], static_cast<int>(d.size()));
        if (rc == 0) rc = QXTK_XMLENC_GetEncKeyInfo(h.h);
        if (rc == 0)
            rc = QXTK_XMLENC_DecryptKeyWrapKey(h.h, cert().data(), static_cast<int>(cert().size()), priKey().data(),
                                               static_cast<int>(priKey().size()));
        if (rc == 0) rc = QXTK_XMLENC_Decrypt(h.h);
        ok = rc == 0;
        if (!ok) {
            char buf[1024] = {};
            QXTK_XMLAPI_GetErrInfo(h.h, sizeof(buf), buf);
            std::fprintf(stderr, "decrypt %d %s\n", rc, buf);
        }
    }
    Handle h;
    std::string d = sig;
    int rc = QXTK_XMLDSIG_SetSignXMLDocument(h.h, &d[0], static_cast<int>(d.size()));
    if (rc == 0) rc = QXTK_XMLDSIG_Verify(h.h);
    if (rc != 0) {
        char buf[1024] = {};
        QXTK_XMLAPI_GetErrInfo(h.h, sizeof(buf), buf);
        std::fprintf(stderr, "verify %d %s %zu\n", rc, buf, sig.size());
    }
    return ok && rc == 0;
}

void ours_process(benchmark::State& state) {
    // Keeps one context open throughout the loop, so the contexts that process() opens and
    // finishes are never the only live ones. baseline_process does the same, which keeps the two
    // rows alike.
    Handle first;
    const std::string msg = soapMessage();
    for (auto _ : state) {
        if (!process(msg)) state.SkipWithError("processing failed");
    }
}

void baseline_process(benchmark::State& state) {
    Handle first;
    // Both documents are prepared before the loop; a pass then costs one decryption plus one
    // verification, the sum our SOAP path is measured against.
    const std::string enc = encryptedDocument();
    const std::string sig = signedDocument();
    for (auto _ : state) {
        if (!decryptAndVerify(enc, sig)) state.SkipWithError("decryption or verification failed");
    }
}

}  // namespace

// A pass over a megabyte is long, so each row runs for at least one second to collect enough
// passes. The two names differ only in their prefix.
BENCHMARK(ours_process)->Name("ours/soapsec_process_1MB")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(baseline_process)->Name("baseline/soapsec_process_1MB")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_MAIN();

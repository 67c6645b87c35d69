// XML Encryption and Decryption of a 1 MB element:
//  - 3DES content with the key wrapped by RSA-OAEP for one RSA-2048
//    certificate, in-process (parse, encrypt or decrypt, serialise), beside
//    libxmlsec1's xmlSecEncCtxXmlEncrypt / xmlSecEncCtxDecrypt with the same
//    key pair, element and algorithms;
//  - SEED and ARIA element encryption beside the engine's raw CBC over the
//    same bytes ("baseline/" is the raw cipher there): the whole operation
//    (load, encrypt, serialise) and, as "element_step", the element
//    encryption alone on a loaded document;
//  - decryption of a document of 2,000 EncryptedData elements beside ten
//    decryptions of one with 200 ("baseline/" is the ten): a ratio of at
//    least 10/12 keeps the large one within 12 times the small one.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <xmlsec/crypto.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmlenc.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "QXTKCryptoSymmetricKey.h"
#include "QXXML_Exports.h"
#include "QXXML_ExportsEncrypt.h"
#include "QXXML_XMLSecurity.h"

namespace {

const std::string kKeys = std::string(QX_SOURCE_DIR) + "/xmlsecurity/tests/data/keys/";

std::vector<unsigned char> readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

const std::vector<unsigned char>& cert() {
    static const std::vector<unsigned char> c = readAll(kKeys + "rsa.der");
    return c;
}

const std::vector<unsigned char>& priKey() {
    static const std::vector<unsigned char> k = readAll(kKeys + "rsa.p8.der");
    return k;
}

// A document whose <card> element is about 1 MB.
const std::string& document() {
    static const std::string doc = [] {
        std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<p:root xmlns:p=\"urn:p\"><p:card>";
        for (int i = 0; d.size() < (1u << 20); ++i)
            d += "<record id=\"r" + std::to_string(i) + "\"><name>이름 " + std::to_string(i) + "</name><note>text &amp; more</note></record>\n";
        return d + "</p:card><open>plain</open></p:root>\n";
    }();
    return doc;
}

// A document of n small elements, each one encrypted on its own with one key.
std::string manyDocument(int n) {
    std::string d = "<p:root xmlns:p=\"urn:p\">";
    for (int i = 0; i < n; ++i) d += "<p:e" + std::to_string(i) + ">value " + std::to_string(i) + "</p:e" + std::to_string(i) + ">";
    return d + "</p:root>";
}

struct Handle {
    void* h = nullptr;
    Handle() { QXTK_XMLAPI_init(&h); }
    ~Handle() { QXTK_XMLAPI_Finish(&h); }
    std::string result() const {
        char* text = nullptr;
        int len = 0;
        QXTK_XMLAPI_GetXMLDocument(h, &text, &len);
        return text ? std::string(text, static_cast<size_t>(len)) : std::string();
    }
};

// ---- ours ----

std::string oursEncrypt(const std::string& text, int alg, int transport, const std::vector<std::string>& names) {
    Handle h;
    std::string d = text;
    int rc = QXTK_XMLENC_SetXMLDocument(h.h, &d[0], static_cast<int>(d.size()));
    if (rc == 0) rc = QXTK_XMLENC_SetSymmAlg(h.h, alg);
    for (const std::string& n : names) {
        std::string name = n;
        if (rc == 0) rc = QXTK_XMLENC_EncryptElement(h.h, &name[0], 2);
    }
    std::vector<unsigned char> c = cert();
    if (rc == 0) rc = QXTK_XMLENC_EncryptKeyWrapKey(h.h, c.data(), static_cast<int>(c.size()), transport);
    if (rc == 0) rc = QXTK_XMLENC_Encrypt(h.h);
    return rc == 0 ? h.result() : std::string();
}

std::string oursDecrypt(const std::string& encrypted) {
    Handle h;
    std::string d = encrypted;
    std::vector<unsigned char> c = cert();
    std::vector<unsigned char> k = priKey();
    int rc = QXTK_XMLENC_SetEncXMLDocument(h.h, &d[0], static_cast<int>(d.size()));
    if (rc == 0) rc = QXTK_XMLENC_GetEncKeyInfo(h.h);
    if (rc == 0) rc = QXTK_XMLENC_DecryptKeyWrapKey(h.h, c.data(), static_cast<int>(c.size()), k.data(), static_cast<int>(k.size()));
    if (rc == 0) rc = QXTK_XMLENC_Decrypt(h.h);
    return rc == 0 ? h.result() : std::string();
}

// ---- libxmlsec1 ----

struct XmlSec {
    xmlSecKeysMngrPtr decMngr = nullptr;  // the recipient's private key
    xmlSecKeysMngrPtr encMngr = nullptr;  // the recipient's certificate
    XmlSec() {
        xmlInitParser();
        xmlSecInit();
        xmlSecCryptoAppInit(nullptr);
        xmlSecCryptoInit();
        decMngr = xmlSecKeysMngrCreate();
        xmlSecCryptoAppDefaultKeysMngrInit(decMngr);
        xmlSecCryptoAppDefaultKeysMngrAdoptKey(
            decMngr, xmlSecCryptoAppKeyLoad((kKeys + "rsa.key.pem").c_str(), xmlSecKeyDataFormatPem, nullptr, nullptr, nullptr));
        encMngr = xmlSecKeysMngrCreate();
        xmlSecCryptoAppDefaultKeysMngrInit(encMngr);
        xmlSecCryptoAppDefaultKeysMngrAdoptKey(
            encMngr, xmlSecCryptoAppKeyLoad((kKeys + "rsa.der").c_str(), xmlSecKeyDataFormatCertDer, nullptr, nullptr, nullptr));
    }
};

XmlSec& xmlsec() {
    static XmlSec x;
    return x;
}

std::string peerEncrypt() {
    XmlSec& x = xmlsec();
    const std::string& d = document();
    xmlDocPtr doc = xmlReadMemory(d.data(), static_cast<int>(d.size()), "doc.xml", nullptr, 0);
    xmlNodePtr card = xmlSecFindNode(xmlDocGetRootElement(doc), BAD_CAST "card", BAD_CAST "urn:p");
    xmlNodePtr data = xmlSecTmplEncDataCreate(doc, xmlSecTransformDes3CbcId, nullptr, xmlSecTypeEncElement, nullptr,
                                              nullptr);
    xmlSecTmplEncDataEnsureCipherValue(data);
    xmlNodePtr keyInfo = xmlSecTmplEncDataEnsureKeyInfo(data, nullptr);
    xmlNodePtr ek = xmlSecTmplKeyInfoAddEncryptedKey(keyInfo, xmlSecTransformRsaOaepId, nullptr, nullptr, nullptr);
    xmlSecTmplEncDataEnsureCipherValue(ek);
    xmlSecEncCtxPtr ctx = xmlSecEncCtxCreate(x.encMngr);
    ctx->encKey = xmlSecKeyGenerate(xmlSecKeyDataDesId, 192, xmlSecKeyDataTypeSession);
    std::string out;
    if (card && xmlSecEncCtxXmlEncrypt(ctx, data, card) == 0) {
        xmlChar* mem = nullptr;
        int size = 0;
        xmlDocDumpMemory(doc, &mem, &size);
        out.assign(reinterpret_cast<char*>(mem), static_cast<size_t>(size));
        xmlFree(mem);
    } else {
        xmlFreeNode(data);
    }
    xmlSecEncCtxDestroy(ctx);
    xmlFreeDoc(doc);
    return out;
}

bool peerDecrypt(const std::string& encrypted) {
    XmlSec& x = xmlsec();
    xmlDocPtr doc = xmlReadMemory(encrypted.data(), static_cast<int>(encrypted.size()), "doc.xml", nullptr, 0);
    xmlNodePtr node = xmlSecFindNode(xmlDocGetRootElement(doc), xmlSecNodeEncryptedData, xmlSecEncNs);
    xmlSecEncCtxPtr ctx = xmlSecEncCtxCreate(x.decMngr);
    bool ok = node && xmlSecEncCtxDecrypt(ctx, node) == 0 && ctx->result != nullptr;
    if (ok) {
        xmlChar* mem = nullptr;
        int size = 0;
        xmlDocDumpMemory(doc, &mem, &size);
        xmlFree(mem);
    }
    xmlSecEncCtxDestroy(ctx);
    xmlFreeDoc(doc);
    return ok;
}

void ours_encrypt(benchmark::State& state) {
    Handle first;
    for (auto _ : state) {
        if (oursEncrypt(document(), 1, 3, {"p:card"}).empty()) state.SkipWithError("encryption failed");
    }
}

void ours_decrypt(benchmark::State& state) {
    Handle first;
    const std::string enc = peerEncrypt();
    for (auto _ : state) {
        if (oursDecrypt(enc).empty()) state.SkipWithError("decryption failed");
    }
}

void peer_encrypt(benchmark::State& state) {
    for (auto _ : state) {
        if (peerEncrypt().empty()) state.SkipWithError("encryption failed");
    }
}

void peer_decrypt(benchmark::State& state) {
    Handle first;
    const std::string enc = peerEncrypt();
    for (auto _ : state) {
        if (!peerDecrypt(enc)) state.SkipWithError("decryption failed");
    }
}

// ---- SEED and ARIA beside the raw cipher ----

void ours_element(benchmark::State& state, int alg) {
    Handle first;
    for (auto _ : state) {
        if (oursEncrypt(document(), alg, 2, {"p:card"}).empty()) state.SkipWithError("encryption failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document().size()));
}

// The element encryption step alone: the document is loaded (and the handle
// released) with the clock stopped.
void ours_element_step(benchmark::State& state, int alg) {
    Handle first;
    std::string name = "p:card";
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Handle> h(new Handle);
        std::string d = document();
        int rc = QXTK_XMLENC_SetXMLDocument(h->h, &d[0], static_cast<int>(d.size()));
        if (rc == 0) rc = QXTK_XMLENC_SetSymmAlg(h->h, alg);
        state.ResumeTiming();
        if (rc == 0) rc = QXTK_XMLENC_EncryptElement(h->h, &name[0], 2);
        state.PauseTiming();
        if (rc != 0) state.SkipWithError("encryption failed");
        h.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document().size()));
}

void raw_cbc(benchmark::State& state, int type) {
    Handle first;
    QXTKCryptoSymmetricKey key(type);
    const unsigned char k[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    key.setKey(k, 16);
    const std::string& d = document();
    std::vector<unsigned char> out(d.size() + 64);
    for (auto _ : state) {
        key.encryptInit(true);
        unsigned int n = key.encrypt(reinterpret_cast<const unsigned char*>(d.data()), out.data(),
                                     static_cast<unsigned int>(d.size()), static_cast<unsigned int>(out.size()));
        n += key.encryptFinish(out.data() + n, static_cast<unsigned int>(out.size()) - n);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.size()));
}

// ---- many EncryptedData elements ----

std::string manyEncrypted(int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back("p:e" + std::to_string(i));
    return oursEncrypt(manyDocument(n), 2, 2, names);
}

void ours_many(benchmark::State& state) {
    Handle first;
    const std::string big = manyEncrypted(2000);
    for (auto _ : state) {
        if (oursDecrypt(big).empty()) state.SkipWithError("decryption failed");
    }
}

void ten_small(benchmark::State& state) {
    Handle first;
    const std::string small = manyEncrypted(200);
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i) {
            if (oursDecrypt(small).empty()) state.SkipWithError("decryption failed");
        }
    }
}

}  // namespace

BENCHMARK(ours_encrypt)->Name("ours/xmlenc_encrypt_1MB_3des_oaep")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(peer_encrypt)->Name("baseline/xmlenc_encrypt_1MB_3des_oaep")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(ours_decrypt)->Name("ours/xmlenc_decrypt_1MB_3des_oaep")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(peer_decrypt)->Name("baseline/xmlenc_decrypt_1MB_3des_oaep")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(ours_element, seed, 2)->Name("ours/xmlenc_seed_element_1MB")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(raw_cbc, seed, QXTKCryptoSymmetricKey::kKeySEED128)
    ->Name("baseline/xmlenc_seed_element_1MB")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK_CAPTURE(ours_element, aria, 4)->Name("ours/xmlenc_aria_element_1MB")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(raw_cbc, aria, QXTKCryptoSymmetricKey::kKeyARIA128)
    ->Name("baseline/xmlenc_aria_element_1MB")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK_CAPTURE(ours_element_step, seed, 2)
    ->Name("ours/xmlenc_seed_element_step_1MB")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK_CAPTURE(raw_cbc, seed_step, QXTKCryptoSymmetricKey::kKeySEED128)
    ->Name("baseline/xmlenc_seed_element_step_1MB")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK_CAPTURE(ours_element_step, aria, 4)
    ->Name("ours/xmlenc_aria_element_step_1MB")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK_CAPTURE(raw_cbc, aria_step, QXTKCryptoSymmetricKey::kKeyARIA128)
    ->Name("baseline/xmlenc_aria_element_step_1MB")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(ours_many)->Name("ours/xmlenc_decrypt_2000_elements")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(ten_small)->Name("baseline/xmlenc_decrypt_2000_elements")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_MAIN();

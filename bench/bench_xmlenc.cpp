// XML Encryption and Decryption of one large element (1 MiB and 10 MiB
// documents; the element is the whole document but its root's last child):
//  - the whole operation, in-process, beside libxmlsec1 doing the same on
//    the same document, key pair and element: parse the text, encrypt the
//    element with 3DES-CBC (a fresh session key wrapped for one RSA-2048
//    certificate by RSA-OAEP or RSA-1_5, both sides) and serialise the
//    document (ours: SetXMLDocument .. Encrypt, GetXMLDocument; libxmlsec1:
//    xmlReadMemory, xmlSecEncCtxXmlEncrypt, xmlDocDumpMemory); decryption
//    the same way back (libxmlsec1: xmlSecEncCtxDecrypt);
//  - SEED and ARIA, which libxmlsec1 lacks: the whole operation alone (no
//    counterpart), and as "element_step" the element encryption alone on a
//    loaded document (canonical form, CBC, Base64, the EncryptedData put in
//    place) beside the engine's bare CBC over the same bytes ("baseline/").
//    The step row is not like for like: the baseline does the CBC alone,
//    from one warm buffer into another, while ours does that same CBC plus
//    the canonical walk of the element, the Base64 of the ciphertext and a
//    fresh text node of the document for it. Its ratio shows what the step
//    costs beyond the cipher. From 64 KiB of plaintext on, ours runs the CBC
//    on a second thread (one kept from the last large element) while the
//    walk and the Base64 go on (the rows' times are wall-clock times, both
//    threads' work inside them), so the rows show what is left of the step
//    beside a cipher that cannot be split: at most 1, and less on a machine
//    with no core to spare. The like-for-like rows of the element encryption are the 3DES
//    xmlenc_encrypt_* rows above and, for the step alone,
//    xmlenc_3des_element_step_* beside libxmlsec1's xmlSecEncCtxXmlEncrypt
//    on a parsed document (both without the key transport);
//  - decryption of a document of 2,000 EncryptedData elements beside ten
//    decryptions of one with 200 ("baseline/" is the ten): a ratio of at
//    least 10/12 keeps the large one within 12 times the small one.
// Each sized row warms up untimed first: both sides are timed with their
// memory already taken by the process, not with the first touch of fresh
// pages, which on a virtual machine can cost more than the work itself.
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

// A document of `mib` MiB whose <card> element is nearly all of it.
std::string makeDocument(size_t mib) {
    std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<p:root xmlns:p=\"urn:p\"><p:card>";
    for (int i = 0; d.size() < (mib << 20); ++i)
        d += "<record id=\"r" + std::to_string(i) + "\"><name>이름 " + std::to_string(i) + "</name><note>text &amp; more</note></record>\n";
    return d + "</p:card><open>plain</open></p:root>\n";
}

const std::string& document(size_t mib) {
    static const std::string one = makeDocument(1);
    static const std::string ten = makeDocument(10);
    return mib == 10 ? ten : one;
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

std::string peerEncrypt(size_t mib, bool oaep) {
    XmlSec& x = xmlsec();
    const std::string& d = document(mib);
    xmlDocPtr doc = xmlReadMemory(d.data(), static_cast<int>(d.size()), "doc.xml", nullptr, 0);
    xmlNodePtr card = xmlSecFindNode(xmlDocGetRootElement(doc), BAD_CAST "card", BAD_CAST "urn:p");
    xmlNodePtr data = xmlSecTmplEncDataCreate(doc, xmlSecTransformDes3CbcId, nullptr, xmlSecTypeEncElement, nullptr,
                                              nullptr);
    xmlSecTmplEncDataEnsureCipherValue(data);
    xmlNodePtr keyInfo = xmlSecTmplEncDataEnsureKeyInfo(data, nullptr);
    xmlNodePtr ek = xmlSecTmplKeyInfoAddEncryptedKey(
        keyInfo, oaep ? xmlSecTransformRsaOaepId : xmlSecTransformRsaPkcs1Id, nullptr, nullptr, nullptr);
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

// Key transport codes of ours: 2 RSA-1_5, 3 RSA-OAEP.
int transportCode(bool oaep) { return oaep ? 3 : 2; }

void ours_encrypt(benchmark::State& state, size_t mib, bool oaep) {
    Handle first;
    const std::string& d = document(mib);
    for (auto _ : state) {
        if (oursEncrypt(d, 1, transportCode(oaep), {"p:card"}).empty()) state.SkipWithError("encryption failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.size()));
}

void peer_encrypt(benchmark::State& state, size_t mib, bool oaep) {
    for (auto _ : state) {
        if (peerEncrypt(mib, oaep).empty()) state.SkipWithError("encryption failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document(mib).size()));
}

void ours_decrypt(benchmark::State& state, size_t mib) {
    Handle first;
    const std::string enc = peerEncrypt(mib, true);
    for (auto _ : state) {
        if (oursDecrypt(enc).empty()) state.SkipWithError("decryption failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(enc.size()));
}

void peer_decrypt(benchmark::State& state, size_t mib) {
    Handle first;
    const std::string enc = peerEncrypt(mib, true);
    for (auto _ : state) {
        if (!peerDecrypt(enc)) state.SkipWithError("decryption failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(enc.size()));
}

// The element encryption alone on a parsed document, libxmlsec1's way: the
// EncryptedData template and a fresh 3DES session key are made with the
// clock stopped; timed is xmlSecEncCtxXmlEncrypt (the element written out,
// CBC, Base64, the EncryptedData put in its place), the same work as ours.
void peer_element_step(benchmark::State& state, size_t mib) {
    xmlsec();
    const std::string& d = document(mib);
    for (auto _ : state) {
        state.PauseTiming();
        xmlDocPtr doc = xmlReadMemory(d.data(), static_cast<int>(d.size()), "doc.xml", nullptr, 0);
        xmlNodePtr card = xmlSecFindNode(xmlDocGetRootElement(doc), BAD_CAST "card", BAD_CAST "urn:p");
        xmlNodePtr data = xmlSecTmplEncDataCreate(doc, xmlSecTransformDes3CbcId, nullptr, xmlSecTypeEncElement,
                                                  nullptr, nullptr);
        xmlSecTmplEncDataEnsureCipherValue(data);
        xmlSecEncCtxPtr ctx = xmlSecEncCtxCreate(nullptr);
        ctx->encKey = xmlSecKeyGenerate(xmlSecKeyDataDesId, 192, xmlSecKeyDataTypeSession);
        state.ResumeTiming();
        const int rc = card ? xmlSecEncCtxXmlEncrypt(ctx, data, card) : -1;
        state.PauseTiming();
        if (rc != 0) {
            xmlFreeNode(data);
            state.SkipWithError("encryption failed");
        }
        xmlSecEncCtxDestroy(ctx);
        xmlFreeDoc(doc);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.size()));
}

// ---- SEED and ARIA: the whole operation; the step beside the bare cipher ----

void ours_element(benchmark::State& state, size_t mib, int alg) {
    Handle first;
    const std::string& d = document(mib);
    for (auto _ : state) {
        if (oursEncrypt(d, alg, 2, {"p:card"}).empty()) state.SkipWithError("encryption failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.size()));
}

// The element encryption step alone: the document is loaded (and the handle
// released) with the clock stopped.
void ours_element_step(benchmark::State& state, size_t mib, int alg) {
    Handle first;
    std::string name = "p:card";
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Handle> h(new Handle);
        std::string d = document(mib);
        int rc = QXTK_XMLENC_SetXMLDocument(h->h, &d[0], static_cast<int>(d.size()));
        if (rc == 0) rc = QXTK_XMLENC_SetSymmAlg(h->h, alg);
        state.ResumeTiming();
        if (rc == 0) rc = QXTK_XMLENC_EncryptElement(h->h, &name[0], 2);
        state.PauseTiming();
        if (rc != 0) state.SkipWithError("encryption failed");
        h.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document(mib).size()));
}

void raw_cbc(benchmark::State& state, size_t mib, int type) {
    Handle first;
    QXTKCryptoSymmetricKey key(type);
    const unsigned char k[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    key.setKey(k, 16);
    const std::string& d = document(mib);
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

static void registerSized() {
    const auto ms = benchmark::kMillisecond;
    for (size_t mib : {size_t(1), size_t(10)}) {
        const std::string size = std::to_string(mib) + "MiB";
        for (bool oaep : {true, false}) {
            const std::string op = "xmlenc_encrypt_" + size + (oaep ? "_3des_oaep" : "_3des_rsa15");
            benchmark::RegisterBenchmark(("ours/" + op).c_str(), ours_encrypt, mib, oaep)->Unit(ms)->MinTime(1.0)->MinWarmUpTime(0.5);
            benchmark::RegisterBenchmark(("baseline/" + op).c_str(), peer_encrypt, mib, oaep)->Unit(ms)->MinTime(1.0)->MinWarmUpTime(0.5);
        }
        const std::string dec = "xmlenc_decrypt_" + size + "_3des_oaep";
        benchmark::RegisterBenchmark(("ours/" + dec).c_str(), ours_decrypt, mib)->Unit(ms)->MinTime(1.0)->MinWarmUpTime(0.5);
        benchmark::RegisterBenchmark(("baseline/" + dec).c_str(), peer_decrypt, mib)->Unit(ms)->MinTime(1.0)->MinWarmUpTime(0.5);
        const std::string step3des = "xmlenc_3des_element_step_" + size;
        benchmark::RegisterBenchmark(("ours/" + step3des).c_str(), ours_element_step, mib, 1)->Unit(ms)->MinTime(1.0)->MinWarmUpTime(0.5);
        benchmark::RegisterBenchmark(("baseline/" + step3des).c_str(), peer_element_step, mib)->Unit(ms)->MinTime(1.0)->MinWarmUpTime(0.5);
        const struct {
            const char* name;
            int alg;
            int type;
        } ciphers[] = {{"seed", 2, QXTKCryptoSymmetricKey::kKeySEED128}, {"aria", 4, QXTKCryptoSymmetricKey::kKeyARIA128}};
        for (const auto& c : ciphers) {
            const std::string whole = std::string("xmlenc_") + c.name + "_element_" + size;
            const std::string step = std::string("xmlenc_") + c.name + "_element_step_" + size;
            benchmark::RegisterBenchmark(("ours/" + whole).c_str(), ours_element, mib, c.alg)->Unit(ms)->MinTime(1.0)->MinWarmUpTime(0.5);
            benchmark::RegisterBenchmark(("ours/" + step).c_str(), ours_element_step, mib, c.alg)->Unit(ms)->MinTime(1.0)->MinWarmUpTime(0.5);
            benchmark::RegisterBenchmark(("baseline/" + step).c_str(), raw_cbc, mib, c.type)->Unit(ms)->MinTime(1.0)->MinWarmUpTime(0.5);
        }
    }
}

static const int kRegistered = (registerSized(), 0);

BENCHMARK(ours_many)->Name("ours/xmlenc_decrypt_2000_elements")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(ten_small)->Name("baseline/xmlenc_decrypt_2000_elements")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_MAIN();

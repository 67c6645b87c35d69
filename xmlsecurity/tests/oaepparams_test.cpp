// An EncryptedKey under RSA-OAEP whose OAEPparams is not Base64, sent again
// and again: as XML Decryption and as an incoming SOAP message, every try
// fails with a clear code and text, and the heap in use after many tries is
// what it was after the first. The text is 100 KB, so a leak of its length
// per try is far above what the heap varies by. Under the leak checker a
// leak fails the program as well.
//
// Beside it the OAEPparams that are Base64: a content key that `openssl
// pkeyutl` wrapped under a label unwraps with that label, and a missing or
// other label fails as a damaged block does.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ByteStringHex.h"
#include "HeapInUse.h"
#include "QXTKCryptoBase64.h"
#include "QXXML_Exports.h"
#include "QXXML_ExportsEncrypt.h"
#include "QXXML_ExportsSOAPEnc.h"
#include "QXXML_SOAPSEC_Exports.h"
#include "TestUtil.h"
#include "XmlTestHandle.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr size_t kParamsLength = 100 * 1024;
constexpr int kTries = 40;

const char kDoc[] = "<p:root xmlns:p=\"urn:p\"><p:card>4111 1111</p:card><open>plain</open></p:root>";
const char kSoap[] =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:m=\"urn:m\">"
    "<soap:Header/><soap:Body><m:Pay>4111 1111</m:Pay></soap:Body></soap:Envelope>";

std::string dataPath(const std::string& name) { return std::string(QX_TEST_DATA_DIR) + "/" + name; }
Bytes keyFile(const std::string& name) { return qxtest::readFile(dataPath("keys/" + name)); }
char* cs(const std::string& s) { return const_cast<char*>(s.c_str()); }
unsigned char* us(const Bytes& b) { return const_cast<unsigned char*>(b.data()); }
int len(const Bytes& b) { return static_cast<int>(b.size()); }
std::string base64(const Bytes& b) { return QXTKCryptoBase64::encodeAll(b.data(), b.size(), false); }

std::string documentOf(const xmltest::Handle& h) {
    char* out = nullptr;
    int n = 0;
    if (QXTK_XMLAPI_GetXMLDocument(h.h, &out, &n) != 0 || !out) return std::string();
    return std::string(out, static_cast<size_t>(n));
}

// The key transports the documents are made with, and the end of their URIs.
constexpr int kKW3DES = 1, kRSA15 = 2, kOAEP = 3;
const char* transportURI(int transport) {
    return transport == kKW3DES ? "kw-tripledes\"" : transport == kRSA15 ? "rsa-1_5\"" : "rsa-oaep-mgf1p\"";
}

// doc with element (whose prefix stands as "@:") as the first child of the
// EncryptionMethod of the key transport (the EncryptedKey's).
std::string inKeyMethod(const std::string& doc, const std::string& element, int transport = kOAEP) {
    const size_t uri = doc.find(transportURI(transport));
    EXPECT_NE(uri, std::string::npos) << doc;
    const size_t open = doc.rfind('<', uri);
    const size_t colon = doc.find(':', open);
    const std::string prefix = colon < uri ? doc.substr(open + 1, colon - open) : std::string();
    std::string child = element;
    for (size_t at = child.find("@:"); at != std::string::npos; at = child.find("@:", at)) child.replace(at, 2, prefix);
    const size_t end = doc.find('>', uri);
    if (doc[end - 1] == '/')
        return doc.substr(0, end - 1) + ">" + child + "</" + prefix + "EncryptionMethod>" + doc.substr(end + 1);
    return doc.substr(0, end + 1) + child + doc.substr(end + 1);
}

// doc with an OAEPparams of that text in the RSA-OAEP EncryptionMethod.
std::string withOAEPparams(const std::string& doc, const std::string& text) {
    return inKeyMethod(doc, "<@:OAEPparams>" + text + "</@:OAEPparams>");
}

// doc with the text of the CipherValue that follows the key transport's
// EncryptionMethod (the wrapped key's) replaced by text.
std::string withWrappedKey(const std::string& doc, const std::string& text, int transport = kOAEP) {
    const size_t uri = doc.find(transportURI(transport));
    const size_t value = doc.find("CipherValue>", uri);
    EXPECT_NE(value, std::string::npos) << doc;
    const size_t start = value + std::strlen("CipherValue>");
    const size_t end = doc.find('<', start);
    return doc.substr(0, start) + text + doc.substr(end);
}

// doc with the text after the first open replaced by text.
std::string withText(const std::string& doc, const std::string& open, const std::string& text) {
    const size_t at = doc.find(open);
    EXPECT_NE(at, std::string::npos) << open << " in " << doc;
    if (at == std::string::npos) return doc;
    const size_t start = at + open.size();
    return doc.substr(0, start) + text + doc.substr(doc.find('<', start));
}

// doc with text as the key's certificate: in place of the certificate
// where the EncryptedKey carries one, else in a KeyInfo of its own after the
// EncryptionMethod.
std::string withCertificateText(const std::string& doc, const std::string& text) {
    if (doc.find("X509Certificate>") != std::string::npos) return withText(doc, "X509Certificate>", text);
    const size_t end = doc.find('>', doc.find(transportURI(kOAEP)));
    const size_t after = doc[end - 1] == '/' ? end + 1 : doc.find('>', doc.find("EncryptionMethod>", end)) + 1;
    return doc.substr(0, after) + "<ds:KeyInfo xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:X509Data>" +
           "<ds:X509Certificate>" + text + "</ds:X509Certificate></ds:X509Data></ds:KeyInfo>" + doc.substr(after);
}

// A text of kParamsLength characters, none of them Base64.
std::string notBase64() { return std::string(kParamsLength, '!'); }

class OAEPparams : public ::testing::Test {
public:
    const Bytes cert = keyFile("rsa.der");
    const Bytes key = keyFile("rsa.p8.der");
    // A SEED content key.
    const Bytes contentKey = qxtest::testBytes(16, 91);
    qxtest::TempDir dir;

    struct Outcome {
        int unwrap = -1, decrypt = -1;
        std::string err, result;
    };

    // A Triple-DES key-encryption key.
    const Bytes kek = qxtest::testBytes(24, 19);

    // The recipient's key for the unwrap: the KEK, or the certificate's key.
    const Bytes& wrapCert(int transport) const { return transport == kKW3DES ? kek : cert; }
    const Bytes& unwrapCert(int transport) const { return transport == kKW3DES ? kNone : cert; }
    const Bytes& unwrapKey(int transport) const { return transport == kKW3DES ? kek : key; }
    const Bytes kNone;

    // kDoc with <p:card> encrypted under SEED with contentKey, the key
    // wrapped with transport.
    std::string xmlDocument(int transport) {
        xmltest::Handle h;
        std::string text = kDoc;
        EXPECT_EQ(QXTK_XMLENC_SetXMLDocument(h.h, cs(text), static_cast<int>(text.size())), 0);
        EXPECT_EQ(QXTK_XMLENC_SetSymmKey(h.h, us(contentKey), len(contentKey), 2), 0) << h.errText();
        EXPECT_EQ(QXTK_XMLENC_EncryptElement(h.h, cs("p:card"), 2), 0) << h.errText();
        EXPECT_EQ(QXTK_XMLENC_EncryptKeyWrapKey(h.h, us(wrapCert(transport)), len(wrapCert(transport)), transport), 0)
            << h.errText();
        EXPECT_EQ(QXTK_XMLENC_Encrypt(h.h), 0) << h.errText();
        return std::string(h.x()->getXMLDocument(), static_cast<size_t>(h.x()->getXMLDocumentLength()));
    }

    // kSoap with its Body's content encrypted under SEED with contentKey,
    // the key wrapped with transport in the Security header.
    std::string soapMessage(int transport) {
        xmltest::Handle h;
        std::string text = kSoap;
        EXPECT_EQ(QXTK_SOAPSEC_SetSOAPDocument(h.h, cs(text), static_cast<int>(text.size())), 0) << h.errText();
        EXPECT_EQ(QXTK_SOAPSEC_SetSymmKey(h.h, us(contentKey), len(contentKey), 2), 0) << h.errText();
        EXPECT_EQ(QXTK_SOAPSEC_EncryptElement(h.h, cs(""), 1), 0) << h.errText();
        EXPECT_EQ(QXTK_SOAPSEC_EncryptKeyWrapKey(h.h, us(wrapCert(transport)), len(wrapCert(transport)), transport),
                  0)
            << h.errText();
        EXPECT_EQ(QXTK_SOAPSEC_Encrypt(h.h), 0) << h.errText();
        return documentOf(h);
    }

    // The decryption sequence of XML Decryption.
    Outcome decryptXml(const std::string& doc, int transport) {
        xmltest::Handle h;
        Outcome r;
        EXPECT_EQ(QXTK_XMLENC_SetEncXMLDocument(h.h, cs(doc), static_cast<int>(doc.size())), 0) << h.errText();
        // A key the signature library does not load is not read (the
        // failure is recorded); the unwrap then finds no key transport.
        QXTK_XMLENC_GetEncKeyInfo(h.h);
        r.unwrap = QXTK_XMLENC_DecryptKeyWrapKey(h.h, us(unwrapCert(transport)), len(unwrapCert(transport)),
                                                 us(unwrapKey(transport)), len(unwrapKey(transport)));
        r.err = h.errText();
        r.decrypt = QXTK_XMLENC_Decrypt(h.h);
        if (r.unwrap == 0) r.err = h.errText();
        r.result = documentOf(h);
        return r;
    }

    // The steps of an incoming SOAP message.
    Outcome processSoap(const std::string& msg, int transport) {
        xmltest::Handle h;
        Outcome r;
        EXPECT_EQ(QXTK_SOAPSEC_SetSOAPSecXMLDocument(h.h, cs(msg), static_cast<int>(msg.size())), 0) << h.errText();
        int encrypted = 0;
        QXTK_SOAPSEC_GetEncKeyInfo(h.h, &encrypted);
        r.unwrap = QXTK_SOAPSEC_DecryptKeyWrapKey(h.h, us(unwrapCert(transport)), len(unwrapCert(transport)),
                                                  us(unwrapKey(transport)), len(unwrapKey(transport)));
        r.err = h.errText();
        r.decrypt = QXTK_SOAPSEC_ProcessSOAP(h.h);
        if (r.unwrap == 0) r.err = h.errText();
        r.result = documentOf(h);
        return r;
    }

    // contentKey wrapped for the certificate's key by openssl under RSA-OAEP
    // (SHA-1, MGF1 with SHA-1) with label (none when empty).
    Bytes opensslWrap(const Bytes& label) {
        qxtest::writeFile(dir.file("rsa.der"), cert);
        qxtest::writeFile(dir.file("key.bin"), contentKey);
        std::string out;
        EXPECT_EQ(qxtest::openssl("x509 -inform DER -in " + dir.file("rsa.der") + " -pubkey -noout -out " +
                                      dir.file("pub.pem"),
                                  &out),
                  0)
            << out;
        const std::string labelOpt = label.empty() ? std::string() : " -pkeyopt rsa_oaep_label:" + qxtest::hexOf(label);
        EXPECT_EQ(qxtest::openssl("pkeyutl -encrypt -pubin -inkey " + dir.file("pub.pem") +
                                      " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha1" + labelOpt +
                                      " -in " + dir.file("key.bin") + " -out " + dir.file("wrapped.bin"),
                                  &out),
                  0)
            << out;
        return qxtest::readFile(dir.file("wrapped.bin"));
    }

};

// The two ways a page's document reaches the unwrap.
struct Path {
    const char* name;
    std::string (OAEPparams::*make)(int transport);
    OAEPparams::Outcome (OAEPparams::*run)(const std::string&, int transport);
    const char* prefix;  // of the unwrap's error text
    int noKey;           // the code of the decryption that follows a failed unwrap
    int noTransport;     // the code of an unwrap without an EncryptedKey read
};

const Path kPaths[] = {
    {"xml", &OAEPparams::xmlDocument, &OAEPparams::decryptXml, "XMLENC_decryptKeyWrapKey > ", 10314, 10304},
    {"soap", &OAEPparams::soapMessage, &OAEPparams::processSoap, "SOAPSEC_decryptKeyWrapKey > ", 10511, 10502},
};

TEST_F(OAEPparams, NotBase64IsRefusedAndTheHeapStaysFlat) {
    for (const Path& p : kPaths) {
        const std::string doc = withOAEPparams((this->*p.make)(kOAEP), notBase64());
        ASSERT_NE(doc.find("OAEPparams>!!!!"), std::string::npos) << p.name;
        Outcome first;
        const long grew = xmltest::heapGrowth([&] { first = (this->*p.run)(doc, kOAEP); }, kTries);
        EXPECT_EQ(first.unwrap, 12011) << p.name << ": " << first.err;
        EXPECT_EQ(first.err, std::string(p.prefix) + "The EncryptedKey's OAEPparams is not Base64");
        EXPECT_EQ(first.decrypt, p.noKey) << p.name;
        EXPECT_EQ(first.result.find("4111"), std::string::npos) << p.name;
        EXPECT_LT(grew, static_cast<long>(kParamsLength)) << p.name << " over " << kTries << " tries";
    }
}

TEST_F(OAEPparams, LabelOfAnOpensslWrap) {
    const Bytes label = qxtest::testBytes(20, 5);
    const Bytes labelled = opensslWrap(label);
    const Bytes unlabelled = opensslWrap(Bytes());
    const std::string labelText = base64(label);
    const std::string otherText = base64(qxtest::testBytes(20, 6));
    // Blanks inside Base64 are skipped as in every Base64 text.
    const std::string broken = labelText.substr(0, 8) + "\n  " + labelText.substr(8);
    struct Case {
        const char* name;
        const Bytes* wrapped;
        const char* params;  // the OAEPparams text; null for none
        bool unwraps;
    };
    const Case cases[] = {
        {"label", &labelled, labelText.c_str(), true},
        {"label_over_two_lines", &labelled, broken.c_str(), true},
        {"label_missing", &labelled, nullptr, false},
        {"other_label", &labelled, otherText.c_str(), false},
        {"label_on_unlabelled_key", &unlabelled, labelText.c_str(), false},
        {"no_params", &unlabelled, nullptr, true},
    };
    for (const Path& p : kPaths) {
        const std::string made = (this->*p.make)(kOAEP);
        for (const Case& c : cases) {
            std::string doc = withWrappedKey(made, base64(*c.wrapped));
            if (c.params) doc = withOAEPparams(doc, c.params);
            const Outcome r = (this->*p.run)(doc, kOAEP);
            const std::string what = std::string(p.name) + "/" + c.name + ": " + r.err;
            if (c.unwraps) {
                EXPECT_EQ(r.unwrap, 0) << what;
                EXPECT_EQ(r.decrypt, 0) << what;
                EXPECT_NE(r.result.find("4111 1111"), std::string::npos) << what;
                continue;
            }
            // As a damaged block: one code, one text.
            EXPECT_EQ(r.unwrap, 12011) << what;
            EXPECT_EQ(r.err, std::string(p.prefix) + "The encrypted content cannot be decrypted with this key") << what;
            EXPECT_EQ(r.decrypt, p.noKey) << what;
        }
    }
}

// Other damaged EncryptedKeys of the three key transports, each as long as
// the OAEPparams above where a length can be chosen: every one fails with
// its code, the plaintext stays hidden and the heap stays flat.
TEST_F(OAEPparams, OtherDamagedKeysLeaveTheHeapFlat) {
    const std::string notB64(kParamsLength, '!');
    const std::string zeros(kParamsLength, 'A');  // Base64 of zero bytes
    const std::string digest = "<ds:DigestMethod xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" Algorithm=\"urn:x:" +
                               std::string(kParamsLength, 'x') + "\"/>";
    constexpr int kNotRead = -1;  // the path's code for no EncryptedKey read
    struct Case {
        const char* name;
        int transport;
        std::function<std::string(const std::string&)> damage;
        int unwrap;
    };
    const Case cases[] = {
        {"oaep_params_empty", kOAEP, [](const std::string& d) { return withOAEPparams(d, ""); }, kNotRead},
        {"oaep_params_long", kOAEP, [&](const std::string& d) { return withOAEPparams(d, zeros); }, 12011},
        {"oaep_value_not_base64", kOAEP, [&](const std::string& d) { return withWrappedKey(d, notB64); }, 12011},
        {"oaep_value_long", kOAEP, [&](const std::string& d) { return withWrappedKey(d, zeros); }, 12011},
        {"oaep_digest_unknown", kOAEP, [&](const std::string& d) { return inKeyMethod(d, digest); }, 12011},
        // The key's KeyInfo is read by the signature library's loading.
        {"oaep_certificate_not_base64", kOAEP, [&](const std::string& d) { return withCertificateText(d, notB64); },
         kNotRead},
        // Implicit rejection: the unwrap goes on with random bytes.
        {"rsa15_value_not_base64", kRSA15, [&](const std::string& d) { return withWrappedKey(d, notB64, kRSA15); }, 0},
        {"kw_value_not_base64", kKW3DES, [&](const std::string& d) { return withWrappedKey(d, notB64, kKW3DES); }, 12011},
        {"kw_value_long", kKW3DES, [&](const std::string& d) { return withWrappedKey(d, zeros, kKW3DES); }, 12011},
        // One and two blocks: the IV and the check value leave no key.
        {"kw_value_8", kKW3DES, [](const std::string& d) { return withWrappedKey(d, "AAAAAAAAAAA=", kKW3DES); }, 12011},
        {"kw_value_16", kKW3DES, [](const std::string& d) { return withWrappedKey(d, "AAAAAAAAAAAAAAAAAAAAAA==", kKW3DES); },
         12011},
        {"kw_value_odd", kKW3DES, [](const std::string& d) { return withWrappedKey(d, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", kKW3DES); },
         12011},
    };
    for (const Path& p : kPaths) {
        for (const Case& c : cases) {
            const std::string doc = c.damage((this->*p.make)(c.transport));
            Outcome first;
            const long grew = xmltest::heapGrowth([&] { first = (this->*p.run)(doc, c.transport); }, kTries);
            const std::string what = std::string(p.name) + "/" + c.name + ": " + first.err;
            EXPECT_EQ(first.unwrap, c.unwrap == kNotRead ? p.noTransport : c.unwrap) << what;
            EXPECT_NE(first.decrypt, 0) << what;
            EXPECT_EQ(first.result.find("4111"), std::string::npos) << what;
            EXPECT_LT(grew, static_cast<long>(kParamsLength)) << what << " over " << kTries << " tries";
        }
    }
}

}  // namespace

// The XML Encryption exports: the agent's sequence (SEED, generated key,
// whole document, RSA-1_5 for a certificate) opened with openssl pkeyutl and
// openssl enc; 3DES documents in both modes with RSA-1_5 and RSA-OAEP opened
// by xmlsec1; the multi-element layout, key-name placement and the edge cases
// of the operations as tables.
#include <xercesc/dom/DOM.hpp>
#include <xsec/enc/XSECCryptoSymmetricKey.hpp>
#include <xsec/framework/XSECProvider.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>
#include <xsec/xenc/XENCCipher.hpp>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "QXTKCryptoBase64.h"
#include "QXTKCryptoSymmetricKey.h"
#include "QXXMLSerializer.h"
#include "QXXML_Exports.h"
#include "QXXML_ExportsEncrypt.h"
#include "QXXML_XMLSecurity.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "XmlTestHandle.h"

// Needed by EqualsTheStockCipher, which creates and releases the library's own cipher through this
// provider. The declaration has C linkage and sits outside the unnamed namespace, since inside it
// the name would not refer to the object defined elsewhere.
extern "C" XSECProvider* g_provider;

namespace {

using Bytes = std::vector<unsigned char>;

// The XML declaration stands before the root, so it is not part of what gets encrypted: the
// decrypted text expected in the first test starts at p:root. The non-ASCII bytes after 4111 show
// whether UTF-8 survives the round trip. Where the array is passed directly, sizeof(kDoc) - 1
// leaves out the terminating zero.
const char kDoc[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:root xmlns:p=\"urn:p\"><p:card>4111 \xec\xb9\xb4\xeb\x93\x9c</p:card>"
    "<p:pin>1234</p:pin><open>plain</open></p:root>";

std::string keyPath(const std::string& name) { return std::string(QX_TEST_DATA_DIR) + "/keys/" + name; }
Bytes keyFile(const std::string& name) { return qxtest::readFile(keyPath(name)); }

// Returns the text between the first open at or after from and the next close, or an empty string
// if either is missing. A from of npos also gives an empty string. Callers pass a tag ending such
// as "CipherValue>" without the < and the prefix, so the match does not depend on the namespace
// prefix. It would match a closing tag too, so from must not lie inside the value that is wanted.
std::string between(const std::string& s, const std::string& open, const std::string& close, size_t from = 0) {
    const size_t a = s.find(open, from);
    if (a == std::string::npos) return std::string();
    const size_t b = s.find(close, a + open.size());
    return b == std::string::npos ? std::string() : s.substr(a + open.size(), b - a - open.size());
}

// Moves on by one character after each hit, so overlapping hits count as well: "aa" is found twice
// in "aaa". The tag strings searched for here cannot overlap themselves.
size_t count(const std::string& s, const std::string& part) {
    size_t n = 0;
    for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
    return n;
}

// GoogleTest builds a new fixture for each test, so each starts with its own handle and temporary
// directory. The tests call the exports in one order: load the document, choose the content key,
// name the elements, wrap the key, Encrypt, then read the result. Wrapping before a content key
// exists fails with 10307, as ErrorCodes shows.
class XmlEnc : public ::testing::Test {
public:
    xmltest::Handle handle;
    qxtest::TempDir dir;
    // Reads the member on each call instead of keeping a copy. ErrorCodes depends on this: it
    // swaps another handle into the fixture, and load and wrap must then act on that one.
    void* h() { return handle.h; }
    int load(const std::string& text) { return QXTK_XMLENC_SetXMLDocument(h(), const_cast<char*>(text.c_str()), static_cast<int>(text.size())); }
    // Uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a
    // value. After a failure with no output pointer the caller gets an empty string, and its own
    // checks then fail.
    std::string result() {
        char* out = nullptr;
        int len = 0;
        EXPECT_EQ(QXTK_XMLAPI_GetXMLDocument(h(), &out, &len), 0);
        return out ? std::string(out, static_cast<size_t>(len)) : std::string();
    }
    // The meaning of cert depends on transport: a DER certificate for 2 (RSA-1_5) and 3
    // (RSA-OAEP), but the raw 24-byte key-encryption key for 1 (3DES key wrap).
    int wrap(const Bytes& cert, int transport) {
        return QXTK_XMLENC_EncryptKeyWrapKey(h(), const_cast<unsigned char*>(cert.data()), static_cast<int>(cert.size()),
                                             transport);
    }
};

TEST_F(XmlEnc, AgentSequenceOpensWithOpenssl) {
    const Bytes cert = keyFile("rsa.der");
    ASSERT_EQ(load(kDoc), 0);
    ASSERT_EQ(QXTK_XMLENC_SetSymmAlg(h(), 2), 0);
    // An empty name selects the document element, and mode 2 replaces the element itself, so the
    // whole root becomes one EncryptedData.
    ASSERT_EQ(QXTK_XMLENC_EncryptElement(h(), const_cast<char*>(""), 2), 0) << handle.errText();
    ASSERT_EQ(wrap(cert, 2), 0) << handle.errText();
    ASSERT_EQ(QXTK_XMLENC_Encrypt(h()), 0) << handle.errText();
    const std::string doc = result();
    EXPECT_EQ(doc.find("4111 \xec\xb9\xb4"), std::string::npos);
    EXPECT_NE(doc.find("Algorithm=\"http://www.w3.org/2007/05/xmldsig-more#seed128-cbc\""), std::string::npos) << doc;
    EXPECT_NE(doc.find("Algorithm=\"http://www.w3.org/2001/04/xmlenc#rsa-1_5\""), std::string::npos);
    EXPECT_NE(doc.find("Id=\"EncKeyId-"), std::string::npos);
    EXPECT_NE(doc.find("Id=\"EncDataId-"), std::string::npos);
    // The certificate rides along; the key comes back with openssl.
    const std::string certB64 = between(doc, "X509Certificate>", "</");
    EXPECT_EQ(QXTKCryptoBase64::decodeAll(certB64.data(), certB64.size()), cert);
    // The first EncryptedKey is the start tag. Searching for CipherValue from there finds the
    // wrapped key, which comes before the data's own value.
    const size_t ek = doc.find("EncryptedKey");
    const std::string keyB64 = between(doc, "CipherValue>", "</", ek);
    qxtest::writeFile(dir.file("ek"), QXTKCryptoBase64::decodeAll(keyB64.data(), keyB64.size()));
    ASSERT_EQ(qxtest::openssl("pkeyutl -decrypt -inkey " + keyPath("rsa.key.pem") + " -in " + dir.file("ek") +
                              " -out " + dir.file("key")),
              0);
    const Bytes key = qxtest::readFile(dir.file("key"));
    ASSERT_EQ(key.size(), 16u);
    // The key recovered with the private key must equal the one the handle generated. The size
    // check above has to come first, as 16 bytes are read from the handle for the comparison.
    EXPECT_EQ(Bytes(handle.x()->getContentKey(), handle.x()->getContentKey() + 16), key);
    // The content: the EncryptedData's own CipherValue (the one after the key's).
    const size_t keyEnd = doc.find("EncryptedKey>", ek + 1);
    // keyEnd is the closing EncryptedKey tag: the start tag carries attributes, so "EncryptedKey>"
    // does not match it. The next CipherValue after that point belongs to the content.
    const std::string dataB64 = between(doc, "CipherValue>", "</", keyEnd);
    const Bytes ct = QXTKCryptoBase64::decodeAll(dataB64.data(), dataB64.size());
    // The first 16 bytes are the IV, and the plaintext is longer than one 16-byte block, so at
    // least two cipher blocks must follow: 48 bytes or more.
    ASSERT_GT(ct.size(), 32u);
    qxtest::writeFile(dir.file("ct"), Bytes(ct.begin() + 16, ct.end()));
    std::string out;
    // OpenSSL 3 keeps SEED in the legacy provider, and naming one provider stops the default one
    // from loading by itself, so both are given. Without -nopad, enc also checks the padding,
    // which passes only if every padding byte holds the padding length.
    ASSERT_EQ(qxtest::openssl("enc -d -seed-cbc -provider legacy -provider default -K " + qxtest::toHex(key) + " -iv " +
                                  qxtest::toHex(ct.data(), 16) + " -in " + dir.file("ct") + " -out " + dir.file("pt"),
                              &out),
              0)
        << out;
    const Bytes pt = qxtest::readFile(dir.file("pt"));
    EXPECT_EQ(std::string(pt.begin(), pt.end()),
              "<p:root xmlns:p=\"urn:p\"><p:card>4111 \xec\xb9\xb4\xeb\x93\x9c</p:card><p:pin>1234</p:pin><open>plain</open></p:root>");
}

struct PeerCase {
    const char* name;
    // Mode 1 encrypts the content and leaves the element's tags readable; mode 2 replaces the
    // whole element.
    int mode;
    int transport;
};

TEST_F(XmlEnc, Xmlsec1DecryptsTripleDesDocuments) {
    const PeerCase cases[] = {{"element_rsa15", 2, 2}, {"content_rsa15", 1, 2}, {"element_oaep", 2, 3}, {"content_oaep", 1, 3}};
    const Bytes cert = keyFile("rsa.der");
    for (const PeerCase& c : cases) {
        // Each case gets its own handle, so no key, name or error carries over. The temporary
        // directory is shared, and enc.xml and dec.xml are overwritten each time; the exit status
        // is therefore asserted before dec.xml is read.
        xmltest::Handle local;
        ASSERT_EQ(QXTK_XMLENC_SetXMLDocument(local.h, const_cast<char*>(kDoc), static_cast<int>(sizeof(kDoc) - 1)), 0);
        ASSERT_EQ(QXTK_XMLENC_SetSymmAlg(local.h, 1), 0);
        ASSERT_EQ(QXTK_XMLENC_SetIssuerSerial(local.h), 0);
        ASSERT_EQ(QXTK_XMLENC_EncryptElement(local.h, const_cast<char*>("p:card"), c.mode), 0) << local.errText();
        ASSERT_EQ(QXTK_XMLENC_EncryptKeyWrapKey(local.h, const_cast<unsigned char*>(cert.data()),
                                                static_cast<int>(cert.size()), c.transport),
                  0)
            << local.errText();
        ASSERT_EQ(QXTK_XMLENC_Encrypt(local.h), 0);
        char* out = nullptr;
        int len = 0;
        ASSERT_EQ(QXTK_XMLAPI_GetXMLDocument(local.h, &out, &len), 0);
        const std::string doc(out, static_cast<size_t>(len));
        EXPECT_EQ(doc.find("4111 \xec\xb9\xb4"), std::string::npos) << c.name;
        EXPECT_NE(doc.find("X509IssuerName>CN=XML Key #1,OU="), std::string::npos) << c.name;
        qxtest::writeFile(dir.file("enc.xml"), doc);
        std::string log;
        ASSERT_EQ(qxtest::runCommand("xmlsec1 --decrypt --privkey-pem " + keyPath("rsa.key.pem") + " --output " +
                                         dir.file("dec.xml") + " " + dir.file("enc.xml") + " 2>&1",
                                     &log),
                  0)
            << c.name << ": " << log;
        const Bytes dec = qxtest::readFile(dir.file("dec.xml"));
        const std::string text(dec.begin(), dec.end());
        // The search starts at the > that ends the start tag, because the decrypted p:card may
        // carry its own xmlns:p declaration. The same string then fits element and content mode,
        // and it also proves that the siblings after p:card are unchanged.
        EXPECT_NE(text.find(">4111 \xec\xb9\xb4\xeb\x93\x9c</p:card><p:pin>1234</p:pin><open>plain</open>"), std::string::npos)
            << c.name << ": " << text;
    }
}

TEST_F(XmlEnc, Xmlsec1UnwrapsTripleDesKeyWrap) {
    // RFC 3217 wrapping of the 3DES content key, opened by xmlsec1 with the
    // key-encryption key alone.
    const Bytes kek = qxtest::testBytes(24, 5);
    qxtest::writeFile(dir.file("kek.bin"), kek);
    for (int mode : {1, 2}) {
        // SetSymmAlg generates a new content key each time, so one key-encryption key wraps a
        // different key in each round.
        for (int round = 0; round < 3; ++round) {
            xmltest::Handle local;
            ASSERT_EQ(QXTK_XMLENC_SetXMLDocument(local.h, const_cast<char*>(kDoc), static_cast<int>(sizeof(kDoc) - 1)), 0);
            ASSERT_EQ(QXTK_XMLENC_SetSymmAlg(local.h, 1), 0);
            ASSERT_EQ(QXTK_XMLENC_EncryptElement(local.h, const_cast<char*>("p:card"), mode), 0);
            ASSERT_EQ(QXTK_XMLENC_EncryptKeyWrapKey(local.h, const_cast<unsigned char*>(kek.data()), 24, 1), 0)
                << local.errText();
            ASSERT_EQ(QXTK_XMLENC_Encrypt(local.h), 0);
            const std::string doc(local.x()->getXMLDocument(), static_cast<size_t>(local.x()->getXMLDocumentLength()));
            // IV and the wrapped key with its checksum: 8 + 24 + 8 bytes.
            const std::string wrapped = between(doc, "CipherValue>", "</");
            // The size also shows that the first CipherValue is the key's and not the data's. In
            // content mode the data would decode to 24 bytes: an 8-byte IV and 11 bytes of text
            // padded to 16.
            EXPECT_EQ(QXTKCryptoBase64::decodeAll(wrapped.data(), wrapped.size()).size(), 40u);
            qxtest::writeFile(dir.file("enc.xml"), doc);
            std::string log;
            ASSERT_EQ(qxtest::runCommand("xmlsec1 --decrypt --deskey:kek " + dir.file("kek.bin") + " --output " +
                                             dir.file("dec.xml") + " " + dir.file("enc.xml") + " 2>&1",
                                         &log),
                      0)
                << mode << ": " << log;
            const Bytes dec = qxtest::readFile(dir.file("dec.xml"));
            EXPECT_NE(std::string(dec.begin(), dec.end()).find(">4111 \xec\xb9\xb4\xeb\x93\x9c</p:card>"),
                      std::string::npos);
        }
    }
}

TEST_F(XmlEnc, TwoElementsShareOneKeyWithDataReferences) {
    ASSERT_EQ(load(kDoc), 0);
    ASSERT_EQ(QXTK_XMLENC_SetSymmAlg(h(), 4), 0);
    // The name is set before the elements are chosen, which sends it to the EncryptedData
    // elements. The next test sets it afterwards and finds it in the EncryptedKey.
    ASSERT_EQ(QXTK_XMLENC_SetKeyName(h(), const_cast<char*>("later")), 0);
    ASSERT_EQ(QXTK_XMLENC_EncryptElement(h(), const_cast<char*>("p:card"), 2), 0);
    ASSERT_EQ(QXTK_XMLENC_EncryptElement(h(), const_cast<char*>("p:pin"), 1), 0);
    ASSERT_EQ(wrap(keyFile("rsa.der"), 3), 0) << handle.errText();
    ASSERT_EQ(QXTK_XMLENC_Encrypt(h()), 0);
    const std::string doc = result();
    // The key is the root's first child; its references name both, in order.
    const size_t rootOpen = doc.find("<p:root");
    // Finds the end of the root's start tag, then the next tag opening, which is the first child
    // even if text or white space stands between them.
    const size_t firstChild = doc.find('<', doc.find('>', rootOpen));
    EXPECT_EQ(doc.compare(firstChild, 19, "<xenc:EncryptedKey "), 0) << doc;
    std::vector<std::string> ids;
    // Collects the Ids in document order. The search includes the EncDataId- prefix, so the
    // EncryptedKey's Id is not picked up.
    for (size_t at = doc.find("Id=\"EncDataId-"); at != std::string::npos; at = doc.find("Id=\"EncDataId-", at + 1))
        ids.push_back(between(doc.substr(at), "Id=\"", "\""));
    ASSERT_EQ(ids.size(), 2u);
    // The closing quote is part of the search, so an Id ending in 1 cannot match a reference to
    // one ending in 12.
    const size_t r1 = doc.find("DataReference URI=\"#" + ids[0] + "\"");
    const size_t r2 = doc.find("DataReference URI=\"#" + ids[1] + "\"");
    EXPECT_NE(r1, std::string::npos);
    EXPECT_NE(r2, std::string::npos);
    EXPECT_LT(r1, r2);
    // The key name went into both EncryptedData elements, not into the key.
    EXPECT_EQ(count(doc, "<ds:KeyName>later</ds:KeyName>"), 2u) << doc;
    EXPECT_NE(doc.find("<open>plain</open>"), std::string::npos);
}

TEST_F(XmlEnc, KeyNameAfterTheElementGoesToTheKeyOnce) {
    const Bytes cert = keyFile("rsa.der");
    ASSERT_EQ(load(kDoc), 0);
    ASSERT_EQ(QXTK_XMLENC_SetSymmAlg(h(), 1), 0);
    ASSERT_EQ(QXTK_XMLENC_EncryptElement(h(), const_cast<char*>(" "), 2), 0);
    ASSERT_EQ(QXTK_XMLENC_SetKeyName(h(), const_cast<char*>("recipient key")), 0);
    ASSERT_EQ(wrap(cert, 2), 0);
    ASSERT_EQ(QXTK_XMLENC_Encrypt(h()), 0);
    std::string doc = result();
    EXPECT_EQ(count(doc, "KeyName>recipient key</"), 1u) << doc;
    const size_t ek = doc.find("<xenc:EncryptedKey");
    // find returns npos for a missing name, which would also compare greater, so this position
    // check relies on the count above it.
    EXPECT_GT(doc.find("KeyName>recipient key</"), ek);
    // The name was consumed: a second wrap has none.
    ASSERT_EQ(wrap(cert, 2), 0);
    ASSERT_EQ(QXTK_XMLENC_Encrypt(h()), 0);
    doc = result();
    EXPECT_EQ(count(doc, "KeyName>recipient key</"), 1u);
    EXPECT_EQ(count(doc, "<xenc:EncryptedKey"), 2u);
}

TEST_F(XmlEnc, ContentKeyRules) {
    ASSERT_EQ(load(kDoc), 0);
    // A fresh key from each SetSymmAlg.
    ASSERT_EQ(QXTK_XMLENC_SetSymmAlg(h(), 2), 0);
    // The bytes are copied out before the next SetSymmAlg, so the comparison does not depend on
    // what happens to the handle's buffer. Two generated 128-bit keys are equal with a chance of
    // only 1 in 2^128.
    const Bytes first(handle.x()->getContentKey(), handle.x()->getContentKey() + 16);
    ASSERT_EQ(QXTK_XMLENC_SetSymmAlg(h(), 2), 0);
    const Bytes second(handle.x()->getContentKey(), handle.x()->getContentKey() + 16);
    EXPECT_NE(first, second);
    // A 32-byte key gives its first 16 bytes; a short one is refused.
    Bytes key32 = qxtest::testBytes(32, 77);
    ASSERT_EQ(QXTK_XMLENC_SetSymmKey(h(), key32.data(), 32, 2), 0);
    EXPECT_EQ(handle.x()->getContentKeyLength(), 16);
    EXPECT_EQ(Bytes(handle.x()->getContentKey(), handle.x()->getContentKey() + 16), Bytes(key32.begin(), key32.begin() + 16));
    EXPECT_EQ(QXTK_XMLENC_SetSymmKey(h(), key32.data(), 15, 2), 10301);
    // Rejected codes keep the previous key; NEAT has no key object.
    for (int code : {0, 5, -1}) EXPECT_EQ(QXTK_XMLENC_SetSymmAlg(h(), code), 10301) << code;
    EXPECT_EQ(QXTK_XMLENC_SetSymmAlg(h(), 3), 11102);
    EXPECT_EQ(Bytes(handle.x()->getContentKey(), handle.x()->getContentKey() + 16), Bytes(key32.begin(), key32.begin() + 16));
    // The handle reports its own algorithm numbers, not the codes passed in: code 2 reads back as
    // 18, while code 1 reads back as 1. The value still being 18 shows that the refused calls left
    // the algorithm alone as well as the key.
    EXPECT_EQ(handle.x()->getContentAlgorithm(), 18);
    EXPECT_EQ(QXTK_XMLENC_SetSymmAlg(h(), 1), 0);
    EXPECT_EQ(handle.x()->getContentKeyLength(), 24);
    EXPECT_EQ(handle.x()->getContentAlgorithm(), 1);
}

TEST_F(XmlEnc, ErrorCodes) {
    const Bytes cert = keyFile("rsa.der");
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture anything; the fixture and the
        // certificate are passed as arguments instead.
        int (*run)(XmlEnc*, const Bytes&);
        int code;
        const char* prefix;
    } cases[] = {
        {"local_name", [](XmlEnc* t, const Bytes&) { return QXTK_XMLENC_EncryptElement(t->h(), const_cast<char*>("card"), 2); }, 10302, "XMLENC_encryptElement > "},
        {"bad_mode", [](XmlEnc* t, const Bytes&) { return QXTK_XMLENC_EncryptElement(t->h(), const_cast<char*>("p:pin"), 3); }, 10303, "XMLENC_encryptElement > "},
        {"bad_transport", [](XmlEnc* t, const Bytes& c) { return t->wrap(c, 4); }, 10304, "XMLENC_encryptKeyWrapKey > "},
        {"empty_cert", [](XmlEnc* t, const Bytes&) { return t->wrap(Bytes(), 2); }, 10306, "XMLENC_encryptKeyWrapKey > "},
        {"empty_prefix", [](XmlEnc* t, const Bytes&) { return QXTK_XMLENC_SetPrefix(t->h(), const_cast<char*>("")); }, 10300, "XMLENC_setPrefix > "},
        {"empty_keyname", [](XmlEnc* t, const Bytes&) { return QXTK_XMLENC_SetKeyName(t->h(), nullptr); }, 10305, "XMLENC_setKeyName > "},
        {"no_content_key", [](XmlEnc* t, const Bytes& c) { return t->wrap(c, 2); }, 10307, "XMLENC_encryptKeyWrapKey > "},
    };
    for (const Case& c : cases) {
        xmltest::Handle fresh;
        // Puts the new handle into the fixture for this case, because the lambdas reach it through
        // h(). The second swap gives the fixture its own handle back, and the case's handle goes
        // away with fresh. The error text must be read before that swap.
        std::swap(handle.h, fresh.h);
        ASSERT_EQ(load(kDoc), 0);
        EXPECT_EQ(c.run(this, cert), c.code) << c.name;
        // rfind with position 0 can match only at the start, so this tests that the message begins
        // with the export's prefix.
        EXPECT_EQ(handle.errText().rfind(c.prefix, 0), 0u) << c.name << ": " << handle.errText();
        std::swap(handle.h, fresh.h);
    }
    // Documents: Latin-1 and empty refused, no declaration accepted; null handles.
    EXPECT_EQ(load("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>"), 10107);
    EXPECT_EQ(load(""), 10106);
    EXPECT_EQ(load("<a><b>x</b></a>"), 0);
    EXPECT_EQ(QXTK_XMLENC_SetSymmAlg(nullptr, 2), 10100);
    EXPECT_EQ(QXTK_XMLENC_Encrypt(nullptr), 10100);
    // The length is wrong here too, yet the result is 10100 and not 10306: the handle is checked
    // before the other arguments.
    EXPECT_EQ(QXTK_XMLENC_EncryptKeyWrapKey(nullptr, nullptr, 0, 2), 10100);
    // The checks of the key wrap come in order: transport, length, key.
    xmltest::Handle order;
    ASSERT_EQ(QXTK_XMLENC_SetXMLDocument(order.h, const_cast<char*>(kDoc), static_cast<int>(sizeof(kDoc) - 1)), 0);
    // Each call breaks more than one rule, and the code returned tells which is checked first.
    // Transport 9 with length 0 gives 10304; a valid transport with length 0 and no content key
    // gives 10306, not 10307.
    EXPECT_EQ(QXTK_XMLENC_EncryptKeyWrapKey(order.h, nullptr, 0, 9), 10304);
    EXPECT_EQ(QXTK_XMLENC_EncryptKeyWrapKey(order.h, nullptr, 0, 2), 10306);
}

TEST_F(XmlEnc, TripleDesKeyWrapWritesNoCertificate) {
    ASSERT_EQ(load(kDoc), 0);
    ASSERT_EQ(QXTK_XMLENC_SetSymmAlg(h(), 1), 0);
    // Both certificate details are requested on purpose: with a bare key-encryption key there is
    // no certificate to take them from, and no X509 element may appear.
    ASSERT_EQ(QXTK_XMLENC_SetSubjectName(h()), 0);
    ASSERT_EQ(QXTK_XMLENC_SetIssuerSerial(h()), 0);
    ASSERT_EQ(QXTK_XMLENC_EncryptElement(h(), const_cast<char*>("p:card"), 2), 0);
    const Bytes kek = qxtest::testBytes(24, 5);
    ASSERT_EQ(wrap(kek, 1), 0) << handle.errText();
    ASSERT_EQ(QXTK_XMLENC_Encrypt(h()), 0);
    const std::string doc = result();
    EXPECT_NE(doc.find("Algorithm=\"http://www.w3.org/2001/04/xmlenc#kw-tripledes\""), std::string::npos) << doc;
    EXPECT_EQ(doc.find("X509"), std::string::npos);
    EXPECT_EQ(handle.x()->getKeyTransportAlgorithm(), 8);
}

// The element encryption writes the octets the signature library's own
// cipher writes (exclusive canonical form with comments; each child on its
// own for content) and the same EncryptedData around them. Both documents
// come from the same text; openssl opens both CipherValues.
struct SerialCase {
    std::string name;
    // A bare pointer that the case does not own, so the text must live until the tests have run.
    // The constants do, and so does the static string in largeDocument.
    const char* doc;
    const char* target;  // qualified name; "" for the document element
    int mode;            // 1 content, 2 element
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the bytes of the struct.
void PrintTo(const SerialCase& c, std::ostream* os) { *os << c.name; }

// Exercises namespace and attribute rules. Exclusive canonical form declares a namespace where it
// is first used: r on r:card, the default and i on inner, u on u:x. The root's xml:lang is not
// copied down. Attributes without a namespace sort first, so b precedes r:a, and b's value is
// written as x&quot;&lt;&#x9;.
const char kScoped[] =
    "<r:root xmlns:r=\"urn:r\" xmlns=\"urn:d\" xmlns:u=\"urn:unused\" xml:lang=\"ko\"><r:card b=\"x&quot;&lt;&#9;\" "
    "r:a=\"1\"><inner xmlns:i=\"urn:i\" i:at=\"v\">text</inner><u:x/></r:card><tail/></r:root>";
// Exercises text escaping. The character reference &#13; yields a real carriage return that
// line-end normalisation leaves alone, and canonical form writes it as &#xD;. Quotes in text stay
// as they are.
const char kText[] =
    "<p:root xmlns:p=\"urn:p\"><p:card>\xec\xb9\xb4\xeb\x93\x9c &amp; &lt;tag&gt; &#13; \"q\" ' ]]&gt;</p:card></p:root>";
// Exercises mixed children. The CDATA section becomes escaped text, &lt;raw&gt;&amp;, while the
// comment and the processing instruction are kept. In content mode p:sub stands on its own and
// must declare p itself; in element mode p:card has already declared it.
const char kMixed[] =
    "<p:root xmlns:p=\"urn:p\"><p:card>lead <!-- note --><?pi some data?><![CDATA[<raw>&]]>"
    "<p:sub xml:space=\"preserve\"> a </p:sub>\n  <plain xmlns=\"urn:n\"><deep/></plain>end</p:card></p:root>";

class ElementSerialisation : public ::testing::TestWithParam<SerialCase> {
protected:
    qxtest::TempDir dir;

    // The plaintext of a SEED CipherValue, XML Encryption padding removed.
    std::string open(const Bytes& key, const std::string& b64, const std::string& tag) {
        const Bytes ct = QXTKCryptoBase64::decodeAll(b64.data(), b64.size());
        EXPECT_GE(ct.size(), 32u);
        // EXPECT does not stop the function, so this return keeps the IV and iterator reads below
        // within the data. 32 bytes are the 16-byte IV and one block, the least a padded plaintext
        // can give.
        if (ct.size() < 32) return std::string();
        qxtest::writeFile(dir.file(tag + ".ct"), Bytes(ct.begin() + 16, ct.end()));
        std::string out;
        // XML Encryption fixes only the last padding byte, the count; the others may hold
        // anything. OpenSSL would reject such padding, so -nopad leaves it in place and the code
        // below removes it.
        EXPECT_EQ(qxtest::openssl("enc -d -nopad -seed-cbc -provider legacy -provider default -K " + qxtest::toHex(key) +
                                      " -iv " + qxtest::toHex(ct.data(), 16) + " -in " + dir.file(tag + ".ct") +
                                      " -out " + dir.file(tag + ".pt"),
                                  &out),
                  0)
            << out;
        const Bytes pt = qxtest::readFile(dir.file(tag + ".pt"));
        // The count must be 1 to 16 and no larger than the data. For example, 21 bytes of text are
        // padded to 32 with a last byte of 11, and the return below drops those 11 bytes.
        if (pt.empty() || pt.back() == 0 || pt.back() > 16 || pt.back() > pt.size()) return "bad padding";
        return std::string(pt.begin(), pt.end() - pt.back());
    }
};

// The document with the CipherValue text and our EncryptedData Id masked.
std::string masked(const std::string& doc) {
    std::string out;
    size_t i = 0;
    while (i < doc.size()) {
        static const char kValue[] = "CipherValue>";
        static const char kId[] = " Id=\"EncDataId-";
        // Matches opening and closing tags alike. After either one, everything up to the next <
        // becomes a single *, so line breaks after the closing tag are masked too. Both documents
        // pass through the same rule, so they stay comparable.
        if (doc.compare(i, sizeof kValue - 1, kValue) == 0) {
            const size_t end = doc.find('<', i);
            if (end == std::string::npos) return out + doc.substr(i);
            out += "CipherValue>*";
            i = end;
            continue;
        }
        if (doc.compare(i, sizeof kId - 1, kId) == 0) {
            size_t j = i + sizeof kId - 1;
            const size_t digits = j;
            while (j < doc.size() && doc[j] >= '0' && doc[j] <= '9') ++j;
            // The attribute is dropped whole, with its leading space and closing quote, so the tag
            // compares equal to one written without an Id. Anything that is not digits followed by
            // a quote is copied unchanged.
            if (j > digits && j < doc.size() && doc[j] == '"') {
                i = j + 1;
                continue;
            }
        }
        out += doc[i++];
    }
    return out;
}

// An element whose canonical form spans several of the writer's chunks and
// the cipher's steps, ending at no block or line boundary.
const std::string& largeDocument() {
    // Built on first use and kept for the whole run, so the pointers taken from it when the cases
    // are set up stay valid and do not depend on the order of static initialisation.
    static const std::string d = [] {
        std::string t = "<p:root xmlns:p=\"urn:p\"><p:card>";
        // Row lengths grow with the numbers, 25 bytes for row 0 and 29 for row 100, so the rows
        // fall at shifting offsets against block and chunk boundaries.
        for (int i = 0; t.size() < 200000; ++i)
            t += "<r n=\"" + std::to_string(i) + "\">\xEC\x9D\xB4 &amp; " + std::to_string(i * 7) + "</r>\n";
        return t + "<last/></p:card></p:root>";
    }();
    return d;
}

TEST_P(ElementSerialisation, EqualsTheStockCipher) {
    const SerialCase& c = GetParam();
    // Both ciphers use this one key. The IVs still differ, so the ciphertexts cannot be compared
    // directly: the documents are compared with the values masked, and the values after
    // decryption.
    const Bytes key = qxtest::testBytes(16, 9);
    // Ours.
    xmltest::Handle ours;
    const std::string text = c.doc;
    ASSERT_EQ(QXTK_XMLENC_SetXMLDocument(ours.h, const_cast<char*>(text.c_str()), static_cast<int>(text.size())), 0);
    ASSERT_EQ(QXTK_XMLENC_SetSymmKey(ours.h, const_cast<unsigned char*>(key.data()), 16, 2), 0);
    ASSERT_EQ(QXTK_XMLENC_EncryptElement(ours.h, const_cast<char*>(c.target), c.mode), 0) << ours.errText();
    ASSERT_EQ(QXTK_XMLENC_Encrypt(ours.h), 0) << ours.errText();
    char* out = nullptr;
    int len = 0;
    ASSERT_EQ(QXTK_XMLAPI_GetXMLDocument(ours.h, &out, &len), 0);
    const std::string oursDoc(out, static_cast<size_t>(len));
    // The stock cipher on the same text, parsed the same way.
    xmltest::Handle stock;
    // Loading through the same export gives both ciphers a tree from the same parser, so any
    // difference comes from the encryption. The DOM belongs to this handle, which must outlive the
    // pointers used below.
    ASSERT_EQ(QXTK_XMLENC_SetXMLDocument(stock.h, const_cast<char*>(text.c_str()), static_cast<int>(text.size())), 0);
    xercesc::DOMDocument* doc = stock.x()->getDocument();
    xercesc::DOMElement* target = doc->getDocumentElement();
    if (c.target[0] != '\0') {
        std::vector<XMLCh> wanted;
        // Widening one char at a time is correct only for ASCII names, which all the targets are.
        for (const char* p = c.target; *p; ++p) wanted.push_back(static_cast<XMLCh>(*p));
        wanted.push_back(0);
        target = static_cast<xercesc::DOMElement*>(doc->getElementsByTagName(wanted.data())->item(0));
    }
    ASSERT_NE(target, nullptr);
    XENCCipher* cipher = g_provider->newCipher(doc);
    XSECCryptoSymmetricKey* k = XSECPlatformUtils::g_cryptoProvider->keySymmetric(
        static_cast<XSECCryptoSymmetricKey::SymmetricKeyType>(QXTKCryptoSymmetricKey::kKeySEED128));
    k->setKey(key.data(), 16);
    // The cipher takes ownership of the key object, so k is not deleted here and must not be used
    // once the cipher is released.
    cipher->setKey(k);
    const std::u16string uri = u"http://www.w3.org/2007/05/xmldsig-more#seed128-cbc";
    if (c.mode == 1)
        cipher->encryptElementContent(target, uri.c_str());
    else
        cipher->encryptElement(target, uri.c_str());
    g_provider->releaseCipher(cipher);
    char* stockText = nullptr;
    size_t stockLen = 0;
    ASSERT_TRUE(QXXMLSerializer::write(doc, &stockText, &stockLen));
    // The text is copied before the serializer's buffer is released; the caller has to release it
    // with free.
    const std::string stockDoc(stockText, stockLen);
    std::free(stockText);

    EXPECT_EQ(masked(oursDoc), masked(stockDoc));
    const std::string mine = open(key, between(oursDoc, "CipherValue>", "</"), "ours");
    EXPECT_EQ(mine, open(key, between(stockDoc, "CipherValue>", "</"), "stock"));
    // An encrypted element must contain markup. Content may be plain text, as in text_content, so
    // for mode 1 the search string is empty and always matches.
    EXPECT_NE(mine.find(c.mode == 1 ? "" : "<"), std::string::npos);
    // The CipherValue is written as openssl writes Base64: lines of 64,
    // each ended, the last one too.
    const std::string value = between(oursDoc, "CipherValue>", "</");
    const std::vector<unsigned char> raw = QXTKCryptoBase64::decodeAll(value.data(), value.size());
    // Encoding the decoded bytes again and comparing the text checks the line layout exactly,
    // although the bytes change with each IV.
    EXPECT_EQ(value, QXTKCryptoBase64::encodeAll(raw.data(), raw.size(), true));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ElementSerialisation,
    ::testing::Values(SerialCase{"scoped_element", kScoped, "r:card", 2}, SerialCase{"scoped_content", kScoped, "r:card", 1},
                      SerialCase{"scoped_root", kScoped, "", 2}, SerialCase{"text_element", kText, "p:card", 2},
                      SerialCase{"text_content", kText, "p:card", 1}, SerialCase{"mixed_element", kMixed, "p:card", 2},
                      SerialCase{"mixed_content", kMixed, "p:card", 1}, SerialCase{"agent_document", kDoc, "", 2},
                      SerialCase{"large_element", largeDocument().c_str(), "p:card", 2},
                      SerialCase{"large_content", largeDocument().c_str(), "p:card", 1}),
    qxtest::ByName());

}  // namespace

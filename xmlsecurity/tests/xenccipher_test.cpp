// The signature library's XML Encryption over this provider: SEED and ARIA
// content through the registered handler, decrypted by "openssl enc" (IV
// first, padding stripped); 3DES content with RSA-1_5 and RSA-OAEP encrypted
// keys decrypted by xmlsec1; a document xmlsec1 encrypted for the fixture
// certificate decrypted here; and a content key of the wrong length refused.
#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xsec/enc/XSECCryptoSymmetricKey.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/framework/XSECProvider.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>
#include <xsec/xenc/XENCCipher.hpp>
#include <xsec/xenc/XENCEncryptedData.hpp>
#include <xsec/xenc/XENCEncryptedKey.hpp>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "QXTKCryptoBase64.h"
#include "QXTKCryptoKeyRSA.h"
#include "QXTKCryptoSymmetricKey.h"
#include "QXXMLAlgorithmTable.h"
#include "QXXML_XMLSecurity.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "XmlTestHandle.h"

using namespace xercesc;

extern "C" XSECProvider* g_provider;

namespace {

using Bytes = std::vector<unsigned char>;
using T = QXXMLAlgorithmTable;

const char kDoc[] =
    "<root xmlns:q=\"urn:q\"><q:data Id=\"d1\">Secret \xeb\xb9\x84\xeb\xb0\x80 &amp; text<b>bold</b></q:data>"
    "<other>stay</other></root>";

std::string keyPath(const std::string& name) { return std::string(QX_TEST_DATA_DIR) + "/keys/" + name; }
Bytes keyFile(const std::string& name) { return qxtest::readFile(keyPath(name)); }

std::vector<XMLCh> wide(const char* s) {
    std::vector<XMLCh> w;
    for (; *s; ++s) w.push_back(static_cast<XMLCh>(static_cast<unsigned char>(*s)));
    w.push_back(0);
    return w;
}

std::string between(const std::string& s, const std::string& open, const std::string& close) {
    const size_t a = s.find(open);
    if (a == std::string::npos) return std::string();
    const size_t b = s.find(close, a + open.size());
    return b == std::string::npos ? std::string() : s.substr(a + open.size(), b - a - open.size());
}

// The decrypted element carries the namespace declarations of its context;
// everything else is the original document.
void expectRestored(const std::string& now, const std::string& original) {
    EXPECT_EQ(now.find("EncryptedData"), std::string::npos) << now;
    std::string expected = original;
    const std::string tag = "<q:data Id=\"d1\">";
    const size_t at = expected.find(tag);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, tag.size(), "<q:data Id=\"d1\" xmlns:q=\"urn:q\">");
    EXPECT_EQ(now, expected);
}

struct Cipher {
    XENCCipher* c;
    explicit Cipher(DOMDocument* doc) : c(g_provider->newCipher(doc)) {}
    ~Cipher() { g_provider->releaseCipher(c); }
    XENCCipher* operator->() const { return c; }
};

DOMElement* dataElement(DOMDocument* doc) {
    return static_cast<DOMElement*>(doc->getDocumentElement()->getFirstChild());
}

std::unique_ptr<QXTKCryptoKeyRSA> rsaKey(bool withPrivate) {
    const Bytes cert = keyFile("rsa.der"), key = keyFile("rsa.p8.der");
    return std::unique_ptr<QXTKCryptoKeyRSA>(QXXML_XMLSecurity::createRSAKey(
        cert.data(), static_cast<int>(cert.size()), withPrivate ? key.data() : nullptr,
        withPrivate ? static_cast<int>(key.size()) : 0));
}

struct ContentCase {
    std::string name;
    int method;
    int keyType;
    const char* opensslArgs;
};
void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }

class XencContent : public ::testing::TestWithParam<ContentCase> {
protected:
    xmltest::Handle handle;
    qxtest::TempDir dir;
};

TEST_P(XencContent, OpensslDecryptsAndTheCipherRestores) {
    const ContentCase& c = GetParam();
    ASSERT_EQ(handle.load(kDoc), 0);
    const std::string original = handle.serialise();
    DOMDocument* doc = handle.x()->getDocument();
    const unsigned int kl = QXTKCryptoSymmetricKey::keyLength(c.keyType);
    const Bytes key = qxtest::testBytes(kl, 31);
    {
        Cipher cipher(doc);
        QXTKCryptoSymmetricKey sk(c.keyType);
        sk.setKey(key.data(), kl);
        cipher->setKey(sk.clone());
        cipher->encryptElement(dataElement(doc), wide(T::encryptionURI(c.method)).data());
    }
    const std::string encrypted = handle.serialise();
    EXPECT_EQ(encrypted.find("Secret"), std::string::npos);
    EXPECT_NE(encrypted.find(std::string("Algorithm=\"") + T::encryptionURI(c.method) + "\""), std::string::npos);
    const std::string b64 = between(encrypted, "CipherValue>", "</");
    const Bytes ct = QXTKCryptoBase64::decodeAll(b64.data(), b64.size());
    const unsigned int b = QXTKCryptoSymmetricKey::blockLength(c.keyType);
    ASSERT_GT(ct.size(), 2u * b);
    qxtest::writeFile(dir.file("ct"), Bytes(ct.begin() + b, ct.end()));
    std::string out;
    ASSERT_EQ(qxtest::openssl(std::string("enc -d ") + c.opensslArgs + " -K " + qxtest::toHex(key) + " -iv " +
                                  qxtest::toHex(ct.data(), b) + " -in " + dir.file("ct") + " -out " + dir.file("pt"),
                              &out),
              0)
        << out;
    const Bytes pt = qxtest::readFile(dir.file("pt"));
    const std::string plain(pt.begin(), pt.end());
    EXPECT_EQ(plain.rfind("<q:data", 0), 0u) << plain;
    EXPECT_NE(plain.find("Secret \xeb\xb9\x84\xeb\xb0\x80 &amp; text<b>bold</b></q:data>"), std::string::npos) << plain;

    // The same key restores the document.
    DOMElement* encData = static_cast<DOMElement*>(doc->getDocumentElement()->getFirstChild());
    {
        Cipher cipher(doc);
        QXTKCryptoSymmetricKey sk(c.keyType);
        sk.setKey(key.data(), kl);
        cipher->setKey(sk.clone());
        cipher->decryptElement(encData);
    }
    expectRestored(handle.serialise(), original);
}

INSTANTIATE_TEST_SUITE_P(
    Ciphers, XencContent,
    ::testing::Values(ContentCase{"seed", T::kEncSEEDCBC, QXTKCryptoSymmetricKey::kKeySEED128,
                                  "-seed-cbc -provider legacy -provider default"},
                      ContentCase{"aria", T::kEncARIACBC, QXTKCryptoSymmetricKey::kKeyARIA128, "-aria-128-cbc"},
                      ContentCase{"tripledes", T::kEnc3DESCBC, XSECCryptoSymmetricKey::KEY_3DES_192, "-des-ede3-cbc"}),
    qxtest::ByName());

struct TransportCase {
    std::string name;
    int method;
};
void PrintTo(const TransportCase& c, std::ostream* os) { *os << c.name; }

class XencKeyTransport : public ::testing::TestWithParam<TransportCase> {
protected:
    xmltest::Handle handle;
    qxtest::TempDir dir;
};

TEST_P(XencKeyTransport, Xmlsec1DecryptsTripleDesWithWrappedKey) {
    ASSERT_EQ(handle.load(kDoc), 0);
    const std::string original = handle.serialise();
    DOMDocument* doc = handle.x()->getDocument();
    const Bytes key = qxtest::testBytes(24, 41);
    {
        Cipher cipher(doc);
        QXTKCryptoSymmetricKey sk(XSECCryptoSymmetricKey::KEY_3DES_192);
        sk.setKey(key.data(), 24);
        cipher->setKey(sk.clone());
        cipher->encryptElement(dataElement(doc), wide(T::encryptionURI(T::kEnc3DESCBC)).data());
        cipher->setKEK(rsaKey(false).release());
        XENCEncryptedKey* ek = cipher->encryptKey(key.data(), 24, wide(T::encryptionURI(GetParam().method)).data());
        cipher->getEncryptedData()->appendEncryptedKey(ek);
    }
    qxtest::writeFile(dir.file("enc.xml"), handle.serialise());
    std::string out;
    ASSERT_EQ(qxtest::runCommand("xmlsec1 --decrypt --privkey-pem " + keyPath("rsa.key.pem") + " --output " +
                                     dir.file("dec.xml") + " " + dir.file("enc.xml") + " 2>&1",
                                 &out),
              0)
        << out;
    const Bytes dec = qxtest::readFile(dir.file("dec.xml"));
    const std::string text(dec.begin(), dec.end());
    EXPECT_NE(text.find("Id=\"d1\">Secret \xeb\xb9\x84\xeb\xb0\x80 &amp; text<b>bold</b></q:data><other>stay</other>"),
              std::string::npos)
        << text;

    // The pair key unwraps here as well and the cipher restores the document.
    {
        Cipher cipher(doc);
        cipher->setKEK(rsaKey(true).release());
        cipher->decryptElement(static_cast<DOMElement*>(doc->getDocumentElement()->getFirstChild()));
    }
    expectRestored(handle.serialise(), original);
}

INSTANTIATE_TEST_SUITE_P(Transports, XencKeyTransport,
                         ::testing::Values(TransportCase{"rsa15", T::kEncRSA15},
                                           TransportCase{"rsaoaep", T::kEncRSAOAEPMGF1P}),
                         qxtest::ByName());

class XencPeer : public ::testing::Test {
protected:
    xmltest::Handle handle;
    qxtest::TempDir dir;
};

TEST_F(XencPeer, DocumentEncryptedByXmlsec1DecryptsHere) {
    const char kTemplate[] =
        "<xenc:EncryptedData xmlns:xenc=\"http://www.w3.org/2001/04/xmlenc#\" "
        "Type=\"http://www.w3.org/2001/04/xmlenc#Element\">"
        "<xenc:EncryptionMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#tripledes-cbc\"/>"
        "<ds:KeyInfo xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><xenc:EncryptedKey>"
        "<xenc:EncryptionMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#rsa-1_5\"/>"
        "<xenc:CipherData><xenc:CipherValue/></xenc:CipherData></xenc:EncryptedKey></ds:KeyInfo>"
        "<xenc:CipherData><xenc:CipherValue/></xenc:CipherData></xenc:EncryptedData>";
    qxtest::writeFile(dir.file("tmpl.xml"), std::string(kTemplate));
    qxtest::writeFile(dir.file("data.xml"), std::string(kDoc));
    ASSERT_EQ(qxtest::openssl("x509 -inform DER -in " + keyPath("rsa.der") + " -out " + dir.file("cert.pem")), 0);
    std::string out;
    ASSERT_EQ(qxtest::runCommand("xmlsec1 --encrypt --session-key des-192 --pubkey-cert-pem " + dir.file("cert.pem") +
                                     " --xml-data " + dir.file("data.xml") + " --node-name urn:q:data --output " +
                                     dir.file("enc.xml") + " " + dir.file("tmpl.xml") + " 2>&1",
                                 &out),
              0)
        << out;
    const Bytes enc = qxtest::readFile(dir.file("enc.xml"));
    const std::string text(enc.begin(), enc.end());
    ASSERT_EQ(text.find("Secret"), std::string::npos);
    ASSERT_EQ(handle.load(text), 0);
    DOMDocument* doc = handle.x()->getDocument();
    {
        Cipher cipher(doc);
        cipher->setKEK(rsaKey(true).release());
        cipher->decryptElement(static_cast<DOMElement*>(doc->getDocumentElement()->getFirstChild()));
    }
    const std::string plain = handle.serialise();
    EXPECT_NE(plain.find("Id=\"d1\">Secret \xeb\xb9\x84\xeb\xb0\x80 &amp; text<b>bold</b></q:data>"),
              std::string::npos)
        << plain;
}

TEST_F(XencPeer, WrongLengthContentKeyIsRefused) {
    // A 16-byte key wrapped for SEED content, then declared as 24: the
    // handler refuses an unwrapped key whose length is not the algorithm's.
    xmltest::Handle h;
    ASSERT_EQ(h.load(kDoc), 0);
    DOMDocument* doc = h.x()->getDocument();
    const Bytes key = qxtest::testBytes(16, 51);
    const Bytes longKey = qxtest::testBytes(24, 51);
    {
        Cipher cipher(doc);
        QXTKCryptoSymmetricKey sk(QXTKCryptoSymmetricKey::kKeySEED128);
        sk.setKey(key.data(), 16);
        cipher->setKey(sk.clone());
        cipher->encryptElement(dataElement(doc), wide(T::encryptionURI(T::kEncSEEDCBC)).data());
        cipher->setKEK(rsaKey(false).release());
        XENCEncryptedKey* ek = cipher->encryptKey(longKey.data(), 24, wide(T::encryptionURI(T::kEncRSA15)).data());
        cipher->getEncryptedData()->appendEncryptedKey(ek);
    }
    Cipher cipher(doc);
    cipher->setKEK(rsaKey(true).release());
    EXPECT_THROW(cipher->decryptElement(static_cast<DOMElement*>(doc->getDocumentElement()->getFirstChild())),
                 XSECException);
}

}  // namespace

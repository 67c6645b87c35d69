// The token signer: the four token parameters reach the RSA key object that
// signs, unchanged and unread, and the signature it makes verifies at
// xmlsec1. KCDSA signers do not use them; a key the key object cannot load
// fails when the signer is set.
#include <gtest/gtest.h>

#include "DsigFixtures.h"
#include "QXTKCryptoKeyRSA.h"
#include "XMLDSIGKey.h"

using namespace dsigtest;

namespace {

const char kDoc[] = "<doc><a Id=\"a1\">hello</a></doc>";

// A handle ready for its signer: document, prefix, method and one enveloped Reference are set, and
// the test adds the signer and signs. The checks are EXPECT because ASSERT returns from the
// function, which a constructor does not allow. The default method 5 goes with the RSA fixtures;
// the KCDSA test passes 3.
struct Started : xmltest::Handle {
    explicit Started(int sigAlg = 5) {
        // This string ends with the constructor while the handle is used afterwards, so signing
        // must not depend on the buffer.
        std::string copy = kDoc;
        EXPECT_EQ(QXTK_XMLDSIG_SetXMLDocument(h, cs(copy), static_cast<int>(copy.size())), 0);
        EXPECT_EQ(QXTK_XMLDSIG_SetPrefix(h, cs("ds")), 0);
        EXPECT_EQ(QXTK_XMLDSIG_SignatureMethod(h, sigAlg, 2), 0) << errText();
        EXPECT_EQ(QXTK_XMLDSIG_createReference(h, cs(""), 3, 2, cs("not(ancestor-or-self::ds:Signature)")), 0);
    }
    // A null document pointer gives an empty string, which then fails at the peer instead of
    // crashing the test.
    std::string result() {
        char* out = nullptr;
        int len = 0;
        QXTK_XMLAPI_GetXMLDocument(h, &out, &len);
        return out ? std::string(out, static_cast<size_t>(len)) : std::string();
    }
};

// No Id attributes are named for xmlsec1, as the one Reference made by Started has the empty URI.
// The output is handed back for the failure message.
bool peerVerifies(const std::string& signedDoc, std::string* out) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("s.xml"), signedDoc);
    return xmlsec1("--verify --enabled-reference-uris empty,same-doc --pubkey-cert-pem " + dataDir() + "/signer.pem " +
                       dir.file("s.xml"),
                   out) == 0;
}

TEST(TokenSigner, ParametersReachTheSigningKeyObject) {
    Started h;
    std::vector<uint8_t> cert = fixture("signer.der");
    std::vector<uint8_t> key = fixture("signer.key.der");
    // Two different values at two addresses, so that swapped pointers or a write through one of
    // them would show below.
    int slot = 7;
    int session = 9;
    ASSERT_EQ(QXTK_XMLDSIG_SetTokenSigner(h.h, cert.data(), static_cast<int>(cert.size()), key.data(),
                                          static_cast<int>(key.size()), cs("token-slot-1"), cs("label \xB0\xA1"),
                                          &slot, &session),
              0)
        << h.errText();
    // The key object exists as soon as the signer is set, so it can be inspected before anything
    // is signed.
    const XMLDSIGKey* signing = h.x()->getSigningKey();
    ASSERT_TRUE(signing);
    const QXTKCryptoKeyRSA* object = signing->rsaKeyObject();
    ASSERT_TRUE(object);
    EXPECT_EQ(object->getTokenText1(), "token-slot-1");
    EXPECT_EQ(object->getTokenText2(), "label \xB0\xA1");
    // The addresses are compared and not the values, since the object has to keep the caller's own
    // pointers.
    EXPECT_EQ(object->getTokenPointer1(), &slot);
    EXPECT_EQ(object->getTokenPointer2(), &session);
    // Read by nothing: the values behind the pointers are untouched.
    EXPECT_EQ(slot, 7);
    EXPECT_EQ(session, 9);

    ASSERT_EQ(QXTK_XMLDSIG_sign(h.h), 0) << h.errText();
    std::string out;
    const std::string signedDoc = h.result();
    EXPECT_TRUE(peerVerifies(signedDoc, &out)) << out << "\n" << signedDoc;
}

TEST(TokenSigner, NullParametersAsPlainSigner) {
    // The first round sets the signer through the plain export and the second through the token
    // export with four nulls. Both must leave the same state: empty texts, null pointers and a
    // signature that the peer accepts.
    for (bool token : {false, true}) {
        Started h;
        std::vector<uint8_t> cert = fixture("signer.der");
        std::vector<uint8_t> key = fixture("signer.key.der");
        const int rc = token ? QXTK_XMLDSIG_SetTokenSigner(h.h, cert.data(), static_cast<int>(cert.size()), key.data(),
                                                           static_cast<int>(key.size()), nullptr, nullptr, nullptr,
                                                           nullptr)
                             : QXTK_XMLDSIG_SetSigner(h.h, cert.data(), static_cast<int>(cert.size()), key.data(),
                                                      static_cast<int>(key.size()));
        ASSERT_EQ(rc, 0) << h.errText();
        const QXTKCryptoKeyRSA* object = h.x()->getSigningKey()->rsaKeyObject();
        ASSERT_TRUE(object);
        EXPECT_TRUE(object->getTokenText1().empty());
        EXPECT_TRUE(object->getTokenText2().empty());
        EXPECT_EQ(object->getTokenPointer1(), nullptr);
        EXPECT_EQ(object->getTokenPointer2(), nullptr);
        ASSERT_EQ(QXTK_XMLDSIG_sign(h.h), 0) << h.errText();
        std::string out;
        EXPECT_TRUE(peerVerifies(h.result(), &out)) << out;
    }
}

// The key object's signature equals openssl's PKCS#1 v1.5 signature over the
// same canonical SignedInfo (deterministic padding), here checked through
// `openssl dgst -verify` on the SignedInfo xmllint canonicalises.
TEST(TokenSigner, SignatureValueCheckedByOpenssl) {
    Started h;
    std::vector<uint8_t> cert = fixture("signer.der");
    std::vector<uint8_t> key = fixture("signer.key.der");
    // One pointer is set and the other is null, so this also signs with a partly filled set of
    // token parameters.
    int marker = 1;
    ASSERT_EQ(QXTK_XMLDSIG_SetTokenSigner(h.h, cert.data(), static_cast<int>(cert.size()), key.data(),
                                          static_cast<int>(key.size()), cs("a"), cs("b"), &marker, nullptr),
              0);
    ASSERT_EQ(QXTK_XMLDSIG_sign(h.h), 0) << h.errText();
    const std::string doc = h.result();
    const size_t a = doc.find("<ds:SignatureValue>");
    const size_t b = doc.find("</ds:SignatureValue>");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("s.xml"), doc);
    // The opening tag has 19 characters, so the text begins at a + 19 and is b - a - 19 long. The
    // -A option below reads the Base64 as a single line, however long it is.
    qxtest::writeFile(dir.file("sig.b64"), doc.substr(a + 19, b - a - 19) + "\n");
    std::string out;
    ASSERT_EQ(qxtest::runCommand("openssl base64 -d -A -in " + dir.file("sig.b64") + " -out " + dir.file("sig.bin") +
                                     " 2>&1",
                                 &out),
              0)
        << out;
    // The SignedInfo alone, with the Signature's namespace declaration, as
    // xmllint's inclusive canonicaliser (with comments, none present) writes it.
    const size_t si = doc.find("<ds:SignedInfo>");
    const size_t se = doc.find("</ds:SignedInfo>") + 16;
    ASSERT_NE(si, std::string::npos);
    // The opening tag of 15 characters is replaced by one that declares ds. The copied rest runs
    // from si + 15 up to se, which lies behind the 16 characters of the closing tag, so that tag
    // is included.
    const std::string signedInfo = "<ds:SignedInfo xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">" +
                                   doc.substr(si + 15, se - si - 15);
    qxtest::writeFile(dir.file("si.xml"), signedInfo);
    ASSERT_EQ(qxtest::runCommand("xmllint --c14n " + dir.file("si.xml") + " > " + dir.file("si.c14n") + " 2>&1", &out),
              0)
        << out;
    // The verify option of openssl dgst takes a public key and not a certificate, so the key is
    // extracted first.
    ASSERT_EQ(qxtest::runCommand("openssl x509 -in " + dataDir() + "/signer.pem -pubkey -noout -out " +
                                     dir.file("pub.pem") + " 2>&1",
                                 &out),
              0)
        << out;
    // SHA-256 belongs to signature method 5, the default of Started. openssl hashes the canonical
    // file itself and ends with 0 when the signature matches.
    EXPECT_EQ(qxtest::runCommand("openssl dgst -sha256 -verify " + dir.file("pub.pem") + " -signature " +
                                     dir.file("sig.bin") + " " + dir.file("si.c14n") + " 2>&1",
                                 &out),
              0)
        << out;
}

TEST(TokenSigner, KcdsaDoesNotUseThem) {
    Started h(3);
    std::vector<uint8_t> cert = fixture("kcdsa.der");
    // Two bytes are enough as the key: setting the signer succeeds for KCDSA, and no RSA key
    // object is made from them. The test stops before signing.
    unsigned char key[] = {0x30, 0x00};
    int marker = 0;
    ASSERT_EQ(QXTK_XMLDSIG_SetTokenSigner(h.h, cert.data(), static_cast<int>(cert.size()), key, sizeof(key),
                                          cs("t1"), cs("t2"), &marker, &marker),
              0)
        << h.errText();
    EXPECT_EQ(h.x()->getSigningKey()->rsaKeyObject(), nullptr);
}

TEST(TokenSigner, UnloadableKeyFailsWhenSet) {
    Started h;
    std::vector<uint8_t> cert = fixture("signer.der");
    unsigned char key[] = {0x30, 0x03, 0x02, 0x01, 0x00};
    EXPECT_EQ(QXTK_XMLDSIG_SetTokenSigner(h.h, cert.data(), static_cast<int>(cert.size()), key, sizeof(key), cs("t"),
                                          nullptr, nullptr, nullptr),
              12011);
    // The failed call must leave no signing key behind, so a caller that ignores the code cannot
    // find a half-loaded one.
    EXPECT_EQ(h.x()->getSigningKey(), nullptr);
}

}  // namespace

// The RSA key object against the openssl command line in both directions:
// names, serial number, modulus and exponent of the fixture certificate;
// PKCS#1 v1.5 signatures over digests (openssl verifies ours, we verify
// openssl's, HAS-160's DigestInfo read back by openssl); PKCS#1 v1.5 and OAEP
// encryption both ways; mismatched and foreign keys refused.
#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/utils/XSECPlatformUtils.hpp>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QXTKCryptoBase64.h"
#include "QXTKCryptoHash.h"
#include "QXTKCryptoKeyRSA.h"
#include "QXXML_XMLSecurity.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "XmlTestHandle.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Gives the path for the openssl command line, while keyFile gives the bytes for the key object.
// Both read the same file, so the two sides compare the same key.
std::string keyPath(const std::string& name) { return std::string(QX_TEST_DATA_DIR) + "/keys/" + name; }
Bytes keyFile(const std::string& name) { return qxtest::readFile(keyPath(name)); }

// Removes line ends only. Spaces are kept, so a difference in them would still show in a
// comparison.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Widens character by character, which is right for the ASCII algorithm URIs used here but would
// not convert UTF-8. The zero at the end is needed because XMLCh strings are passed without a
// length.
std::vector<XMLCh> wide(const std::string& s) {
    std::vector<XMLCh> w(s.begin(), s.end());
    w.push_back(0);
    return w;
}

// The fixture's key pair through the handle's factory.
std::unique_ptr<QXTKCryptoKeyRSA> pairKey() {
    // Both vectors are locals that end with this function, so the returned key must not depend on
    // them after it has been loaded.
    const Bytes cert = keyFile("rsa.der"), key = keyFile("rsa.p8.der");
    return std::unique_ptr<QXTKCryptoKeyRSA>(QXXML_XMLSecurity::createRSAKey(
        cert.data(), static_cast<int>(cert.size()), key.data(), static_cast<int>(key.size())));
}

// The members exist before a test body starts and go after it ends. Keys held as locals in the
// tests are therefore released while the handle is still there.
class KeyRSA : public ::testing::Test {
protected:
    xmltest::Handle handle;  // initialises the libraries and the provider
    qxtest::TempDir dir;
};

TEST_F(KeyRSA, NamesSerialModulusExponentMatchOpenssl) {
    std::unique_ptr<QXTKCryptoKeyRSA> k = pairKey();
    std::string out;
    // RFC2253 fixes the order and escaping of the name parts, and -esc_msb makes openssl print
    // non-ASCII bytes as they are. Without it they would come out as backslash escapes and not
    // match the key's UTF-8 text.
    ASSERT_EQ(qxtest::openssl("x509 -inform DER -in " + keyPath("rsa.der") +
                                  " -noout -subject -issuer -nameopt RFC2253,-esc_msb",
                              &out),
              0);
    EXPECT_EQ(out, "subject=" + std::string(k->getSubjectName()) + "\nissuer=" + k->getIssuerName() + "\n");
    // The literal pins the text independently of openssl: CN first and C last, with the comma and
    // the plus sign inside O escaped by a backslash, as RFC 2253 asks.
    EXPECT_EQ(std::string(k->getSubjectName()), "CN=XML Key #1,OU=\xed\x85\x8c\xec\x8a\xa4\xed\x8a\xb8,O=QX Test\\, Signers\\+Co,C=KR");
    // The serial number is 18 hex digits, or 72 bits, too long for a 64-bit integer. Python
    // converts it to decimal, the form in which the key reports it.
    ASSERT_EQ(qxtest::runCommand("python3 -c \"print(int('F1E2D3C4B5A6978812', 16))\"", &out), 0);
    EXPECT_EQ(std::string(k->getSerialNumber()), trimmed(out));
    ASSERT_EQ(qxtest::openssl("x509 -inform DER -in " + keyPath("rsa.der") + " -noout -modulus", &out), 0);
    const Bytes modulus = k->getModulus();
    std::string hex = qxtest::toHex(modulus.data(), modulus.size());
    // openssl prints the modulus in capitals. The inner cast keeps the argument of toupper in the
    // range that the function accepts.
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The comparison is exact, so the modulus must come without a leading zero byte, such as a DER
    // integer carries when its top bit is set.
    EXPECT_EQ("Modulus=" + hex, trimmed(out));
    // 65537 in big-endian bytes: 1 * 65536 + 0 * 256 + 1.
    EXPECT_EQ(k->getExponent(), (Bytes{0x01, 0x00, 0x01}));
    // The length is in bytes: a modulus of 2048 bits gives 256. The encryption tests size their
    // buffers by it.
    EXPECT_EQ(k->getLength(), 256u);
    EXPECT_EQ(k->getKeyType(), XSECCryptoKey::KEY_RSA_PAIR);
    EXPECT_EQ(k->getCertificate(), keyFile("rsa.der"));
}

// The name doubles as the openssl dgst option, so "sha256" becomes -sha256. It must stay a digest
// name that openssl knows.
struct SigCase {
    const char* name;
    int type;
};

TEST_F(KeyRSA, SignaturesBothWaysWithOpenssl) {
    const SigCase cases[] = {{"md5", XSECCryptoHash::HASH_MD5},
                             {"sha1", XSECCryptoHash::HASH_SHA1},
                             {"sha256", XSECCryptoHash::HASH_SHA256},
                             {"sha512", XSECCryptoHash::HASH_SHA512}};
    std::unique_ptr<QXTKCryptoKeyRSA> k = pairKey();
    std::unique_ptr<XSECCryptoKey> pubOnly(k->clone());
    const Bytes data = qxtest::testBytes(777, 5);
    qxtest::writeFile(dir.file("data"), data);
    // dgst -verify wants a public key and not a certificate, so the key is taken out of the
    // certificate once for all four cases.
    ASSERT_EQ(qxtest::openssl("x509 -inform DER -in " + keyPath("rsa.der") + " -pubkey -noout -out " + dir.file("pub.pem")), 0);
    for (const SigCase& c : cases) {
        QXTKCryptoHash h(c.type, false);
        h.update(data.data(), data.size());
        unsigned char digest[64];
        const unsigned int dl = h.finish(digest, sizeof(digest));
        char b64[1024];
        // The last argument chooses the hash, despite the SHA1 in the method's name. It decides
        // which DigestInfo is signed, so it has to match the digest passed in.
        const unsigned int n = k->signSHA1PKCS1Base64Signature(digest, dl, b64, sizeof(b64),
                                                               static_cast<XSECCryptoHash::HashType>(c.type));
        ASSERT_EQ(n, std::strlen(b64));
        // openssl reads the raw signature bytes, so the Base64 text is decoded first.
        qxtest::writeFile(dir.file("sig"), QXTKCryptoBase64::decodeAll(b64, n));
        std::string out;
        // openssl hashes the data file itself. Passing here confirms our digest as well as the
        // signature built on it.
        EXPECT_EQ(qxtest::openssl(std::string("dgst -") + c.name + " -verify " + dir.file("pub.pem") + " -signature " +
                                      dir.file("sig") + " " + dir.file("data"),
                                  &out),
                  0)
            << c.name << ": " << out;
        // openssl's signature verifies here; a changed digest does not.
        ASSERT_EQ(qxtest::openssl(std::string("dgst -") + c.name + " -sign " + keyPath("rsa.key.pem") + " -out " +
                                  dir.file("theirs") + " " + dir.file("data")),
                  0);
        const Bytes theirs = qxtest::readFile(dir.file("theirs"));
        const std::string theirs64 = QXTKCryptoBase64::encodeAll(theirs.data(), theirs.size(), true);
        const auto type = static_cast<XSECCryptoHash::HashType>(c.type);
        EXPECT_TRUE(k->verifySHA1PKCS1Base64Signature(digest, dl, theirs64.c_str(),
                                                      static_cast<unsigned int>(theirs64.size()), type))
            << c.name;
        // One changed bit is enough to make the signature invalid. The digest is only borrowed for
        // this check and is put right again after it.
        digest[0] ^= 1;
        EXPECT_FALSE(k->verifySHA1PKCS1Base64Signature(digest, dl, theirs64.c_str(),
                                                       static_cast<unsigned int>(theirs64.size()), type))
            << c.name;
        // Restores the digest. Otherwise the next refusal would succeed for the wrong reason, and
        // the last check of the loop would fail.
        digest[0] ^= 1;
        // The signature of another hash type over the same digest bytes fails.
        if (c.type == XSECCryptoHash::HASH_SHA1) {
            // SHA-1 and HAS-160 digests are both 20 bytes, so a length check cannot tell them
            // apart. Only the algorithm identifier inside the signed DigestInfo differs, and this
            // shows that it is compared.
            EXPECT_FALSE(k->verifySHA1PKCS1Base64Signature(
                digest, dl, theirs64.c_str(), static_cast<unsigned int>(theirs64.size()),
                static_cast<XSECCryptoHash::HashType>(QXTKCryptoHash::kHashHAS160)));
        }
        // A public key alone verifies but does not sign.
        auto* pub = static_cast<QXTKCryptoKeyRSA*>(pubOnly.get());
        EXPECT_TRUE(pub->verifySHA1PKCS1Base64Signature(digest, dl, b64, n, type));
    }
    // Garbage and truncated signatures are just invalid.
    unsigned char digest[20] = {};
    EXPECT_FALSE(k->verifySHA1PKCS1Base64Signature(digest, 20, "!!notbase64", 11, XSECCryptoHash::HASH_SHA1));
    // "AAAA" is valid Base64 but decodes to 3 bytes, far short of the 256 of a real signature.
    // Both this and undecodable text must give false and not an exception.
    EXPECT_FALSE(k->verifySHA1PKCS1Base64Signature(digest, 20, "AAAA", 4, XSECCryptoHash::HASH_SHA1));
}

TEST_F(KeyRSA, Has160SignatureCarriesItsDigestInfo) {
    std::unique_ptr<QXTKCryptoKeyRSA> k = pairKey();
    const Bytes data = qxtest::testBytes(100, 9);
    QXTKCryptoHash h(QXTKCryptoHash::kHashHAS160, false);
    h.update(data.data(), data.size());
    unsigned char digest[20];
    // 160 bits are 20 bytes. This is an ASSERT because everything below signs and compares exactly
    // that many.
    ASSERT_EQ(h.finish(digest, sizeof(digest)), 20u);
    char b64[1024];
    const auto type = static_cast<XSECCryptoHash::HashType>(QXTKCryptoHash::kHashHAS160);
    const unsigned int n = k->signSHA1PKCS1Base64Signature(digest, 20, b64, sizeof(b64), type);
    EXPECT_TRUE(k->verifySHA1PKCS1Base64Signature(digest, 20, b64, n, type));
    qxtest::writeFile(dir.file("sig"), QXTKCryptoBase64::decodeAll(b64, n));
    std::string out;
    // Undoes the RSA operation and strips the padding without comparing a digest. What is left is
    // the signed DigestInfo, so openssl does not need to know HAS-160 itself.
    ASSERT_EQ(qxtest::openssl("pkeyutl -verifyrecover -inkey " + keyPath("rsa.key.pem") + " -in " + dir.file("sig") +
                                  " -out " + dir.file("info")),
              0);
    ASSERT_EQ(qxtest::openssl("asn1parse -inform DER -in " + dir.file("info"), &out), 0);
    // Checks the object identifier in the DigestInfo, which a round trip with our own key cannot
    // do: signing and verifying could share the same wrong value.
    EXPECT_NE(out.find("OBJECT            :1.2.410.200004.1.2"), std::string::npos) << out;
    std::string hex = qxtest::toHex(digest, 20);
    // asn1parse prints the bytes of an octet string in capitals, so the digest is brought to the
    // same form before the search.
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_NE(out.find("[HEX DUMP]:" + hex), std::string::npos) << out;
    // The signing buffer must hold the text and its terminator.
    EXPECT_THROW(k->signSHA1PKCS1Base64Signature(digest, 20, b64, n, type), XSECCryptoException);
    // The buffer is large enough here, so the only reason to refuse is the digest length: 19 bytes
    // where a 160-bit hash has 20.
    EXPECT_THROW(k->signSHA1PKCS1Base64Signature(digest, 19, b64, sizeof(b64), type), XSECCryptoException);
}

// One way of encrypting, described twice: padding and URIs for the key object, options for
// openssl. Both halves of a row must mean the same scheme, or neither side can read the other.
struct EncCase {
    const char* name;
    XSECCryptoKeyRSA::PaddingType padding;
    const char* digestURI;
    const char* mgfURI;
    const char* opensslOpts;
};

TEST_F(KeyRSA, EncryptionBothWaysWithOpenssl) {
    // The second and third rows share one openssl option because SHA-1 is the default for both the
    // OAEP digest and its mask function. Leaving the URIs out and naming the SHA-1 ones must
    // therefore give the same scheme.
    const EncCase cases[] = {
        {"pkcs1", XSECCryptoKeyRSA::PAD_PKCS_1_5, nullptr, nullptr, "-pkeyopt rsa_padding_mode:pkcs1"},
        {"oaep_sha1", XSECCryptoKeyRSA::PAD_OAEP, nullptr, nullptr, "-pkeyopt rsa_padding_mode:oaep"},
        {"oaep_sha1_uri", XSECCryptoKeyRSA::PAD_OAEP, "http://www.w3.org/2000/09/xmldsig#sha1",
         "http://www.w3.org/2009/xmlenc11#mgf1sha1", "-pkeyopt rsa_padding_mode:oaep"},
        {"oaep_sha256", XSECCryptoKeyRSA::PAD_OAEP, "http://www.w3.org/2001/04/xmlenc#sha256",
         "http://www.w3.org/2009/xmlenc11#mgf1sha256",
         "-pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha256"},
    };
    const Bytes cert = keyFile("rsa.der");
    // Without a private key the object is of the public type. It does all the encrypting below, so
    // that direction cannot lean on the private half.
    std::unique_ptr<QXTKCryptoKeyRSA> pub(QXXML_XMLSecurity::createRSAKey(cert.data(), static_cast<int>(cert.size()),
                                                                          nullptr, 0));
    EXPECT_EQ(pub->getKeyType(), XSECCryptoKey::KEY_RSA_PUBLIC);
    std::unique_ptr<QXTKCryptoKeyRSA> pair = pairKey();
    ASSERT_EQ(qxtest::openssl("x509 -inform DER -in " + keyPath("rsa.der") + " -pubkey -noout -out " + dir.file("pub.pem")), 0);
    // 24 bytes fit every scheme in the table. The tightest is OAEP with SHA-256, which leaves 256
    // - 2 * 32 - 2 = 190 bytes for the message.
    const Bytes secret = qxtest::testBytes(24, 11);
    for (const EncCase& c : cases) {
        // The vectors own the text behind dp and mp and have to live as long as those pointers are
        // used, through the whole pass of the loop.
        const std::vector<XMLCh> d = wide(c.digestURI ? c.digestURI : ""), m = wide(c.mgfURI ? c.mgfURI : "");
        // A missing URI is passed as null and not as an empty string, so that the key object falls
        // back to its default.
        const XMLCh* dp = c.digestURI ? d.data() : nullptr;
        const XMLCh* mp = c.mgfURI ? m.data() : nullptr;
        Bytes ct(256);
        // The ciphertext is as long as the modulus however short the secret is, hence 256 for 24
        // bytes of input.
        ASSERT_EQ(pub->publicEncrypt(secret.data(), ct.data(), 24, 256, c.padding, dp, mp), 256u) << c.name;
        qxtest::writeFile(dir.file("ct"), ct);
        std::string out;
        ASSERT_EQ(qxtest::openssl("pkeyutl -decrypt -inkey " + keyPath("rsa.key.pem") + " " + c.opensslOpts + " -in " +
                                      dir.file("ct") + " -out " + dir.file("pt"),
                                  &out),
                  0)
            << c.name << ": " << out;
        // openssl, given only the private key and the scheme's options, must recover exactly the
        // secret. This is what shows that our padding is standard and not merely readable by
        // ourselves.
        EXPECT_EQ(qxtest::readFile(dir.file("pt")), secret) << c.name;
        // Writes the secret anew, so that the opposite direction starts from a known input even if
        // the comparison above failed.
        qxtest::writeFile(dir.file("pt"), secret);
        ASSERT_EQ(qxtest::openssl("pkeyutl -encrypt -pubin -inkey " + dir.file("pub.pem") + " " + c.opensslOpts +
                                  " -in " + dir.file("pt") + " -out " + dir.file("ct2")),
                  0);
        const Bytes theirs = qxtest::readFile(dir.file("ct2"));
        // The room is a whole modulus although only 24 bytes come back. The return value gives the
        // real length, and the rest of the buffer is not part of the result.
        Bytes plain(256);
        const unsigned int n = pair->privateDecrypt(theirs.data(), plain.data(), static_cast<unsigned int>(theirs.size()),
                                                    256, c.padding, dp, mp);
        EXPECT_EQ(Bytes(plain.begin(), plain.begin() + n), secret) << c.name;
        // A damaged ciphertext throws, with one text whatever the fault.
        Bytes bad = theirs;
        // Changing one bit of an RSA ciphertext scrambles the entire decrypted block, so the
        // padding is damaged and not just one byte of the secret.
        bad[100] ^= 0x40;
        try {
            pair->privateDecrypt(bad.data(), plain.data(), 256, 256, c.padding, dp, mp);
            // Reached only when the call above did not throw. Without it a decryption that wrongly
            // succeeded would pass unnoticed.
            ADD_FAILURE() << c.name << ": damaged ciphertext decrypted";
        } catch (const XSECCryptoException& e) {
            EXPECT_STREQ(e.getMsg(), "QXTKCryptoKeyRSA: decryption failed") << c.name;
        }
    }
    // The public key alone cannot decrypt; an unknown OAEP digest is refused.
    Bytes ct(256), plain(256);
    EXPECT_THROW(pub->privateDecrypt(ct.data(), plain.data(), 256, 256, XSECCryptoKeyRSA::PAD_PKCS_1_5),
                 XSECCryptoException);
    const std::vector<XMLCh> md5 = wide("http://www.w3.org/2001/04/xmldsig-more#md5");
    // With MD5 as the OAEP digest the call must throw and not quietly fall back to SHA-1, since
    // the receiver would then be told the wrong algorithm.
    EXPECT_THROW(pub->publicEncrypt(secret.data(), ct.data(), 24, 256, XSECCryptoKeyRSA::PAD_OAEP, md5.data()),
                 XSECCryptoException);
    // SHA-256 digest with the default MGF1-SHA-1 is not something the engine does.
    const std::vector<XMLCh> sha256 = wide("http://www.w3.org/2001/04/xmlenc#sha256");
    EXPECT_THROW(pub->publicEncrypt(secret.data(), ct.data(), 24, 256, XSECCryptoKeyRSA::PAD_OAEP, sha256.data()),
                 XSECCryptoException);
    // The output room is one byte short of the modulus length, and the call must refuse before it
    // writes past it.
    EXPECT_THROW(pub->publicEncrypt(secret.data(), ct.data(), 24, 255, XSECCryptoKeyRSA::PAD_PKCS_1_5),
                 XSECCryptoException);
}

TEST_F(KeyRSA, ImplicitRejectionNeverFailsOnPadding) {
    std::unique_ptr<QXTKCryptoKeyRSA> pair = pairKey();
    const Bytes secret = qxtest::testBytes(24, 12);
    Bytes ct(256), plain(256), again(256);
    pair->publicEncrypt(secret.data(), ct.data(), 24, 256, XSECCryptoKeyRSA::PAD_PKCS_1_5);
    // An intact ciphertext gives the real secret, just as privateDecrypt does. The two methods
    // differ only in how they treat bad padding.
    unsigned int n = pair->privateDecryptImplicit(ct.data(), 256, plain.data(), 256);
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + n), secret);
    ct[5] ^= 1;
    // The damaged ciphertext is decrypted twice on purpose. No exception is raised; a substitute
    // plaintext comes back, and it has to be the same each time, as a changing result would itself
    // reveal that the padding was bad.
    n = pair->privateDecryptImplicit(ct.data(), 256, plain.data(), 256);
    const unsigned int m = pair->privateDecryptImplicit(ct.data(), 256, again.data(), 256);
    EXPECT_EQ(n, m);
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + n), Bytes(again.begin(), again.begin() + m));
    // The substitute must not be the secret, or the changed bit would have had no effect.
    EXPECT_NE(Bytes(plain.begin(), plain.begin() + n), secret);
    // Only padding faults are covered up. A ciphertext of 255 bytes cannot belong to a 256-byte
    // modulus, and that still throws.
    EXPECT_THROW(pair->privateDecryptImplicit(ct.data(), 255, plain.data(), 256), XSECCryptoException);
}

TEST_F(KeyRSA, RefusesForeignAndMismatchedKeys) {
    const Bytes cert = keyFile("rsa.der"), other = keyFile("other.p8.der"), ec = keyFile("ec.der");
    const Bytes key = keyFile("rsa.p8.der");
    // The certificate and the private key are each good on their own, but of different pairs. The
    // factory compares them and refuses, so no key that signs for the wrong certificate comes into
    // being.
    EXPECT_THROW(QXXML_XMLSecurity::createRSAKey(cert.data(), static_cast<int>(cert.size()), other.data(),
                                                 static_cast<int>(other.size())),
                 XSECCryptoException);
    EXPECT_THROW(QXXML_XMLSecurity::createRSAKey(ec.data(), static_cast<int>(ec.size()), nullptr, 0), XSECCryptoException);
    // A private key first, then a certificate of another key.
    QXTKCryptoKeyRSA k;
    // Loading the private key before any certificate is allowed here. The comparison then has to
    // happen when the certificate arrives, and the next line checks that.
    k.loadPrivateKey(other.data(), static_cast<unsigned int>(other.size()));
    EXPECT_THROW(k.loadCertificate(cert.data(), static_cast<unsigned int>(cert.size())), XSECCryptoException);
    // Three bytes short, so the lengths written inside the DER structure run past the end of the
    // data.
    Bytes cut(key.begin(), key.end() - 3);
    EXPECT_THROW(k.loadPrivateKey(cut.data(), static_cast<unsigned int>(cut.size())), XSECCryptoException);
    // A certificate is well-formed DER too. It has to be refused for its structure, not just for
    // being unreadable.
    EXPECT_THROW(k.loadPrivateKey(cert.data(), static_cast<unsigned int>(cert.size())), XSECCryptoException);
    // Lengths below 1 or null pointers load nothing.
    std::unique_ptr<QXTKCryptoKeyRSA> none(QXXML_XMLSecurity::createRSAKey(cert.data(), 0, nullptr, 5));
    // An empty key is a valid object: creating it does not throw, its length is 0 and its names
    // are empty strings and not null. It refuses only when asked to sign.
    EXPECT_EQ(none->getKeyType(), XSECCryptoKey::KEY_NONE);
    EXPECT_EQ(none->getLength(), 0u);
    EXPECT_STREQ(none->getIssuerName(), "");
    unsigned char digest[20] = {};
    char b64[600];
    // The digest and the buffer are in order, so the missing private key is the only reason left
    // for the exception.
    EXPECT_THROW(none->signSHA1PKCS1Base64Signature(digest, 20, b64, sizeof(b64), XSECCryptoHash::HASH_SHA1),
                 XSECCryptoException);
}

TEST_F(KeyRSA, TokenParametersAndBase64Numbers) {
    const Bytes cert = keyFile("rsa.der");
    // Only the address of this variable is used, as a value to recognise. The key has to hand back
    // the same pointer.
    int marker = 0;
    std::unique_ptr<QXTKCryptoKeyRSA> k(QXXML_XMLSecurity::createRSAKey(cert.data(), static_cast<int>(cert.size()),
                                                                        nullptr, 0, "slot", nullptr, &marker, nullptr));
    EXPECT_EQ(k->getTokenText1(), "slot");
    // A text passed as null reads back as an empty string, while the null pointer below stays
    // null.
    EXPECT_EQ(k->getTokenText2(), "");
    EXPECT_EQ(k->getTokenPointer1(), &marker);
    EXPECT_EQ(k->getTokenPointer2(), nullptr);
    std::unique_ptr<XSECCryptoKey> copy(k->clone());
    // The token texts have to follow the key into its clone, since code working on the copy would
    // otherwise lose them.
    EXPECT_EQ(static_cast<QXTKCryptoKeyRSA*>(copy.get())->getTokenText1(), "slot");
    // The same public key from its Base64 numbers verifies the pair's signature.
    const Bytes n = k->getModulus(), e = k->getExponent();
    const std::string n64 = QXTKCryptoBase64::encodeAll(n.data(), n.size(), true);
    const std::string e64 = QXTKCryptoBase64::encodeAll(e.data(), e.size(), true);
    QXTKCryptoKeyRSA numbers;
    numbers.loadPublicModulusBase64BigNums(n64.c_str(), static_cast<unsigned int>(n64.size()));
    // A modulus alone is not a usable key, so the type stays KEY_NONE until the exponent is there
    // as well. After the second number it becomes a public key.
    EXPECT_EQ(numbers.getKeyType(), XSECCryptoKey::KEY_NONE);
    numbers.loadPublicExponentBase64BigNums(e64.c_str(), static_cast<unsigned int>(e64.size()));
    EXPECT_EQ(numbers.getKeyType(), XSECCryptoKey::KEY_RSA_PUBLIC);
    std::unique_ptr<QXTKCryptoKeyRSA> pair = pairKey();
    // The bytes not listed are zero. No real hash is needed, because signing works on any 32 bytes
    // given as a SHA-256 digest.
    unsigned char digest[32] = {1, 2, 3};
    char b64[600];
    const unsigned int len = pair->signSHA1PKCS1Base64Signature(digest, 32, b64, sizeof(b64), XSECCryptoHash::HASH_SHA256);
    // This key was built from two numbers and never saw a certificate, so verifying must depend on
    // the modulus and exponent alone.
    EXPECT_TRUE(numbers.verifySHA1PKCS1Base64Signature(digest, 32, b64, len, XSECCryptoHash::HASH_SHA256));
}

}  // namespace

// The certificate and key services against the openssl command line: key
// decryption equals openssl's PrivateKeyInfo, the VID random equals the value
// openssl put into the key (and openssl recovers it from the encrypted form).
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ByteStringHex.h"
#include "QXXML_Exports.h"
#include "QXXML_XMLSecurity.h"
#include "TestUtil.h"
#include "XmlTestHandle.h"

namespace {

using xmltest::Handle;

// The 32 bytes 01 to 20 in lower case, the form in which hexOf returns the recovered value for
// comparison.
const char kRandomHex[] = "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20";
// Put into the openssl command lines without quoting, so it must hold no spaces or characters
// special to a shell. A # inside a word does not start a comment.
const char kPassword[] = "xml-Test#pw1";

std::string certData(const std::string& name) {
    return std::string(QX_SOURCE_DIR) + "/toolkit/QXProcess/tests/data/certs/" + name;
}

std::string fileText(const std::string& path) {
    const std::vector<uint8_t> v = qxtest::readFile(path);
    return std::string(v.begin(), v.end());
}

using qxtest::hexOf;

// Runs openssl and returns its output. A failing command is recorded with its arguments and
// output, but the test goes on: ASSERT cannot be used in a function that returns a value.
std::string ossl(const std::string& args) {
    std::string out;
    EXPECT_EQ(qxtest::openssl(args, &out), 0) << args << "\n" << out;
    return out;
}

// DER PrivateKeyInfo of a PEM key, and its PKCS#8 encryption under kPassword.
struct KeyFiles {
    qxtest::TempDir dir;
    // Filled once by the constructor, so the tests never go back to the files. They are not const
    // because the services take pointers to non-const bytes.
    std::string plain, encrypted;
    explicit KeyFiles(const std::string& pem, const char* inform = "PEM") {
        // Both files come from the same key, which makes plain the expected result of decrypting
        // encrypted. The -nocrypt form is the bare PrivateKeyInfo in DER.
        ossl(std::string("pkcs8 -topk8 -nocrypt -inform ") + inform + " -in " + qxtest::shq(pem) +
             " -outform DER -out " + qxtest::shq(dir.file("plain.der")));
        ossl(std::string("pkcs8 -topk8 -v2 aes-256-cbc -inform ") + inform + " -in " + qxtest::shq(pem) +
             " -outform DER -passout pass:" + kPassword + " -out " + qxtest::shq(dir.file("enc.der")));
        plain = fileText(dir.file("plain.der"));
        encrypted = fileText(dir.file("enc.der"));
    }
};

// A PrivateKeyInfo of vid.key.pem carrying kRandomHex as its randomNum
// attribute, assembled by `openssl asn1parse -genconf`.
std::string keyWithRandom(const qxtest::TempDir& dir) {
    // The traditional form is the bare RSA key structure. That is what the octet string inside a
    // PrivateKeyInfo has to hold; the default output would nest a second PrivateKeyInfo in it.
    ossl("rsa -in " + qxtest::shq(certData("vid.key.pem")) + " -traditional -outform DER -out " +
         qxtest::shq(dir.file("rsa.der")));
    // Each section becomes a SEQUENCE or SET from its lines, so in a SEQUENCE the order of the
    // lines is the order in the DER; the names left of the equals signs do not appear in it. The
    // attributes follow the key under the implicit tag 0, and the random is a BIT STRING inside
    // the attribute's set of values.
    const std::string cnf = "asn1 = SEQUENCE:pki\n[pki]\nversion = INTEGER:0\nalg = SEQUENCE:alg\n"
                            "key = FORMAT:HEX,OCTETSTRING:" +
                            hexOf(fileText(dir.file("rsa.der"))) +
                            "\nattrs = IMPLICIT:0,SET:attrs\n[alg]\noid = OID:rsaEncryption\nnull = NULL\n"
                            "[attrs]\na0 = SEQUENCE:r0\n[r0]\ntype = OID:1.2.410.200004.10.1.1.3\nvalues = SET:v0\n"
                            "[v0]\nv = FORMAT:HEX,BITSTRING:" +
                            kRandomHex + "\n";
    qxtest::writeFile(dir.file("k.cnf"), cnf);
    ossl("asn1parse -genconf " + qxtest::shq(dir.file("k.cnf")) + " -noout -out " + qxtest::shq(dir.file("k.der")));
    return fileText(dir.file("k.der"));
}

// PKCS#8 encryption (PBES2: PBKDF2 with HMAC-SHA256, AES-256-CBC) of a
// PrivateKeyInfo kept byte for byte: the key is derived by `openssl kdf`,
// the bytes encrypted by `openssl enc`, the structure assembled by
// `openssl asn1parse -genconf` (openssl pkcs8 -topk8 would drop attributes).
std::string encryptKeyInfo(const qxtest::TempDir& dir, const std::string& keyInfo) {
    // Salt, IV, iteration count and digest are used twice: by the commands that derive the key and
    // encrypt, and in the structure that tells a reader how to decrypt. The count 2048 and the
    // digest are written out in both places and must be changed together.
    const std::string salt = "0011223344556677", iv = "8899aabbccddeeff0011223344556677";
    std::string key = ossl(std::string("kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:") + kPassword +
                           " -kdfopt hexsalt:" + salt + " -kdfopt iter:2048 PBKDF2");
    // openssl kdf prints the key as hex pairs with colons and a line end, while enc -K wants
    // digits only: 0A:1B becomes 0A1B. A key of 32 bytes leaves 64 digits.
    std::string hexKey;
    for (char c : key) {
        if (std::isxdigit(static_cast<unsigned char>(c))) hexKey += c;
    }
    qxtest::writeFile(dir.file("pki.der"), keyInfo);
    // With -K the key is used as given and no salt header is put before the ciphertext. The
    // default block padding stays on, as PBES2 expects.
    ossl("enc -aes-256-cbc -K " + hexKey + " -iv " + iv + " -in " + qxtest::shq(dir.file("pki.der")) + " -out " +
         qxtest::shq(dir.file("ct.bin")));
    const std::string cnf = "asn1 = SEQUENCE:epki\n[epki]\nalg = SEQUENCE:alg\ndata = FORMAT:HEX,OCTETSTRING:" +
                            hexOf(fileText(dir.file("ct.bin"))) +
                            "\n[alg]\noid = OID:1.2.840.113549.1.5.13\nparams = SEQUENCE:pbes2\n[pbes2]\nkdf = SEQUENCE:kdf\n"
                            "enc = SEQUENCE:enc\n[kdf]\noid = OID:1.2.840.113549.1.5.12\nparams = SEQUENCE:kdfp\n[kdfp]\n"
                            "salt = FORMAT:HEX,OCTETSTRING:" +
                            salt +
                            "\niter = INTEGER:2048\nprf = SEQUENCE:prf\n[prf]\noid = OID:1.2.840.113549.2.9\n"
                            "null = NULL\n[enc]\noid = OID:2.16.840.1.101.3.4.1.42\niv = FORMAT:HEX,OCTETSTRING:" +
                            iv + "\n";
    qxtest::writeFile(dir.file("e.cnf"), cnf);
    ossl("asn1parse -genconf " + qxtest::shq(dir.file("e.cnf")) + " -noout -out " + qxtest::shq(dir.file("e.der")));
    // openssl itself opens it with the password.
    ossl("pkcs8 -inform DER -in " + qxtest::shq(dir.file("e.der")) + " -passin pass:" + kPassword +
         " -out " + qxtest::shq(dir.file("check.pem")));
    return fileText(dir.file("e.der"));
}

// Decodes with openssl rather than with the library under test, so an error in the library's
// base64 cannot cancel itself out. The -A option reads the text as one line, however long.
std::string unbase64(const std::string& b64) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("b64"), b64 + "\n");
    ossl("base64 -d -A -in " + qxtest::shq(dir.file("b64")) + " -out " + qxtest::shq(dir.file("bin")));
    return fileText(dir.file("bin"));
}

// Takes a non-const reference, so a temporary cannot be passed by mistake. The pointer is good
// until the string is changed or destroyed.
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(&s[0]); }

TEST(DecryptPriKey, EqualsOpensslPrivateKeyInfo) {
    KeyFiles k(certData("vid.key.pem"));
    Handle h;
    unsigned char* out = nullptr;
    int len = 0;
    ASSERT_EQ(QXTK_XMLAPI_DecryptPriKey(h.h, const_cast<char*>(kPassword), bytes(k.encrypted),
                                        static_cast<int>(k.encrypted.size()), &out, &len),
              0)
        << h.errText();
    ASSERT_NE(out, nullptr);
    // The length is passed because DER holds zero bytes. The result also carries a zero after its
    // last byte, which len does not count; the tests here do not free it.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(len)), k.plain);
    EXPECT_EQ(out[len], 0);
}

TEST(DecryptPriKey, WrongPasswordGivesNullAndKeepsTheField) {
    KeyFiles k(certData("vid.key.pem"));
    Handle h;
    // Neither null nor zero to begin with, so the checks below prove that a failing call clears
    // both the pointer and the length.
    unsigned char* out = reinterpret_cast<unsigned char*>(0x1);
    int len = 99;
    EXPECT_EQ(QXTK_XMLAPI_DecryptPriKey(h.h, const_cast<char*>("wrong"), bytes(k.encrypted),
                                        static_cast<int>(k.encrypted.size()), &out, &len),
              12011);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(len, 0);
    // rfind from position 0 can match only at the start, so this asks whether the text begins with
    // the operation's name. The next check wants some message after it without fixing the words.
    EXPECT_EQ(h.errText().rfind("decryptPriKey > ", 0), 0u);
    EXPECT_GT(h.errText().size(), std::strlen("decryptPriKey > "));

    // After a success, a failure hands out null; the field keeps the key.
    ASSERT_EQ(QXTK_XMLAPI_DecryptPriKey(h.h, const_cast<char*>(kPassword), bytes(k.encrypted),
                                        static_cast<int>(k.encrypted.size()), &out, &len),
              0);
    // Not an encrypted key, but given with the right password, so this failure comes from the data
    // and not from the password as above.
    std::string junk = "\x30\x03\x02\x01\x00";
    EXPECT_EQ(QXTK_XMLAPI_DecryptPriKey(h.h, const_cast<char*>(kPassword), bytes(junk),
                                        static_cast<int>(junk.size()), &out, &len),
              12011);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(len, 0);
    // The caller's pointer was nulled, yet the handle still has the key from the earlier success:
    // a failed decryption does not clear or replace it.
    ASSERT_NE(h.x()->getPriKeyInfo(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h.x()->getPriKeyInfo()),
                          static_cast<size_t>(h.x()->getPriKeyInfoLength())),
              k.plain);
}

TEST(DecryptPriKey, SecondKeyReplacesTheFirst) {
    KeyFiles a(certData("vid.key.pem")), b(certData("ca.key.pem"));
    Handle h;
    unsigned char* out = nullptr;
    int len = 0;
    ASSERT_EQ(QXTK_XMLAPI_DecryptPriKey(h.h, const_cast<char*>(kPassword), bytes(a.encrypted),
                                        static_cast<int>(a.encrypted.size()), &out, &len),
              0);
    // Uses the same handle and the same variables as the first call, so the result can equal the
    // second key only if both pointer and length were set anew.
    ASSERT_EQ(QXTK_XMLAPI_DecryptPriKey(h.h, const_cast<char*>(kPassword), bytes(b.encrypted),
                                        static_cast<int>(b.encrypted.size()), &out, &len),
              0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(len)), b.plain);
}

TEST(DecryptPriKey, Arguments) {
    Handle h;
    std::string k = "x";
    int len = 0;
    unsigned char* out = nullptr;
    // A null handle gives 10100 and a null result pointer 10102. A null password or key gives
    // 12011 instead, the same code as a wrong password, and leaves the result null.
    EXPECT_EQ(QXTK_XMLAPI_DecryptPriKey(nullptr, const_cast<char*>("p"), bytes(k), 1, &out, &len), 10100);
    EXPECT_EQ(QXTK_XMLAPI_DecryptPriKey(h.h, const_cast<char*>("p"), bytes(k), 1, nullptr, &len), 10102);
    EXPECT_EQ(QXTK_XMLAPI_DecryptPriKey(h.h, nullptr, bytes(k), 1, &out, &len), 12011);
    EXPECT_EQ(QXTK_XMLAPI_DecryptPriKey(h.h, const_cast<char*>("p"), nullptr, 0, &out, &len), 12011);
    EXPECT_EQ(out, nullptr);
}

TEST(RandomFromPriKey, PlainRandomOfADecryptedKey) {
    qxtest::TempDir dir;
    std::string key = keyWithRandom(dir);
    Handle h;
    char* out = nullptr;
    // A null password means the key is already decrypted, and without a certificate the random
    // comes back as plain base64 instead of encrypted.
    ASSERT_EQ(QXTK_XMLAPI_GetRandomFromPriKey(h.h, nullptr, bytes(key), static_cast<int>(key.size()), nullptr, 0,
                                              &out),
              0)
        << h.errText();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(hexOf(unbase64(out)), kRandomHex);
}

TEST(RandomFromPriKey, EncryptedKeyAndCertificateOpensslRecovers) {
    qxtest::TempDir dir;
    // Both helpers and the loop below write into the same directory, so their file names must stay
    // distinct. For instance, ct.bin belongs to the key's encryption and ct to the encrypted
    // random.
    std::string encrypted = encryptKeyInfo(dir, keyWithRandom(dir));
    std::string cert = fileText(certData("vid.der"));
    Handle h;
    std::vector<std::string> texts;
    // Two runs on one handle with the same input. Each result must decrypt to the same random, yet
    // the texts must differ, because public key encryption pads with fresh random bytes.
    for (int i = 0; i < 2; ++i) {
        char* out = nullptr;
        ASSERT_EQ(QXTK_XMLAPI_GetRandomFromPriKey(h.h, const_cast<char*>(kPassword), bytes(encrypted),
                                                  static_cast<int>(encrypted.size()), bytes(cert),
                                                  static_cast<int>(cert.size()), &out),
                  0)
            << h.errText();
        ASSERT_NE(out, nullptr);
        texts.emplace_back(out);
        qxtest::writeFile(dir.file("ct"), unbase64(out));
        // This works only if the certificate holds the public key that belongs to vid.key.pem, so
        // the two test files have to be replaced as a pair.
        ossl("pkeyutl -decrypt -inkey " + qxtest::shq(certData("vid.key.pem")) + " -in " + qxtest::shq(dir.file("ct")) +
             " -out " + qxtest::shq(dir.file("pt")));
        EXPECT_EQ(hexOf(fileText(dir.file("pt"))), kRandomHex);
    }
    EXPECT_NE(texts[0], texts[1]);
}

TEST(RandomFromPriKey, KeyWithoutRandomFailsWithNull) {
    // The CA key goes through a plain PKCS#8 conversion and has no random attribute. Being
    // unencrypted, it needs no password, which leaves the missing attribute as the reason for the
    // failure.
    KeyFiles k(certData("ca.key.pem"));
    Handle h;
    // Starts non-null to show that the failing call resets it.
    char* out = reinterpret_cast<char*>(0x1);
    EXPECT_EQ(QXTK_XMLAPI_GetRandomFromPriKey(h.h, nullptr, bytes(k.plain), static_cast<int>(k.plain.size()), nullptr,
                                              0, &out),
              12011);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(h.errText().rfind("getRandomFromPriKey > ", 0), 0u);
    EXPECT_EQ(QXTK_XMLAPI_GetRandomFromPriKey(h.h, nullptr, bytes(k.plain), 1, nullptr, 0, nullptr), 10102);
    EXPECT_EQ(QXTK_XMLAPI_GetRandomFromPriKey(nullptr, nullptr, bytes(k.plain), 1, nullptr, 0, &out), 10100);
}

TEST(VerifyCert, NullCertificateLeavesTheText) {
    Handle h;
    // Leaves a known error text in the handle: the exception's code becomes the return value, and
    // its message is stored after the operation's name.
    EXPECT_EQ(h.x()->runOperation("XMLDSIG_verify", [] { throw QXXMLException(11213, "earlier"); }), 11213);
    // The length is 10, so it is the null pointer that gets refused. This refusal returns 10102
    // without recording a text, and the earlier one must still be there.
    EXPECT_EQ(QXTK_XMLAPI_VerifyCert(h.h, nullptr, 10), 10102);
    EXPECT_EQ(h.errText(), "XMLDSIG_verify > earlier");
}

TEST(VerifyCert, CertificateOfAnotherRootFails) {
    std::string cert = fileText(certData("ca.der"));
    Handle h;
    // Unlike the null certificate above, this one is really examined, so the failure has code
    // 12011 and replaces the handle's text with one of its own.
    EXPECT_EQ(QXTK_XMLAPI_VerifyCert(h.h, bytes(cert), static_cast<int>(cert.size())), 12011);
    EXPECT_EQ(h.errText().rfind("verifyCert > ", 0), 0u) << h.errText();
    EXPECT_GT(h.errText().size(), std::strlen("verifyCert > "));
}

}  // namespace

// The agent's toolkit manager against the openssl command line: HMAC-SHA256
// and the key derivation (openssl mac), SEED-CBC both ways (openssl enc with
// the legacy provider), RSA key transport (openssl pkeyutl), the hex rules of
// "edata", and every operation without a context.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Binary.h"
#include "CaseName.h"
#include "QXToolkitManager.h"
#include "TestUtil.h"

namespace {

// SEED is in OpenSSL 3's legacy provider. Naming a provider on the command line stops the default
// one from being loaded by itself, so it has to be named too.
const char kSeed[] = "enc -seed-cbc -provider legacy -provider default";

// An empty CBinary may have a null m_pData, so the length is forced to 0 in that case and ToHex
// gets nothing to read.
std::string hexOf(const CBinary& b) {
    return CQXToolkitManager::ToHex(reinterpret_cast<const unsigned char*>(b.m_pData), b.m_pData ? b.m_nLength : 0);
}

// Goes by size() and not by a terminator, so zero bytes inside a secret are kept.
std::string hexOfText(const std::string& s) {
    return CQXToolkitManager::ToHex(reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
}

// Gives the manager the same key and IV bytes that openssl receives as hex text. An odd last digit
// is ignored.
std::vector<unsigned char> bytesOfHex(const std::string& h) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

// Strips the end only. The openssl tool finishes its line with a newline that would otherwise
// become part of a compared digest or a base64 argument.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// The cast to unsigned char matters: tolower is undefined for a negative char value.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// Gives each test its own manager, with a context opened in a fresh directory. A failed Init in
// SetUp keeps the test body from running, and Finish has to succeed after every test, including
// those that provoke toolkit errors.
class ToolkitManager : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m.Init(dir.path().c_str()), 0); }
    void TearDown() override { EXPECT_EQ(m.Finish(), 0); }

    // HMAC-SHA256 by the openssl command line, as lowercase hex.
    std::string opensslHmac(const std::string& key, const std::string& data) {
        // The data goes through a file and the key is given as hex, so zero bytes, quotes and
        // other shell characters cannot change either of them on the way to openssl.
        qxtest::writeFile(dir.file("mac.in"), data);
        std::string out;
        EXPECT_EQ(qxtest::openssl("mac -digest SHA256 -macopt hexkey:" + hexOfText(key) + " -in " +
                                      qxtest::shq(dir.file("mac.in")) + " HMAC",
                                  &out),
                  0)
            << out;
        // Brings the digest to lower case so that it can be compared directly with the output of
        // ToHex.
        return lower(trimmed(out));
    }

    // Declared before the manager, so the directory is removed only after the manager that was
    // initialised with it has been destroyed.
    qxtest::TempDir dir;
    CQXToolkitManager m;
};

// The secret may contain zero bytes because it is passed with its length. The session ID and the
// MAC key go in through c_str(), so a zero byte would cut them short.
struct KdfCase {
    std::string name;
    std::string secret;
    std::string e2eID;
    std::string macKey;
};

// Uses WithParamInterface because ToolkitManager already derives from ::testing::Test;
// TestWithParam would bring in that base a second time.
class KeyDerivation : public ToolkitManager, public ::testing::WithParamInterface<KdfCase> {};

TEST_P(KeyDerivation, MatchesTwoOpensslMacSteps) {
    const KdfCase& c = GetParam();
    CBinary secret(const_cast<char*>(c.secret.data()), static_cast<int>(c.secret.size()));
    CBinary out;
    ASSERT_EQ(m.ZO4VA_KDF(secret, c.macKey.c_str(), c.e2eID.c_str(), out), 0) << m.GetToolkitLastError();
    ASSERT_EQ(out.m_nLength, 32);
    // First step: the session ID is the HMAC key and the secret is the data. The intermediate
    // value is kept as text, 64 lowercase hex digits, and not as the 32 raw bytes.
    std::string h1 = opensslHmac(c.e2eID, c.secret);
    ASSERT_EQ(h1.size(), 64u);
    // Second step: the MAC key is applied to those 64 characters. Hashing the raw digest, or
    // upper-case digits, would give a different key, and the page and the agent would no longer
    // agree.
    EXPECT_EQ(hexOf(out), opensslHmac(c.macKey, h1));
}

// The binary row begins with a zero byte, so its length is given explicitly; taken as a C string
// the secret would be empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyDerivation,
    ::testing::Values(KdfCase{"short", "s3cr3t", "00112233445566778899aabbccddeeff", "abc123"},
                      KdfCase{"binary", std::string("\x00\xff\x10\x80 \x01", 6), "0f1e2d3c4b5a69788796a5b4c3d2e1f0",
                              "Zz9!@#"},
                      KdfCase{"long", std::string(300, 'q'), "ffffffffffffffffffffffffffffffff", "pg6Mk2"}),
    [](const ::testing::TestParamInfo<KdfCase>& i) { return i.param.name; });

// Without a session ID the first HMAC would have an empty key. The call has to fail, leave the
// output empty and set an error text.
TEST_F(ToolkitManager, KeyDerivationNeedsAnE2ESessionID) {
    CBinary secret(const_cast<char*>("abc"), 3), out;
    EXPECT_NE(m.ZO4VA_KDF(secret, "abc123", "", out), 0);
    EXPECT_EQ(out.m_nLength, 0);
    EXPECT_STRNE(m.GetToolkitLastError(), "");
}

// The third argument chooses between decoding the data from base64 first (1) and taking it as it
// stands (0). "MAMCAQU=" is the base64 form of the five bytes in der, so the two modes must give
// different MACs for the same input.
TEST_F(ToolkitManager, MacWithAndWithoutBase64Decoding) {
    const std::string der("\x30\x03\x02\x01\x05", 5);
    const std::string b64 = "MAMCAQU=";
    CBinary mac;
    ASSERT_EQ(m.FN_QXTK_CRYPT_GenMAC(4, "abc123", 1, reinterpret_cast<const unsigned char*>(b64.data()),
                                     static_cast<int>(b64.size()), mac),
              0);
    EXPECT_EQ(hexOf(mac), opensslHmac("abc123", der)) << "the MAC of the decoded bytes";
    ASSERT_EQ(m.FN_QXTK_CRYPT_GenMAC(4, "abc123", 0, reinterpret_cast<const unsigned char*>(b64.data()),
                                     static_cast<int>(b64.size()), mac),
              0);
    EXPECT_EQ(hexOf(mac), opensslHmac("abc123", b64)) << "the MAC of the text";
    const std::string notB64 = "**not base64**";
    ASSERT_EQ(m.FN_QXTK_CRYPT_GenMAC(4, "abc123", 1, reinterpret_cast<const unsigned char*>(notB64.data()),
                                     static_cast<int>(notB64.size()), mac),
              0);
    // A failed decode is no error: the call still returns 0 and the MAC covers the original
    // characters.
    EXPECT_EQ(hexOf(mac), opensslHmac("abc123", notB64)) << "undecodable data is taken as it is";
    EXPECT_NE(m.FN_QXTK_CRYPT_GenMAC(4, "", 0, reinterpret_cast<const unsigned char*>("x"), 1, mac), 0)
        << "an empty MAC key is refused";
    // mac still held the result of the previous call, so this shows that a refused call clears its
    // output.
    EXPECT_EQ(mac.m_nLength, 0);
}

// The hex text goes to openssl as it is, and bytesOfHex turns it into the 16 bytes passed to the
// manager.
const char kKeyHex[] = "0123456789abcdeffedcba9876543210";
const char kIvHex[] = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";

// Runs the cipher in both directions against openssl for lengths around the 16-byte block. Padding
// is always added: 0, 1 and 15 bytes give one block, 16 and 17 give two, and 100 bytes give 112.
TEST_F(ToolkitManager, SeedCbcAgainstOpensslEnc) {
    std::vector<unsigned char> key = bytesOfHex(kKeyHex), iv = bytesOfHex(kIvHex);
    for (size_t len : {0u, 1u, 15u, 16u, 17u, 100u}) {
        SCOPED_TRACE(len);
        std::string plain(len, 'p');
        for (size_t i = 0; i < len; ++i) plain[i] = static_cast<char>('a' + i % 26);
        // ours -> openssl
        CBinary cipher;
        ASSERT_EQ(m.FN_QXTK_CRYPT_Encrypt(key.data(), 16, iv.data(), 16,
                                          reinterpret_cast<const unsigned char*>(plain.data()),
                                          static_cast<int>(plain.size()), cipher),
                  0);
        qxtest::writeFile(dir.file("c.bin"), std::vector<uint8_t>(cipher.m_pData, cipher.m_pData + cipher.m_nLength));
        std::string out;
        ASSERT_EQ(qxtest::openssl(std::string(kSeed) + " -d -K " + kKeyHex + " -iv " + kIvHex + " -in " +
                                      qxtest::shq(dir.file("c.bin")),
                                  &out),
                  0);
        EXPECT_EQ(out, plain);
        // openssl -> ours, from lower- and upper-case hex
        qxtest::writeFile(dir.file("p.bin"), plain);
        ASSERT_EQ(qxtest::openssl(std::string(kSeed) + " -K " + kKeyHex + " -iv " + kIvHex + " -in " +
                                      qxtest::shq(dir.file("p.bin")) + " -out " + qxtest::shq(dir.file("o.bin"))),
                  0);
        std::vector<uint8_t> theirs = qxtest::readFile(dir.file("o.bin"));
        std::string hex = CQXToolkitManager::ToHex(theirs.data(), static_cast<int>(theirs.size()));
        // Key, IV and padding are the same on both sides and CBC adds nothing random, so the
        // ciphertexts must be equal byte for byte and not just decrypt to the same text.
        EXPECT_EQ(hex, hexOf(cipher));
        std::string upperHex = hex;
        for (char& c : upperHex) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        // The third form has one digit too many. The last half byte is dropped, so it decrypts
        // like the first.
        for (const std::string& h : {hex, upperHex, hex + "f"}) {
            CBinary back;
            ASSERT_EQ(m.FN_QXTK_CRYPT_Decrypt(key.data(), 16, iv.data(), 16, h.c_str(), back), 0) << h;
            // For the empty plain text the result may have a null data pointer, from which a
            // std::string may not be built.
            EXPECT_EQ(std::string(back.m_pData ? back.m_pData : "", back.m_nLength), plain);
        }
    }
}

// The shared context keeps no page's key after a cipher operation.
TEST_F(ToolkitManager, KeyLeavesTheContextAfterUse) {
    std::vector<unsigned char> key = bytesOfHex(kKeyHex), iv = bytesOfHex(kIvHex);
    const std::string plain = "page data";
    CBinary cipher, back;
    ASSERT_EQ(m.FN_QXTK_CRYPT_Encrypt(key.data(), 16, iv.data(), 16, reinterpret_cast<const unsigned char*>(plain.data()),
                                      static_cast<int>(plain.size()), cipher),
              0);
    // Both start out zeroed, so they can be passed to QXTK_BINSTR_Delete whether or not the call
    // filled them.
    BINSTR k{}, v{};
    int alg = 0;
    EXPECT_NE(QXTK_CRYPT_GetKeyAndIV(m.GetContext(), &alg, &k, &v), 0u);
    QXTK_BINSTR_Delete(&k);
    QXTK_BINSTR_Delete(&v);
    const std::string hex = hexOf(cipher);
    ASSERT_EQ(m.FN_QXTK_CRYPT_Decrypt(key.data(), 16, iv.data(), 16, hex.c_str(), back), 0);
    EXPECT_NE(QXTK_CRYPT_GetKeyAndIV(m.GetContext(), &alg, &k, &v), 0u);
    QXTK_BINSTR_Delete(&k);
    QXTK_BINSTR_Delete(&v);
}

struct HexCase {
    std::string name;
    // May contain the word GOOD, which the test replaces with the real ciphertext, as that is
    // known only at run time.
    std::string hex;
    int code;  // 0, kNotHex or -2 for "a toolkit failure"
};

class EdataHex : public ToolkitManager, public ::testing::WithParamInterface<HexCase> {};

// Encrypts a short message, puts its hex into the row's pattern and decrypts the outcome. Every
// failure must leave the output empty, whatever its code.
TEST_P(EdataHex, Decrypt) {
    std::vector<unsigned char> key = bytesOfHex(kKeyHex), iv = bytesOfHex(kIvHex);
    const std::string plain = "{\"MessageID\":\"x\"}";
    CBinary cipher;
    ASSERT_EQ(m.FN_QXTK_CRYPT_Encrypt(key.data(), 16, iv.data(), 16, reinterpret_cast<const unsigned char*>(plain.data()),
                                      static_cast<int>(plain.size()), cipher),
              0);
    std::string hex = GetParam().hex;
    const std::string good = hexOf(cipher);
    size_t at = hex.find("GOOD");
    if (at != std::string::npos) hex.replace(at, 4, good);
    CBinary out;
    int rc = m.FN_QXTK_CRYPT_Decrypt(key.data(), 16, iv.data(), 16, hex.c_str(), out);
    if (GetParam().code == -2) {
        // A toolkit failure is any positive code together with an error text. The exact number is
        // left open, which is why the rows use -2 as a marker and not as an expected return value.
        EXPECT_GT(rc, 0);
        EXPECT_STRNE(m.GetToolkitLastError(), "");
    } else {
        EXPECT_EQ(rc, GetParam().code);
    }
    if (rc == 0) {
        EXPECT_EQ(std::string(out.m_pData, out.m_nLength), plain);
    } else {
        EXPECT_EQ(out.m_nLength, 0);
    }
}

// A bad character is refused with kNotHex before anything is decrypted, and a leading blank is not
// skipped. The bad endings come in pairs because a single one could vanish as an odd digit. "a"
// loses its only digit and so ends up like the empty text. In extra_block the hex is valid, but
// the appended block becomes the last one and does not decrypt to valid padding; with a fixed key
// and IV this comes out the same on each run.
INSTANTIATE_TEST_SUITE_P(Cases, EdataHex,
                         ::testing::Values(HexCase{"lower", "GOOD", 0}, HexCase{"odd_digit_dropped", "GOODa", 0},
                                           HexCase{"non_hex_letter", "GOODzz", CQXToolkitManager::kNotHex},
                                           HexCase{"blank", " GOOD", CQXToolkitManager::kNotHex},
                                           HexCase{"colon", "GOOD::", CQXToolkitManager::kNotHex},
                                           HexCase{"empty", "", -2}, HexCase{"one_digit", "a", -2},
                                           HexCase{"extra_block", "GOOD00112233445566778899aabbccddeeff", -2}),
                         [](const ::testing::TestParamInfo<HexCase>& i) { return i.param.name; });

// Plays the page's side with openssl: a new 2048-bit key, the secret encrypted to its public half
// with PKCS#1 v1.5 padding, and both the private key (unencrypted PKCS#8 in DER) and the
// ciphertext handed over as base64 text.
TEST_F(ToolkitManager, RsaKeyTransportFromOpenssl) {
    ASSERT_EQ(qxtest::openssl("genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " +
                              qxtest::shq(dir.file("k.pem"))),
              0);
    ASSERT_EQ(qxtest::openssl("pkcs8 -topk8 -nocrypt -outform DER -in " + qxtest::shq(dir.file("k.pem")) + " -out " +
                              qxtest::shq(dir.file("k.der"))),
              0);
    ASSERT_EQ(qxtest::openssl("pkey -in " + qxtest::shq(dir.file("k.pem")) + " -pubout -out " +
                              qxtest::shq(dir.file("pub.pem"))),
              0);
    qxtest::writeFile(dir.file("secret"), std::string("the page's secret"));
    ASSERT_EQ(qxtest::openssl("pkeyutl -encrypt -pubin -inkey " + qxtest::shq(dir.file("pub.pem")) +
                              " -pkeyopt rsa_padding_mode:pkcs1 -in " + qxtest::shq(dir.file("secret")) + " -out " +
                              qxtest::shq(dir.file("enc"))),
              0);
    std::string keyB64, encB64;
    // The option -A keeps the base64 on a single line, without the breaks openssl otherwise puts
    // in.
    ASSERT_EQ(qxtest::openssl("base64 -A -in " + qxtest::shq(dir.file("k.der")), &keyB64), 0);
    ASSERT_EQ(qxtest::openssl("base64 -A -in " + qxtest::shq(dir.file("enc")), &encB64), 0);
    keyB64 = trimmed(keyB64);
    encB64 = trimmed(encB64);
    CBinary secret;
    ASSERT_EQ(m.FN_QXTK_CRYPT_AsymDecrypt(1, keyB64.c_str(), encB64.c_str(), secret), 0) << m.GetToolkitLastError();
    EXPECT_EQ(std::string(secret.m_pData, secret.m_nLength), "the page's secret");
    EXPECT_NE(m.FN_QXTK_CRYPT_AsymDecrypt(1, "", encB64.c_str(), secret), 0) << "no key";
    // "AAAA" decodes to three bytes, while a 2048-bit key needs a ciphertext of 256.
    EXPECT_NE(m.FN_QXTK_CRYPT_AsymDecrypt(1, keyB64.c_str(), "AAAA", secret), 0) << "not the key's size";
    EXPECT_EQ(secret.m_nLength, 0);
    // A forged ciphertext opens to a stand-in secret (implicit rejection), the
    // same one every time, so its padding shows in no answer.
    std::string forged;
    // Each "AQEB" decodes to three bytes of 0x01, so 85 of them give 255 bytes and the "AQ=="
    // below adds the last one. As a number this is smaller than any 2048-bit modulus, so it is
    // refused neither for its length nor for its size.
    for (int i = 0; i < 85; ++i) forged += "AQEB";
    forged += "AQ==";  // 256 bytes of 0x01
    CBinary forged1, forged2;
    EXPECT_EQ(m.FN_QXTK_CRYPT_AsymDecrypt(1, keyB64.c_str(), forged.c_str(), forged1), 0);
    EXPECT_EQ(m.FN_QXTK_CRYPT_AsymDecrypt(1, keyB64.c_str(), forged.c_str(), forged2), 0);
    EXPECT_TRUE(forged1 == forged2);
    EXPECT_NE(std::string(forged1.m_pData ? forged1.m_pData : "", forged1.m_nLength), "the page's secret");
}

TEST_F(ToolkitManager, RandomDraws) {
    CBinary a, b;
    ASSERT_EQ(m.FN_QXTK_CRYPT_GenRandom(16, a), 0);
    ASSERT_EQ(m.FN_QXTK_CRYPT_GenRandom(16, b), 0);
    EXPECT_EQ(a.m_nLength, 16);
    // Two equal draws of 16 bytes have a chance of 1 in 2^128, so a failure here means that the
    // generator repeats itself.
    EXPECT_FALSE(a == b);
}

TEST_F(ToolkitManager, Base64AndPemAndHash) {
    CBinary in(const_cast<char*>("hello"), 5), enc, dec;
    ASSERT_EQ(m.FN_QXTK_BASE64_Encode(in, enc), 0);
    // Compares only the first eight characters, so a line end after the encoded text is allowed.
    // The decoder then has to accept exactly what the encoder produced.
    EXPECT_EQ(std::string(enc.m_pData, enc.m_nLength).substr(0, 8), "aGVsbG8=");
    ASSERT_EQ(m.FN_QXTK_BASE64_Decode(enc, dec), 0);
    EXPECT_TRUE(dec == in);
    // The 43 counts the three lines with their newlines (18 + 9 + 16) and leaves out the
    // terminating zero. It has to be changed together with the text.
    CBinary pem(const_cast<char*>("-----BEGIN X-----\naGVsbG8=\n-----END X-----\n"), 43), der;
    ASSERT_EQ(m.FN_QXTK_PEM_Decode(pem, der), 0);
    EXPECT_TRUE(der == in);

    qxtest::writeFile(dir.file("h.txt"), std::string("abc"));
    unsigned char digest[64];
    // Goes in as the size of the buffer and comes back as the length of the digest.
    int len = sizeof digest;
    ASSERT_EQ(m.FN_QXTK_CRYPT_Hash(4, dir.file("h.txt").c_str(), digest, &len), 0) << m.GetToolkitLastError();
    std::string out;
    ASSERT_EQ(qxtest::openssl("dgst -sha256 -r " + qxtest::shq(dir.file("h.txt")), &out), 0);
    // With -r openssl prints the digest first and the file name after it, so the first 64
    // characters are the SHA-256 value.
    EXPECT_EQ(CQXToolkitManager::ToHex(digest, len), out.substr(0, 64));
    // The call above overwrote len with the digest length. Now it claims four bytes, and the call
    // must refuse instead of writing past that or cutting the digest.
    len = 4;
    EXPECT_NE(m.FN_QXTK_CRYPT_Hash(4, dir.file("h.txt").c_str(), digest, &len), 0) << "too small a buffer";
}

// Init is never called, so there is no context. Each operation has to notice this before it looks
// at its arguments, and Finish still answers 0 with nothing to close.
TEST(ToolkitManagerNoContext, EveryOperationAnswers1001) {
    CQXToolkitManager m;
    CBinary in(const_cast<char*>("abc"), 3), out;
    unsigned char k[16] = {0};
    unsigned char digest[32];
    int len = sizeof digest;
    unsigned char* block = nullptr;
    int blockLen = 0;
    EXPECT_EQ(m.GetContext(), nullptr);
    EXPECT_EQ(m.Finish(), 0);
    EXPECT_EQ(m.FN_QXTK_CRYPT_GenRandom(16, out), 1001);
    EXPECT_EQ(m.FN_QXTK_CRYPT_AsymDecrypt(1, "AAAA", "AAAA", out), 1001);
    EXPECT_EQ(m.FN_QXTK_CRYPT_GenMAC(4, "abc123", 0, k, 16, out), 1001);
    EXPECT_EQ(m.FN_QXTK_CRYPT_Encrypt(k, 16, k, 16, k, 16, out), 1001);
    EXPECT_EQ(m.FN_QXTK_CRYPT_Encrypt(k, 16, k, 16, k, 16, &block, &blockLen), 1001);
    // The block form leaves the pointer null on failure, so there is nothing for the caller to
    // free.
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(m.FN_QXTK_CRYPT_Decrypt(k, 16, k, 16, "00", out), 1001);
    EXPECT_EQ(m.ZO4VA_KDF(in, "abc123", "id", out), 1001);
    EXPECT_EQ(m.FN_QXTK_PEM_Decode(in, out), 1001);
    EXPECT_EQ(m.FN_QXTK_BASE64_Encode(in, out), 1001);
    EXPECT_EQ(m.FN_QXTK_BASE64_Decode(in, out), 1001);
    // The file does not exist, but the answer is still 1001: the missing context is reported ahead
    // of any file error.
    EXPECT_EQ(m.FN_QXTK_CRYPT_Hash(4, "/nonexistent", digest, &len), 1001);
    EXPECT_EQ(out.m_nLength, 0);
}

// This overload returns a raw array that belongs to the caller and is freed with delete[], unlike
// the form that fills a CBinary.
TEST(ToolkitManagerBlockForm, EncryptReturnsANewBlock) {
    qxtest::TempDir dir;
    CQXToolkitManager m;
    ASSERT_EQ(m.Init(dir.path().c_str()), 0);
    unsigned char k[16] = {1};
    unsigned char* block = nullptr;
    int n = 0;
    ASSERT_EQ(m.FN_QXTK_CRYPT_Encrypt(k, 16, k, 16, reinterpret_cast<const unsigned char*>("abc"), 3, &block, &n), 0);
    ASSERT_NE(block, nullptr);
    // Three bytes of text are padded to one full block of 16.
    EXPECT_EQ(n, 16);
    // The array is one byte longer than the reported length, and that extra byte is zero. It is
    // not part of the ciphertext.
    EXPECT_EQ(block[16], 0);
    delete[] block;
    EXPECT_EQ(m.Finish(), 0);
}

}  // namespace

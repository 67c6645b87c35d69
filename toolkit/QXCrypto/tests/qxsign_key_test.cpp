// Signature and key objects: RSA signatures through QXSign read by openssl
// dgst and openssl's signatures read by QXSign, generated key pairs checked by
// openssl, RSA encryption through QXEncrypt against openssl pkeyutl, and the
// codes and error-info chains of the failures.
#include <gtest/gtest.h>

#include "QXAlgo.h"
#include "QXEncrypt.h"
#include "QXKey.h"
#include "QXSign.h"
#include "QxTestUtil.h"
#include "SignatureForms.h"
#include "TestUtil.h"
#include "VectorFile.h"

using B514Q::ByteString;
using qxcryptotest::bs;
using qxcryptotest::noLines;
using qxcryptotest::text;
using qxcryptotest::vec;
using qxtest::toHex;

namespace {

// Source of the algorithm ids for the tests below; the few ids written as plain numbers are passed
// as they stand.
QXAlgo algo;

// An RSA-2048 key made by openssl: PEM files for openssl and PKCS#1 DER for us.
class OpensslRsaKey : public ::testing::Test {
protected:
    // gtest runs this once before the first test of the suite, so the tests share one key. The
    // order matters: key.pem is made first, and the private DER, the PKCS#1 public DER and the
    // public PEM are all derived from it, which keeps the four files one pair. A failed step stops
    // the rest and prints openssl's output.
    static void SetUpTestSuite() {
        dir_ = new qxtest::TempDir();
        std::string log;
        ASSERT_EQ(qxtest::openssl("genrsa -traditional -out " + file("key.pem") + " 2048", &log), 0) << log;
        ASSERT_EQ(qxtest::openssl("rsa -in " + file("key.pem") + " -traditional -outform DER -out " + file("key.der"),
                                  &log),
                  0)
            << log;
        ASSERT_EQ(qxtest::openssl("rsa -in " + file("key.pem") + " -RSAPublicKey_out -outform DER -out " +
                                      file("pub.der"),
                                  &log),
                  0)
            << log;
        ASSERT_EQ(qxtest::openssl("rsa -in " + file("key.pem") + " -pubout -out " + file("pub.pem"), &log), 0) << log;
    }
    static void TearDownTestSuite() { delete dir_; }
    // Dereferences dir_, so it works only between SetUpTestSuite and TearDownTestSuite. The tests
    // write their own data, signature and ciphertext files into the same directory as the key.
    static std::string file(const std::string& name) { return dir_->file(name); }
    static ByteString priv() { return bs(qxtest::readFile(file("key.der"))); }
    static ByteString pub() { return bs(qxtest::readFile(file("pub.der"))); }

    // Static because the suite-wide setup and teardown are static and have no fixture object; it
    // is defined below, outside the class.
    static qxtest::TempDir* dir_;
};
qxtest::TempDir* OpensslRsaKey::dir_ = nullptr;

// Runs each algorithm in both directions, so a mistake that signing and verifying had in common
// would still show: QXSign signs and openssl verifies, then openssl signs and QXSign verifies.
TEST_F(OpensslRsaKey, SignDataVerifiedByOpenssl) {
    const auto data = qxtest::testBytes(1000, 1);
    qxtest::writeFile(file("data.bin"), data);
    // For PSS the salt length and the MGF1 digest are not taken from the digest option, so openssl
    // is told both. The salt is as long as the digest: 32 bytes for SHA-256, 20 for SHA-1. QXSign
    // gets the same choices through the id alone.
    const struct {
        int id;
        const char* digest;
        const char* opts;
    } cases[] = {{algo.AS_SHA256WithRSA2048(), "sha256", ""},
                 {algo.AS_SHA1WithRSA2048(), "sha1", ""},
                 {algo.AS_SHA512WithRSA2048(), "sha512", ""},
                 {7002, "md5", ""},
                 {algo.AS_SHA256WithRSA2048_PSS(), "sha256",
                  " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -sigopt rsa_mgf1_md:sha256"},
                 {algo.AS_SHA1WithRSA2048_PSS(), "sha1",
                  " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:20 -sigopt rsa_mgf1_md:sha1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        QXSign s;
        ByteString key = priv(), in = bs(data), sig;
        ASSERT_EQ(s.SignData(c.id, key, in, &sig), 0) << text(s.getErrorInfo());
        // An RSA signature is as long as the modulus: 2048 / 8 = 256 bytes.
        EXPECT_EQ(sig.getLength(), 256);
        qxtest::writeFile(file("sig.bin"), vec(sig));
        std::string log;
        EXPECT_EQ(qxtest::openssl(std::string("dgst -") + c.digest + c.opts + " -verify " + file("pub.pem") +
                                      " -signature " + file("sig.bin") + " " + file("data.bin"),
                                  &log),
                  0)
            << log;
        // openssl's signature verifies with the object.
        ASSERT_EQ(qxtest::openssl(std::string("dgst -") + c.digest + c.opts + " -sign " + file("key.pem") + " -out " +
                                      file("theirs.bin") + " " + file("data.bin"),
                                  &log),
                  0)
            << log;
        ByteString theirs = bs(qxtest::readFile(file("theirs.bin"))), pk = pub();
        EXPECT_EQ(s.VerifyData(c.id, pk, in, theirs), 0) << text(s.getErrorInfo());
        // One data byte changed: code 13 over the engine's 3116.
        auto changed = data;
        // Flipping one bit keeps the length the same, so only the digest differs and the refusal
        // comes from the final comparison, not from a length or key check.
        changed[10] ^= 1;
        ByteString other = bs(changed);
        EXPECT_EQ(s.VerifyData(c.id, pk, other, theirs), 13);
        EXPECT_EQ(noLines(s.getErrorInfo()),
                  "[QXSign.cpp:L]QXSign::_Verify-QREL_VerifyData(13),"
                  "Final stage; Verification of signature or MAC failed.(3116)");
    }
}

// A PKCS#1 v1.5 block of type 02 (or any block but 00 01 FF.. 00) around the
// right DigestInfo, raw-signed by openssl, does not verify.
TEST_F(OpensslRsaKey, VerifyRefusesOtherBlockTypes) {
    const auto data = qxtest::testBytes(200, 2);
    qxtest::writeFile(file("data.bin"), data);
    std::string log;
    ASSERT_EQ(qxtest::openssl("dgst -sha256 -binary -out " + file("d.bin") + " " + file("data.bin"), &log), 0) << log;
    // The fixed 19-byte start of a SHA-256 DigestInfo. Its last two bytes, 04 20, announce a
    // 32-byte OCTET STRING, so the raw digest appended below completes it at 19 + 32 = 51 bytes.
    std::vector<uint8_t> di = qxtest::fromHex("3031300d060960864801650304020105000420");
    const auto digest = qxtest::readFile(file("d.bin"));
    di.insert(di.end(), digest.begin(), digest.end());
    QXSign s;
    ByteString pk = pub(), in = bs(data);
    // Type 01 is the control: it must verify, which proves that the block and the raw signing are
    // right. The other two blocks differ from it in that single byte, so their refusal can only
    // come from the block type.
    for (uint8_t type : {0x01, 0x02, 0x00}) {
        SCOPED_TRACE((int)type);
        std::vector<uint8_t> em = {0x00, type};
        // Fills up to the separator: 256 - 51 - 1 = 204 bytes, of which the first two are 00 and
        // the type, leaving 202 bytes of FF. The 00 separator and the 51-byte DigestInfo then
        // bring the block to exactly 256, the modulus length that unpadded RSA needs.
        em.resize(256 - di.size() - 1, 0xFF);
        em.push_back(0x00);
        em.insert(em.end(), di.begin(), di.end());
        qxtest::writeFile(file("em.bin"), em);
        // Decryption without padding is the bare private-key operation, which is also what signing
        // does to a finished block. It lets the test sign a block that the normal signing command
        // would not build.
        ASSERT_EQ(qxtest::openssl("pkeyutl -decrypt -inkey " + file("key.pem") + " -pkeyopt rsa_padding_mode:none -in " +
                                      file("em.bin") + " -out " + file("raw.bin"),
                                  &log),
                  0)
            << log;
        ByteString sig = bs(qxtest::readFile(file("raw.bin")));
        // openssl's own verdict on the same signature, so the expected result for each type does
        // not rest on QXSign alone.
        const int referee = qxtest::openssl("dgst -sha256 -verify " + file("pub.pem") + " -signature " +
                                                file("raw.bin") + " " + file("data.bin"),
                                            &log);
        if (type == 0x01) {
            EXPECT_EQ(referee, 0) << log;
            EXPECT_EQ(s.VerifyData(algo.AS_SHA256WithRSA2048(), pk, in, sig), 0) << text(s.getErrorInfo());
        } else {
            EXPECT_NE(referee, 0);
            EXPECT_EQ(s.VerifyData(algo.AS_SHA256WithRSA2048(), pk, in, sig), 13);
            EXPECT_EQ(noLines(s.getErrorInfo()),
                      "[QXSign.cpp:L]QXSign::_Verify-QREL_VerifyData(13),"
                      "Final stage; Verification of signature or MAC failed.(3116)");
        }
    }
}

// Mode 2 encrypts with the public key and mode 1 decrypts with the private key. openssl takes the
// other side of each exchange, and the same 32-byte secret must come back every time; the failures
// follow, reusing the v1.5 ciphertext made on the way.
TEST_F(OpensslRsaKey, EncryptionModesWithOpenssl) {
    QXEncrypt e;
    ByteString pk = pub(), sk = priv(), secret = bs(qxtest::testBytes(32, 2)), ct, back;
    // Mode 2: public-key encryption, IV and padding ignored; openssl decrypts.
    ByteString iv = bs("ignored"), empty;
    ASSERT_EQ(e.EncryptData(algo.AS_RSA2048(), 2, pk, iv, secret, &ct, 9), 0) << text(e.getErrorInfo());
    EXPECT_EQ(ct.getLength(), 256);
    qxtest::writeFile(file("ct.bin"), vec(ct));
    std::string log;
    ASSERT_EQ(qxtest::openssl("pkeyutl -decrypt -inkey " + file("key.pem") + " -in " + file("ct.bin") + " -out " +
                                  file("pt.bin"),
                              &log),
              0)
        << log;
    EXPECT_EQ(toHex(qxtest::readFile(file("pt.bin"))), toHex(vec(secret)));
    // Mode 1: private-key decryption of openssl's OAEP (SHA-1) and v1.5 ciphertexts.
    qxtest::writeFile(file("pt.bin"), vec(secret));
    // With no padding option pkeyutl uses PKCS#1 v1.5, which is what the plain RSA id expects. The
    // OAEP command further down names its padding, and there the digest is left at openssl's
    // default, SHA-1.
    ASSERT_EQ(qxtest::openssl("pkeyutl -encrypt -pubin -inkey " + file("pub.pem") + " -in " + file("pt.bin") +
                                  " -out " + file("v15.bin"),
                              &log),
              0);
    ByteString v15 = bs(qxtest::readFile(file("v15.bin")));
    ASSERT_EQ(e.DecryptData(algo.AS_RSA2048(), 1, sk, v15, &back), 0) << text(e.getErrorInfo());
    EXPECT_EQ(toHex(vec(back)), toHex(vec(secret)));
    ASSERT_EQ(qxtest::openssl("pkeyutl -encrypt -pubin -inkey " + file("pub.pem") +
                                  " -pkeyopt rsa_padding_mode:oaep -in " + file("pt.bin") + " -out " + file("oaep.bin"),
                              &log),
              0);
    ByteString oaep = bs(qxtest::readFile(file("oaep.bin")));
    ASSERT_EQ(e.DecryptData(algo.AS_RSA2048_OAEP(), 1, sk, oaep, &back), 0) << text(e.getErrorInfo());
    EXPECT_EQ(toHex(vec(back)), toHex(vec(secret)));
    // OAEP with SHA-256 both ways.
    ASSERT_EQ(e.EncryptData(algo.AS_SHA256_WITH_RSA2048_OAEP(), 2, pk, secret, &ct), 0);
    qxtest::writeFile(file("o256.bin"), vec(ct));
    // OAEP uses a digest for the label and one for MGF1. Both are set to SHA-256 here to match the
    // id; a mismatch in either makes the decryption fail.
    ASSERT_EQ(qxtest::openssl("pkeyutl -decrypt -inkey " + file("key.pem") +
                                  " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha256 "
                                  "-in " + file("o256.bin") + " -out " + file("pt2.bin"),
                              &log),
              0)
        << log;
    EXPECT_EQ(toHex(qxtest::readFile(file("pt2.bin"))), toHex(vec(secret)));
    // A ciphertext that is not as long as the modulus, the empty one
    // included, fails like any other decryption fault (3110).
    for (int id : {algo.AS_RSA2048(), algo.AS_RSA2048_OAEP()}) {
        SCOPED_TRACE(id);
        const std::vector<uint8_t> full = vec(v15);
        // The second input is the valid v1.5 ciphertext without its first byte, 255 bytes against
        // a 256-byte modulus. Each input goes through both paddings.
        for (const ByteString& c : {empty, bs(std::vector<uint8_t>(full.begin() + 1, full.end()))}) {
            ByteString ctIn = c;
            EXPECT_EQ(e.DecryptData(id, 1, sk, ctIn, &back), 1);
            // Only the engine's entry is searched for, because the part of the chain before it is
            // not the subject here and the one check then serves both ids.
            EXPECT_NE(text(e.getErrorInfo()).find("Final stage; Staged operation failed.(3110)"), std::string::npos)
                << text(e.getErrorInfo());
        }
    }
    // Engine failure: a private-key operation on a public key.
    EXPECT_EQ(e.DecryptData(algo.AS_RSA2048(), 1, pk, v15, &back), 1);
    EXPECT_EQ(noLines(e.getErrorInfo()),
              "[QXEncrypt.cpp:L]QXEncrypt::_AsymDec-[QREL_DecryptData] nAlgID = 12002, nEncMode = 7(1),"
              "Init stage; Invalid key value.(1107)");
}

// Checks generated keys by handing them to openssl as files, then by signing with them. The public
// key that openssl uses for verifying is the one from the generator, not one derived from the
// private key, so the two halves are shown to belong together.
TEST(QXSign, GeneratedKeyPairReadByOpenssl) {
    QXSign s;
    ByteString priv, pub, params;
    // With no parameters the exponent is 65537, as the openssl text below confirms; the last part
    // of the test passes one instead.
    ASSERT_EQ(s.GenerateKeyPair(algo.AS_RSA2048(), &priv, &pub, nullptr), 0) << text(s.getErrorInfo());
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("k.der"), vec(priv));
    qxtest::writeFile(dir.file("p.der"), vec(pub));
    std::string out;
    ASSERT_EQ(qxtest::openssl("rsa -inform DER -in " + dir.file("k.der") + " -check -noout -text", &out), 0) << out;
    EXPECT_NE(out.find("RSA key ok"), std::string::npos) << out;
    EXPECT_NE(out.find("publicExponent: 65537"), std::string::npos) << out;
    EXPECT_NE(out.find("Private-Key: (2048 bit"), std::string::npos) << out;
    // The generated public key is a bare PKCS#1 RSAPublicKey. This rewrites it as the PEM public
    // key that dgst -verify reads, and fails if the DER does not parse.
    ASSERT_EQ(qxtest::openssl("rsa -RSAPublicKey_in -inform DER -in " + dir.file("p.der") + " -pubout -out " +
                                  dir.file("p.pem"),
                              &out),
              0)
        << out;
    // The key signs; openssl verifies with the public key we wrote.
    ByteString data = bs("message to sign"), sig;
    ASSERT_EQ(s.SignData(algo.AS_SHA256WithRSA2048(), priv, data, &sig), 0);
    qxtest::writeFile(dir.file("d.bin"), vec(data));
    qxtest::writeFile(dir.file("s.bin"), vec(sig));
    EXPECT_EQ(qxtest::openssl("dgst -sha256 -verify " + dir.file("p.pem") + " -signature " + dir.file("s.bin") + " " +
                                  dir.file("d.bin"),
                              &out),
              0)
        << out;
    EXPECT_EQ(s.VerifyData(algo.AS_SHA256WithRSA2048(), pub, data, sig), 0);
    // An exponent given in the parameters.
    params = bs(qxtest::fromHex("020103"));
    ASSERT_EQ(s.GenerateKeyPair(algo.AS_RSA1024(), &priv, &pub, &params), 0);
    qxtest::writeFile(dir.file("k3.der"), vec(priv));
    ASSERT_EQ(qxtest::openssl("rsa -inform DER -in " + dir.file("k3.der") + " -noout -text", &out), 0) << out;
    // The space after the 3 matters: without it a longer exponent that begins with 3, such as 35,
    // would match as well.
    EXPECT_NE(out.find("publicExponent: 3 "), std::string::npos) << out;
}

// Separates failures that share a return code by their error-info chain. The chain is read right
// after the call it belongs to, since a later call on the same object can replace it.
TEST(QXSign, FailureCodes) {
    QXSign s;
    ByteString key = bs("not a key"), data = bs("d"), sig, priv, pub;
    // The id is refused in the map before the key is looked at, so the chain names the id although
    // the key is bad too. The next call has a supported id and the same key, and reaches the
    // engine's key check.
    EXPECT_EQ(s.SignData(4010, key, data, &sig), 1);
    EXPECT_EQ(noLines(s.getErrorInfo()),
              "[QXSign.cpp:L]QXSign::getQREL_AlgID-nAlgID(1),"
              "[QXCryptoBase.cpp:L]QXSign::getQREL_AlgID-The AlgID(4010) is not supported.(-1)");
    EXPECT_EQ(s.SignData(algo.AS_SHA256WithRSA2048(), key, data, &sig), 1);
    EXPECT_EQ(noLines(s.getErrorInfo()), "[QXSign.cpp:L]QXSign::_Sign-QREL_SignData(1),Init stage; Invalid key value.(1107)");
    // Verification reports 13 for an unreadable key as well as for a wrong signature. Only the
    // chain tells them apart: 1107 at the init stage here, 3116 at the final stage for changed
    // data.
    EXPECT_EQ(s.VerifyData(algo.AS_SHA256WithRSA2048(), key, data, sig), 13);
    EXPECT_EQ(noLines(s.getErrorInfo()),
              "[QXSign.cpp:L]QXSign::_Verify-QREL_VerifyData(13),Init stage; Invalid key value.(1107)");
    // An id that is refused gives 1 rather than 13, so a caller can tell it from a failed
    // verification.
    EXPECT_EQ(s.VerifyData(7079, key, data, sig), 1);
    for (int v2 : {algo.AS_RSA1024_V2(), algo.AS_RSA2048_V2()}) {
        EXPECT_EQ(s.GenerateKeyPair(v2, &priv, &pub, nullptr), 1);
        QXKey k;
        EXPECT_EQ(k.GenerateKeyPair(v2, &priv, &pub), 1);
    }
    // A symmetric cipher id gets past the point where the V2 ids stop with 1; the refusal comes
    // from key generation itself, with code 7 and 105.
    EXPECT_EQ(s.GenerateKeyPair(algo.SY_SEED(), &priv, &pub, nullptr), 7);
    EXPECT_EQ(noLines(s.getErrorInfo()),
              "[QXSign.cpp:L]QXSign::getQREL_AlgID-QREL_GenerateKeyPair(7), Invalid algorithm identifier.(105)");
    // Signing and verifying in stages is refused at each stage, whatever the arguments: Init, both
    // forms of Update and Final return 1, and so do the two Cryptoki calls. One-shot SignData and
    // VerifyData are the calls that work.
    EXPECT_EQ(s.SignData_Init(7071, key), 1);
    EXPECT_EQ(noLines(s.getErrorInfo()), "[QXSign.cpp:L]QXSign::SignData_Init-NOT SUPPORTED(1)");
    EXPECT_EQ(s.SignData_Update(data), 1);
    EXPECT_EQ(s.SignData_Update(nullptr, 0), 1);
    EXPECT_EQ(s.SignData_Final(&sig), 1);
    EXPECT_EQ(s.VerifyData_Init(7071, key), 1);
    EXPECT_EQ(s.VerifyData_Update(data), 1);
    EXPECT_EQ(s.VerifyData_Update(nullptr, 0), 1);
    EXPECT_EQ(s.VerifyData_Final(sig), 1);
    EXPECT_EQ(s._SignByCryptoki(key, data, &sig), 1);
    EXPECT_EQ(s._VerifyByCryptoki(key, data, sig), 1);
    EXPECT_EQ(noLines(s.getErrorInfo()), "[QXSign.cpp:L]QXSign::_VerifyByCryptoki-NOT SUPPORTED(1)");
}

TEST(QXKey, KeyPairsAndSharedKey) {
    QXKey k;
    // Both outputs start with old content, so the exact length and the first byte checked below
    // also show that a new key replaces it instead of being appended.
    ByteString priv = bs("old private"), pub = bs("old public content that is long");
    ASSERT_EQ(k.GenerateKeyPair(algo.AS_RSA1024(), &priv, &pub), 0) << text(k.getErrorInfo());
    EXPECT_EQ(priv.getBuffer()[0], 0x30);
    // The modulus has its top bit set, so DER puts a 00 before its 128 bytes: 129 content bytes,
    // 132 with the header. With 5 bytes for the exponent and 3 for the outer header that makes
    // 140.
    EXPECT_EQ(pub.getLength(), 140);  // 30 81 89, 02 81 81 00 n, 02 03 01 00 01
    QXSign s;
    ByteString data = bs("x"), sig;
    ASSERT_EQ(s.SignData(algo.AS_SHA1WithRSA1024(), priv, data, &sig), 0);
    EXPECT_EQ(s.VerifyData(algo.AS_SHA1WithRSA1024(), pub, data, sig), 0);
    // No toolkit id reaches the engine's ECDH: the shared key always ends at the map.
    ByteString secret;
    // An RSA id is known but unfit for a shared key and gives 2, while an id the toolkit does not
    // know gives 1. The hash id passed to GenerateKeyPair at the end gives 2 in the same way.
    EXPECT_EQ(k.GenerateSharedKey(algo.AS_RSA1024(), priv, pub, &secret), 2);
    EXPECT_EQ(k.GenerateSharedKey(42001, priv, pub, &secret), 1);
    EXPECT_EQ(noLines(k.getErrorInfo()),
              "[QXKey.cpp:L]QXKey::getQREL_AlgID-getQREL_AlgID(1),"
              "[QXCryptoBase.cpp:L]QXKey::getQREL_AlgID-The AlgID(42001) is not supported.(-1)");
    EXPECT_EQ(k.GenerateKeyPair(algo.HS_SHA1(), &priv, &pub), 2);
}

// KCDSA through the objects, with a published 2048-bit key.
TEST(QXSign, KcdsaSignature) {
    // Takes the first valid vector with a 2048-bit p for its key and message. The signature is
    // made afresh and checked by verifying it, not compared with the vector's.
    const auto all = qxtest::loadVectors("kcdsa.txt");
    const auto big = qxtest::selectVectors(all, {{"p_bits", "2048"}, {"result", "valid"}});
    ASSERT_FALSE(big.empty());
    // The DER keys, written here by hand: SEQUENCE of INTEGERs (p, q, g, y) and (p, q, g, x, y).
    const auto& r = big[0];
    // Writes a non-negative number as a DER INTEGER and needs at least one byte. Leading zeros go,
    // though the last byte stays so that zero is 02 01 00; a 00 returns when the top bit is set,
    // since the number would otherwise read as negative. For example 00 00 80 becomes 80, then 00
    // 80, and is written 02 02 00 80.
    auto integer = [](const std::vector<uint8_t>& v0) {
        std::vector<uint8_t> v = v0;
        while (v.size() > 1 && v[0] == 0) v.erase(v.begin());
        if (v[0] & 0x80) v.insert(v.begin(), 0);
        std::vector<uint8_t> o = {0x02};
        // DER demands the shortest length form: one byte below 128, 81 and a byte below 256, else
        // 82 and two bytes. A 256-byte p with its top bit set has 257 content bytes and gets 82 01
        // 01.
        if (v.size() < 128) {
            o.push_back((uint8_t)v.size());
        } else if (v.size() < 256) {
            o.push_back(0x81);
            o.push_back((uint8_t)v.size());
        } else {
            o.push_back(0x82);
            o.push_back((uint8_t)(v.size() >> 8));
            o.push_back((uint8_t)v.size());
        }
        o.insert(o.end(), v.begin(), v.end());
        return o;
    };
    // Uses the two-byte length form without a choice, which is right only for bodies of 256 to
    // 65535 bytes. Both keys qualify, as p alone takes 256 bytes.
    auto sequence = [](const std::vector<std::vector<uint8_t>>& items) {
        std::vector<uint8_t> body;
        for (const auto& i : items) body.insert(body.end(), i.begin(), i.end());
        std::vector<uint8_t> o = {0x30, 0x82, (uint8_t)(body.size() >> 8), (uint8_t)body.size()};
        o.insert(o.end(), body.begin(), body.end());
        return o;
    };
    ByteString pub = bs(sequence({integer(r.bytes("p")), integer(r.bytes("q")), integer(r.bytes("g")),
                                  integer(r.bytes("y"))}));
    ByteString priv = bs(sequence({integer(r.bytes("p")), integer(r.bytes("q")), integer(r.bytes("g")),
                                   integer(r.bytes("x")), integer(r.bytes("y"))}));
    QXSign s;
    ByteString msg = bs(r.bytes("message")), sig;
    ASSERT_EQ(s.SignData(algo.AS_SHA256WithKCDSA2048(), priv, msg, &sig), 0) << text(s.getErrorInfo());
    // R as a 32-byte BIT STRING first, then S.
    const auto v = vec(sig);
    ASSERT_GT(v.size(), 40u);
    // The offsets follow from the layout: 0 and 1 are the SEQUENCE header, 2 and 3 the BIT STRING
    // header with length 33, 4 the count of unused bits, 5 to 36 R, 37 and 38 the INTEGER header,
    // and S starts at 39. The outer length fits one byte because R and S are short.
    EXPECT_EQ(v[0], 0x30);
    EXPECT_EQ(v[2], 0x03);
    EXPECT_EQ(v[3], 33);
    EXPECT_EQ(v[4], 0x00);
    EXPECT_EQ(v[37], 0x02);
    EXPECT_EQ(s.VerifyData(algo.AS_SHA256WithKCDSA2048(), pub, msg, sig), 0) << text(s.getErrorInfo());
    ByteString other = bs("other message");
    EXPECT_EQ(s.VerifyData(algo.AS_SHA256WithKCDSA2048(), pub, other, sig), 13);
    // Only the DER form of the signature value verifies.
    const std::vector<uint8_t> R(v.begin() + 5, v.begin() + 37), S(v.begin() + 39, v.end());
    // Rebuilding the signature from the two slices must give the same bytes. This proves that R
    // and S were cut at the right places, so a variant made from them is refused for its form and
    // not for a wrong value.
    ASSERT_EQ(toHex(qxtest::kcdsaSignatureDer(R, S)), toHex(v));
    for (const auto& f : qxtest::kcdsaSignatureVariants(R, S)) {
        SCOPED_TRACE(f.name);
        ByteString bad = bs(f.der);
        EXPECT_EQ(s.VerifyData(algo.AS_SHA256WithKCDSA2048(), pub, msg, bad), 13);
        // 3115 and not the 3116 of a failed comparison: the encoding is refused before the
        // signature is computed on.
        EXPECT_EQ(noLines(s.getErrorInfo()),
                  "[QXSign.cpp:L]QXSign::_Verify-QREL_VerifyData(13),Final stage; Invalid signature format.(3115)");
    }
}

}  // namespace

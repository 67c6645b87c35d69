// Encryption object: SEED and AES through the object read back by openssl,
// two-key triple DES, chained key objects, and the codes and error-info
// chains of its failures.
#include <gtest/gtest.h>

#include "CaseName.h"
#include "QREL_API.h"
#include "QXAlgo.h"
#include "QXEncrypt.h"
#include "QxTestUtil.h"
#include "TestUtil.h"
#include "VectorFile.h"

using B514Q::ByteString;
using qxcryptotest::bs;
using qxcryptotest::noLines;
using qxcryptotest::text;
using qxcryptotest::vec;
using qxtest::fromHex;
using qxtest::toHex;

namespace {

QXAlgo algo;

struct PeerCase {
    int algId;
    const char* cipher;
    size_t keyLen;
    size_t dataLen;
    bool legacy;
};
void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.cipher << " " << c.dataLen << " bytes"; }

class QXEncryptPeer : public ::testing::TestWithParam<PeerCase> {};

// CBC with PKCS#5 padding (toolkit mode 4, padding 2) read back by openssl,
// and openssl's output read back by the object.
TEST_P(QXEncryptPeer, CbcPkcs5WithOpenssl) {
    const PeerCase& p = GetParam();
    const auto key = qxtest::testBytes(p.keyLen, 1), iv = qxtest::testBytes(16, 2), data = qxtest::testBytes(p.dataLen, 3);
    ByteString k = bs(key), v = bs(iv), in = bs(data), out;
    QXEncrypt enc;
    ASSERT_EQ(enc.EncryptData(p.algId, 4, k, v, in, &out, 2), 0) << text(enc.getErrorInfo());
    EXPECT_EQ(toHex(vec(v)), toHex(iv));  // the caller's IV is not changed
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("c.bin"), vec(out));
    const std::string args = std::string("enc -") + p.cipher + " -K " + toHex(key) + " -iv " + toHex(iv) +
                             (p.legacy ? " -provider legacy -provider default" : "");
    std::string log;
    ASSERT_EQ(qxtest::openssl(args + " -d -in " + dir.file("c.bin") + " -out " + dir.file("p.bin"), &log), 0) << log;
    EXPECT_EQ(toHex(qxtest::readFile(dir.file("p.bin"))), toHex(data));

    qxtest::writeFile(dir.file("d.bin"), data);
    ASSERT_EQ(qxtest::openssl(args + " -in " + dir.file("d.bin") + " -out " + dir.file("t.bin"), &log), 0) << log;
    ByteString theirs = bs(qxtest::readFile(dir.file("t.bin"))), back;
    QXEncrypt dec;
    ASSERT_EQ(dec.DecryptData(p.algId, 4, k, v, theirs, &back, 2), 0) << text(dec.getErrorInfo());
    EXPECT_EQ(toHex(vec(back)), toHex(data));
}

INSTANTIATE_TEST_SUITE_P(Ciphers, QXEncryptPeer,
                         ::testing::Values(PeerCase{3020, "seed-cbc", 16, 1000, true},
                                           PeerCase{3020, "seed-cbc", 16, 0, true},
                                           PeerCase{3020, "seed-cbc", 16, 32, true},
                                           PeerCase{3110, "aes-128-cbc", 16, 77, false},
                                           PeerCase{3122, "aes-256-cbc", 32, 64, false},
                                           PeerCase{3091, "aria-128-cbc", 16, 50, false},
                                           PeerCase{3093, "aria-256-cbc", 32, 15, false}),
                         [](const ::testing::TestParamInfo<PeerCase>& i) {
                             return qxtest::nameOf(std::string(i.param.cipher) + "_" + std::to_string(i.param.dataLen));
                         });

TEST(QXEncrypt, TwoKeyTripleDesRunsAsK1K2K1) {
    const auto k16 = qxtest::testBytes(16, 5);
    std::vector<uint8_t> k24(k16);
    k24.insert(k24.end(), k16.begin(), k16.begin() + 8);
    ByteString two = bs(k16), three = bs(k24), iv = bs(qxtest::testBytes(8, 6)), in = bs(qxtest::testBytes(45, 7));
    ByteString a, b, back;
    QXEncrypt e;
    ASSERT_EQ(e.EncryptData(algo.SY_3DES_2KEY(), 4, two, iv, in, &a, 2), 0) << text(e.getErrorInfo());
    ASSERT_EQ(e.EncryptData(algo.SY_3DES_3KEY(), 4, three, iv, in, &b, 2), 0);
    EXPECT_EQ(toHex(vec(a)), toHex(vec(b)));
    ASSERT_EQ(e.DecryptData(algo.SY_3DES_2KEY(), 4, two, iv, a, &back, 2), 0);
    EXPECT_EQ(toHex(vec(back)), toHex(vec(in)));
    // openssl's two-key EDE agrees.
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("c.bin"), vec(a));
    std::string log;
    ASSERT_EQ(qxtest::openssl("enc -d -des-ede-cbc -K " + toHex(k16) + " -iv " + toHex(vec(iv)) + " -in " +
                                  dir.file("c.bin") + " -out " + dir.file("p.bin"),
                              &log),
              0)
        << log;
    EXPECT_EQ(toHex(qxtest::readFile(dir.file("p.bin"))), toHex(vec(in)));
    // A two-key key shorter than 16 bytes cannot be expanded.
    ByteString shortKey = bs(qxtest::testBytes(15, 8)), out;
    EXPECT_EQ(e.EncryptData(algo.SY_3DES_2KEY(), 4, shortKey, iv, in, &out, 2), 5);
    EXPECT_EQ(noLines(e.getErrorInfo()),
              "[QXEncrypt.cpp:L]QXEncrypt::_SymEnc-QREL_GenerateKey(5), Invalid input or output data.(101)");
}

// One object, keys and directions changing from call to call, a
// decryption first (SP 800-38A F.2.1, F.2.3 and F.2.5: CBC, two blocks, no
// padding); the IV object stays as given.
TEST(QXEncrypt, RekeyingAndDirectionChanges) {
    struct Row {
        int algId;
        const char* key;
        const char* ct;
    };
    const Row rows[] = {
        {algo.SY_AES_128BITKEY(), "2b7e151628aed2a6abf7158809cf4f3c",
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
        {algo.SY_AES_192BITKEY(), "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
         "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"},
        {algo.SY_AES_256BITKEY(), "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"},
    };
    const std::string pt = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51";
    ByteString iv = bs(fromHex("000102030405060708090a0b0c0d0e0f"));
    QXEncrypt e;
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < 3; ++i) {
            const Row& r = rows[(i + round) % 3];
            SCOPED_TRACE(r.key);
            ByteString key = bs(fromHex(r.key)), ct = bs(fromHex(r.ct)), in = bs(fromHex(pt)), out;
            ASSERT_EQ(e.DecryptData(r.algId, 4, key, iv, ct, &out, 0), 0) << text(e.getErrorInfo());
            EXPECT_EQ(toHex(vec(out)), pt);
            ASSERT_EQ(e.EncryptData(r.algId, 4, key, iv, in, &out, 0), 0) << text(e.getErrorInfo());
            EXPECT_EQ(toHex(vec(out)), r.ct);
            // A SEED call between, then the AES key deciphering again.
            ByteString seed;
            ASSERT_EQ(e.EncryptData(algo.SY_SEED(), 4, key, iv, in, &seed, 2), 0);
            ASSERT_EQ(e.DecryptData(r.algId, 4, key, iv, ct, &out, 0), 0);
            EXPECT_EQ(toHex(vec(out)), pt);
        }
    }
    EXPECT_EQ(toHex(vec(iv)), "000102030405060708090a0b0c0d0e0f");
}

TEST(QXEncrypt, GenerateKeyAndNoGenKeyChain) {
    QXEncrypt e;
    ByteString raw = bs(qxtest::testBytes(16, 9)), ko;
    ASSERT_EQ(e.GenerateKey(algo.SY_SEED(), raw, &ko), 0);
    EXPECT_EQ(ko.getLength(), 128);
    // GenerateKey does no two-key expansion: the engine refuses id 11002.
    ByteString ko2;
    EXPECT_EQ(e.GenerateKey(algo.SY_3DES_2KEY(), raw, &ko2), 2);
    EXPECT_EQ(noLines(e.getErrorInfo()),
              "[QXEncrypt.cpp:L]QXEncrypt::getQREL_AlgID-QREL_GenerateKey(2), Invalid algorithm identifier.(105)");
    EXPECT_EQ(e.GenerateKey(4010, raw, &ko2), 1);

    // Two chained calls (whole blocks without padding, then the rest with
    // PKCS#5) give the bytes of one call over the whole message.
    const auto msg = qxtest::testBytes(70, 10);
    ByteString iv0 = bs(qxtest::testBytes(16, 11));
    ByteString whole, in = bs(msg);
    ASSERT_EQ(e.EncryptData(algo.SY_SEED(), 4, raw, iv0, in, &whole, 2), 0);
    ByteString koA = ko, ivA = iv0, part1, part2;
    ASSERT_EQ(e.EncryptData_NoGenKey(algo.SY_SEED(), 4, &koA, &ivA, const_cast<unsigned char*>(msg.data()), 64, &part1, 0),
              0);
    EXPECT_NE(toHex(vec(ivA)), toHex(vec(iv0)));  // the chaining value moved on
    ASSERT_EQ(e.EncryptData_NoGenKey(algo.SY_SEED(), 4, &koA, &ivA, const_cast<unsigned char*>(msg.data()) + 64, 6,
                                     &part2, 2),
              0);
    EXPECT_EQ(toHex(vec(part1)) + toHex(vec(part2)), toHex(vec(whole)));
    // And back in two steps.
    ByteString koB = ko, ivB = iv0, p1, p2;
    ASSERT_EQ(e.DecryptData_NoGenKey(algo.SY_SEED(), 4, &koB, &ivB, part1, &p1, 0), 0);
    ASSERT_EQ(e.DecryptData_NoGenKey(algo.SY_SEED(), 4, &koB, &ivB, part2, &p2, 2), 0);
    EXPECT_EQ(toHex(vec(p1)) + toHex(vec(p2)), toHex(msg));
    // An engine failure on this path.
    ByteString empty, out;
    EXPECT_EQ(e.EncryptData_NoGenKey(algo.SY_SEED(), 4, &empty, &ivB, in, &out, 2), 3);
    EXPECT_EQ(noLines(e.getErrorInfo()),
              "[QXEncrypt.cpp:L]QXEncrypt::_EncNoGenKey-PaddingType(3),[QXEncrypt.cpp:L]QXEncrypt::_EncNoGenKey-"
              "[QREL_EncryptData] nAlgID = 11110, nEncMode = 3, nPaddintType = 8(2),Init stage; Invalid key pointer.(1106)");
    EXPECT_EQ(e.DecryptData_NoGenKey(algo.SY_SEED(), 4, &empty, &ivB, in, &out, 2), 3);
    EXPECT_EQ(noLines(e.getErrorInfo()),
              "[QXEncrypt.cpp:L]QXEncrypt::_DecNoGenKey-this(3),[QXEncrypt.cpp:L]QXEncrypt::_DecNoGenKey-"
              "[QREL_DecryptData] nAlgID = 11110, nEncMode = 3, nPaddingType = 8(2),Init stage; Invalid key pointer.(1106)");
    EXPECT_EQ(e.EncryptData_NoGenKey(4010, 4, &koA, &ivA, in, &out, 2), 1);
}

TEST(QXEncrypt, FailureCodesAndChains) {
    QXEncrypt e;
    ByteString key = bs(qxtest::testBytes(16, 12)), iv = bs(qxtest::testBytes(16, 13)), in = bs("some data"), out;
    // An unsupported padding: three entries, all naming the map last entered.
    EXPECT_EQ(e.EncryptData(algo.SY_SEED(), 4, key, iv, in, &out, 9), 3);
    EXPECT_EQ(noLines(e.getErrorInfo()),
              "[QXEncrypt.cpp:L]QXEncrypt::getQREL_Padding-PaddingType(3),"
              "[QXEncrypt.cpp:L]QXEncrypt::getQREL_Padding-PaddingType(7),"
              "[QXCryptoBase.cpp:L]QXEncrypt::getQREL_Padding-The Padding(9) is not supported.(-1)");
    EXPECT_EQ(e.DecryptData(algo.SY_SEED(), 4, key, iv, in, &out, 9), 1);
    EXPECT_EQ(noLines(e.getErrorInfo()),
              "[QXEncrypt.cpp:L]QXEncrypt::getQREL_Padding-this(1),"
              "[QXEncrypt.cpp:L]QXEncrypt::getQREL_Padding-PaddingType(7),"
              "[QXCryptoBase.cpp:L]QXEncrypt::getQREL_Padding-The Padding(9) is not supported.(-1)");
    // Unsupported algorithm and mode.
    EXPECT_EQ(e.EncryptData(4010, 4, key, iv, in, &out, 2), 3);
    EXPECT_EQ(noLines(e.getErrorInfo()),
              "[QXEncrypt.cpp:L]QXEncrypt::getQREL_AlgID-PaddingType(3),"
              "[QXEncrypt.cpp:L]QXEncrypt::getQREL_AlgID-AlgorithmID(1),"
              "[QXCryptoBase.cpp:L]QXEncrypt::getQREL_AlgID-The AlgID(4010) is not supported.(-1)");
    EXPECT_EQ(e.EncryptData(algo.SY_SEED(), 7, key, iv, in, &out, 2), 3);
    EXPECT_NE(text(e.getErrorInfo()).find("-Mode(2),"), std::string::npos);
    // AES in ECB mode with an empty IV: the engine wants one (1109).
    ByteString noIv;
    EXPECT_EQ(e.EncryptData(algo.SY_AES_128BITKEY(), 3, key, noIv, in, &out, 2), 6);
    EXPECT_EQ(noLines(e.getErrorInfo()),
              "[QXEncrypt.cpp:L]QXEncrypt::_SymEnc-[QREL_EncryptData] nAlgID = 11728, nEncMode = 2, nPaddintType = 8(6),"
              "Init stage; Initial vector required.(1109)");
    // A weak DES key fails the key schedule.
    ByteString weak = bs(fromHex("0101010101010101"));
    EXPECT_EQ(e.EncryptData(algo.SY_DES(), 4, weak, iv, in, &out, 2), 5);
    EXPECT_EQ(e.DecryptData(algo.SY_DES(), 4, weak, iv, in, &out, 2), 6);
    // Bad padding on decryption.
    ByteString ct;
    ASSERT_EQ(e.EncryptData(algo.SY_SEED(), 4, key, iv, in, &ct, 1), 0);  // zero padding
    ByteString plain;
    EXPECT_EQ(e.DecryptData(algo.SY_SEED(), 4, key, iv, ct, &plain, 2), 7);
    EXPECT_EQ(noLines(e.getErrorInfo()),
              "[QXEncrypt.cpp:L]QXEncrypt::_SymDec-[QREL_DecryptData] nAlgID = 11110, nEncMode = 3, nPaddintType = 8(7),"
              "Final stage; Invalid encrypted data.(3114)");
    // Zero padding stays on decryption; length-minus-one padding is stripped.
    ASSERT_EQ(e.DecryptData(algo.SY_SEED(), 4, key, iv, ct, &plain, 1), 0);
    EXPECT_EQ(plain.getLength(), 16);
    ASSERT_EQ(e.EncryptData(algo.SY_SEED(), 4, key, iv, in, &ct, 3), 0);
    ASSERT_EQ(e.DecryptData(algo.SY_SEED(), 4, key, iv, ct, &plain, 4), 0);
    EXPECT_EQ(text(plain), "some data");
    // An empty ciphertext with padding holds no padding block: 3114, as for
    // a bad padding; without padding it is an empty plaintext.
    ByteString none;
    for (int padding : {1, 2, 3}) {
        SCOPED_TRACE(padding);
        EXPECT_EQ(e.DecryptData(algo.SY_SEED(), 4, key, iv, none, &plain, padding), 7);
        EXPECT_NE(text(e.getErrorInfo()).find("Final stage; Invalid encrypted data.(3114)"), std::string::npos);
    }
    ASSERT_EQ(e.DecryptData(algo.SY_SEED(), 4, key, iv, none, &plain, 0), 0);
    EXPECT_EQ(plain.getLength(), 0);
    // Output may be the input byte string.
    ByteString same = bs("in place please");
    ASSERT_EQ(e.EncryptData(algo.SY_SEED(), 4, key, iv, same, &same, 2), 0);
    ASSERT_EQ(e.DecryptData(algo.SY_SEED(), 4, key, iv, same, &same, 2), 0);
    EXPECT_EQ(text(same), "in place please");
    // RSA modes with an unsupported id.
    EXPECT_EQ(e.EncryptData(4010, 2, key, in, &out), 1);
    EXPECT_EQ(e.DecryptData(4010, 1, key, in, &out), 1);
    EXPECT_NE(text(e.getErrorInfo()).find("-this(1),"), std::string::npos);
}

TEST(QXEncrypt, ChangeCode) {
    QXEncrypt e;
    int ea = 0, em = 0, ep = 0;
    EXPECT_EQ(e.changeCode(3020, 4, 2, &ea, &em, &ep), 0);
    EXPECT_EQ(ea, 11110);
    EXPECT_EQ(em, 3);
    EXPECT_EQ(ep, 8);
    EXPECT_EQ(e.changeCode(4002, 1, &ea, &em), 0);
    EXPECT_EQ(em, 7);
    EXPECT_EQ(e.changeCode(4010, 4, 2, &ea, &em, &ep), 1);
    EXPECT_EQ(noLines(e.getErrorInfo()),
              "[QXEncrypt.cpp:L]QXEncrypt::getQREL_AlgID-AlgorithmID(1),"
              "[QXCryptoBase.cpp:L]QXEncrypt::getQREL_AlgID-The AlgID(4010) is not supported.(-1)");
    EXPECT_EQ(e.changeCode(3020, 0, 2, &ea, &em, &ep), 2);
    EXPECT_EQ(noLines(e.getErrorInfo()),
              "[QXEncrypt.cpp:L]QXEncrypt::getQREL_EncMode-Mode(2),"
              "[QXCryptoBase.cpp:L]QXEncrypt::getQREL_EncMode-The Mode(0) is not supported.(-1)");
    EXPECT_EQ(e.changeCode(3020, 4, 5, &ea, &em, &ep), 7);
    EXPECT_EQ(e.changeCode(3020, 4, &ea, &em), 0);  // no padding asked for
}

TEST(QXEncrypt, StagedOperationsAreNotProvided) {
    QXEncrypt e;
    ByteString a, b;
    unsigned char x[4] = {0};
    EXPECT_EQ(e.EncryptData_Init(3020, 4, x, 4, x, 4, 2), 1);
    EXPECT_EQ(noLines(e.getErrorInfo()), "[QXEncrypt.cpp:L]QXEncrypt::EncryptData_Init-NOT SUPPORTED(1)");
    EXPECT_EQ(e.EncryptData_Init(3020, 4, a, b, 2), 1);
    EXPECT_EQ(e.EncryptData_Update(x, 4, &a), 1);
    EXPECT_EQ(e.EncryptData_Update(a, &b), 1);
    EXPECT_EQ(e.EncryptData_Final(&a), 1);
    EXPECT_EQ(e.DecryptData_Init(3020, 4, x, 4, x, 4, 2), 1);
    EXPECT_EQ(e.DecryptData_Init(3020, 4, a, b, 2), 1);
    EXPECT_EQ(e.DecryptData_Update(x, 4, &a), 1);
    EXPECT_EQ(e.DecryptData_Update(a, &b), 1);
    EXPECT_EQ(e.DecryptData_Final(&a), 1);
    EXPECT_EQ(noLines(e.getErrorInfo()), "[QXEncrypt.cpp:L]QXEncrypt::DecryptData_Final-NOT SUPPORTED(1)");
}

}  // namespace

// Encrypted data against openssl cms -EncryptedData_encrypt and
// -EncryptedData_decrypt with -secretkey, both ways, for every cipher both
// sides speak; the identifiers per mode, the modes written only as CBC, the
// bare and wrapped forms, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ASN1ObjectIdentifier.h"
#include "Asn1Parse.h"
#include "CaseName.h"
#include "CmsTestUtil.h"
#include "PEncryptedData.h"
#include "PEncryptedDataProcess.h"

namespace {

using namespace qxcms;

Bytes content() { return qxtest::testBytes(777, 41); }

std::string oidHex(const char* oid) {
    ASN1ObjectIdentifier o;
    EXPECT_EQ(o.setOID(oid), 0);
    return hexOf(o.toASN1Object());
}

struct Row {
    const char* name;
    int cipher;
    const char* openssl;  // openssl's cipher name; empty: not sent to openssl
    size_t keyLength;
    size_t ivLength;
    bool opensslWritesWhatWeRead;
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

const Row kRows[] = {
    {"aes128", 3110, "aes-128-cbc", 16, 16, true},
    {"aes192", 3121, "aes-192-cbc", 24, 16, true},
    {"aes256", 3122, "aes-256-cbc", 32, 16, true},
    {"des3", 3011, "des-ede3-cbc", 24, 8, true},
    {"des", 3000, "des-cbc", 8, 8, true},
    {"rc2_40", 3050, "rc2-40-cbc", 5, 8, true},
    {"seed", 3020, "seed-cbc", 16, 16, true},
    {"aria192", 3092, "aria-192-cbc", 24, 16, true},
    {"aria256", 3093, "aria-256-cbc", 32, 16, true},
    // openssl writes ARIA-128 under its own identifier, which we read; ours
    // it does not know.
    {"aria128", 3091, "aria-128-cbc", 16, 16, true},
};

Bytes ours(int cipher, int mode, const Bytes& key, const Bytes& iv, const Bytes& data, unsigned char option, int* code) {
    PEncryptedData e;
    e.setSymmetricAlg(cipher, mode);
    B514Q::ByteString k = bsOf(key), v = bsOf(iv);
    e.setSessionKey(k, v);
    e.setToBeEncryptData(bsOf(data));
    if (option) e.addOption(option);
    B514Q::ByteString out = e.makeEncryptedData();
    *code = e.getErrorCode();
    return vecOf(out);
}

class EncryptedInterop : public ::testing::TestWithParam<Row> {};

TEST_P(EncryptedInterop, OpensslOpensOurs) {
    const Row& r = GetParam();
    Bytes key = qxtest::testBytes(r.keyLength, 1), iv = qxtest::testBytes(r.ivLength, 2);
    int code = -1;
    Bytes message = ours(r.cipher, 4, key, iv, content(), 0, &code);
    ASSERT_EQ(code, 0);
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("m.der"), message);
    std::string log;
    const int rc = qxtest::openssl("cms -EncryptedData_decrypt -binary -inform DER -in " + dir.file("m.der") +
                                       " -secretkey " + hexv(key) + " -out " + dir.file("pt") + kProviders,
                                   &log);
    if (r.cipher == 3091) {
        EXPECT_NE(rc, 0);
        return;
    }
    ASSERT_EQ(rc, 0) << log;
    EXPECT_EQ(hexv(qxtest::readFile(dir.file("pt"))), hexv(content()));

    // And back here, bare and wrapped alike.
    for (unsigned char option : {0, 1}) {
        Bytes m = ours(r.cipher, 4, key, iv, content(), option, &code);
        PEncryptedDataProcess p;
        B514Q::ByteString k = bsOf(key), none, msg = bsOf(m);
        p.setSessionKey(k, none);
        ASSERT_EQ(p.parseEncryptedData(msg), 0) << textOf(p.getErrorInfo());
        EXPECT_EQ(hexOf(p.getContent()), hexv(content()));
        int alg = 0, mode = 0;
        B514Q::ByteString gotKey, gotIv;
        p.getSessionKey(&alg, &mode, &gotKey, &gotIv);
        EXPECT_EQ(alg, r.cipher == 3090 ? 3091 : r.cipher);
        EXPECT_EQ(mode, 4);
        EXPECT_EQ(hexOf(gotIv), hexv(iv));
        EXPECT_EQ(textOf(p.getContentType()), "1 2 840 113549 1 7 1");
    }
}

TEST_P(EncryptedInterop, WeOpenOpensslsOwn) {
    const Row& r = GetParam();
    Bytes key = qxtest::testBytes(r.keyLength, 3);
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("pt"), content());
    std::string log;
    ASSERT_EQ(qxtest::openssl("cms -EncryptedData_encrypt -binary -outform DER" + std::string(kProviders) + " -" +
                                  r.openssl + " -secretkey " + hexv(key) + " -in " + dir.file("pt") + " -out " +
                                  dir.file("m.der"),
                              &log),
              0)
        << log;
    PEncryptedDataProcess p;
    B514Q::ByteString k = bsOf(key), none, msg = bsOf(qxtest::readFile(dir.file("m.der")));
    p.setSessionKey(k, none);
    ASSERT_EQ(p.parseEncryptedData(msg), 0) << textOf(p.getErrorInfo());
    EXPECT_EQ(hexOf(p.getContent()), hexv(content()));
    // The caller's byte string now holds the inner EncryptedData.
    EXPECT_EQ(hexOf(msg).substr(0, 2), "30");
    EXPECT_EQ(hexOf(msg).find("06092a864886f70d010706"), std::string::npos);

    // A wrong key shows as a padding failure.
    PEncryptedDataProcess w;
    Bytes wrongKey = key;
    wrongKey[0] ^= 0x01;
    wrongKey[1] ^= 0x10;
    B514Q::ByteString wk = bsOf(wrongKey), again = bsOf(qxtest::readFile(dir.file("m.der")));
    w.setSessionKey(wk, none);
    const int rc = w.parseEncryptedData(again);
    if (rc != 0) {
        EXPECT_EQ(rc, 17);
        EXPECT_TRUE(contains(w.getErrorInfo(), "PEncryptedDataProcess::parseEncryptedData-encrypt(17),"));
    } else {
        EXPECT_NE(hexOf(w.getContent()), hexv(content()));  // a padding that happened to fit
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, EncryptedInterop, ::testing::ValuesIn(kRows), qxtest::ByName());

TEST(EncryptedData, FreshBuilderIsSeedCbcInContentInfo) {
    Bytes key = qxtest::testBytes(16, 5), iv = qxtest::testBytes(16, 6);
    PEncryptedData e;
    B514Q::ByteString k = bsOf(key), v = bsOf(iv);
    e.setSessionKey(k, v);
    e.setToBeEncryptData(B514Q::ByteString());
    B514Q::ByteString out = e.makeEncryptedData();
    ASSERT_EQ(e.getErrorCode(), 0) << textOf(e.getErrorInfo());
    qxtest::TempDir dir;
    Bytes der = vecOf(out);
    qxtest::writeFile(dir.file("m.der"), der);
    auto all = qxtest::asn1parse(dir.file("m.der"));
    ASSERT_GE(all.size(), 10u);
    EXPECT_EQ(all[1].value, "pkcs7-encryptedData");
    EXPECT_EQ(all[4].value, "00");  // version
    EXPECT_EQ(all[6].value, "pkcs7-data");
    EXPECT_EQ(hexv(all[8].tlv(der)), oidHex("1 2 410 200004 1 4"));
    EXPECT_EQ(hexv(all[9].content(der)), hexv(iv));
    // Empty content: one block of padding.
    EXPECT_EQ(all[10].type, "cont [ 0 ]");
    EXPECT_EQ(all[10].length, 16);
}

TEST(EncryptedData, ModesReadBackAsWritten) {
    struct ModeRow {
        int cipher;
        int mode;
        size_t keyLength;
        size_t ivLength;
        const char* oid;
    };
    const ModeRow rows[] = {
        {3000, 3, 8, 0, "1 3 14 3 2 6"},        {3020, 3, 16, 0, "1 2 410 200004 1 3"},
        {3000, 6, 8, 8, "1 3 14 3 2 8"},
        {3000, 4, 8, 8, "1 3 14 3 2 7"},        {3011, 4, 24, 8, "1 2 840 113549 3 7"},
    };
    for (const ModeRow& m : rows) {
        Bytes key = qxtest::testBytes(m.keyLength, 7), iv = qxtest::testBytes(m.ivLength, 8);
        int code = -1;
        Bytes message = ours(m.cipher, m.mode, key, iv, content(), 1, &code);
        ASSERT_EQ(code, 0) << m.cipher << "/" << m.mode;
        qxtest::TempDir dir;
        qxtest::writeFile(dir.file("m.der"), message);
        auto all = qxtest::asn1parse(dir.file("m.der"));
        const Bytes& der = message;
        ASSERT_GE(all.size(), 6u);
        EXPECT_EQ(hexv(all[5].tlv(der)), oidHex(m.oid)) << m.cipher << "/" << m.mode;
        if (m.ivLength == 0) {
            EXPECT_EQ(all[6].length, 0);  // ECB: an empty OCTET STRING
        }

        PEncryptedDataProcess p;
        B514Q::ByteString k = bsOf(key), none, msg = bsOf(message);
        p.setSessionKey(k, none);
        ASSERT_EQ(p.parseEncryptedData(msg), 0) << m.cipher << "/" << m.mode << textOf(p.getErrorInfo());
        EXPECT_EQ(hexOf(p.getContent()), hexv(content()));
        int alg = 0, mode = 0;
        p.getSessionKey(&alg, &mode, nullptr, nullptr);
        EXPECT_EQ(alg, m.cipher);
        EXPECT_EQ(mode, m.mode);
    }
    // SEED in OFB has an identifier but no engine mode.
    {
        int code = -1;
        Bytes none = ours(3020, 6, qxtest::testBytes(16, 1), qxtest::testBytes(16, 2), content(), 1, &code);
        EXPECT_EQ(code, 7);
        EXPECT_TRUE(none.empty());
    }
    // 3DES and RC2 have no identifier for another mode: refused, not written as CBC.
    for (int cipher : {3011, 3050}) {
        for (int mode : {3, 6}) {
            PEncryptedData e;
            e.setSymmetricAlg(cipher, mode);
            B514Q::ByteString k = bsOf(qxtest::testBytes(cipher == 3011 ? 24 : 5, 1)), v = bsOf(qxtest::testBytes(8, 2));
            e.setSessionKey(k, v);
            B514Q::ByteString out = e.makeEncryptedData();
            EXPECT_EQ(e.getErrorCode(), 5) << cipher << "/" << mode;
            EXPECT_TRUE(out.isEmpty());
            EXPECT_TRUE(contains(e.getErrorInfo(), "-algUtil(5),The nMode(")) << textOf(e.getErrorInfo());
        }
    }
}

TEST(EncryptedData, BuilderRefusals) {
    struct R {
        const char* name;
        int cipher;
        int mode;
        size_t key;
        size_t iv;
        int code;
        const char* entry;
    };
    const R rows[] = {
        {"no_key", 3020, 4, 0, 16, 1, "-m_bsKey(1),Set Key."},
        {"no_algorithm", 0, 4, 16, 16, 2, "-m_nSymmetricAlg(2),Set SymmetricAlg and Encryption Mode."},
        {"no_mode", 3020, 0, 16, 16, 2, "-m_nSymmetricAlg(2),"},
        {"no_iv", 3020, 4, 16, 0, 3, "-m_bsIV(3),Set IV."},
        {"unknown_cipher", 3999, 4, 16, 16, 5, "nAlg (3999) is unknown algorithm code."},
        {"aes_ecb", 3110, 3, 16, 16, 5, "The nMode(3) does not supported."},
        {"seed_cfb", 3020, 5, 16, 16, 5, "The nMode(5) is not supported."},
        {"two_key_3des", 3010, 4, 16, 8, 5, "nAlg (3010) is unknown algorithm code."},
        {"bad_key_length", 3110, 4, 5, 16, 7, "-encrypt.EncryptData()(7),"},
    };
    for (const R& r : rows) {
        int code = -1;
        Bytes out = ours(r.cipher, r.mode, qxtest::testBytes(r.key, 1), qxtest::testBytes(r.iv, 2), content(), 0, &code);
        EXPECT_EQ(code, r.code) << r.name;
        EXPECT_TRUE(out.empty()) << r.name;
    }
    PEncryptedData e;
    B514Q::ByteString k, v = bsOf(qxtest::testBytes(16, 2));
    e.setSessionKey(k, v);
    e.makeEncryptedData();
    EXPECT_TRUE(contains(e.getErrorInfo(), rows[0].entry));
}

TEST(EncryptedData, ParserRefusals) {
    Bytes key = qxtest::testBytes(16, 9), iv = qxtest::testBytes(16, 10);
    int code = -1;
    Bytes bare = ours(3110, 4, key, iv, content(), 1, &code);
    ASSERT_EQ(code, 0);
    // Hand-made variants of the bare EncryptedData: SEQUENCE { INTEGER 0, eci }.
    ASSERT_EQ(bare[0], 0x30);
    ASSERT_EQ(bare[1], 0x82);
    Bytes eci = sub(bare, 7, bare.size() - 7);
    auto seq = [](const Bytes& body) {
        return cat(Bytes{0x30, 0x82, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())}, body);
    };
    struct R {
        const char* name;
        Bytes in;
        int code;
        const char* entry;
    };
    const std::vector<R> rows = {
        {"not_a_sequence", unhex("0403010203"), 1, "-asnSeq(1),"},
        {"version_two", seq(cat(unhex("020102"), eci)), 6, "-encryptedData(6),Only support version 0."},
        {"enveloped_content_info", seq(cat(unhex("06092a864886f70d010703a003020100"), Bytes())), 4,
         "-bsContentType(4),It is not encryptedData."},
        {"no_iv", seq(cat(unhex("020100"), seq(unhex("06092a864886f70d010701300b0609608648016503040102")))), 12,
         "-m_bsIV(12),IV does not exist."},
        {"unknown_cipher", seq(cat(unhex("020100"), seq(unhex("06092a864886f70d010701301006062a030405060704060102030405068004a1a2a3a4")))), 15,
         "algorithm is not supported."},
    };
    for (const R& r : rows) {
        PEncryptedDataProcess p;
        B514Q::ByteString k = bsOf(key), none, msg = bsOf(r.in);
        p.setSessionKey(k, none);
        EXPECT_EQ(p.parseEncryptedData(msg), r.code) << r.name << " " << textOf(p.getErrorInfo());
        EXPECT_TRUE(contains(p.getErrorInfo(), r.entry)) << r.name << " " << textOf(p.getErrorInfo());
    }
}

}  // namespace

// The content cipher that writes a ciphertext straight into its place in a
// message: its length told in advance and its octets those of
// QXEncrypt::EncryptData with the same key and IV, for every content cipher
// (CBC, the mode of the enveloping builders), at the lengths around a block and around its 64-octet probe; a
// place of any other length refused; the ciphers it does not serve told.
// The message assembled around the place equals the one assembled around a
// ciphertext made aside.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ASN1ObjectIdentifier.h"
#include "ByteString.h"
#include "ContentCipher.h"
#include "DerAssembly.h"
#include "QXEncrypt.h"

namespace {

using B514Q::ByteString;

const int kPKCS5Padding = 2;

ByteString pattern(long n, int seed) {
    ByteString b;
    EXPECT_EQ(b.setBuffSize(n), 0);
    for (long i = 0; i < n; ++i) b.getBuffer()[i] = static_cast<unsigned char>(i * 31 + seed);
    EXPECT_EQ(b.setLength(n), 0);
    return b;
}

struct Row {
    const char* name;
    int algorithm;
    int mode;
    int key;
    int iv;
};

const Row kRows[] = {
    {"aes256_cbc", 3122, 4, 32, 16}, {"aes128_cbc", 3110, 4, 16, 16}, {"seed_cbc", 3020, 4, 16, 16},
    {"aria256_cbc", 3093, 4, 32, 16}, {"des3_cbc", 3011, 4, 24, 8},   {"des_cbc", 3000, 4, 8, 8},
    {"rc2_cbc", 3050, 4, 5, 8},
};

class ContentCipherRows : public ::testing::TestWithParam<Row> {};

TEST_P(ContentCipherRows, SameOctetsAsEncryptDataAtEveryLength) {
    const Row& r = GetParam();
    ByteString key = pattern(r.key, 7), iv = pattern(r.iv, 3);
    const long lengths[] = {0, 1, 7, 8, 15, 16, 17, 63, 64, 65, 127, 128, 129, 1000, 70001};
    for (long n : lengths) {
        ByteString content = pattern(n, 11);
        QXEncrypt encrypt;
        ByteString aside;
        qx::ContentCipher cipher(r.algorithm, r.mode, key, iv, kPKCS5Padding);
        const long length = cipher.lengthOf(n);
        if (encrypt.EncryptData(r.algorithm, r.mode, key, iv, content, &aside, kPKCS5Padding) != 0) {
            // What the cipher refuses has no length either.
            EXPECT_EQ(length, -1) << n;
            continue;
        }
        ASSERT_EQ(length, aside.getLength()) << n;
        ByteString place;
        ASSERT_EQ(place.setBuffSize(length + 2), 0);
        unsigned char* out = place.getBuffer() + 1;
        ASSERT_TRUE(cipher.into(content.getBuffer(), n, out, length)) << n;
        EXPECT_EQ(std::memcmp(out, aside.getBuffer(), static_cast<size_t>(length)), 0) << n;
        EXPECT_EQ(place.getBuffer()[0], 0) << n;
        EXPECT_EQ(place.getBuffer()[length + 1], 0) << n;
        // The key and IV stay as they were: a second run gives the same.
        ASSERT_TRUE(cipher.into(content.getBuffer(), n, out, length)) << n;
        EXPECT_EQ(std::memcmp(out, aside.getBuffer(), static_cast<size_t>(length)), 0) << n;
    }
}

TEST_P(ContentCipherRows, APlaceOfAnotherLengthIsRefused) {
    const Row& r = GetParam();
    ByteString key = pattern(r.key, 7), iv = pattern(r.iv, 3), content = pattern(128, 5);
    qx::ContentCipher cipher(r.algorithm, r.mode, key, iv, kPKCS5Padding);
    const long length = cipher.lengthOf(128);
    ASSERT_GT(length, 0);
    ByteString room;
    ASSERT_EQ(room.setBuffSize(length + 64), 0);
    EXPECT_FALSE(cipher.into(content.getBuffer(), 128, room.getBuffer(), length - 1));
    EXPECT_FALSE(cipher.into(content.getBuffer(), 128, room.getBuffer(), length + 16));
    EXPECT_FALSE(cipher.into(content.getBuffer(), 128, nullptr, length));
}

INSTANTIATE_TEST_SUITE_P(Rows, ContentCipherRows, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

TEST(ContentCipher, CiphersItDoesNotServe) {
    ByteString key16 = pattern(16, 1), iv8 = pattern(8, 2), key32 = pattern(32, 1), iv16 = pattern(16, 2);
    // Two-key triple DES runs as K1 K2 K1 in QXEncrypt only.
    EXPECT_EQ(qx::ContentCipher(3010, 4, key16, iv8, kPKCS5Padding).lengthOf(100), -1);
    EXPECT_EQ(qx::ContentCipher(3010, 4, key16, iv8, kPKCS5Padding).into(key16.getBuffer(), 16, iv8.getBuffer(), 24),
              false);
    // An unknown cipher, a key the cipher refuses, the RSA modes, a length
    // beyond the engine's.
    EXPECT_EQ(qx::ContentCipher(9999, 4, key32, iv16, kPKCS5Padding).lengthOf(100), -1);
    EXPECT_EQ(qx::ContentCipher(3122, 4, key16, iv8, kPKCS5Padding).lengthOf(100), -1);
    EXPECT_EQ(qx::ContentCipher(3122, 1, key32, iv16, kPKCS5Padding).lengthOf(100), -1);
    // A mode the engine refuses with this padding.
    EXPECT_EQ(qx::ContentCipher(3110, 5, key16, iv16, kPKCS5Padding).lengthOf(128), -1);
    EXPECT_EQ(qx::ContentCipher(3122, 4, key32, iv16, kPKCS5Padding).lengthOf(-1), -1);
    EXPECT_EQ(qx::ContentCipher(3122, 4, key32, iv16, kPKCS5Padding).lengthOf(0x7fffffffL), -1);
}

// SEQUENCE { INTEGER 0, SEQUENCE { OID, SEQUENCE { OID } }, [1] { 01 } }:
// an EnvelopedData written without its encryptedContent, followed by an
// element after the EncryptedContentInfo.
ByteString bareMessage() {
    const unsigned char der[] = {0x30, 0x1A, 0x02, 0x01, 0x00, 0x30, 0x10, 0x06, 0x03, 0x2A, 0x03, 0x04, 0x30,
                                 0x09, 0x06, 0x07, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0xA1, 0x03, 0x04,
                                 0x01, 0x01};
    return ByteString(der, sizeof der);
}

TEST(DerAssemblyPlace, EqualsTheMessageAssembledAroundACiphertext) {
    ASN1ObjectIdentifier type;
    ASSERT_EQ(type.setOID("1.2.840.113549.1.7.3"), 0);
    ByteString typeDer = type.toASN1Object();
    for (long n : {0L, 5L, 127L, 128L, 300L, 70000L}) {
        for (const ByteString* wrap : {static_cast<const ByteString*>(nullptr), static_cast<const ByteString*>(&typeDer)}) {
            ByteString der = bareMessage(), cipher = pattern(n, 9), whole, placed;
            ASSERT_EQ(DerAssembly::withEncryptedContent(der, cipher, wrap, &whole), 0) << n;
            unsigned char* place = nullptr;
            ASSERT_EQ(DerAssembly::withEncryptedContentPlace(der, n, wrap, &placed, &place), 0) << n;
            ASSERT_EQ(placed.getLength(), whole.getLength()) << n;
            ASSERT_NE(place, nullptr);
            ASSERT_GE(place, placed.getBuffer());
            ASSERT_LE(place + n, placed.getBuffer() + placed.getLength());
            if (n > 0) std::memcpy(place, cipher.getBuffer(), static_cast<size_t>(n));
            EXPECT_TRUE(placed == whole) << n;
        }
    }
}

TEST(DerAssemblyPlace, RefusesWhatItCannotPlace) {
    ByteString der = bareMessage(), out;
    unsigned char* place = nullptr;
    EXPECT_EQ(DerAssembly::withEncryptedContentPlace(der, -1, nullptr, &out, &place), 1);
    EXPECT_EQ(DerAssembly::withEncryptedContentPlace(der, 10, nullptr, &out, nullptr), 1);
    const unsigned char notAMessage[] = {0x30, 0x03, 0x02, 0x01, 0x00};
    ByteString bad(notAMessage, sizeof notAMessage);
    EXPECT_EQ(DerAssembly::withEncryptedContentPlace(bad, 10, nullptr, &out, &place), 1);
    EXPECT_TRUE(out.isEmpty());
}

}  // namespace

// CMS key wrap: the RFC 3217 examples byte for byte (their random draws
// injected, the RC2 example's 16-octet key at 40 effective bits reached
// through the cipher seam), both wraps against the same algorithm run step
// by step with openssl enc and dgst in both directions, and the refusals.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "CaseName.h"
#include "CmsTestUtil.h"
#include "PKEKAlgorithm.h"
#include "RC2.h"
#include "RC2_CBC.h"
#include "VectorFile.h"

namespace {

using namespace qxcms;

// Random draws served in order from a queue.
struct Draws {
    std::deque<Bytes> queue;
    static int draw(void* context, int length, B514Q::ByteString* out) {
        Draws* d = static_cast<Draws*>(context);
        if (d->queue.empty() || static_cast<int>(d->queue.front().size()) != length) return 1;
        *out = bsOf(d->queue.front());
        d->queue.pop_front();
        return 0;
    }
};

// RC2 CBC with the whole key at a chosen number of effective bits.
struct Rc2Cipher {
    int effectiveBits;
    static int run(void* context, bool encrypt, int, B514Q::ByteString& key, B514Q::ByteString& iv,
                   B514Q::ByteString& in, B514Q::ByteString* out) {
        const Rc2Cipher* c = static_cast<const Rc2Cipher*>(context);
        if (in.getLength() % 8 != 0 || iv.getLength() != 8) return 1;
        E_RC2_KEY ks;
        E_RC2_GenerateKey(&ks, key.getBuffer(), static_cast<int32_t>(key.getLength()), c->effectiveBits);
        Bytes ivCopy = vecOf(iv), result(static_cast<size_t>(in.getLength()));
        if (encrypt)
            E_RC2_CBC_Encrypt(&ks, result.data(), in.getBuffer(), static_cast<int32_t>(in.getLength()), ivCopy.data());
        else
            E_RC2_CBC_Decrypt(&ks, result.data(), in.getBuffer(), static_cast<int32_t>(in.getLength()), ivCopy.data());
        *out = bsOf(result);
        return 0;
    }
};

std::vector<qxtest::VectorRecord> wrapVectors() {
    std::vector<qxtest::VectorRecord> all = qxtest::loadVectors("cmswrap.txt");
    EXPECT_EQ(all.size(), 2u);
    return all;
}

class RfcExample : public ::testing::TestWithParam<qxtest::VectorRecord> {};

TEST_P(RfcExample, WrapsByteForByteAndUnwrapsBack) {
    const qxtest::VectorRecord& r = GetParam();
    const bool rc2 = r.str("algorithm") == "RC2-WRAP";
    Draws draws;
    if (rc2) draws.queue.push_back(r.bytes("pad"));
    draws.queue.push_back(r.bytes("iv"));
    Rc2Cipher cipher{static_cast<int>(r.has("effective_bits") ? r.num("effective_bits") : 0)};

    PKEKAlgorithm wrap;
    B514Q::ByteString kek = bsOf(r.bytes("kek")), cek = bsOf(r.bytes("cek")), out;
    wrap.setKeyEncryptionKey(kek);
    wrap.setRandomSourceForTest(&Draws::draw, &draws);
    if (rc2) wrap.setCbcCipherForTest(&Rc2Cipher::run, &cipher);
    ASSERT_EQ(rc2 ? wrap.wrapRC2Key(cek, 3050, &out) : wrap.wrapTripleDESKey(cek, &out), 0)
        << textOf(wrap.getErrorInfo());
    EXPECT_EQ(hexOf(out), r.str("wrapped"));
    EXPECT_TRUE(draws.queue.empty());

    PKEKAlgorithm unwrap;
    unwrap.setKeyEncryptionKey(kek);
    if (rc2) unwrap.setCbcCipherForTest(&Rc2Cipher::run, &cipher);
    B514Q::ByteString wrapped = bsOf(r.bytes("wrapped")), back;
    ASSERT_EQ(rc2 ? unwrap.unwrapRC2Key(wrapped, 3050, &back) : unwrap.unwrapTripleDESKey(wrapped, &back), 0)
        << textOf(unwrap.getErrorInfo());
    EXPECT_EQ(hexOf(back), r.str("cek"));
}

INSTANTIATE_TEST_SUITE_P(Rfc3217, RfcExample, ::testing::ValuesIn(wrapVectors()),
                         [](const ::testing::TestParamInfo<qxtest::VectorRecord>& i) {
                             return qxtest::nameOf(i.param.str("algorithm"));
                         });

// The two wraps of this system: triple DES under a 24-octet KEK, RC2 with a
// 40-bit key (cipher 3050, openssl's rc2-40-cbc).
struct WrapKind {
    const char* name;
    const char* cipher;
    size_t kekLength;
    size_t cekLength;
};
void PrintTo(const WrapKind& k, std::ostream* os) { *os << k.name; }

const WrapKind kKinds[] = {
    {"tripledes", "des-ede3-cbc", 24, 24},
    {"rc2_40", "rc2-40-cbc", 5, 5},
    {"rc2_40_key16", "rc2-40-cbc", 5, 16},
};

Bytes oddParity(Bytes k) {
    for (uint8_t& c : k) {
        c &= 0xFE;
        if (__builtin_popcount(c) % 2 == 0) c |= 1;
    }
    return k;
}

int wrapWith(PKEKAlgorithm& a, const WrapKind& k, B514Q::ByteString& cek, B514Q::ByteString* out) {
    return k.kekLength == 24 ? a.wrapTripleDESKey(cek, out) : a.wrapRC2Key(cek, 3050, out);
}
int unwrapWith(PKEKAlgorithm& a, const WrapKind& k, B514Q::ByteString& in, B514Q::ByteString* out) {
    return k.kekLength == 24 ? a.unwrapTripleDESKey(in, out) : a.unwrapRC2Key(in, 3050, out);
}

class WrapInterop : public ::testing::TestWithParam<WrapKind> {};

TEST_P(WrapInterop, OpensslUnwrapsOurWrap) {
    const WrapKind& k = GetParam();
    Bytes kek = qxtest::testBytes(k.kekLength, 11), cek = qxtest::testBytes(k.cekLength, 12);
    PKEKAlgorithm a;
    B514Q::ByteString bsKek = bsOf(kek), bsCek = bsOf(cek), wrapped;
    a.setKeyEncryptionKey(bsKek);
    ASSERT_EQ(wrapWith(a, k, bsCek, &wrapped), 0) << textOf(a.getErrorInfo());
    bool ok = false;
    Bytes body = referenceUnwrap(k.cipher, kek, vecOf(wrapped), &ok);
    EXPECT_TRUE(ok);
    if (k.kekLength == 24) {
        EXPECT_EQ(wrapped.getLength(), 40);
        EXPECT_EQ(hexv(body), hexv(oddParity(cek)));
    } else {
        ASSERT_FALSE(body.empty());
        EXPECT_EQ(body[0], k.cekLength);
        EXPECT_EQ(hexv(sub(body, 1, k.cekLength)), hexv(cek));
        EXPECT_EQ(body.size() % 8, 0u);
        EXPECT_LE(body.size() - 1 - k.cekLength, 7u);
    }
}

TEST_P(WrapInterop, WeUnwrapOpensslsWrap) {
    const WrapKind& k = GetParam();
    Bytes kek = qxtest::testBytes(k.kekLength, 21), cek = qxtest::testBytes(k.cekLength, 22);
    Bytes body;
    if (k.kekLength == 24) {
        cek = oddParity(cek);
        body = cek;
    } else {
        body = cat(Bytes{static_cast<uint8_t>(cek.size())}, cek);
        while (body.size() % 8 != 0) body.push_back(0xA5);
    }
    Bytes wrapped = referenceWrap(k.cipher, kek, body, qxtest::testBytes(8, 23));
    PKEKAlgorithm a;
    B514Q::ByteString bsKek = bsOf(kek), in = bsOf(wrapped), out;
    a.setKeyEncryptionKey(bsKek);
    ASSERT_EQ(unwrapWith(a, k, in, &out), 0) << textOf(a.getErrorInfo());
    EXPECT_EQ(hexOf(out), hexv(cek));

    // Another KEK: the checksum tells.
    PKEKAlgorithm other;
    B514Q::ByteString wrongKek = bsOf(qxtest::testBytes(k.kekLength, 99)), none;
    other.setKeyEncryptionKey(wrongKek);
    const int wrongCode = k.kekLength == 24 ? 4 : 5;
    EXPECT_EQ(unwrapWith(other, k, in, &none), wrongCode);
    EXPECT_TRUE(contains(other.getErrorInfo(), "(" + std::to_string(wrongCode) + "),Checksum is different."))
        << textOf(other.getErrorInfo());
    EXPECT_TRUE(none.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, WrapInterop, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<WrapKind>& i) { return std::string(i.param.name); });

TEST(PKEKAlgorithm, TripleDESLengthsAndParity) {
    B514Q::ByteString kek = bsOf(qxtest::testBytes(24, 1)), out;
    for (size_t n : {23u, 25u, 0u}) {
        PKEKAlgorithm a;
        a.setKeyEncryptionKey(kek);
        B514Q::ByteString cek = bsOf(qxtest::testBytes(n, 2));
        EXPECT_EQ(a.wrapTripleDESKey(cek, &out), 1) << n;
        EXPECT_TRUE(contains(a.getErrorInfo(), "PKEKAlgorithm::wrapTripleDESKey-bsTBEKey(1),bsTBEKey is not 24."));
    }
    for (size_t n : {39u, 41u, 0u}) {
        PKEKAlgorithm a;
        a.setKeyEncryptionKey(kek);
        B514Q::ByteString in = bsOf(qxtest::testBytes(n, 3));
        EXPECT_EQ(a.unwrapTripleDESKey(in, &out), 1) << n;
        EXPECT_TRUE(contains(a.getErrorInfo(), "-bsTBDKey(1),Encrypted Key length is not 40."));
    }
    // Even parity in, corrected parity out; two wraps differ, both unwrap.
    Bytes even(24, 0x03);
    B514Q::ByteString cek = bsOf(even), w1, w2, back1, back2;
    PKEKAlgorithm a;
    a.setKeyEncryptionKey(kek);
    EXPECT_EQ(a.checkOddParity(cek), 1);
    ASSERT_EQ(a.wrapTripleDESKey(cek, &w1), 0);
    ASSERT_EQ(a.wrapTripleDESKey(cek, &w2), 0);
    EXPECT_NE(hexOf(w1), hexOf(w2));
    ASSERT_EQ(a.unwrapTripleDESKey(w1, &back1), 0);
    ASSERT_EQ(a.unwrapTripleDESKey(w2, &back2), 0);
    EXPECT_EQ(hexOf(back1), hexOf(back2));
    EXPECT_EQ(hexOf(back1), hexv(Bytes(24, 0x02)));
    EXPECT_EQ(a.checkOddParity(back1), 0);

    // A CEK whose parity is wrong, wrapped by openssl around a correct
    // checksum, is refused by the parity check.
    Bytes kekBytes = qxtest::testBytes(24, 1);
    Bytes wrapped = referenceWrap("des-ede3-cbc", kekBytes, even, qxtest::testBytes(8, 4));
    B514Q::ByteString in = bsOf(wrapped), none;
    PKEKAlgorithm b;
    b.setKeyEncryptionKey(kek);
    EXPECT_EQ(b.unwrapTripleDESKey(in, &none), 5);
    EXPECT_TRUE(contains(b.getErrorInfo(), "-bsCek(5),Odd parity is incorrect."));
    EXPECT_TRUE(none.isEmpty());
}

TEST(PKEKAlgorithm, SetOddParityTakesTheFirst24Octets) {
    PKEKAlgorithm a;
    B514Q::ByteString key = bsOf(Bytes(30, 0xFF)), out = bsOf(Bytes{0x55});
    a.setOddParity(key, &out);
    EXPECT_EQ(out.getLength(), 25);
    EXPECT_EQ(hexOf(out), "55" + hexv(Bytes(24, 0xFE)));
}

TEST(PKEKAlgorithm, RC2WrapLengths) {
    B514Q::ByteString kek = bsOf(qxtest::testBytes(5, 7));
    for (auto c : {std::pair<size_t, long>{5, 24}, {7, 24}, {8, 32}, {0, 24}, {16, 40}}) {
        PKEKAlgorithm a;
        a.setKeyEncryptionKey(kek);
        B514Q::ByteString cek = bsOf(qxtest::testBytes(c.first, 8)), out, back;
        ASSERT_EQ(a.wrapRC2Key(cek, 3050, &out), 0) << textOf(a.getErrorInfo());
        EXPECT_EQ(out.getLength(), c.second) << c.first;
        ASSERT_EQ(a.unwrapRC2Key(out, 3050, &back), 0) << textOf(a.getErrorInfo());
        EXPECT_EQ(hexOf(back), hexOf(cek));
    }
}

// Crafted RC2 wraps: the checksum is right, what it covers is not.
struct BadRc2 {
    const char* name;
    Bytes body;  // LCEKPAD; empty with `raw` set: the input as it stands
    Bytes raw;
    int code;
    const char* entry;
};
void PrintTo(const BadRc2& c, std::ostream* os) { *os << c.name; }

std::vector<BadRc2> badRc2() {
    return {
        {"not_multiple_of_8", {}, Bytes(23, 1), 1, "-bsTBDKey(1),Wrapped content-encryption key is not multiple of 8 octets."},
        {"empty", {}, Bytes(), 7, "-bsTBDKey(7),Wrapped content-encryption key is shorter than 16 octets."},
        {"one_block", {}, Bytes(8, 1), 7, "-bsTBDKey(7),"},
        {"pad_of_eight", cat(Bytes{1, 0x42}, Bytes(14, 0)), {}, 6, "-bsLeckpad(6),PAD length is more than 7."},
        {"length_past_end", cat(Bytes{0x20}, Bytes(7, 0)), {}, 8, "-bsLeckpad(8),LENGTH does not fit into LCEKPAD."},
        {"nothing_but_checksum", Bytes(), {}, 8, "-bsLeckpad(8),"},
        {"length_exactly_fits", cat(Bytes{7}, Bytes(7, 9)), {}, 0, ""},
    };
}

class BadRc2Wrap : public ::testing::TestWithParam<BadRc2> {};

TEST_P(BadRc2Wrap, Refused) {
    const BadRc2& c = GetParam();
    Bytes kek = qxtest::testBytes(5, 31);
    Bytes in = c.raw;
    if (c.raw.empty() && c.code != 7) in = referenceWrap("rc2-40-cbc", kek, c.body, qxtest::testBytes(8, 32));
    PKEKAlgorithm a;
    B514Q::ByteString bsKek = bsOf(kek), bsIn = bsOf(in), out = bsOf(Bytes{0xEE});
    a.setKeyEncryptionKey(bsKek);
    ASSERT_EQ(a.unwrapRC2Key(bsIn, 3050, &out), c.code) << textOf(a.getErrorInfo());
    if (c.code == 0) {
        EXPECT_EQ(hexOf(out), hexv(Bytes(7, 9)));
        return;
    }
    EXPECT_TRUE(contains(a.getErrorInfo(), c.entry)) << textOf(a.getErrorInfo());
    EXPECT_EQ(hexOf(out), "ee");  // untouched
}

INSTANTIATE_TEST_SUITE_P(Cases, BadRc2Wrap, ::testing::ValuesIn(badRc2()), qxtest::ByName());

TEST(PKEKAlgorithm, WrapWithoutKekDrawsOne) {
    PKEKAlgorithm a;
    B514Q::ByteString cek = bsOf(qxtest::testBytes(24, 5)), out, back;
    ASSERT_EQ(a.wrapTripleDESKey(cek, &out), 0);
    ASSERT_EQ(a.getKeyEncryptionKey()->getLength(), 24);
    ASSERT_EQ(a.unwrapTripleDESKey(out, &back), 0);

    PKEKAlgorithm r;
    B514Q::ByteString five = bsOf(qxtest::testBytes(5, 6));
    EXPECT_EQ(r.wrapRC2Key(five, 3011, &out), 1);
    EXPECT_TRUE(contains(r.getErrorInfo(), "-nAlgorithm(1),The algorithm(3011) is not supported."));
    EXPECT_TRUE(r.getKeyEncryptionKey()->isEmpty());
    ASSERT_EQ(r.wrapRC2Key(five, 3050, &out), 0);
    EXPECT_EQ(r.getKeyEncryptionKey()->getLength(), 5);

    // No unwrap draws a key.
    PKEKAlgorithm u;
    EXPECT_NE(u.unwrapTripleDESKey(out, &back), 0);
    EXPECT_TRUE(u.getKeyEncryptionKey()->isEmpty());
}

}  // namespace

// KCDSA through the key operations with the published vectors: each
// (2048, SHA-256) signature checked by PPublicKey (the invalid ones refused),
// the published signature reproduced by PPrivateKey with the published k,
// and for every key a fresh signature that verifies and fails once the
// message, the signature or the hash changes. The (1024, HAS-160) key signs
// and verifies with SHA-1 only: HAS-160 is not offered with KCDSA here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CaseName.h"
#include "KCDSA.h"
#include "KeyOpsTestUtil.h"
#include "PPrivateKey.h"
#include "PPublicKey.h"
#include "SignatureForms.h"

namespace {

using namespace qxkeyops;

struct VectorCase {
    std::string name;
    qxtest::VectorRecord record;
};

void PrintTo(const VectorCase& c, std::ostream* os) { *os << c.name; }

std::vector<VectorCase> cases(const std::map<std::string, std::string>& where) {
    std::vector<VectorCase> out;
    for (const qxtest::VectorRecord& r : kcdsaVectors(where)) out.push_back({r.str("id"), r});
    return out;
}

B514Q::ByteString publishedSignature(const qxtest::VectorRecord& r) {
    return bsOf(qxtest::kcdsaSignatureDer(r.bytes("r"), r.bytes("s")));
}

class KcdsaVector : public ::testing::TestWithParam<VectorCase> {};

TEST_P(KcdsaVector, PublishedSignatureChecked) {
    const qxtest::VectorRecord& r = GetParam().record;
    KcdsaKey k = kcdsaKey(r);
    B514Q::ByteString msg = bsOf(r.bytes("message")), sig = publishedSignature(r);
    PPublicKey pub;
    const int rc = pub.verifySignature(k.spki, msg, sig, 1012, 0);
    if (r.str("result") == "valid") {
        EXPECT_EQ(rc, 0) << str(pub.getErrorInfo());
    } else {
        EXPECT_EQ(rc, 6) << str(pub.getErrorInfo());
    }
}

TEST_P(KcdsaVector, FreshSignatureAndTampering) {
    const qxtest::VectorRecord& r = GetParam().record;
    KcdsaKey k = kcdsaKey(r);
    B514Q::ByteString msg = bsOf(r.bytes("message")), sig;
    PPrivateKey pri;
    ASSERT_EQ(pri.genSignature(k.pkcs8, 1012, msg, &sig, &k.spki, false, 0), 0) << str(pri.getErrorInfo());
    B514Q::ByteString R, S;
    ASSERT_EQ(pri.parseKCDSASignValue(sig, &R, &S), 0);
    EXPECT_EQ(R.getLength(), 32);
    PPublicKey pub;
    EXPECT_EQ(pub.verifySignature(k.spki, msg, sig, 1012, 0), 0) << str(pub.getErrorInfo());

    std::vector<uint8_t> m = r.bytes("message");
    m[0] ^= 0x20;
    B514Q::ByteString otherMsg = bsOf(m);
    EXPECT_EQ(pub.verifySignature(k.spki, otherMsg, sig, 1012, 0), 6);
    std::vector<uint8_t> rr = bytes(R);
    rr[31] ^= 1;
    B514Q::ByteString badR = bsOf(qxtest::kcdsaSignatureDer(rr, bytes(S)));
    EXPECT_EQ(pub.verifySignature(k.spki, msg, badR, 1012, 0), 6);
    // SHA-1 with the 2048-bit key is another algorithm (7033).
    EXPECT_EQ(pub.verifySignature(k.spki, msg, sig, 1011, 0), 6);
}

INSTANTIATE_TEST_SUITE_P(Sha256, KcdsaVector, ::testing::ValuesIn(cases({{"hash", "SHA-256"}})), qxtest::ByName());

// The published k gives the published r and s.
struct FixedK {
    std::vector<uint8_t> k;
    static int source(int what, uint8_t* out, int32_t len, void* arg) {
        const FixedK* f = static_cast<const FixedK*>(arg);
        if (what != E_KCDSA_RAND_K || static_cast<int32_t>(f->k.size()) > len) return 0;
        std::memset(out, 0, static_cast<size_t>(len));
        std::memcpy(out + (len - static_cast<int32_t>(f->k.size())), f->k.data(), f->k.size());
        return 1;
    }
};

TEST(KcdsaKnownAnswer, PublishedKGivesPublishedSignature) {
    const auto recs = kcdsaVectors({{"hash", "SHA-256"}});
    int seen = 0;
    for (const qxtest::VectorRecord& r : recs) {
        if (!r.has("k")) continue;
        SCOPED_TRACE(r.str("id"));
        ++seen;
        KcdsaKey key = kcdsaKey(r);
        FixedK fixed{r.bytes("k")};
        E_KCDSA_SetTestRandom(&FixedK::source, &fixed);
        B514Q::ByteString msg = bsOf(r.bytes("message")), sig;
        PPrivateKey pri;
        const int rc = pri.genSignature(key.pkcs8, 1012, msg, &sig, &key.spki, false, 0);
        E_KCDSA_SetTestRandom(nullptr, nullptr);
        ASSERT_EQ(rc, 0) << str(pri.getErrorInfo());
        EXPECT_EQ(hexOf(sig), hexOf(publishedSignature(r)));
    }
    EXPECT_GE(seen, 1);
}

// The (1024, 160) key: SHA-1 (7032) is the one hash the key operations offer for it.
TEST(KcdsaKnownAnswer, Kcdsa1024WithSha1) {
    const auto recs = kcdsaVectors({{"p_bits", "1024"}});
    ASSERT_FALSE(recs.empty());
    const qxtest::VectorRecord& r = recs[0];
    KcdsaKey key = kcdsaKey(r);
    B514Q::ByteString msg = bsOf(r.bytes("message")), sig;
    PPrivateKey pri;
    ASSERT_EQ(pri.genSignature(key.pkcs8, 1011, msg, &sig, &key.spki, false, 0), 0) << str(pri.getErrorInfo());
    B514Q::ByteString R, S;
    ASSERT_EQ(pri.parseKCDSASignValue(sig, &R, &S), 0);
    EXPECT_EQ(R.getLength(), 20);
    PPublicKey pub;
    EXPECT_EQ(pub.verifySignature(key.spki, msg, sig, 1011, 0), 0) << str(pub.getErrorInfo());
    EXPECT_EQ(pub.verifySignature(key.spki, msg, sig, 0, 0), 0);  // 0 is SHA-1
    // The published HAS-160 signature cannot be checked here.
    B514Q::ByteString published = publishedSignature(r);
    EXPECT_EQ(pub.verifySignature(key.spki, msg, published, 1020, 0), 4);
    EXPECT_EQ(pub.verifySignature(key.spki, msg, published, 1011, 0), 6);
}

}  // namespace

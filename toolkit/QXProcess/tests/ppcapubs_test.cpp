// CA certificate sets: chains made by others (the PKITS suite, and the
// openssl-made CRL fixtures) given in shuffled order sort root first; a set
// parsed and encoded again is the same DER; the edge cases of the held set,
// the sorted entries and their indexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ASN1Sequence.h"
#include "ByteStringHex.h"
#include "PPCaPubs.h"
#include "PPublicKey.h"
#include "TestUtil.h"

namespace {

using qxtest::hexOf;

const std::string kPkits = std::string(QX_VECTORS_DIR) + "/pkits/certs/";
const std::string kCrlData = std::string(QX_TEST_DATA_DIR) + "/crl/";

B514Q::ByteString pkits(const std::string& name) { return qxtest::bsOf(qxtest::readFile(kPkits + name + ".crt")); }
B514Q::ByteString fixture(const std::string& name) { return qxtest::bsOf(qxtest::readFile(kCrlData + name + ".der")); }
std::string chain(ProcessBase& p) { return static_cast<char*>(p.getErrorInfo()); }
bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The DER SEQUENCE OF Certificate: a header in front of the certificates.
B514Q::ByteString setOf(const std::vector<B514Q::ByteString>& certs) {
    std::vector<uint8_t> body;
    for (const B514Q::ByteString& c : certs) {
        std::vector<uint8_t> v = qxtest::vecOf(c);
        body.insert(body.end(), v.begin(), v.end());
    }
    std::vector<uint8_t> out{0x30};
    const size_t n = body.size();
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else {
        std::vector<uint8_t> len;
        for (size_t m = n; m > 0; m >>= 8) len.insert(len.begin(), static_cast<uint8_t>(m & 0xff));
        out.push_back(static_cast<uint8_t>(0x80 | len.size()));
        out.insert(out.end(), len.begin(), len.end());
    }
    out.insert(out.end(), body.begin(), body.end());
    return qxtest::bsOf(out);
}

const std::vector<std::string> kChain = {"TrustAnchorRootCertificate", "requireExplicitPolicy0CACert",
                                         "requireExplicitPolicy0subCACert", "requireExplicitPolicy0subsubCACert",
                                         "requireExplicitPolicy0subsubsubCACert", "ValidrequireExplicitPolicyTest4EE"};

TEST(PPCaPubs, ShuffledChainsSortRootFirst) {
    std::vector<B514Q::ByteString> ordered;
    for (const std::string& n : kChain) ordered.push_back(pkits(n));
    std::vector<size_t> perm(ordered.size());
    for (size_t i = 0; i < perm.size(); ++i) perm[i] = i;
    std::mt19937 rng(36);
    std::vector<std::vector<size_t>> orders;
    orders.push_back(perm);
    std::vector<size_t> rev(perm.rbegin(), perm.rend());
    orders.push_back(rev);
    for (int k = 0; k < 12; ++k) {
        std::shuffle(perm.begin(), perm.end(), rng);
        orders.push_back(perm);
    }
    for (const std::vector<size_t>& order : orders) {
        std::vector<B514Q::ByteString> shuffled;
        std::string name;
        for (size_t i : order) {
            shuffled.push_back(ordered[i]);
            name += std::to_string(i);
        }
        B514Q::ByteString set = setOf(shuffled);
        PPCaPubs p;
        ASSERT_EQ(p.sortingCaPubs(set), 0) << name << chain(p);
        ASSERT_EQ(p.getCertCount(), static_cast<int>(ordered.size())) << name;
        for (size_t i = 0; i < ordered.size(); ++i)
            EXPECT_EQ(hexOf(p.getCert(static_cast<int>(i))), hexOf(ordered[i])) << name << " position " << i;
        // sorted indexes are checked too
        EXPECT_EQ(p.getCert(static_cast<int>(ordered.size())).getLength(), 0);
        EXPECT_EQ(p.getErrorCode(), 3);
        EXPECT_TRUE(has(chain(p), "out of range"));
    }
}

TEST(PPCaPubs, OpensslChainLeafFirst) {
    // ee_sub <- subca <- ca, made by openssl x509 -req
    B514Q::ByteString set = setOf({fixture("ee_sub"), fixture("subca"), fixture("ca")});
    PPCaPubs p;
    ASSERT_EQ(p.sortingCaPubs(set), 0) << chain(p);
    EXPECT_EQ(p.getCertCount(), 3);
    EXPECT_EQ(hexOf(p.getCert(0)), hexOf(fixture("ca")));
    EXPECT_EQ(hexOf(p.getCert(1)), hexOf(fixture("subca")));
    EXPECT_EQ(hexOf(p.getCert(2)), hexOf(fixture("ee_sub")));
    EXPECT_EQ(p.getCert(-1).getLength(), 0);
    EXPECT_EQ(p.getErrorCode(), 3);
}

TEST(PPCaPubs, ParseWritesBackWhatItRead) {
    for (const std::vector<B514Q::ByteString>& certs :
         {std::vector<B514Q::ByteString>{fixture("ca")},
          std::vector<B514Q::ByteString>{fixture("ee_sub"), fixture("ca"), fixture("subca"), fixture("ca")},
          std::vector<B514Q::ByteString>{pkits(kChain[0]), pkits(kChain[3]), pkits(kChain[1])}}) {
        B514Q::ByteString set = setOf(certs);
        PPCaPubs p;
        ASSERT_EQ(p.parseCaPubs(set), 0) << chain(p);
        EXPECT_EQ(p.getCertCount(), static_cast<int>(certs.size()));
        for (size_t i = 0; i < certs.size(); ++i) EXPECT_EQ(hexOf(p.getCert(static_cast<int>(i))), hexOf(certs[i]));
        EXPECT_EQ(hexOf(p.getCaPubs()), hexOf(set));
        EXPECT_EQ(p.getErrorCode(), 0);
        // and what it built certificate by certificate
        PPCaPubs built;
        for (B514Q::ByteString c : certs) ASSERT_EQ(built.addCaCert(c), 0) << chain(built);
        EXPECT_EQ(hexOf(built.getCaPubs()), hexOf(set));
    }
}

TEST(PPCaPubs, HeldSetEdges) {
    PPCaPubs fresh;
    EXPECT_EQ(fresh.getCertCount(), 0);
    EXPECT_TRUE(has(chain(fresh), "First use parseCaPubs."));
    EXPECT_EQ(fresh.getCert(0).getLength(), 0);
    EXPECT_EQ(fresh.getErrorCode(), 2);
    EXPECT_EQ(fresh.getCaPubs().getLength(), 0);
    EXPECT_EQ(fresh.getErrorCode(), 2);

    // the same certificate twice: two elements, both encoded
    PPCaPubs twice;
    B514Q::ByteString ca = fixture("ca");
    ASSERT_EQ(twice.addCaCert(ca), 0);
    ASSERT_EQ(twice.addCaCert(ca), 0);
    EXPECT_EQ(twice.getCertCount(), 2);
    EXPECT_EQ(hexOf(twice.getCaPubs()), hexOf(setOf({ca, ca})));
    B514Q::ByteString junk = qxtest::bsHex("300100");
    EXPECT_EQ(twice.addCaCert(junk), 2);
    EXPECT_EQ(twice.getCertCount(), 2);
    EXPECT_EQ(twice.getCert(2).getLength(), 0);
    EXPECT_EQ(twice.getErrorCode(), 3);

    // an empty set parses; it cannot be sorted
    PPCaPubs empty;
    B514Q::ByteString none = qxtest::bsHex("3000");
    EXPECT_EQ(empty.parseCaPubs(none), 0);
    EXPECT_EQ(empty.getCertCount(), 0);
    EXPECT_EQ(empty.sortingCaPubs(none), 2);
    EXPECT_TRUE(has(chain(empty), "CAPubs have not certificates."));
    B514Q::ByteString notASet = qxtest::bsHex("0401ff");
    EXPECT_EQ(empty.parseCaPubs(notASet), 2);
    EXPECT_EQ(empty.sortingCaPubs(notASet), 1);
    // a set whose element is no certificate
    B514Q::ByteString badElement = qxtest::bsHex("30050403010203");
    EXPECT_EQ(empty.sortingCaPubs(badElement), 5);
}

TEST(PPCaPubs, SortEdges) {
    // no self-issued certificate
    PPCaPubs noRoot;
    B514Q::ByteString set = setOf({fixture("subca"), fixture("ee_sub")});
    EXPECT_EQ(noRoot.sortingCaPubs(set), 6);
    EXPECT_TRUE(has(chain(noRoot), "CaPubs does not have Root certificate."));

    // [root, unrelated CA, child of the unrelated CA]: only the root counts
    PPCaPubs unrelated;
    set = setOf({fixture("other"), pkits("TrustAnchorRootCertificate"), pkits("GoodCACert")});
    ASSERT_EQ(unrelated.sortingCaPubs(set), 0) << chain(unrelated);
    EXPECT_EQ(unrelated.getCertCount(), 1);
    EXPECT_EQ(hexOf(unrelated.getCert(0)), hexOf(fixture("other")));
    EXPECT_EQ(unrelated.getCert(1).getLength(), 0);

    // the root twice: the copy is counted as the root's child
    PPCaPubs rootTwice;
    set = setOf({fixture("ca"), fixture("ca"), fixture("subca")});
    ASSERT_EQ(rootTwice.sortingCaPubs(set), 0);
    EXPECT_EQ(rootTwice.getCertCount(), 3);
    EXPECT_EQ(hexOf(rootTwice.getCert(1)), hexOf(fixture("ca")));
    EXPECT_EQ(hexOf(rootTwice.getCert(2)), hexOf(fixture("subca")));

    // after a sort, a parse switches back to the held set's own order
    B514Q::ByteString held = setOf({fixture("subca"), fixture("ca")});
    ASSERT_EQ(rootTwice.parseCaPubs(held), 0);
    EXPECT_EQ(rootTwice.getCertCount(), 2);
    EXPECT_EQ(hexOf(rootTwice.getCert(0)), hexOf(fixture("subca")));
}

TEST(PPCaPubs, IsValidSignature) {
    PPCaPubs p;
    PPublicKey key;
    B514Q::ByteString ca = fixture("ca"), sub = fixture("subca"), other = fixture("other");
    B514Q::ByteString caKey, otherKey;
    ASSERT_EQ(key.getPublicKeyInfoFromCert(ca, &caKey), 0);
    ASSERT_EQ(key.getPublicKeyInfoFromCert(other, &otherKey), 0);
    EXPECT_TRUE(p.isValidSignature(sub, caKey));
    EXPECT_TRUE(p.isValidSignature(ca, caKey));
    EXPECT_FALSE(p.isValidSignature(sub, otherKey));
    B514Q::ByteString junk = qxtest::bsHex("3000");
    EXPECT_FALSE(p.isValidSignature(junk, caKey));
    EXPECT_FALSE(p.isValidSignature(sub, junk));
    // one bit of the signed part changed
    std::vector<uint8_t> bytes = qxtest::vecOf(sub);
    bytes[bytes.size() / 3] ^= 0x01;
    B514Q::ByteString changed = qxtest::bsOf(bytes);
    EXPECT_FALSE(p.isValidSignature(changed, caKey));
}

}  // namespace

// The CMP request header as `openssl asn1parse` reads it: sender and
// recipient forms, EXPLICIT key identifiers and nonces, the PasswordBasedMac
// parameters of each CA profile, the signature algorithm of the signer's
// key, freeText, pvno 1 and a messageTime of now.
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaseName.h"
#include "CmpTestUtil.h"
#include "RPKIHeader.h"

namespace {

using namespace cmptest;

// One encoded header with its asn1parse listing. Offsets in `all` refer to `der`, so the two have
// to be kept together.
struct Parsed {
    Bytes der;
    std::vector<qxtest::ParsedElem> all;
    // The element right under the header at the given index of depth-1 items.
    std::vector<qxtest::ParsedElem> top() const {
        std::vector<qxtest::ParsedElem> out;
        for (const auto& e : all)
            if (e.depth == 1) out.push_back(e);
        return out;
    }
    // The depth-1 element with this type, or null.
    const qxtest::ParsedElem* field(const std::string& type) const {
        // Returns the first match, so a recipient with the same tag as the sender is reached
        // through top() instead. The pointer refers into `all` and is valid only while this Parsed
        // exists.
        for (const auto& e : all)
            if (e.depth == 1 && e.type == type) return &e;
        return nullptr;
    }
    // Elements inside `outer` (any depth).
    std::vector<qxtest::ParsedElem> inside(const qxtest::ParsedElem& outer) const {
        std::vector<qxtest::ParsedElem> out;
        for (const auto& e : all)
            if (e.offset > outer.offset && e.offset < outer.offset + outer.headerLen + outer.length) out.push_back(e);
        return out;
    }
};

Parsed parse(PPKIHeader& h) {
    Parsed p;
    // The header is encoded once and the same bytes are listed, so content() and tlv() on the
    // elements can be given p.der.
    p.der = vec(h.getPKIHeader()->toASN1Object());
    qxtest::TempDir d;
    qxtest::writeFile(d.file("h.der"), p.der);
    p.all = qxtest::asn1parse(d.file("h.der"));
    return p;
}

// Shared empty argument for the setters, meaning that no key identifier or no nonce is given.
ByteString none;

// Sender and recipient, without which no header encodes.
void named(PPKIHeader& h) {
    // Both names are DNs and encode as directoryName [4]. That leaves [1] at depth 1 free for
    // protectionAlg, which field("cont [ 1 ]") relies on in the tests below.
    ByteString dn("cn=user");
    ASSERT_EQ(h.setSenderInfo(dn, none, none), 0);
    ASSERT_EQ(h.setRecipientInfo(dn, none, none), 0);
}

TEST(PPKIHeader, BlankSenderIsOneBlankRfc822Name) {
    // An empty text and a single blank must give the same header: the sender becomes one blank,
    // the recipient an empty DN.
    for (const char* text : {"", " "}) {
        PPKIHeader h;
        ByteString dn(text);
        ASSERT_EQ(h.setSenderInfo(dn, none, none), 0);
        ASSERT_EQ(h.setRecipientInfo(dn, none, none), 0);
        Parsed p = parse(h);
        auto top = p.top();
        ASSERT_GE(top.size(), 3u);
        EXPECT_EQ(top[0].type, "INTEGER");
        EXPECT_EQ(top[0].value, "01");
        EXPECT_EQ(top[1].type, "cont [ 1 ]");
        EXPECT_EQ(top[1].content(p.der), Bytes{' '});
        // The null DN: [4] holding an empty SEQUENCE.
        EXPECT_EQ(top[2].type, "cont [ 4 ]");
        // Name is a CHOICE, so its [4] tag is EXPLICIT and the empty SEQUENCE 30 00 stays whole
        // inside A4 02.
        EXPECT_EQ(top[2].tlv(p.der), (Bytes{0xA4, 0x02, 0x30, 0x00}));
    }
}

TEST(PPKIHeader, DirectoryNamesAndTheRecipientFallback) {
    PPKIHeader h;
    ByteString sender("c=KR, o=pki, cn=user"), recipient("ca-host.example");
    ASSERT_EQ(h.setSenderInfo(sender, none, none), 0);
    ASSERT_EQ(h.setRecipientInfo(recipient, none, none), 0);
    Parsed p = parse(h);
    auto top = p.top();
    ASSERT_GE(top.size(), 3u);
    EXPECT_EQ(top[1].type, "cont [ 4 ]");
    bool user = false;
    for (const auto& e : p.inside(top[1])) user |= e.type == "UTF8STRING" && e.value == "user";
    EXPECT_TRUE(user);
    EXPECT_EQ(top[2].type, "cont [ 1 ]");
    // A recipient text that is not a DN is taken over unchanged as an rfc822Name. The sender has
    // no such fallback and refuses the same text with 2 below.
    EXPECT_EQ(top[2].content(p.der), vec(recipient));

    PPKIHeader bad;
    EXPECT_EQ(bad.setSenderInfo(recipient, none, none), 2);
}

TEST(PPKIHeader, KeyIdentifiersAndNoncesOnlyWhenGiven) {
    PPKIHeader h;
    ByteString dn("cn=user");
    ASSERT_EQ(h.setSenderInfo(dn, none, none), 0);
    ASSERT_EQ(h.setRecipientInfo(dn, none, none), 0);
    Parsed empty = parse(h);
    for (const char* t : {"cont [ 2 ]", "cont [ 3 ]", "cont [ 5 ]", "cont [ 6 ]"}) EXPECT_EQ(empty.field(t), nullptr);

    // The two nonces come from different seeds, so a mix-up of sender and recipient would show. At
    // 128 bytes they also need the long form of the DER length.
    const Bytes senderNonce = qxtest::testBytes(128, 1), recipNonce = qxtest::testBytes(128, 2);
    ByteString skid("12345678"), rkid("CA-KID"), sn = bs(senderNonce), rn = bs(recipNonce);
    // The setters run a second time on the same header, so values given later must take effect
    // over the earlier empty ones.
    ASSERT_EQ(h.setSenderInfo(dn, skid, sn), 0);
    ASSERT_EQ(h.setRecipientInfo(dn, rkid, rn), 0);
    Parsed p = parse(h);
    const struct {
        const char* tag;
        Bytes value;
    } want[] = {{"cont [ 2 ]", vec(skid)}, {"cont [ 3 ]", vec(rkid)}, {"cont [ 5 ]", senderNonce},
                {"cont [ 6 ]", recipNonce}};
    for (const auto& w : want) {
        const qxtest::ParsedElem* f = p.field(w.tag);
        ASSERT_NE(f, nullptr) << w.tag;
        auto in = p.inside(*f);
        // EXPLICIT tagging leaves exactly one complete OCTET STRING inside the context tag. With
        // IMPLICIT tagging there would be no inner element to find.
        ASSERT_EQ(in.size(), 1u);
        EXPECT_EQ(in[0].type.rfind("OCTET STRING", 0), 0u);
        EXPECT_EQ(in[0].content(p.der), w.value) << w.tag;
    }
}

// One row gives the hash and CA type passed in and the algorithm names asn1parse should print.
// builtInSalt tells whether the salt is the constant one or differs from call to call.
struct PbmCase {
    const char* name;
    int hashAlg;
    int caType;
    const char* owf;
    const char* mac;
    bool builtInSalt;
};

// Lets GoogleTest show the case name in failure output instead of the raw bytes of the struct.
void PrintTo(const PbmCase& c, std::ostream* os) { *os << c.name; }

// The rows for types 1 to 4 expect SHA-1 and the built-in salt even where 1012 is passed. Type 5
// also stays with SHA-1 but has a fresh salt, while 0 and 9 follow the hash argument.
const PbmCase kPbm[] = {
    {"ca1_sha1", 1011, 1, "sha1", "1.3.14.3.2.10", true},
    {"ca4_sha256", 1012, 4, "sha1", "1.3.14.3.2.10", true},
    {"ca2", 1011, 2, "sha1", "1.3.14.3.2.10", true},
    {"ca3", 1012, 3, "sha1", "1.3.14.3.2.10", true},
    {"ca5_sha256", 1012, 5, "sha1", "hmac-sha1", false},
    {"none_sha1", 1011, 0, "sha1", "hmac-sha1", false},
    {"none_sha256", 1012, 0, "sha256", "hmacWithSHA256", false},
    {"ca9_sha256", 1012, 9, "sha256", "hmacWithSHA256", false},
};

class HeaderPbm : public ::testing::TestWithParam<PbmCase> {};

// PBMParameter { salt, owf, iterationCount, mac } as asn1parse names them.
struct PbmSeen {
    Bytes salt;
    std::string owf, count, mac, oid;
};

// Builds a new header on each call, so two calls show whether the salt changes. The setter's code
// goes out through rc because GoogleTest's ASSERT macros cannot be used in a function that returns
// a value.
PbmSeen pbmOf(int hashAlg, int caType, int* rc) {
    PPKIHeader h;
    named(h);
    *rc = h.setProtectionAlg_PBM(hashAlg, caType);
    PbmSeen s;
    if (*rc != 0) return s;
    Parsed p = parse(h);
    // named() produced [4] names, so the first [1] at depth 1 is the protection algorithm and not
    // a sender.
    const qxtest::ParsedElem* alg = p.field("cont [ 1 ]");
    if (!alg) return s;
    std::vector<std::string> objects;
    for (const auto& e : p.inside(*alg)) {
        if (e.type == "OBJECT") objects.push_back(e.value);
        if (e.type.rfind("OCTET STRING", 0) == 0) s.salt = e.content(p.der);
        if (e.type == "INTEGER") s.count = e.value;
    }
    // The OIDs appear in encoding order: the PBM algorithm, the one-way function, the MAC. With
    // any other count the strings stay empty and the comparisons in the test fail.
    if (objects.size() == 3) {
        s.oid = objects[0];
        s.owf = objects[1];
        s.mac = objects[2];
    }
    return s;
}

TEST_P(HeaderPbm, ParametersOfTheProfile) {
    const PbmCase& c = GetParam();
    int rc = 0;
    PbmSeen a = pbmOf(c.hashAlg, c.caType, &rc);
    ASSERT_EQ(rc, 0);
    // A second header with the same arguments provides the salt to compare with: equal for the
    // built-in one, different for a generated one.
    PbmSeen b = pbmOf(c.hashAlg, c.caType, &rc);
    EXPECT_EQ(a.oid, "password based MAC");
    EXPECT_EQ(a.owf, c.owf);
    EXPECT_EQ(a.mac, c.mac);
    // asn1parse prints the INTEGER as hex, so this is an iteration count of 2.
    EXPECT_EQ(a.count, "02");
    EXPECT_EQ(a.salt.size(), 10u);
    if (c.builtInSalt) {
        EXPECT_EQ(a.salt, vec(ByteString(PPKIHeader::kBuiltInSalt)));
        EXPECT_EQ(a.salt, b.salt);
    } else {
        EXPECT_NE(a.salt, b.salt);
    }
}

INSTANTIATE_TEST_SUITE_P(Cmp, HeaderPbm, ::testing::ValuesIn(kPbm), qxtest::ByName());

TEST(PPKIHeader, UnknownHashForPbm) {
    PPKIHeader h;
    // An unknown hash must give both the code 9 and a readable message from getErrorInfo.
    EXPECT_EQ(h.setProtectionAlg_PBM(1020, 0), 9);
    EXPECT_NE(std::string(static_cast<char*>(h.getErrorInfo())).find("Not supported hashAlg."), std::string::npos);
}

TEST(PPKIHeader, SignatureAlgorithmOfTheKey) {
    // `priv` says whether the file holds a private key or an SPKI. The last row checks that a
    // private key leads to the same algorithm as its public half.
    const struct {
        const char* file;
        bool priv;
        int hash;
        const char* want;
    } cases[] = {
        {"user_spki.der", false, 1011, "sha1WithRSAEncryption"},
        {"user_spki.der", false, 1012, "sha256WithRSAEncryption"},
        {"user_key.der", true, 1012, "sha256WithRSAEncryption"},
    };
    for (const auto& c : cases) {
        PPKIHeader h;
        named(h);
        ByteString key = fixture(c.file);
        ASSERT_EQ(h.setProtectionAlg_SIGN(key, c.hash, c.priv), 0) << c.file;
        Parsed p = parse(h);
        const qxtest::ParsedElem* alg = p.field("cont [ 1 ]");
        ASSERT_NE(alg, nullptr);
        auto in = p.inside(*alg);
        ASSERT_GE(in.size(), 2u);
        // Index 0 is the AlgorithmIdentifier SEQUENCE and index 1 its OID. Parameters may follow,
        // hence the lower bound on the size above.
        EXPECT_EQ(in[1].value, c.want);
    }
    PPKIHeader h;
    ByteString junk("junk");
    EXPECT_EQ(h.setProtectionAlg_SIGN(junk, 1011, false), 2);
    EXPECT_EQ(h.setProtectionAlg_SIGN(junk, 1011, true), 2);
}

TEST(PPKIHeader, FreeTextTimeAndNoTransactionId) {
    PPKIHeader h;
    named(h);
    ByteString text("keep_validity=true$");
    ASSERT_EQ(h.setFreeText(text), 0);
    RPKIMessage msg;
    // The clock is read on both sides of setPKIHeader, so the message time must fall between the
    // two readings, to the second.
    const long before = static_cast<long>(std::time(nullptr));
    ASSERT_EQ(h.setPKIHeader(&msg), 0);
    const long after = static_cast<long>(std::time(nullptr));
    EXPECT_GE(msg.getHeader()->getMessageTime(), before);
    EXPECT_LE(msg.getHeader()->getMessageTime(), after);
    Parsed p = parse(h);
    const qxtest::ParsedElem* t = p.field("cont [ 0 ]");
    ASSERT_NE(t, nullptr);
    auto time = p.inside(*t);
    ASSERT_EQ(time.size(), 1u);
    EXPECT_EQ(time[0].type, "GENERALIZEDTIME");
    // GeneralizedTime ending in Z is UTC, so the value does not depend on the local time zone.
    EXPECT_EQ(time[0].value.back(), 'Z');
    const qxtest::ParsedElem* f = p.field("cont [ 7 ]");
    ASSERT_NE(f, nullptr);
    auto in = p.inside(*f);
    // freeText is a SEQUENCE of strings, so the [7] tag holds that SEQUENCE and one UTF8String.
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[1].type, "UTF8STRING");
    EXPECT_EQ(in[1].value, "keep_validity=true$");
    // [4] appears twice: the directoryName sender and recipient, no
    // transactionID.
    int fours = 0;
    for (const auto& e : p.top()) fours += e.type == "cont [ 4 ]";
    EXPECT_EQ(fours, 2);
    EXPECT_EQ(p.field("cont [ 8 ]"), nullptr);
    EXPECT_EQ(h.setPKIHeader(nullptr), 2);
}

}  // namespace

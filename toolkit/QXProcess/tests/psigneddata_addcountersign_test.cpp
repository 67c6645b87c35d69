// ctest-shards: 4
// Counter-signatures made here on a message that `openssl cms -sign` wrote:
// one to three levels, SHA-1 and SHA-256, with and without signed
// attributes, by issuerAndSerialNumber and by subjectKeyIdentifier. Each
// level is checked outside by data/check_countersignatures.py (openssl
// asn1parse -strparse, dgst -verify, dgst -binary), the chain by the
// signed-data parser, the main signature by `openssl cms -verify`; a changed
// byte in any level's signature gives 0x1010 (and fails the script).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AmendFixtures.h"
#include "CaseName.h"
#include "PSignedData.h"
#include "PSignedDataProcess.h"
#include "RAttribute.h"
#include "RAttributes.h"
#include "RContentInfo.h"
#include "RSignedData.h"
#include "RSignerInfo.h"
#include "RSignerInfos.h"

namespace {

using namespace qxamend;
using qxtest::openssl;
using qxtest::readFile;
using qxtest::writeFile;

const char kCounterSignature[] = "1 2 840 113549 1 9 6";

// A bare SignedData of `openssl cms -sign` by signer1 over `content`.
B514Q::ByteString opensslSigned(const qxtest::TempDir& dir, const std::vector<uint8_t>& content) {
    writeFile(dir.file("data.bin"), content);
    Party s = party("signer1");
    std::string out;
    EXPECT_EQ(openssl("cms -sign -binary -outform DER -nodetach -md sha256 -in " + dir.file("data.bin") + " -signer " +
                          s.certPem + " -inkey " + s.keyPem + " -out " + dir.file("msg.der"),
                      &out),
              0)
        << out;
    B514Q::ByteString msg = bsOf(readFile(dir.file("msg.der")));
    RContentInfo contentInfo;
    EXPECT_EQ(contentInfo.fromASN1Object(msg), 0);
    return contentInfo.getContent();
}

B514Q::ByteString wrap(B514Q::ByteString& bare) {
    RContentInfo ci;
    EXPECT_EQ(ci.setContentType("1 2 840 113549 1 7 2"), 0);
    ci.setContent(bare);
    return ci.toASN1Object();
}

// The values of the counterSignature attribute among a SignerInfo's unsigned
// attributes (empty when there is none), and how many such attributes it has.
std::vector<B514Q::ByteString> counterValues(RSignerInfo& si, int* attrCount) {
    std::vector<B514Q::ByteString> out;
    *attrCount = 0;
    if (!(si.getBitMask() & 0x02)) return out;
    RAttributes* attrs = si.getUnsignedAttrs();
    for (int i = 0; i < attrs->count(); ++i) {
        B514Q::ByteString der = attrs->get(i);
        RAttribute a;
        EXPECT_EQ(a.fromASN1Object(der), 0);
        if (str(a.getAttrType()) != kCounterSignature) continue;
        ++*attrCount;
        if (out.empty())
            for (int v = 0; v < a.getAttrValueCount(); ++v) out.push_back(a.getAttrValue(v));
    }
    return out;
}

// The SignerInfos of the chain: [0] the first signer, [1] level 1, ...
std::vector<B514Q::ByteString> chainOf(B514Q::ByteString& bare) {
    std::vector<B514Q::ByteString> out;
    RSignedData sd;
    EXPECT_EQ(sd.fromASN1Object(bare), 0);
    B514Q::ByteString si = sd.getSignerInfos()->get(0);
    for (;;) {
        out.push_back(si);
        RSignerInfo r;
        EXPECT_EQ(r.fromASN1Object(si), 0);
        int n = 0;
        std::vector<B514Q::ByteString> values = counterValues(r, &n);
        if (values.empty()) break;
        si = values[0];
    }
    return out;
}

struct Case {
    std::string name;
    int levels;
    int hash;
    unsigned char flags;
    int method;  // for counter1; counter2 has no key identifier and is always named by issuer and serial
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class AddCounterSignature : public ::testing::TestWithParam<Case> {};

TEST_P(AddCounterSignature, OutsideScriptAndParserAgree) {
    const Case& c = GetParam();
    qxtest::TempDir dir;
    const std::vector<uint8_t> content = qxtest::testBytes(700, 5);
    B514Q::ByteString msg = opensslSigned(dir, content);
    std::string certArgs;
    for (int level = 1; level <= c.levels; ++level) {
        Party p = party(level % 2 ? "counter1" : "counter2");
        PSignedData cs;
        B514Q::ByteString out =
            cs.addCounterSignature(p.cert, p.pkcs8, msg, c.hash, level % 2 ? c.method : 1, c.flags);
        ASSERT_EQ(cs.getErrorCode(), 0) << str(cs.getErrorInfo());
        msg = out;
        certArgs += " " + qxtest::shq(p.certPem);
    }

    // The first signer carries one counterSignature attribute, the chain has
    // the requested depth, and each level has the requested shape.
    std::vector<B514Q::ByteString> chain = chainOf(msg);
    ASSERT_EQ(static_cast<int>(chain.size()), c.levels + 1);
    {
        RSignerInfo first;
        ASSERT_EQ(first.fromASN1Object(chain[0]), 0);
        int n = 0;
        counterValues(first, &n);
        EXPECT_EQ(n, 1);
        std::vector<B514Q::ByteString> top = counterValues(first, &n);
        PSignedData walker;
        B514Q::ByteString deepest;
        int depth = 0;
        ASSERT_EQ(walker.getLastCounterSignature(top[0], &deepest, &depth), 0);
        EXPECT_EQ(depth, c.levels);
        RSignerInfo last;
        ASSERT_EQ(last.fromASN1Object(chain.back()), 0);
        EXPECT_EQ(bytes(deepest), bytes(last.getSignature()));
    }
    for (int level = 1; level <= c.levels; ++level) {
        RSignerInfo si;
        ASSERT_EQ(si.fromASN1Object(chain[static_cast<size_t>(level)]), 0);
        const bool ski = level % 2 && c.method == 2;
        EXPECT_EQ(si.getVersion(), ski ? 3 : 1) << level;
        EXPECT_EQ(si.getSid()->getBitMask(), ski ? 2 : 1) << level;
        EXPECT_EQ(str(si.getDigestAlgorithm()->getAlgorithm()),
                  c.hash == 1012 ? "2 16 840 1 101 3 4 2 1" : "1 3 14 3 2 26");
        if (c.flags == 0) {
            EXPECT_FALSE(si.getBitMask() & 0x01) << level;
            continue;
        }
        RAttributes* attrs = si.getSignedAttres();
        ASSERT_EQ(attrs->count(), (c.flags & 0x02) ? 2 : 1) << level;
        B514Q::ByteString firstDer = attrs->get(0);
        RAttribute a;
        ASSERT_EQ(a.fromASN1Object(firstDer), 0);
        // DER order: signingTime (shorter) before messageDigest.
        EXPECT_EQ(str(a.getAttrType()), (c.flags & 0x02) ? "1 2 840 113549 1 9 5" : "1 2 840 113549 1 9 4");
    }

    // Outside: every level checked with openssl alone.
    std::vector<uint8_t> raw = bytes(msg);
    writeFile(dir.file("cs.der"), raw);
    std::string out;
    EXPECT_EQ(script("check_countersignatures.py", qxtest::shq(dir.file("cs.der")) + certArgs, &out), 0) << out;
    EXPECT_NE(out.find("levels " + std::to_string(c.levels)), std::string::npos) << out;
    // The main signature is untouched.
    writeFile(dir.file("cs.p7"), bytes(wrap(msg)));
    EXPECT_EQ(openssl("cms -verify -inform DER -binary -CAfile " + caPem() + " -in " + dir.file("cs.p7") +
                          " -out " + dir.file("o.bin"),
                      &out),
              0)
        << out;
    EXPECT_EQ(readFile(dir.file("o.bin")), content);
    // Here: the parser follows the whole chain.
    PSignedDataProcess p;
    EXPECT_EQ(p.parseSignedData(msg, true), 0) << str(p.getErrorInfo());

    // One changed signature byte at any level: 0x1010 here (for the first
    // signer's own signature, the level-1 messageDigest no longer fits: 13),
    // and a failure of the script for the deepest level.
    for (int level = 0; level <= c.levels; ++level) {
        RSignerInfo si;
        ASSERT_EQ(si.fromASN1Object(chain[static_cast<size_t>(level)]), 0);
        const long at = findOnce(raw, bytes(si.getSignature()));
        ASSERT_GE(at, 0) << level;
        std::vector<uint8_t> changed = raw;
        changed[static_cast<size_t>(at) + 9] ^= 0x10;
        B514Q::ByteString changedMsg = bsOf(changed);
        PSignedDataProcess q;
        EXPECT_EQ(q.parseSignedData(changedMsg, true), level == 0 && c.flags ? 13 : 0x1010) << level;
        // The script's refusal is checked on the three-level chains (it takes
        // a dozen openssl runs).
        if (level != c.levels || c.levels != 3) continue;
        writeFile(dir.file("bad.der"), changed);
        EXPECT_NE(script("check_countersignatures.py", qxtest::shq(dir.file("bad.der")) + certArgs, &out), 0)
            << level << out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, AddCounterSignature,
    ::testing::Values(Case{"one_sha256_attrs_time_issuer", 1, 1012, 0x03, 1},
                      Case{"one_sha1_noattrs_keyid", 1, 1011, 0x00, 2},
                      Case{"one_sha256_digest_only_keyid", 1, 1012, 0x01, 2},
                      Case{"two_sha1_attrs_time_issuer", 2, 1011, 0x02, 1},
                      Case{"two_sha256_noattrs_keyid", 2, 1012, 0x00, 2},
                      Case{"three_sha256_attrs_keyid", 3, 1012, 0x03, 2},
                      Case{"three_sha1_noattrs_issuer", 3, 1011, 0x00, 1},
                      Case{"three_default_hash_digest_only", 3, 0, 0x01, 1}),
    qxtest::ByName());

// ---- refusals and edge cases ------------------------------------------------

TEST(AddCounterSignatureRefused, ContentInfoInputAndNoKeyIdentifier) {
    qxtest::TempDir dir;
    B514Q::ByteString bare = opensslSigned(dir, qxtest::testBytes(100, 1));
    B514Q::ByteString wrapped = wrap(bare);
    Party c1 = party("counter1"), c2 = party("counter2");
    {
        PSignedData cs;
        cs.addCounterSignature(c1.cert, c1.pkcs8, wrapped, 1012, 1, 1);
        EXPECT_EQ(cs.getErrorCode(), 1);
    }
    {
        PSignedData cs;
        cs.addCounterSignature(c2.cert, c2.pkcs8, bare, 1012, 2, 1);
        EXPECT_EQ(cs.getErrorCode(), 20);
        EXPECT_NE(str(cs.getErrorInfo()).find("Signer Cert Extensions does not have SubjectKeyIdentifer."),
                  std::string::npos);
    }
    {
        // A SignedData without signers (certificates only).
        PSignedData sd;
        B514Q::ByteString data("x"), out;
        ASSERT_EQ(sd.setTobeSignedData(data, nullptr), 0);
        ASSERT_EQ(sd.addCert(c1.cert, false), 0);
        ASSERT_EQ(sd.makeSignedData(&out), 0);
        PSignedData cs;
        cs.addCounterSignature(c1.cert, c1.pkcs8, out, 1012, 1, 1);
        EXPECT_EQ(cs.getErrorCode(), 2);
    }
    {
        // A key that does not sign.
        PSignedData cs;
        B514Q::ByteString badKey = qxproc::bsHex("3003020100");
        cs.addCounterSignature(c1.cert, badKey, bare, 1012, 1, 1);
        EXPECT_NE(cs.getErrorCode(), 0);
    }
}

// signingTime of a counter-signature: UTCTime up to 2049, GeneralizedTime from
// 2050 on (a two-digit year would read back as 1950).
TEST(AddCounterSignatureTime, UtcBefore2050GeneralizedFrom2050) {
    qxtest::TempDir dir;
    B514Q::ByteString bare = opensslSigned(dir, qxtest::testBytes(100, 2));
    Party c1 = party("counter1");
    struct T {
        time_t t;
        uint8_t tag;
        const char* text;
    };
    for (const T& t : {T{2524607999, 0x17, "491231235959Z"}, T{2524608000, 0x18, "20500101000000Z"}}) {
        PSignedData cs;
        cs.setSignedTime(&t.t);
        B514Q::ByteString out = cs.addCounterSignature(c1.cert, c1.pkcs8, bare, 1012, 1, 0x03);
        ASSERT_EQ(cs.getErrorCode(), 0) << str(cs.getErrorInfo());
        std::vector<B514Q::ByteString> chain = chainOf(out);
        ASSERT_EQ(chain.size(), 2u);
        RSignerInfo si;
        ASSERT_EQ(si.fromASN1Object(chain[1]), 0);
        B514Q::ByteString firstDer = si.getSignedAttres()->get(0);
        RAttribute a;
        ASSERT_EQ(a.fromASN1Object(firstDer), 0);
        EXPECT_EQ(str(a.getAttrType()), "1 2 840 113549 1 9 5");
        std::vector<uint8_t> v = bytes(a.getAttrValue(0));
        ASSERT_GT(v.size(), 2u);
        EXPECT_EQ(v[0], t.tag);
        EXPECT_EQ(std::string(v.begin() + 2, v.end()), t.text);
        PSignedDataProcess p;
        EXPECT_EQ(p.parseSignedData(out, true), 0) << str(p.getErrorInfo());
    }
}

// A counterSignature attribute with two values (parallel counter-signatures):
// a new level goes below the first, the second stays as it was.
TEST(AddCounterSignatureParallel, SecondValueKept) {
    qxtest::TempDir dir;
    B514Q::ByteString bare = opensslSigned(dir, qxtest::testBytes(100, 3));
    Party c1 = party("counter1"), c2 = party("counter2");
    PSignedData first;
    B514Q::ByteString one = first.addCounterSignature(c1.cert, c1.pkcs8, bare, 1012, 1, 1);
    ASSERT_EQ(first.getErrorCode(), 0);
    PSignedData parallel;
    B514Q::ByteString other = parallel.addCounterSignature(c2.cert, c2.pkcs8, bare, 1011, 1, 0);
    ASSERT_EQ(parallel.getErrorCode(), 0);
    std::vector<B514Q::ByteString> otherChain = chainOf(other);
    ASSERT_EQ(otherChain.size(), 2u);

    // Put the second counter-signature beside the first in one attribute.
    RSignedData sd;
    ASSERT_EQ(sd.fromASN1Object(one), 0);
    B514Q::ByteString siDer = sd.getSignerInfos()->get(0);
    RSignerInfo si;
    ASSERT_EQ(si.fromASN1Object(siDer), 0);
    int n = 0;
    std::vector<B514Q::ByteString> values = counterValues(si, &n);
    ASSERT_EQ(values.size(), 1u);
    RAttribute both;
    ASSERT_EQ(both.setAttrType(kCounterSignature), 0);
    ASSERT_EQ(both.addAttrValue(values[0]), 0);
    ASSERT_EQ(both.addAttrValue(otherChain[1]), 0);
    RAttributes attrs;
    ASSERT_EQ(attrs.add(&both), 0);
    ASSERT_EQ(si.setUnsignedAttrs(&attrs), 0);
    RSignerInfos sis;
    ASSERT_EQ(sis.add(&si), 0);
    ASSERT_EQ(sd.setSignerInfos(&sis), 0);
    B514Q::ByteString two = sd.toASN1Object();

    PSignedData second;
    B514Q::ByteString three = second.addCounterSignature(c2.cert, c2.pkcs8, two, 1012, 1, 3);
    ASSERT_EQ(second.getErrorCode(), 0) << str(second.getErrorInfo());
    RSignedData out;
    ASSERT_EQ(out.fromASN1Object(three), 0);
    B514Q::ByteString outSi = out.getSignerInfos()->get(0);
    RSignerInfo outInfo;
    ASSERT_EQ(outInfo.fromASN1Object(outSi), 0);
    std::vector<B514Q::ByteString> outValues = counterValues(outInfo, &n);
    ASSERT_EQ(outValues.size(), 2u);
    EXPECT_EQ(bytes(outValues[1]), bytes(otherChain[1]));
    EXPECT_EQ(chainOf(three).size(), 3u);
    PSignedDataProcess p;
    EXPECT_EQ(p.parseSignedData(three, true), 0) << str(p.getErrorInfo());
}

TEST(InsertCounterSignature, DepthBeyondTheChainRefused) {
    qxtest::TempDir dir;
    B514Q::ByteString bare = opensslSigned(dir, qxtest::testBytes(100, 4));
    Party c1 = party("counter1");
    PSignedData cs;
    B514Q::ByteString one = cs.addCounterSignature(c1.cert, c1.pkcs8, bare, 1012, 1, 1);
    ASSERT_EQ(cs.getErrorCode(), 0);
    std::vector<B514Q::ByteString> chain = chainOf(one);
    B514Q::ByteString attr = qxproc::bsHex("3000");
    PSignedData ins;
    ins.insertCounterSignature(chain[1], attr, 2);
    EXPECT_EQ(ins.getErrorCode(), 4);
    PSignedData zero;
    zero.insertCounterSignature(chain[1], attr, 0);
    EXPECT_NE(zero.getErrorCode(), 0);
}

}  // namespace

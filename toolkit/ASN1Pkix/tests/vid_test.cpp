// Virtual-ID structures made with `openssl asn1parse -genconf` (committed by
// data/make_vid.sh): each decodes by copy and by reference and re-encodes
// byte for byte, its fields equal what asn1parse reports, and the same
// structure built with the setters equals openssl's bytes. Then the edge
// cases: the tagging of virtualID, EncryptedVID's version and vidHashAlg,
// identifyData's real name beyond Hangul.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Asn1Parse.h"
#include "ByteStringHex.h"
#include "CaseName.h"
#include "ErrorChain.h"
#include "REncryptContent.h"
#include "REncryptedVID.h"
#include "RHashContent.h"
#include "RIdentifyData.h"
#include "RVID.h"
#include "TestUtil.h"

namespace {

using qxtest::bsHex;
using qxtest::bsOf;
using qxtest::bsText;
using qxtest::hexOf;
using qxtest::textOf;

const std::string kData = std::string(QX_TEST_DATA_DIR) + "/vid/";
const char kVirtualId[] = "1c7cbf9f1eb4f9b6ad2dd4a0d3b75ea8d2b2c0b3fbbbb7a2dd3c9b0b38d4d66e";
const char kRandom[] = "5a1e0c7d9b3f2e4a6c8d0f1b3d5e7a9c2b4d6f80";

B514Q::ByteString fixture(const std::string& name) { return bsOf(qxtest::readFile(kData + name + ".der")); }

RAlgorithmIdentifier sha256WithNull() {
    RAlgorithmIdentifier alg;
    alg.setAlgorithm("2 16 840 1 101 3 4 2 1", true);
    B514Q::ByteString null = bsHex("0500");
    alg.setParameters(null);
    return alg;
}

RVID builtVid() {
    RVID vid;
    RAlgorithmIdentifier alg = sha256WithNull();
    vid.setHashAlg(&alg);
    B514Q::ByteString v = bsHex(kVirtualId);
    vid.setVirtualID(v);
    return vid;
}

template <class R>
void readsBothWays(const std::string& name, void (*check)(R&)) {
    B514Q::ByteString der = fixture(name);
    ASSERT_GT(der.getLength(), 0) << name;
    for (bool copy : {true, false}) {
        std::vector<uint8_t> buf = qxtest::vecOf(der);
        R r;
        ASSERT_EQ(r.fromASN1Object(buf.data(), static_cast<int>(buf.size()), copy), 0) << name << textOf(r.getErrorInfo());
        check(r);
        EXPECT_EQ(hexOf(r.toASN1Object()), hexOf(der)) << name;
        EXPECT_EQ(r.getErrorCode(), 0);
    }
}

TEST(VidFromOpenssl, Vid) {
    readsBothWays<RVID>("vid", [](RVID& v) {
        EXPECT_EQ(textOf(v.getHashAlg()->getAlgorithm()), "2 16 840 1 101 3 4 2 1");
        EXPECT_EQ(hexOf(v.getVirtualID()), kVirtualId);
    });
    RVID vid = builtVid();
    EXPECT_EQ(hexOf(vid.toASN1Object()), hexOf(fixture("vid")));
    // SEQUENCE { AlgorithmIdentifier, A0 len 04 len octets }.
    EXPECT_EQ(hexOf(vid.toASN1Object()).substr(34, 8), "a0220420");
}

TEST(VidFromOpenssl, VirtualIdTagging) {
    readsBothWays<RVID>("vid_implicit", [](RVID& v) { EXPECT_EQ(hexOf(v.getVirtualID()), "00ff10"); });
    B514Q::ByteString untagged = fixture("vid_untagged");
    RVID v(untagged);
    EXPECT_EQ(v.getErrorCode(), 8);
    EXPECT_NE(qxtest::noLines(v.getErrorInfo()).find("-asnSeq(8),virtualID component's option number is not 0."),
              std::string::npos)
        << textOf(v.getErrorInfo());
}

TEST(VidFromOpenssl, HashContent) {
    readsBothWays<RHashContent>("hashcontent", [](RHashContent& h) {
        EXPECT_EQ(textOf(h.getIdn()), "8001011234567");
        EXPECT_EQ(hexOf(h.getRandomNum()), kRandom);
    });
    RHashContent h;
    B514Q::ByteString idn = bsText("8001011234567");
    ASSERT_EQ(h.setIdn(idn), 0);
    B514Q::ByteString random = bsHex(kRandom);
    ASSERT_EQ(h.setRandomNum(random), 0);
    B514Q::ByteString der = h.toASN1Object();
    EXPECT_EQ(hexOf(der), hexOf(fixture("hashcontent")));
    // 20 random bytes: a BIT STRING of 21 content octets, unused-bit octet 0 first.
    EXPECT_NE(hexOf(der).find("031500" + std::string(kRandom)), std::string::npos);
    for (const char* bad : {"800101*234567", "80010!"}) {
        B514Q::ByteString b = bsText(bad);
        EXPECT_EQ(h.setIdn(b), 1) << bad;
        EXPECT_EQ(textOf(h.getIdn()), "8001011234567");
    }
}

TEST(VidFromOpenssl, EncryptContent) {
    readsBothWays<REncryptContent>("encryptcontent", [](REncryptContent& e) {
        EXPECT_EQ(hexOf(e.getVid()->getVirtualID()), kVirtualId);
        EXPECT_EQ(hexOf(e.getRandomNum()), kRandom);
    });
    REncryptContent e;
    RVID vid = builtVid();
    ASSERT_EQ(e.setVid(&vid), 0);
    B514Q::ByteString random = bsHex(kRandom);
    ASSERT_EQ(e.setRandomNum(random), 0);
    EXPECT_EQ(hexOf(e.toASN1Object()), hexOf(fixture("encryptcontent")));
}

void buildEncryptedVid(REncryptedVID& ev, bool version) {
    if (version) {
        ASSERT_EQ(ev.setVersion(0), 0);
    }
    RAlgorithmIdentifier hash = sha256WithNull();
    ASSERT_EQ(ev.setVidHashAlg(&hash), 0);
    RAlgorithmIdentifier seed;
    seed.setAlgorithm("1 2 410 200004 1 4", true);
    B514Q::ByteString iv = bsHex("041000112233445566778899aabbccddeeff");
    seed.setParameters(iv);
    ASSERT_EQ(ev.setVidEncAlg(&seed), 0);
    // The issuer and serial of the openssl-made value.
    B514Q::ByteString theirDer = fixture("encryptedvid");
    REncryptedVID theirs(theirDer);
    ASSERT_EQ(theirs.getErrorCode(), 0);
    RIssuerAndSerialNumber ias;
    ASSERT_EQ(ias.setIssuer(theirs.getCertID()->getIssuer()), 0);
    ASSERT_EQ(ias.setSerialNumber(0x01d8a3f1), 0);
    ASSERT_EQ(ev.setCertID(&ias), 0);
    B514Q::ByteString enc = bsHex("8e1f2a3b4c5d6e7f8091a2b3c4d5e6f7");
    ev.setEncryptedVID(enc);
}

TEST(VidFromOpenssl, EncryptedVid) {
    readsBothWays<REncryptedVID>("encryptedvid", [](REncryptedVID& e) {
        EXPECT_EQ(e.getBitMask(), 3);
        EXPECT_EQ(e.getVersion(), 0);
        EXPECT_EQ(textOf(e.getVidHashAlg()->getAlgorithm()), "2 16 840 1 101 3 4 2 1");
        EXPECT_EQ(textOf(e.getVidEncAlg()->getAlgorithm()), "1 2 410 200004 1 4");
        EXPECT_EQ(e.getCertID()->getIntSerialNumber(), 0x01d8a3f1);
        EXPECT_EQ(hexOf(e.getEncryptedVID()), "8e1f2a3b4c5d6e7f8091a2b3c4d5e6f7");
    });
    readsBothWays<REncryptedVID>("encryptedvid_noversion", [](REncryptedVID& e) {
        EXPECT_EQ(e.getBitMask(), 2);
        EXPECT_EQ(e.getVersion(), 0);
    });
    for (bool version : {true, false}) {
        REncryptedVID ev;
        buildEncryptedVid(ev, version);
        EXPECT_EQ(hexOf(ev.toASN1Object()), hexOf(fixture(version ? "encryptedvid" : "encryptedvid_noversion")));
        // What is written reads back.
        REncryptedVID back(ev.toASN1Object());
        EXPECT_EQ(back.getErrorCode(), 0) << textOf(back.getErrorInfo());
    }
}

// vidHashAlg is required on input, so a record without it is not written.
TEST(EncryptedVidRecord, WithoutHashAlgorithmIsNotWritten) {
    REncryptedVID ev;
    RAlgorithmIdentifier seed;
    seed.setAlgorithm("1 2 410 200004 1 4", true);
    ASSERT_EQ(ev.setVidEncAlg(&seed), 0);
    B514Q::ByteString enc = bsHex("00");
    ev.setEncryptedVID(enc);
    EXPECT_EQ(ev.toASN1Object().getLength(), 0);
    EXPECT_EQ(ev.getErrorCode(), 2);
    EXPECT_NE(textOf(ev.getErrorInfo()).find("-m_vidHashAlg(2),vidHashAlg is not set."), std::string::npos);
}

struct Refused {
    const char* name;
    const char* hex;
    int code;
    const char* chainPart;
};
void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

// [2] alg, [3] ias, [4] octets as EncryptedVID components.
#define ENC_ALG "a0093007" "06052b0e03021a"
#define ALG1 "a1093007" "06052b0e03021a"
#define ALG2 "a2093007" "06052b0e03021a"
#define IAS3 "a3073005" "3000" "020101"
#define OCT4 "a4030401" "00"

const Refused kRefused[] = {
    {"only_2_3_4", "3019" ALG2 IAS3 OCT4, 8, "-asnSeq(8),vidHashAlg component's OptionNo is not 1."},
    {"version_and_three", "3024" "a003020100" ALG1 ALG2 IAS3 "", 8, "vidHashAlg component's OptionNo is not 1."},
    {"version_and_missing_4", "3026" "a003020100" ALG1 ALG2 IAS3 "0400", 17, "-asnSeq(17)"},
    {"untagged_first", "3027" "020100" ALG1 ALG2 IAS3 OCT4, 8, "vidHashAlg component's OptionNo is not 1."},
    {"two", "3016" ALG1 ALG2, 2, "-asnSeq(2),At least 3 components are required."},
    {"enc_not_2", "3024" ALG1 ALG1 IAS3 OCT4, 11, "vidEncAlg component's OptionNo is not 2."},
    {"cert_not_3", "3024" ALG1 ALG2 "a3073005300002 0101" OCT4, 0, ""},
    {"certid_bad", "3022" ALG1 ALG2 "a3053003020101" OCT4, 13, "-m_certID(13),"},
};

class EncryptedVidRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(EncryptedVidRefused, Code) {
    const Refused& c = GetParam();
    B514Q::ByteString in = bsHex(c.hex);
    REncryptedVID ev;
    EXPECT_EQ(ev.fromASN1Object(in), c.code) << qxtest::noLines(ev.getErrorInfo());
    EXPECT_NE(qxtest::noLines(ev.getErrorInfo()).find(c.chainPart), std::string::npos)
        << qxtest::noLines(ev.getErrorInfo());
}

INSTANTIATE_TEST_SUITE_P(Table, EncryptedVidRefused, ::testing::ValuesIn(kRefused), qxtest::ByName());

TEST(VidRecords, CountsAndTags) {
    struct Case {
        const char* name;
        const char* hex;
        int code;
        const char* chainPart;
    } cases[] = {
        {"RVID", "3009300706052b0e03021a", 2, "-asnSeq(2),The number of components is not 2."},
        {"RVID", "300a0400a0060404deadbeef", 5, "hashAlg component is not ASN1_TAG_SEQUENCE."},
        {"RHashContent", "30050c0131 0300", 5, "idn component is not ASN1_TAG_PRINTABLESTRING."},
        {"RHashContent", "3006130131 040100", 8, "-randomInfo(8),randomNum component is not ASN1_TAG_BITSTRING."},
        {"REncryptContent", "3004 04000300", 5, "vid component is not ASN1_TAG_SEQUENCE."},
        {"REncryptContent", "3002 3000", 2, "The number of components is not 2."},
        {"RIdentifyData", "3000", 2, "-nCount(2),At least 1 component is required."},
        {"RIdentifyData", "30021300", 5, "realName component is not ASN1_TAG_UTF8STRING."},
    };
    for (const auto& c : cases) {
        B514Q::ByteString in = bsHex(c.hex);
        std::string chain;
        int rc = -1;
        const std::string rec = c.name;
        if (rec == "RVID") {
            RVID r;
            rc = r.fromASN1Object(in);
            chain = qxtest::noLines(r.getErrorInfo());
        } else if (rec == "RHashContent") {
            RHashContent r;
            rc = r.fromASN1Object(in);
            chain = qxtest::noLines(r.getErrorInfo());
        } else if (rec == "REncryptContent") {
            REncryptContent r;
            rc = r.fromASN1Object(in);
            chain = qxtest::noLines(r.getErrorInfo());
        } else {
            RIdentifyData r;
            rc = r.fromASN1Object(in);
            chain = qxtest::noLines(r.getErrorInfo());
        }
        EXPECT_EQ(rc, c.code) << c.name << " " << c.hex << " " << chain;
        EXPECT_NE(chain.find(c.chainPart), std::string::npos) << chain;
    }
}

TEST(VidFromOpenssl, IdentifyData) {
    readsBothWays<RIdentifyData>("identifydata", [](RIdentifyData& d) {
        EXPECT_EQ(d.getBitMask(), 1);
        EXPECT_EQ(hexOf(d.getRealName()), "4dd638aed9b3");  // 홍길동
        ASSERT_EQ(d.getUserInfoCnt(), 1);
        RAttributeTypeAndValue atv(d.getUserInfo(0));
        ASSERT_EQ(atv.getErrorCode(), 0);
        EXPECT_EQ(textOf(atv.getType()), "1 2 410 200004 10 1 1 1");
        RVID vid(atv.getValue());
        ASSERT_EQ(vid.getErrorCode(), 0);
        EXPECT_EQ(hexOf(vid.getVirtualID()), kVirtualId);
        d.getUserInfo(1);
        EXPECT_EQ(d.getErrorCode(), 1);
    });
    RIdentifyData d;
    B514Q::ByteString name = bsHex("4dd638aed9b3");
    ASSERT_EQ(d.setRealName(name), 0);
    RAttributeTypeAndValue atv;
    ASSERT_EQ(atv.setType("1 2 410 200004 10 1 1 1"), 0);
    RVID vid = builtVid();
    atv.setValue(vid.toASN1Object());
    ASSERT_EQ(d.addUserInfo(&atv), 0);
    EXPECT_EQ(d.getBitMask(), 1);
    EXPECT_EQ(hexOf(d.toASN1Object()), hexOf(fixture("identifydata")));
    B514Q::ByteString odd = bsHex("4dd638");
    EXPECT_EQ(d.setRealName(odd), 1);
}

// The real name is handed on as a name: no character is lost, whatever the
// script (Latin, Han, a character above U+FFFF as its surrogate pair).
TEST(VidFromOpenssl, RealNameKeepsEveryCharacter) {
    readsBothWays<RIdentifyData>("identifydata_mixed", [](RIdentifyData& d) {
        EXPECT_EQ(d.getBitMask(), 0);
        EXPECT_EQ(hexOf(d.getRealName()), "5a006f00eb0020004e670f5c8d9f20003dd800de200040ae");
        EXPECT_EQ(d.getErrorCode(), 0);
    });
    // Set from UTF-16 and read back: the same UTF-8 as openssl wrote.
    RIdentifyData d;
    B514Q::ByteString units = bsHex("5a006f00eb0020004e670f5c8d9f20003dd800de200040ae");
    ASSERT_EQ(d.setRealName(units), 0);
    EXPECT_EQ(hexOf(d.toASN1Object()), hexOf(fixture("identifydata_mixed")));
}

TEST(IdentifyDataRecord, IllFormedUtf8AndExtraComponents) {
    struct Case {
        const char* utf8;
        const char* units;
    } cases[] = {
        {"41ff42", "41003f004200"},            // a stray octet
        {"c0af", "3f003f00"},                  // an overlong form
        {"eda080", "3f003f003f00"},            // a surrogate written as UTF-8
        {"e282", "3f003f00"},                  // cut short
        {"f4908080", "3f003f003f003f00"},      // above U+10FFFF
        {"c3a9e282ac", "e900ac20"},            // é €
    };
    for (const auto& c : cases) {
        const std::string content = c.utf8;
        char len[20];
        std::snprintf(len, sizeof len, "%02zx", content.size() / 2);
        char outer[20];
        std::snprintf(outer, sizeof outer, "%02zx", content.size() / 2 + 2);
        B514Q::ByteString in = bsHex(std::string("30") + outer + "0c" + len + content);
        RIdentifyData d(in);
        ASSERT_EQ(d.getErrorCode(), 0) << c.utf8;
        EXPECT_EQ(hexOf(d.getRealName()), c.units) << c.utf8;
    }
    B514Q::ByteString extra = bsHex("30080c01410403010203");
    RIdentifyData d(extra);
    ASSERT_EQ(d.getErrorCode(), 0);
    EXPECT_EQ(d.getBitMask(), 0);
    EXPECT_EQ(hexOf(d.toASN1Object()), hexOf(extra));
    B514Q::ByteString raw = bsHex("3000");
    EXPECT_EQ(d.addUserInfo(raw), 0);
    EXPECT_EQ(d.getBitMask(), 1);
}

}  // namespace

// Certificate trust lists: a hand-built trust list read field by field,
// re-encoded byte for byte (its version and its extensions included), built
// again through the setters, parsed by `openssl asn1parse` and carried in an
// openssl-made CMS SignedData; and the edge cases of each record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Asn1Parse.h"
#include "RAttributeTypeAndValue.h"
#include "RCertificateTrustList.h"
#include "RExtension.h"
#include "RSubjectUsage.h"
#include "RTrustedCertificate.h"
#include "RTrustedCertificateAttributes.h"
#include "RTrustedSubjects.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "ByteStringHex.h"

namespace {

using qxtest::hexOf;
using qxtest::hexv;
using qxtest::bsHex;
using qxtest::textOf;
std::string chain(SETCodeBase& r) { return static_cast<char*>(r.getErrorInfo()); }
bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

std::string tlv(const std::string& tag, const std::string& content) {
    std::string c;
    for (char ch : content)
        if (ch != ' ') c += ch;
    size_t n = c.size() / 2;
    char len[32];
    if (n < 0x80)
        snprintf(len, sizeof len, "%02zx", n);
    else if (n < 0x100)
        snprintf(len, sizeof len, "81%02zx", n);
    else
        snprintf(len, sizeof len, "82%04zx", n);
    return tag + len + c;
}
std::string ascii(const char* s) { return qxtest::toHex(reinterpret_cast<const uint8_t*>(s), strlen(s)); }

// The parts of the hand-built trust list.
const std::string kVersion = "020101";
const std::string kUsage = tlv("30", "06082b06010505070302 06082b06010505070303");  // clientAuth, codeSigning
const std::string kListId = tlv("04", ascii("list-7"));
const std::string kSeqNo = "02020102";
const std::string kThis = "170d" + ascii("260101000000Z");
const std::string kNext = "170d" + ascii("260201000000Z");
const std::string kSha1 = tlv("30", "06052b0e03021a 0500");
const std::string kHash1 = tlv("04", "a9993e364706816aba3e25717850c26c9cd0d89d");
const std::string kHash2 = tlv("04", "da39a3ee5e6b4b0d3255bfef95601890afd80709");
const std::string kAttr = tlv("30", "06092b0601040182370a0b" + tlv("04", "01020304"));  // type, value
const std::string kEntry1 = tlv("30", kHash1 + tlv("30", kAttr));
const std::string kEntry2 = tlv("30", kHash2);
const std::string kSubjects = tlv("30", kEntry1 + kEntry2);
const std::string kExt = tlv("30", "0603551d13" "0101ff" + tlv("04", "3000"));  // basicConstraints, critical
const std::string kExtensions = tlv("30", kExt);
const std::string kFull =
    tlv("30", kVersion + kUsage + kListId + kSeqNo + kThis + kNext + kSha1 + kSubjects + kExtensions);

TEST(RCertificateTrustList, HandBuiltListFieldsAndReencoding) {
    auto d = hexv(kFull);
    for (bool copy : {true, false}) {
        RCertificateTrustList ctl;
        ASSERT_EQ(ctl.fromASN1Object(d.data(), static_cast<int>(d.size()), copy), 0) << chain(ctl);
        EXPECT_EQ(ctl.getBitMask(), 0x0F);
        EXPECT_EQ(ctl.getVersion(), 1);
        RSubjectUsage usage;
        ASSERT_EQ(usage.fromASN1Object(ctl.getSubjectUsage()->toASN1Object()), 0);
        ASSERT_EQ(usage.count(), 2);
        EXPECT_EQ(textOf(usage.getOid(0)), "1 3 6 1 5 5 7 3 2");
        EXPECT_EQ(textOf(usage.getOid(1)), "1 3 6 1 5 5 7 3 3");
        EXPECT_EQ(textOf(ctl.getListIdentifier()), "list-7");
        EXPECT_EQ(hexOf(ctl.getSequenceNumber()), "0102");
        EXPECT_EQ(ctl.getIntSequenceNumber(), 258);
        EXPECT_EQ(ctl.getThisUpdate()->getTime(), 1767225600L);
        EXPECT_EQ(ctl.getNextUpdate()->getTime(), 1769904000L);
        EXPECT_EQ(textOf(ctl.getSubjectAlgorithm()->getAlgorithm()), "1 3 14 3 2 26");
        RTrustedSubjects* subjects = ctl.getTrustedSubjects();
        ASSERT_EQ(subjects->count(), 2);
        RTrustedCertificate first(subjects->get(0));
        ASSERT_EQ(first.getErrorCode(), 0);
        EXPECT_EQ(first.getBitMask(), 0x01);
        EXPECT_EQ(hexOf(first.getTrustedCertificateHash()), "a9993e364706816aba3e25717850c26c9cd0d89d");
        RTrustedCertificateAttributes* attrs = first.getTrustedCertificateAttributes();
        ASSERT_EQ(attrs->count(), 1);
        RAttributeTypeAndValue atv(attrs->get(0));
        ASSERT_EQ(atv.getErrorCode(), 0);
        EXPECT_EQ(textOf(atv.getType()), "1 3 6 1 4 1 311 10 11");
        EXPECT_EQ(hexOf(atv.getValue()), "040401020304");
        RTrustedCertificate second(subjects->get(1));
        EXPECT_EQ(second.getBitMask(), 0);
        EXPECT_EQ(hexOf(second.getTrustedCertificateHash()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
        ASSERT_EQ(ctl.getExtensions()->count(), 1);
        RExtension ext(ctl.getExtensions()->get(0));
        EXPECT_EQ(textOf(ext.getExtensionID()), "2 5 29 19");
        EXPECT_TRUE(ext.getCritical());
        // the version and the extensions survive re-encoding
        EXPECT_EQ(hexOf(ctl.toASN1Object()), kFull);
    }
}

TEST(RCertificateTrustList, BuiltThroughSettersParsedByOpenssl) {
    RCertificateTrustList ctl;
    ASSERT_EQ(ctl.setVersion(1), 0);
    RSubjectUsage usage;
    ASSERT_EQ(usage.add("1.3.6.1.5.5.7.3.2"), 0);
    ASSERT_EQ(usage.add("1 3 6 1 5 5 7 3 3"), 0);
    ASSERT_EQ(ctl.setSubjectUsage(&usage), 0);
    B514Q::ByteString listId("list-7");
    ASSERT_EQ(ctl.setListIdentifier(listId), 0);
    ASSERT_EQ(ctl.setSequenceNumber(258L), 0);
    RTime t;
    t.setUTCTime(1767225600L);
    ASSERT_EQ(ctl.setThisUpdate(&t), 0);
    t.setUTCTime(1769904000L);
    ASSERT_EQ(ctl.setNextUpdate(&t), 0);
    RAlgorithmIdentifier sha1;
    ASSERT_EQ(sha1.setAlgorithm("1 3 14 3 2 26", true), 0);
    B514Q::ByteString null = bsHex("0500");
    sha1.setParameters(null);
    ASSERT_EQ(ctl.setSubjectAlgorithm(&sha1), 0);
    RTrustedSubjects subjects;
    RTrustedCertificate e1, e2;
    B514Q::ByteString h1 = bsHex("a9993e364706816aba3e25717850c26c9cd0d89d");
    B514Q::ByteString h2 = bsHex("da39a3ee5e6b4b0d3255bfef95601890afd80709");
    ASSERT_EQ(e1.setTrustedCertificateHash(h1), 0);
    RTrustedCertificateAttributes attrs;
    RAttributeTypeAndValue atv;
    ASSERT_EQ(atv.setType("1 3 6 1 4 1 311 10 11"), 0);
    B514Q::ByteString value = bsHex("040401020304");
    atv.setValue(value);
    ASSERT_EQ(attrs.add(&atv), 0);
    ASSERT_EQ(e1.setTrustedCertificateAttributes(&attrs), 0);
    ASSERT_EQ(e2.setTrustedCertificateHash(h2), 0);
    ASSERT_EQ(subjects.add(&e1), 0);
    ASSERT_EQ(subjects.add(&e2), 0);
    ASSERT_EQ(ctl.setTrustedSubjects(&subjects), 0);
    RExtensions exts;
    B514Q::ByteString extDer = bsHex(kExt);
    ASSERT_EQ(exts.add(extDer), 0);
    ASSERT_EQ(ctl.setExtensions(&exts), 0);
    EXPECT_EQ(ctl.getBitMask(), 0x0F);
    B514Q::ByteString der = ctl.toASN1Object();
    ASSERT_EQ(ctl.getErrorCode(), 0) << chain(ctl);
    EXPECT_EQ(hexOf(der), kFull);

    // an independent parser sees the same structure
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("ctl.der"), hexv(hexOf(der)));
    auto elems = qxtest::asn1parse(dir.file("ctl.der"));
    std::vector<std::string> top;
    for (const auto& e : elems)
        if (e.depth == 1) top.push_back(e.type);
    EXPECT_EQ(top, (std::vector<std::string>{"INTEGER", "SEQUENCE", "OCTET STRING", "INTEGER", "UTCTIME", "UTCTIME",
                                             "SEQUENCE", "SEQUENCE", "SEQUENCE"}));

    // carried as the content of an openssl-made SignedData of type 1.3.6.1.4.1.311.10.1
    std::string out;
    ASSERT_EQ(qxtest::openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                                  dir.file("k.pem") + " -out " + dir.file("c.pem") + " -subj /CN=ctl -days 2",
                              &out),
              0)
        << out;
    ASSERT_EQ(qxtest::openssl("cms -sign -binary -nodetach -econtent_type 1.3.6.1.4.1.311.10.1 -in " +
                                  dir.file("ctl.der") + " -signer " + dir.file("c.pem") + " -inkey " + dir.file("k.pem") +
                                  " -outform DER -out " + dir.file("cms.der"),
                              &out),
              0)
        << out;
    auto cms = qxtest::readFile(dir.file("cms.der"));
    auto cmsElems = qxtest::asn1parse(dir.file("cms.der"));
    const qxtest::ParsedElem* content = nullptr;
    for (size_t i = 0; i + 1 < cmsElems.size(); ++i)
        if (cmsElems[i].type == "OBJECT" && cmsElems[i].value == "1.3.6.1.4.1.311.10.1") {
            for (size_t k = i + 1; k < cmsElems.size(); ++k)
                if (cmsElems[k].type.compare(0, 12, "OCTET STRING") == 0) {
                    content = &cmsElems[k];
                    break;
                }
            break;
        }
    ASSERT_NE(content, nullptr);
    auto body = content->content(cms);
    RCertificateTrustList carried;
    ASSERT_EQ(carried.fromASN1Object(body.data(), static_cast<int>(body.size()), false), 0) << chain(carried);
    EXPECT_EQ(carried.getVersion(), 1);
    EXPECT_EQ(carried.getTrustedSubjects()->count(), 2);
    EXPECT_EQ(hexOf(carried.toASN1Object()), kFull);
}

TEST(RCertificateTrustList, OptionalFieldsAndChecks) {
    struct Case {
        std::string hex;
        int code;
        int mask;
        long version;
        int subjects;  // trusted entries, when bit 0x04
        int extensions;
        bool reencodes;
    } cases[] = {
        // exactly five components: no version read, it reads 1
        {tlv("30", kUsage + kSeqNo + kThis + kNext + kSha1), 0, 0, 1, 0, 0, true},
        // version 0 is read and written again
        {tlv("30", "020100" + kUsage + kSeqNo + kThis + kNext + kSha1 + kSubjects), 0, 0x05, 0, 2, 0, true},
        // the only SEQUENCE after the algorithm holds extensions: they are not read as trusted entries
        {tlv("30", kUsage + kSeqNo + kThis + kNext + kSha1 + kExtensions), 0, 0x08, 1, 0, 1, true},
        // extensions in the [0] EXPLICIT form
        {tlv("30", kUsage + kSeqNo + kThis + kNext + kSha1 + kSubjects + tlv("a0", kExtensions)), 0, 0x0C, 1, 2, 1, true},
        {tlv("30", kUsage + kSeqNo + kThis + kNext + kSha1 + tlv("a0", kExtensions)), 0, 0x08, 1, 0, 1, true},
        // an empty list after the algorithm: trusted entries
        {tlv("30", kUsage + kSeqNo + kThis + kNext + kSha1 + "3000"), 0, 0x04, 1, 0, 0, true},
        {tlv("30", kUsage + kSeqNo + kThis + kNext + kSha1 + "3000" + kExtensions), 0, 0x0C, 1, 0, 1, true},
        // components behind the last field read are kept and written back
        {tlv("30", kUsage + kSeqNo + kThis + kNext + kSha1 + kSubjects + kExtensions + "0101ff"), 0, 0x0C, 1, 2, 1,
         true},
        {tlv("30", kUsage + kSeqNo + kThis + kNext + kSha1 + "020105"), 0, 0, 1, 0, 0, true},
        {tlv("30", kUsage + kSeqNo + kThis + kNext + kSha1 + kExtensions + kSubjects), 0, 0x08, 1, 0, 1, true},
        // no sequence number
        {tlv("30", kUsage + kListId + kThis + kNext + kSha1 + kSubjects), 12, 0x02, 1, 0, 0, false},
        {tlv("30", kUsage + kSeqNo + kThis + kNext), 2, 0, 1, 0, 0, false},
        {tlv("30", "0500" + kSeqNo + kThis + kNext + kSha1), 7, 0, 1, 0, 0, false},
        {tlv("30", kUsage + kSeqNo + "0500" + kNext + kSha1), 14, 0, 1, 0, 0, false},
        {tlv("30", kUsage + kSeqNo + kThis + "0500" + kSha1), 16, 0, 1, 0, 0, false},
        {tlv("30", kUsage + kSeqNo + kThis + kNext + "0500"), 19, 0, 1, 0, 0, false},
        {tlv("30", kUsage + kSeqNo + kThis + kNext + kSha1 + tlv("30", "0d00")), 21, 0, 1, 0, 0, false},
        {"0400", 1, 0, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        auto d = hexv(c.hex);
        RCertificateTrustList ctl;
        int rc = ctl.fromASN1Object(d.data(), static_cast<int>(d.size()), true);
        EXPECT_EQ(rc, c.code) << c.hex << " " << chain(ctl);
        EXPECT_EQ(ctl.getBitMask(), c.mask) << c.hex;
        if (c.code == 12) { EXPECT_TRUE(has(chain(ctl), "sequenceNumber component is not ASN1_TAG_INTEGER.")); }
        if (c.code == 2) { EXPECT_TRUE(has(chain(ctl), "At least 5 components are required.")); }
        if (rc != 0) continue;
        EXPECT_EQ(ctl.getVersion(), c.version) << c.hex;
        if (c.mask & 0x04) { EXPECT_EQ(ctl.getTrustedSubjects()->count(), c.subjects) << c.hex; }
        if (c.mask & 0x08) { EXPECT_EQ(ctl.getExtensions()->count(), c.extensions) << c.hex; }
        if (c.reencodes) { EXPECT_EQ(hexOf(ctl.toASN1Object()), c.hex) << c.hex; }
    }
}

TEST(RCertificateTrustList, SequenceNumberAndVersionGetters) {
    struct Case {
        const char* content;
        const char* octets;
        int error;
        const char* message;
    } cases[] = {
        {"00", "00", 2, "SequenceNumber is zero."},
        {"ff01", "01", 1, "SequenceNumber is negative."},
        {"0080", "80", -1, nullptr},
        {"0102030405", "0102030405", -1, nullptr},
    };
    for (const auto& c : cases) {
        auto d = hexv(tlv("30", kUsage + tlv("02", c.content) + kThis + kNext + kSha1));
        RCertificateTrustList ctl;
        ASSERT_EQ(ctl.fromASN1Object(d.data(), static_cast<int>(d.size()), true), 0);
        ctl.setVersion(9);
        ctl.getVersion();  // error code 0 (fits)
        EXPECT_EQ(ctl.getErrorCode(), 0);
        // an earlier failure stays visible: the getter does not clear it first
        if (c.error < 0) {
            EXPECT_EQ(hexOf(ctl.getSequenceNumber()), c.octets);
            EXPECT_EQ(ctl.getErrorCode(), 0);
        } else {
            EXPECT_EQ(hexOf(ctl.getSequenceNumber()), c.octets);
            EXPECT_EQ(ctl.getErrorCode(), c.error);
            EXPECT_TRUE(has(chain(ctl), c.message));
        }
    }
    auto big = hexv(tlv("30", "02050100000000" + kUsage + "02050100000000" + kThis + kNext + kSha1));
    RCertificateTrustList ctl;
    ASSERT_EQ(ctl.fromASN1Object(big.data(), static_cast<int>(big.size()), true), 0);
    EXPECT_EQ(ctl.getVersion(), -1);
    EXPECT_EQ(ctl.getErrorCode(), 1);
    EXPECT_EQ(ctl.getIntSequenceNumber(), -1);
    EXPECT_EQ(ctl.getErrorCode(), 1);
    EXPECT_EQ(hexOf(ctl.getSequenceNumber()), "0100000000");
    B514Q::ByteString none;
    EXPECT_EQ(ctl.setSequenceNumber(none), 1);
    B514Q::ByteString mag = bsHex("ff");
    EXPECT_EQ(ctl.setSequenceNumber(mag), 0);
    EXPECT_EQ(ctl.getIntSequenceNumber(), 255);
    // a fresh record has no version value
    RCertificateTrustList fresh;
    EXPECT_EQ(fresh.getVersion(), 0);
    EXPECT_EQ(fresh.getListIdentifier().getLength(), 0);
}

TEST(RSubjectUsage, OidsByIndex) {
    RSubjectUsage u;
    ASSERT_EQ(u.add("1 3 6 1 5 5 7 3 2"), 0);
    EXPECT_EQ(textOf(u.getOid(0)), "1 3 6 1 5 5 7 3 2");
    EXPECT_EQ(u.getErrorCode(), 0);
    EXPECT_EQ(u.getOid(1).getLength(), 0);
    EXPECT_EQ(u.getErrorCode(), 1);
    EXPECT_TRUE(has(chain(u), "Component No(1) <= index(1) Error"));
    EXPECT_EQ(u.add("7"), 1);
    EXPECT_EQ(u.add(nullptr), 1);
    EXPECT_EQ(u.count(), 1);
    auto d = hexv("3005 020101 0500");
    RSubjectUsage bad;
    ASSERT_EQ(bad.fromASN1Object(d.data(), static_cast<int>(d.size()), true), 0);
    bad.getOid(0);
    EXPECT_EQ(bad.getErrorCode(), 2);
}

TEST(RTrustedCertificate, EntryChecks) {
    struct Case {
        std::string hex;
        int code;
        int mask;
        const char* inChain;
    } cases[] = {
        {kEntry1, 0, 0x01, ""},
        {kEntry2, 0, 0, ""},
        {tlv("30", kHash1 + tlv("31", kAttr)), 0, 0, ""},  // a SET second component is ignored
        {"3000", 2, 0, "At least 1 component is required."},
        {tlv("30", "020101"), 5, 0, "hashOfCert component is not ASN1_TAG_OCTETSTRING."},
        {tlv("30", kHash1 + tlv("30", "0d00")), 7, 0, "-m_trustedCertificateAttributes(7)"},
    };
    for (const auto& c : cases) {
        auto d = hexv(c.hex);
        for (bool copy : {true, false}) {
            RTrustedCertificate e;
            int rc = e.fromASN1Object(d.data(), static_cast<int>(d.size()), copy);
            EXPECT_EQ(rc, c.code) << c.hex << chain(e);
            EXPECT_EQ(e.getBitMask(), c.mask) << c.hex;
            if (rc) { EXPECT_TRUE(has(chain(e), c.inChain)) << chain(e); }
            if (rc == 0 && c.mask) { EXPECT_EQ(hexOf(e.toASN1Object()), c.hex); }
        }
    }
    // the attribute list is a SEQUENCE OF kept in its order
    RTrustedCertificateAttributes attrs;
    for (const char* v : {"0c0162", "0c0161"}) {
        RAttributeTypeAndValue atv;
        ASSERT_EQ(atv.setType("2 5 4 3"), 0);
        B514Q::ByteString value = bsHex(v);
        atv.setValue(value);
        ASSERT_EQ(attrs.add(&atv), 0);
    }
    EXPECT_EQ(hexOf(attrs.toASN1Object()), "3014" "30080603550403" "0c0162" "30080603550403" "0c0161");
}

}  // namespace

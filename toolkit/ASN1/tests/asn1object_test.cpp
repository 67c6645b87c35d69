#include <gtest/gtest.h>

#include <string>

#include "CaseName.h"
#include "ASN1Integer.h"
#include "ASN1Null.h"
#include "ASN1Object.h"
#include "ASN1ObjectIdentifier.h"
#include "ASN1OctetString.h"
#include "Asn1TestUtil.h"

namespace {

struct DecodeCase {
    const char* name;
    const char* hex;
    bool implicitType;
    int result;
    int taggedType;
    int optionTagNo;
    const char* content;  // hex, when result is 0
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << qxtest::nameOf(c.name); }

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, ByCopyAndByReference) {
    const DecodeCase& c = GetParam();
    auto data = hexv(c.hex);
    for (bool copy : {true, false}) {
        ASN1Object o;
        if (c.implicitType) o.setImplicitType();
        int rc = o.fromASN1Object(data.data(), static_cast<int>(data.size()), copy);
        EXPECT_EQ(rc, c.result) << c.name << " copy=" << copy << " " << static_cast<char*>(o.getErrorInfo());
        if (rc != 0 || c.result != 0) continue;
        EXPECT_EQ(o.getTaggedType(), c.taggedType) << c.name;
        if (c.taggedType != 0) {
            EXPECT_EQ(o.getOptionTagNo(), c.optionTagNo) << c.name;
        }
        EXPECT_EQ(hexOf(o.getValue()), c.content) << c.name;
        EXPECT_EQ(o.getLength(), static_cast<long>(std::string(c.content).size() / 2)) << c.name;
    }
}

const DecodeCase kDecodeCases[] = {
    {"null", "0500", false, 0, 0, -1, ""},
    {"single byte", "05", false, 1, 0, 0, ""},
    {"empty explicit wrapper", "a100", false, 0, 2, 1, ""},
    {"indefinite sequence", "30800201050000", false, 0, 0, -1, "020105"},
    {"tagged inside explicit", "a10580030102 03", false, 0, 2, 1, "8003010203"},
    {"explicit around sequence", "a003300100", false, 0, 2, 0, "00"},
    {"implicit type constructed", "a003300100", true, 0, 1, 0, "300100"},
    {"universal 13 refused", "0d0100", false, 2, 0, 0, ""},
    {"universal 14 refused", "0e0100", false, 2, 0, 0, ""},
    {"universal 15 refused", "0f0100", false, 2, 0, 0, ""},
    {"universal 29 refused", "1d0100", false, 2, 0, 0, ""},
    {"high tag implicit", "9f81000105", false, 0, 1, 128, "05"},
    {"high tag explicit", "bf8100030201 05", false, 0, 2, 128, "05"},
    {"three-octet tag number", "9f8181010105", false, 0, 1, 16513, "05"},
    {"four-octet tag number", "9f818181010105", false, 3, 0, 0, ""},
    {"long length", "04820100" "00", false, 9, 0, 0, ""},
    {"trailing bytes ignored", "020105ffff", false, 0, 0, -1, "05"},
    {"short form too long", "0405010203", false, 12, 0, 0, ""},
    {"no length octet", "30", false, 1, 0, 0, ""},
    {"long form octets missing", "048201", false, 4, 0, 0, ""},
    {"huge length", "0488ffffffffffffffff00", false, 9, 0, 0, ""},
    {"indefinite without end", "3080020105", false, 10, 0, 0, ""},
    {"explicit short form too long", "a1050201", false, 7, 0, 0, ""},
    {"explicit long form too long", "a18105020105", false, 5, 0, 0, ""},
    {"explicit inner too long", "a103020205", false, 12, 0, 0, ""},
    {"explicit indefinite", "a180020107 0000", false, 0, 2, 1, "07"},
    {"explicit indefinite without end", "a180020107", false, 5, 0, 0, ""},
    {"explicit inner refused", "a1020d00", false, 8, 0, 0, ""},
    {"explicit length octets missing", "a182", false, 4, 0, 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Asn1, DecodeTable, ::testing::ValuesIn(kDecodeCases),
                         qxtest::ByName());

TEST(ASN1Object, RefusedTagMessage) {
    auto d = hexv("1d0100");
    ASN1Object o;
    EXPECT_EQ(o.fromASN1Object(d.data(), 3, true), 2);
    std::string chain = static_cast<char*>(o.getErrorInfo());
    EXPECT_NE(chain.find("ASN1Object::fromASN1Object-checkASN1Member(2),"), std::string::npos) << chain;
    EXPECT_NE(chain.find("-tag(1),Tag(29) is not  ASN1 Member"), std::string::npos) << chain;
}

TEST(ASN1Object, NullPointerAndShortInput) {
    ASN1Object o;
    EXPECT_EQ(o.fromASN1Object(nullptr, 10, true), 1);
    EXPECT_NE(std::string(static_cast<char*>(o.getErrorInfo())).find("baData(1),The pPtr is NULL pointer."),
              std::string::npos);
    unsigned char one = 5;
    EXPECT_EQ(o.fromASN1Object(&one, 1, true), 1);
    EXPECT_NE(std::string(static_cast<char*>(o.getErrorInfo())).find("nRemainLen(1),ASN1 Format(Length) Error"),
              std::string::npos);
}

TEST(ASN1Object, Lengths) {
    struct {
        unsigned long len;
        const char* hex;
    } cases[] = {{0, "00"}, {127, "7f"}, {128, "8180"}, {255, "81ff"}, {256, "820100"}, {65536, "83010000"}};
    for (const auto& c : cases) {
        unsigned char out[16];
        int n = ASN1Object::ASN1Length(c.len, out);
        EXPECT_EQ(qxtest::toHex(out, static_cast<size_t>(n)), c.hex) << c.len;
    }
    auto d = hexv("0482010000");
    d.resize(4 + 256, 0xAB);
    ASN1Object o;
    ASSERT_EQ(o.fromASN1Object(d.data(), static_cast<int>(d.size()), false), 0);
    EXPECT_EQ(o.getLength(), 256);
}

TEST(ASN1Object, EncodeTagging) {
    struct Case {
        const char* name;
        int mode;  // 0 none, 1 implicit, 2 explicit
        int tagNo;
        const char* want;
    } cases[] = {
        {"plain", 0, 0, "020105"},
        {"implicit 0", 1, 0, "800105"},
        {"explicit 1", 2, 1, "a103020105"},
        {"implicit 40", 1, 40, "9f2801 05"},
    };
    for (const auto& c : cases) {
        ASN1Integer i;
        i.setInteger(5);
        if (c.mode == 1) i.setImplicit(c.tagNo, 0x80);
        if (c.mode == 2) i.setExplicit(c.tagNo, 0x80);
        B514Q::ByteString& out = i.toASN1Object();
        EXPECT_EQ(i.getErrorCode(), 0);
        EXPECT_EQ(hexOf(out), qxtest::toHex(hexv(c.want))) << c.name;
    }
}

TEST(ASN1Object, BareObjectEncodings) {
    ASN1Object none;
    EXPECT_EQ(none.toASN1Object().getLength(), 0);
    EXPECT_EQ(none.getErrorCode(), 1);

    ASN1Object implicitSeq;
    implicitSeq.setTag(16);
    implicitSeq.setImplicit(2, 0x80);
    auto c = hexv("040100");
    implicitSeq.setValue(c.data(), static_cast<long>(c.size()));
    EXPECT_EQ(hexOf(implicitSeq.toASN1Object()), "a203040100");

    ASN1Object wrapper;
    wrapper.setExplicit(0, 0x80);
    auto i = hexv("020105");
    wrapper.setValue(i.data(), static_cast<long>(i.size()));
    EXPECT_EQ(hexOf(wrapper.toASN1Object()), "a003020105");

    ASN1Integer neg;
    neg.setInteger(1);
    neg.setImplicit(-3, 0x80);
    EXPECT_EQ(neg.toASN1Object().getLength(), 0);
    EXPECT_EQ(neg.getErrorCode(), 2);
}

TEST(ASN1Object, ReferenceThenSetterEncodesNewValue) {
    auto d = hexv("020105");
    ASN1Integer i;
    ASSERT_EQ(i.fromASN1Object(d.data(), 3, false), 0);
    EXPECT_EQ(i.getLength(), 1);
    EXPECT_EQ(i.getInteger(), 5);
    i.setInteger(7);
    EXPECT_EQ(hexOf(i.toASN1Object()), "020107");
}

TEST(ASN1Object, UntaggedDecodeClearsTagging) {
    auto d = hexv("020105");
    ASN1Integer i;
    i.setExplicit(3, 0x80);
    ASSERT_EQ(i.fromASN1Object(d.data(), 3, true), 0);
    EXPECT_EQ(i.getTaggedType(), 0);
    EXPECT_EQ(hexOf(i.toASN1Object()), "020105");
}

TEST(ASN1Object, HighTagRoundTrip) {
    ASN1Object o;
    auto d = hexv("9f8181010105");
    ASSERT_EQ(o.fromASN1Object(d.data(), static_cast<int>(d.size()), true), 0);
    EXPECT_EQ(o.getOptionTagNo(), 16513);
    o.setTag(2);
    EXPECT_EQ(hexOf(o.toASN1Object()), "9f8181010105");
}

// A tag number below 31 written in the high-tag-number form, or with a
// leading zero group, has one proper form that differs from what was read:
// such identifiers are refused instead of being written back differently.
TEST(ASN1Object, NonMinimalHighTagFormsAreRefused) {
    const char* refused[] = {
        "ff0d03550403",    // private, number 13 in the long form
        "ff0003550403",    // number 0 in the long form
        "9f1e0105",        // context, number 30 in the long form
        "9f801f0105",      // number 31 with a leading zero group
    };
    for (const char* hex : refused) {
        auto d = hexv(hex);
        for (bool copy : {true, false}) {
            ASN1Object o;
            EXPECT_EQ(o.fromASN1Object(d.data(), static_cast<int>(d.size()), copy), 3) << hex;
            ASN1ObjectIdentifier oid;
            EXPECT_NE(oid.fromASN1Object(d.data(), static_cast<int>(d.size()), copy), 0) << hex;
        }
    }
    // The smallest long-form number still reads and writes back unchanged.
    auto d = hexv("9f1f0105");
    ASN1Object o;
    ASSERT_EQ(o.fromASN1Object(d.data(), static_cast<int>(d.size()), true), 0);
    EXPECT_EQ(o.getOptionTagNo(), 31);
    o.setTag(2);
    EXPECT_EQ(hexOf(o.toASN1Object()), "9f1f0105");
}

// An EXPLICIT wrapper around another tagged element: the generic object keeps
// the wrapped bytes and writes them back as they were; a typed value cannot
// hold the inner tag and refuses it instead of writing its own universal tag.
TEST(ASN1Object, TaggedElementInsideAnExplicitWrapper) {
    // 63 05 55 03 55 04 03: [APPLICATION 3] EXPLICIT around [APPLICATION 21] IMPLICIT.
    auto d = hexv("63055503550403");
    for (bool copy : {true, false}) {
        ASN1Object generic;
        generic.fromASN1Object(hexv("020105").data(), 3, true);  // an earlier untagged decode
        ASSERT_EQ(generic.fromASN1Object(d.data(), static_cast<int>(d.size()), copy), 0);
        EXPECT_EQ(hexOf(generic.toASN1Object()), "63055503550403");

        ASN1ObjectIdentifier oid;
        EXPECT_EQ(oid.fromASN1Object(d.data(), static_cast<int>(d.size()), copy), 2);
        ASN1OctetString os;
        EXPECT_EQ(os.fromASN1Object(d.data(), static_cast<int>(d.size()), copy), 2);
    }
    // The same wrapper around the universal form still reads as the value.
    auto u = hexv("63050603550403");
    ASN1ObjectIdentifier oid;
    ASSERT_EQ(oid.fromASN1Object(u.data(), static_cast<int>(u.size()), true), 0);
    EXPECT_EQ(hexOf(oid.toASN1Object()), "63050603550403");
}

TEST(ASN1Object, DeepIndefiniteNestingIsRefusedNotOverflowed) {
    // 100000 nested indefinite SEQUENCEs with no end: must fail cleanly.
    std::vector<unsigned char> d;
    for (int i = 0; i < 100000; ++i) {
        d.push_back(0x30);
        d.push_back(0x80);
    }
    ASN1Object o;
    EXPECT_NE(o.fromASN1Object(d.data(), static_cast<int>(d.size()), false), 0);
    // Properly terminated moderate nesting still decodes.
    std::vector<unsigned char> ok;
    for (int i = 0; i < 20; ++i) {
        ok.push_back(0x30);
        ok.push_back(0x80);
    }
    ok.push_back(0x05);
    ok.push_back(0x00);
    for (int i = 0; i < 20; ++i) {
        ok.push_back(0);
        ok.push_back(0);
    }
    EXPECT_EQ(o.fromASN1Object(ok.data(), static_cast<int>(ok.size()), false), 0);
    EXPECT_EQ(o.getLength(), static_cast<long>(ok.size()) - 4);
}

TEST(ASN1Object, SeqHexHelpers) {
    unsigned char out[16];
    EXPECT_EQ(ASN1Object::ULong2SeqHex(0, out, 256), 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(ASN1Object::ULong2SeqHex(0x10203, out, 256), 3);
    EXPECT_EQ(ASN1Object::SeqHex2ULong(out, 3), 0x10203UL);
    EXPECT_EQ(ASN1Object::SeqHex2ULong(out, 0), 0UL);
    EXPECT_EQ(ASN1Object::ULong2SeqHex(128, out, 128), 2);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 0);
}

TEST(ASN1Null, WrongTag) {
    auto d = hexv("020105");
    ASN1Null n;
    EXPECT_EQ(n.fromASN1Object(d.data(), 3, true), 2);
    EXPECT_NE(std::string(static_cast<char*>(n.getErrorInfo())).find("TagType(2)is not ASN1_TAG_NULLTAG"),
              std::string::npos);
    auto imp = hexv("8500");
    EXPECT_EQ(n.fromASN1Object(imp.data(), 2, true), 0);
    EXPECT_EQ(n.getTag(), 5);
}

}  // namespace

#include <gtest/gtest.h>

#include <string>

#include "ASN1BitString.h"
#include "ASN1Boolean.h"
#include "ASN1Enumerated.h"
#include "ASN1Integer.h"
#include "ASN1ObjectIdentifier.h"
#include "ASN1OctetString.h"
#include "Asn1TestUtil.h"

namespace {

TEST(ASN1Boolean, Values) {
    ASN1Boolean b;
    b.setBoolean(true);
    EXPECT_EQ(hexOf(b.getValue()), "ff");
    EXPECT_EQ(hexOf(b.toASN1Object()), "0101ff");
    struct {
        const char* content;
        bool want;
    } cases[] = {{"01", false}, {"80", false}, {"ff", true}, {"", false}, {"00", false}};
    for (const auto& c : cases) {
        auto v = hexv(c.content);
        b.setValue(v.data(), static_cast<long>(v.size()));
        EXPECT_EQ(b.getBoolean(), c.want) << c.content;
    }
}

TEST(ASN1Integer, SetInteger) {
    struct {
        long v;
        const char* hex;
    } cases[] = {{0, "00"},       {127, "7f"},       {128, "0080"},     {-1, "ff"},
                 {-128, "80"},    {-129, "ff7f"},    {-256, "ff00"},    {-65281, "ff00ff"},
                 {-2147483648L, "80000000"}, {256, "0100"}, {2147483647L, "7fffffff"}};
    for (const auto& c : cases) {
        ASN1Integer i;
        i.setInteger(c.v);
        EXPECT_EQ(hexOf(i.getValue()), c.hex) << c.v;
        EXPECT_EQ(i.getInteger(), c.v) << c.v;
    }
}

TEST(ASN1Integer, GetInteger) {
    struct {
        const char* content;
        long want;
        int err;
    } cases[] = {{"ff", -1, 0},       {"ff7f", -129, 0},     {"00ff", 255, 0},
                 {"7fffffff", 2147483647L, 0}, {"0080000000", 0, 1}, {"", 0, 0},
                 {"0000000005", 5, 0}, {"ffffffff80", -128, 0}, {"0100000000", 0, 1}};
    for (const auto& c : cases) {
        ASN1Integer i;
        auto v = hexv(c.content);
        i.setValue(v.data(), static_cast<long>(v.size()));
        EXPECT_EQ(i.getInteger(), c.want) << c.content;
        EXPECT_EQ(i.getErrorCode(), c.err) << c.content;
    }
}

TEST(ASN1Integer, BigInteger) {
    struct {
        const char* content;
        bool keep;
        const char* want;
        int sign;
    } cases[] = {{"00c1", false, "c1", 0}, {"00", false, "00", 0},   {"ff", false, "ff", -1},
                 {"ff00", false, "00", -1}, {"00c1", true, "00c1", 0}, {"", false, "", 0}};
    for (const auto& c : cases) {
        ASN1Integer i;
        auto v = hexv(c.content);
        i.setValue(v.data(), static_cast<long>(v.size()));
        B514Q::ByteString out("junk");
        EXPECT_EQ(i.getBigInteger(out, c.keep), c.sign) << c.content;
        EXPECT_EQ(hexOf(out), c.want) << c.content;
    }
    struct {
        const char* in;
        int pad;
        const char* want;
    } sets[] = {{"c1", 0, "00c1"}, {"41", -1, "ff41"}, {"c1", -1, "c1"}, {"c1", 1, "c1"}, {"41", 0, "41"}};
    for (const auto& c : sets) {
        ASN1Integer i;
        B514Q::ByteString in = bsOf(c.in);
        i.setBigInteger(in, c.pad);
        EXPECT_EQ(hexOf(i.getValue()), c.want) << c.in << " pad " << c.pad;
    }
    ASN1Integer e;
    e.setInteger(5);
    e.setBigInteger(nullptr, 0, 0);
    EXPECT_EQ(e.getLength(), 0);
}

TEST(ASN1Enumerated, TagAndValue) {
    ASN1Enumerated e;
    e.setEnumerated(3);
    EXPECT_EQ(hexOf(e.toASN1Object()), "0a0103");
    B514Q::ByteString enc = bsOf("0a0102");
    ASN1Enumerated d(enc);
    EXPECT_EQ(d.getErrorCode(), 0);
    EXPECT_EQ(d.getEnumerated(), 2);
    B514Q::ByteString wrong = bsOf("020102");
    ASN1Enumerated w(wrong);
    EXPECT_EQ(w.getErrorCode(), 2);
    EXPECT_NE(std::string(static_cast<char*>(w.getErrorInfo())).find("TagType(2) is not ASN1_TAG_ENUMERATED."),
              std::string::npos);
}

TEST(ASN1BitString, SetWithAndWithoutTrim) {
    struct {
        const char* in;
        bool trim;
        int rc;
        const char* want;
    } cases[] = {{"8600", true, 0, "0186"},   {"80", true, 0, "0780"},  {"0000", true, 1, "00"},
                 {"0000", false, 0, "000000"}, {"01", true, 0, "0001"}, {"", true, 0, "00"}};
    for (const auto& c : cases) {
        ASN1BitString b;
        B514Q::ByteString prev = bsOf("00");
        b.setValue(prev);
        B514Q::ByteString in = bsOf(c.in);
        EXPECT_EQ(b.setBitString(in, c.trim), c.rc) << c.in;
        EXPECT_EQ(hexOf(b.getValue()), c.want) << c.in;
    }
}

TEST(ASN1BitString, GetBitString) {
    ASN1BitString b;
    B514Q::ByteString c = bsOf("00");
    b.setValue(c);
    int unused = -1;
    EXPECT_EQ(b.getBitString(&unused).getLength(), 0);
    EXPECT_EQ(unused, 0);
    EXPECT_EQ(b.getErrorCode(), 0);
    B514Q::ByteString e;
    b.setValue(e);
    b.getBitString(&unused);
    EXPECT_EQ(b.getErrorCode(), 1);
    EXPECT_NE(std::string(static_cast<char*>(b.getErrorInfo())).find("ASN1BitString Format Error(Length = 0)"),
              std::string::npos);
    B514Q::ByteString ku = bsOf("030205a0");
    ASN1BitString k(ku);
    EXPECT_EQ(hexOf(k.getBitString(&unused)), "a0");
    EXPECT_EQ(unused, 5);
}

TEST(ASN1OctetString, FlattensConstructedForm) {
    auto d = hexv("2480040201020400040103 0000");
    for (bool copy : {true, false}) {
        ASN1OctetString o;
        ASSERT_EQ(o.fromASN1Object(d.data(), static_cast<int>(d.size()), copy), 0);
        EXPECT_EQ(hexOf(o.getValue()), "010203");
        EXPECT_EQ(o.isConstructed(), 0);
        EXPECT_EQ(hexOf(o.toASN1Object()), "0403010203");
    }
    struct {
        const char* hex;
        int rc;
    } bad[] = {{"240424020400", 3}, {"2403040501", 3}, {"24020481", 3}, {"240104", 3}, {"2400", 0}};
    for (const auto& c : bad) {
        auto b = hexv(c.hex);
        ASN1OctetString o;
        EXPECT_EQ(o.fromASN1Object(b.data(), static_cast<int>(b.size()), false), c.rc) << c.hex;
    }
}

TEST(ASN1ObjectIdentifier, TextAndBack) {
    struct {
        const char* text;
        const char* der;
        const char* back;
    } cases[] = {{"1.2.840.113549", "2a864886f70d", "1 2 840 113549"},
                 {"2 999 3", "883703", "2 999 3"},
                 {" 2-5,4..3 ", "550403", "2 5 4 3"},
                 {"1 2 840 113549 1 1 11", "2a864886f70d01010b", "1 2 840 113549 1 1 11"},
                 {"0 9 2342 19200300 100 1 25", "0992268993f22c640119", "0 9 2342 19200300 100 1 25"}};
    for (const auto& c : cases) {
        ASN1ObjectIdentifier o;
        ASSERT_EQ(o.setOID(c.text), 0) << c.text;
        EXPECT_EQ(hexOf(o.getValue()), c.der) << c.text;
        EXPECT_STREQ(static_cast<char*>(o.getOID(' ')), c.back);
        EXPECT_EQ(o.getErrorCode(), 0);
    }
    ASN1ObjectIdentifier dot;
    dot.setOID("2.5.4.3");
    EXPECT_STREQ(static_cast<char*>(dot.getOID('.')), "2.5.4.3");
}

TEST(ASN1ObjectIdentifier, Failures) {
    ASN1ObjectIdentifier o;
    o.setOID("1 2 3");
    EXPECT_EQ(o.setOID("5"), 3);
    EXPECT_EQ(hexOf(o.getValue()), "2a03") << "content unchanged";
    std::string twenty;
    for (int i = 0; i < 20; ++i) twenty += "1 ";
    EXPECT_EQ(o.setOID(twenty.c_str()), 2);
    std::string nineteen;
    for (int i = 0; i < 19; ++i) nineteen += "1 ";
    EXPECT_EQ(o.setOID(nineteen.c_str()), 0);
    EXPECT_EQ(o.setOID("99999999999 1"), 3);

    struct {
        const char* content;
        int code;
    } gets[] = {{"", 2}, {"2a86", 1}, {"2a8080808001", 1}};
    for (const auto& c : gets) {
        auto v = hexv(c.content);
        o.setValue(v.data(), static_cast<long>(v.size()));
        EXPECT_EQ(o.getOID(' ').getLength(), 0) << c.content;
        EXPECT_EQ(o.getErrorCode(), c.code) << c.content;
    }
    // twenty subidentifiers
    std::string h(40, '0');
    for (size_t i = 0; i < 40; i += 2) h[i + 1] = '1';
    auto v = hexv(h);
    o.setValue(v.data(), static_cast<long>(v.size()));
    o.getOID(' ');
    EXPECT_EQ(o.getErrorCode(), 1);
}

}  // namespace

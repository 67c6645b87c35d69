// RPlainText: the record of the DER list of text items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ASN1Sequence.h"
#include "RPlainText.h"
#include "VectorFile.h"
#include "ByteStringHex.h"

namespace {

B514Q::ByteString bsOf(const std::string& hex) {
    std::string clean;
    for (char c : hex)
        if (c != ' ') clean += c;
    auto v = qxtest::fromHex(clean);
    return B514Q::ByteString(v.data(), static_cast<long>(v.size()));
}
using qxtest::hexOf;
std::string info(RPlainText& r) { return static_cast<char*>(r.getErrorInfo()); }

// Reach the record's sequence and the sequence's component table, to make an
// append fail the way an exhausted heap would.
struct RecordPeek : RPlainText {
    static ASN1Sequence RPlainText::*seq() { return &RecordPeek::m_SEQ; }
};
struct SeqPeek : ASN1Sequence {
    static ComponentInfo* ASN1Sequence::*table() { return &SeqPeek::m_pComponentInfo; }
};

TEST(RPlainText, AddEncodeGet) {
    RPlainText r;
    EXPECT_EQ(r.count(), 0);
    EXPECT_EQ(hexOf(r.toASN1Object()), "3000");
    EXPECT_EQ(r.add("abc"), 0);
    B514Q::ByteString bytes = bsOf("0102");
    EXPECT_EQ(r.add(bytes), 0);
    EXPECT_EQ(r.add(""), 0);
    EXPECT_EQ(r.add(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(r.count(), 4);
    EXPECT_EQ(hexOf(r.toASN1Object()), "300d0403616263040201020400" "0400");
    EXPECT_EQ(r.getErrorCode(), 0);
    EXPECT_EQ(hexOf(r.get(1)), "0102");
    EXPECT_EQ(r.getErrorCode(), 0);
    EXPECT_EQ(r.get(2).getLength(), 0);
    EXPECT_EQ(r.getErrorCode(), 0);

    EXPECT_EQ(r.get(4).getLength(), 0);
    EXPECT_EQ(r.getErrorCode(), 1);
    EXPECT_NE(info(r).find("RPlainText::get-m_SEQ(1),[ASN1Sequence.cpp:"), std::string::npos) << info(r);
    EXPECT_EQ(r.get(-1).getLength(), 0);
    EXPECT_EQ(r.getErrorCode(), 1);
    r.clear();
    EXPECT_EQ(r.count(), 0);
    EXPECT_EQ(hexOf(r.toASN1Object()), "3000");
}

TEST(RPlainText, DecodeVariants) {
    struct {
        const char* hex;
        bool implicitType;
        int rc;
        int count;
        const char* first;      // hex content of item 0
        const char* reencoded;  // hex
    } cases[] = {
        {"3000", false, 0, 0, "", "3000"},
        {"300d0403616263040201020402 2d35", false, 0, 3, "616263", "300d04036162630402010204022d35"},
        {"3080040161 0000", false, 0, 1, "61", "3003040161"},                    // BER, indefinite length
        {"30 0c 2480 040161 040162 0000 0400", false, 0, 2, "6162", "300c2480040161040162000004 00"},
        {"a007 3005 0403616263", false, 0, 1, "616263", "a00730050403616263"},  // [0] EXPLICIT
        {"a005 0403616263", true, 0, 1, "616263", "a0050403616263"},             // [0] IMPLICIT
        {"3003 020105", false, 0, 1, "", "3003020105"},
        {"3103 040161", false, 1, 0, "", "3000"},
        {"3005 0403 6162", false, 1, 0, "", "3000"},
        {"30", false, 1, 0, "", "3000"},
    };
    for (const auto& c : cases) {
        RPlainText r;
        r.add("stale");
        if (c.implicitType) r.setImplicitType();
        B514Q::ByteString der = bsOf(c.hex);
        EXPECT_EQ(r.fromASN1Object(der), c.rc) << c.hex;
        EXPECT_EQ(r.count(), c.count) << c.hex;
        if (c.count > 0 && c.first[0]) {
            EXPECT_EQ(hexOf(r.get(0)), c.first) << c.hex;
        }
        std::string want;
        for (const char* p = c.reencoded; *p; ++p)
            if (*p != ' ') want += *p;
        EXPECT_EQ(hexOf(r.toASN1Object()), want) << c.hex;
    }
    // The constructor decodes at once.
    B514Q::ByteString bad = bsOf("0400");
    RPlainText r(bad);
    EXPECT_EQ(r.getErrorCode(), 1);
    EXPECT_NE(info(r).find("RPlainText::fromASN1Object-m_SEQ(1),"), std::string::npos) << info(r);
    B514Q::ByteString good = bsOf("3003040161");
    EXPECT_EQ(RPlainText(good).getErrorCode(), 0);
}

TEST(RPlainText, ItemThatIsNoOctetString) {
    B514Q::ByteString der = bsOf("3008 040161 020105 0400");
    RPlainText r;
    ASSERT_EQ(r.fromASN1Object(der), 0);
    EXPECT_EQ(r.count(), 3);
    EXPECT_EQ(r.get(1).getLength(), 0);
    EXPECT_EQ(r.getErrorCode(), 2);
    EXPECT_NE(info(r).find("RPlainText::get-asnOctetStr(2),["), std::string::npos) << info(r);
    EXPECT_NE(info(r).find("ASN1OctetString::fromASN1Object-m_ucPrimitiveTag(2),"), std::string::npos) << info(r);
    EXPECT_NE(info(r).find("TagType(2)is not ASN1_TAG_OCTETSTRING"), std::string::npos) << info(r);
    EXPECT_EQ(hexOf(r.get(0)), "61");
    EXPECT_EQ(r.getErrorCode(), 0);
}

TEST(RPlainText, FailedAppendIsReported) {
    RPlainText r;
    ASSERT_EQ(r.add("one"), 0);
    ASN1Sequence& seq = r.*RecordPeek::seq();
    ComponentInfo* saved = seq.*SeqPeek::table();
    seq.*SeqPeek::table() = nullptr;  // no table: the sequence can't take the item
    EXPECT_EQ(r.add("two"), 3);
    seq.*SeqPeek::table() = saved;
    EXPECT_NE(info(r).find("RPlainText::add-m_SEQ(3),[ASN1Sequence.cpp:"), std::string::npos) << info(r);
    EXPECT_NE(info(r).find("The memory allocation is failed."), std::string::npos) << info(r);
    // The list is as before the failed append.
    EXPECT_EQ(r.count(), 1);
    EXPECT_EQ(hexOf(r.toASN1Object()), "300504036f6e65");
    EXPECT_EQ(r.add("two"), 0);
    EXPECT_EQ(r.count(), 2);
}

TEST(RPlainText, ManyItems) {
    RPlainText r;
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(r.add(std::to_string(i).c_str()), 0);
    B514Q::ByteString der = r.toASN1Object();
    RPlainText back;
    ASSERT_EQ(back.fromASN1Object(der), 0);
    ASSERT_EQ(back.count(), 5000);
    for (int i = 0; i < 5000; i += 499) {
        B514Q::ByteString& item = back.get(i);
        EXPECT_EQ(std::string(static_cast<char*>(item)), std::to_string(i));
    }
}

}  // namespace

#include <gtest/gtest.h>

#include <string>

#include "ASN1Integer.h"
#include "ASN1OctetString.h"
#include "ASN1Sequence.h"
#include "ASN1Set.h"
#include "Asn1TestUtil.h"

namespace {

TEST(ASN1Sequence, EmptyAndIndexing) {
    auto e = hexv("3000");
    ASN1Sequence s;
    ASSERT_EQ(s.fromASN1Object(e.data(), 2, false), 0);
    EXPECT_EQ(s.getComponentCount(), 0);

    auto d = hexv("3008020101800105a100");
    ASSERT_EQ(s.fromASN1Object(d.data(), static_cast<int>(d.size()), false), 0);
    ASSERT_EQ(s.getComponentCount(), 3);
    int tags[] = {2, -2, -2}, opts[] = {-2, 0, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.getTag(i), tags[i]) << i;
        EXPECT_EQ(s.getOptionNo(i), opts[i]) << i;
    }
    EXPECT_EQ(s.getTag(3), -1);
    EXPECT_EQ(s.getOptionNo(-1), -1);
    unsigned char* p = nullptr;
    int len = 0;
    ASSERT_EQ(s.getComponent(1, &p, &len), 0);
    EXPECT_EQ(qxtest::toHex(p, static_cast<size_t>(len)), "800105");
    EXPECT_EQ(p, d.data() + 5) << "by-reference components point into the caller's buffer";
    EXPECT_EQ(s.getComponent(5, &p, &len), 2);
    EXPECT_NE(std::string(static_cast<char*>(s.getErrorInfo())).find("Component No(3) <= index(5) Error"),
              std::string::npos);
    EXPECT_EQ(s.getComponent(5).getLength(), 0);
    EXPECT_EQ(s.getErrorCode(), 2);
    EXPECT_EQ(hexOf(s.getComponent(2)), "a100");
}

TEST(ASN1Sequence, IndefiniteComponents) {
    auto d = hexv("3080 30800201010000 0000");
    ASN1Sequence s;
    ASSERT_EQ(s.fromASN1Object(d.data(), static_cast<int>(d.size()), true), 0);
    ASSERT_EQ(s.getComponentCount(), 1);
    EXPECT_EQ(hexOf(s.getComponent(0)), "30800201010000");
}

TEST(ASN1Sequence, CutOffLastComponent) {
    auto d = hexv("300402010504");
    ASN1Sequence s;
    ASSERT_EQ(s.fromASN1Object(d.data(), static_cast<int>(d.size()), true), 0);
    ASSERT_EQ(s.getComponentCount(), 2);
    unsigned char* p;
    int len;
    ASSERT_EQ(s.getComponent(1, &p, &len), 0);
    EXPECT_EQ(len, 1);
    ASN1OctetString o;
    EXPECT_EQ(o.fromASN1Object(p, len, false), 1);
    // a component whose declared length runs past the content is cut to its end
    auto d2 = hexv("3005020105 0405");
    d2 = hexv("300502010504050000");
    ASSERT_EQ(s.fromASN1Object(d2.data(), 7, true), 0);
    ASSERT_EQ(s.getComponentCount(), 2);
    EXPECT_EQ(hexOf(s.getComponent(1)), "0405");
}

TEST(ASN1Sequence, SetVersusSequenceTag) {
    auto d = hexv("3103020105");
    ASN1Sequence s;
    EXPECT_EQ(s.fromASN1Object(d.data(), 5, true), 2);
    ASN1Set t;
    EXPECT_EQ(t.fromASN1Object(d.data(), 5, true), 0);
    EXPECT_EQ(t.getComponentCount(), 1);
}

TEST(ASN1Sequence, TableGrowth) {
    for (int n : {19, 20, 21, 40, 41, 1000, 100000}) {
        ASN1Sequence s;
        B514Q::ByteString nul = bsOf("0500");
        for (int i = 0; i < n; ++i) ASSERT_EQ(s.addComponent(nul, -1), 0);
        EXPECT_EQ(s.getComponentCount(), n);
        B514Q::ByteString enc = s.toASN1Object();
        ASN1Sequence back;
        ASSERT_EQ(back.fromASN1Object(enc), 0);
        EXPECT_EQ(back.getComponentCount(), n);
        EXPECT_EQ(hexOf(back.getComponent(n - 1)), "0500");
    }
}

TEST(ASN1Sequence, EncodeAddsAndTags) {
    ASN1Sequence s;
    B514Q::ByteString a = bsOf("020105"), b = bsOf("0400");
    s.addComponent(a, -1);
    s.addComponent(b, -1);
    EXPECT_EQ(hexOf(s.toASN1Object()), "3005020105" "0400");
    s.setImplicit(1, 0x80);
    EXPECT_EQ(hexOf(s.toASN1Object()), "a105020105" "0400");

    ASN1Set set;
    B514Q::ByteString x = bsOf("040102"), y = bsOf("040101");
    set.addComponent(x, -1);
    set.addComponent(y, -1);
    EXPECT_EQ(hexOf(set.toASN1Object()), "3106040102040101") << "insertion order, not sorted";

    auto d = hexv("3003020105");
    ASN1Sequence r;
    ASSERT_EQ(r.fromASN1Object(d.data(), 5, false), 0);
    B514Q::ByteString c = bsOf("020107");
    r.addComponent(c, -1);
    EXPECT_EQ(hexOf(r.toASN1Object()), "3006020105020107");
    EXPECT_EQ(hexv("3003020105"), d) << "the referenced buffer is untouched";

    ASN1Integer i;
    i.setInteger(9);
    i.setImplicit(4, 0x80);
    ASN1Sequence q;
    EXPECT_EQ(q.addComponent(i), 0);
    EXPECT_EQ(q.getOptionNo(0), 4);
    EXPECT_EQ(hexOf(q.toASN1Object()), "3003840109");
}

TEST(ASN1Sequence, OptionComponent) {
    auto d = hexv("3005800105a000");
    ASN1Sequence s;
    ASSERT_EQ(s.fromASN1Object(d.data(), static_cast<int>(d.size()), false), 0);
    EXPECT_EQ(hexOf(s.getOptionComponent(0)), "800105");
    EXPECT_EQ(s.getErrorCode(), 0);
    EXPECT_EQ(s.getOptionComponent(3).getLength(), 0);
    EXPECT_EQ(s.getErrorCode(), 2);
    EXPECT_NE(std::string(static_cast<char*>(s.getErrorInfo())).find("Option No(3) is not exist"), std::string::npos);
}

TEST(ASN1Sequence, RefusedComponentTagAndClear) {
    auto d = hexv("30020d00");
    ASN1Sequence s;
    EXPECT_EQ(s.fromASN1Object(d.data(), 4, true), 3);
    std::string chain = static_cast<char*>(s.getErrorInfo());
    EXPECT_EQ(chain.find("[ASN1Sequence.cpp:"), 0u) << chain;
    EXPECT_NE(chain.find("ASN1Sequence::fromASN1Object-this(3),"), std::string::npos) << chain;
    ASN1Set t;
    auto e = hexv("31020d00");
    EXPECT_EQ(t.fromASN1Object(e.data(), 4, true), 3);
    EXPECT_NE(std::string(static_cast<char*>(t.getErrorInfo())).find("-ExtractComponentInfo(3),"), std::string::npos);

    auto ok = hexv("a1053003020105");
    ASSERT_EQ(s.fromASN1Object(ok.data(), static_cast<int>(ok.size()), true), 0);
    EXPECT_EQ(s.getTaggedType(), 2);
    s.clear();
    EXPECT_EQ(s.getComponentCount(), 0);
    EXPECT_EQ(hexOf(s.toASN1Object()), "3000");
}

}  // namespace

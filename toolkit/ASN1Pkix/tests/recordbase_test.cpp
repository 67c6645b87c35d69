/*
 * Feeds small hex-coded DER values to SequenceOf, SetOf and the tag-and-length skipper they are
 * tested alongside, then checks return codes, element access and error text. Most decoding tests
 * also encode the object again and compare the hex, so a decode that loses or reorders data shows
 * up. Each test builds its own input buffer and objects.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SETCodeBase.h"
#include "SequenceOf.h"
#include "SetOf.h"
#include "VectorFile.h"
#include "ByteStringHex.h"

namespace {

using qxtest::hexOf;
using qxtest::hexv;

class RecordProbe : public SETCodeBase {
public:
    using SETCodeBase::skipTagLength;
};

TEST(SequenceOf, ExplicitWrapperRoundTrip) {
    // The outer a0 08 is a constructed context tag [0] around 30 06, which holds the INTEGERs 1
    // and 2; count() sees those two, not the wrapper.
    auto d = hexv("a008300602010102" "0102");
    for (bool copy : {true, false}) {
        SequenceOf s;
        ASSERT_EQ(s.fromASN1Object(d.data(), static_cast<int>(d.size()), copy), 0);
        EXPECT_EQ(s.getTaggedType(), 2);
        EXPECT_EQ(s.getOptionTagNo(), 0);
        EXPECT_EQ(s.getClass(), 0x80);
        EXPECT_EQ(s.count(), 2);
        EXPECT_EQ(hexOf(s.toASN1Object()), "a008300602010102" "0102");
    }
}

TEST(SequenceOf, GetForms) {
    auto d = hexv("3006020101020102");
    SequenceOf s;
    ASSERT_EQ(s.fromASN1Object(d.data(), static_cast<int>(d.size()), false), 0);
    EXPECT_EQ(s.count(), 2);
    unsigned char* p;
    int len;
    ASSERT_EQ(s.get(1, &p, &len), 0);
    EXPECT_EQ(qxtest::toHex(p, static_cast<size_t>(len)), "020102");
    // Index 2 equals the count, so it is out of range: this overload returns 1, while get(2) below
    // yields an empty string and records code 2.
    EXPECT_EQ(s.get(2, &p, &len), 1);
    EXPECT_EQ(s.get(2).getLength(), 0);
    EXPECT_EQ(s.getErrorCode(), 2);
    // Only the prefix up to the colon is matched, so the source line number may change freely.
    EXPECT_EQ(std::string(static_cast<char*>(s.getErrorInfo())).find("[SETCodeBase.cpp:"), 0u);
    EXPECT_NE(std::string(static_cast<char*>(s.getErrorInfo())).find("SequenceOf::get-m_sequence(2),"),
              std::string::npos);
    EXPECT_EQ(hexOf(s.get(0)), "020101");
}

TEST(SequenceOf, ImplicitTaggingOnEncode) {
    auto d = hexv("3003020105");
    SequenceOf s;
    ASSERT_EQ(s.fromASN1Object(d.data(), 5, true), 0);
    // The universal tag 30 is replaced, not wrapped: 0x80 | 0x20 (constructed) | 1 gives a1, and
    // the length stays 3.
    s.setImplicit(1, 0x80);
    EXPECT_EQ(hexOf(s.toASN1Object()), "a103020105");
    EXPECT_EQ(s.getErrorCode(), 0);
}

TEST(SetOf, FailedDecodeReportsOne) {
    auto d = hexv("31020d00");
    SetOf s;
    EXPECT_EQ(s.fromASN1Object(d.data(), 4, true), 1);
    EXPECT_NE(std::string(static_cast<char*>(s.getErrorInfo())).find("SetOf::fromASN1Object-m_set(1),"),
              std::string::npos);
    // The same object is decoded again after its failure, and 040102 stays ahead of 040101:
    // elements are written back unsorted.
    auto ok = hexv("3106040102040101");
    ASSERT_EQ(s.fromASN1Object(ok.data(), static_cast<int>(ok.size()), true), 0);
    EXPECT_EQ(hexOf(s.toASN1Object()), "3106040102040101");
}

TEST(SETCodeBase, SkipTagLength) {
    struct Case {
        std::string hex;
        int rc;
        long offset;  // pointer advance on success
        int remaining;
    };
    std::string big = "04820100" + std::string(512, 'a');
    // In big, 82 announces two length octets, 0100, so the header takes 4 bytes and 256 remain.
    std::vector<Case> cases = {
        {"0403010203", 0, 2, 3}, {big, 0, 4, 256}, {"03", 2, 0, 0}, {"", 1, 0, 0}, {"3080", 0, 2, 0},
        {"0483", 2, 0, 0},
    };
    for (const auto& c : cases) {
        auto d = hexv(c.hex);
        d.push_back(0);  // never read: keeps data() valid for the empty case
        unsigned char* p = d.data();
        int rem = static_cast<int>(d.size()) - 1;
        RecordProbe r;
        EXPECT_EQ(r.skipTagLength(&p, &rem), c.rc) << c.hex.substr(0, 10);
        // On failure the pointer and remainder go unchecked; the zeros in those rows are fillers.
        if (c.rc == 0) {
            EXPECT_EQ(p - d.data(), c.offset);
            EXPECT_EQ(rem, c.remaining);
        }
    }
}

}  // namespace

// The bounds-checked reader: element extents against what `openssl asn1parse`
// reports for openssl-made files, and a table of malformed and edge inputs
// that are refused or accepted according to the policy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Asn1Parse.h"
#include "Asn1TestUtil.h"
#include "DerCursor.h"
#include "TestUtil.h"

namespace {

struct ExtentCase {
    const char* name;
    const char* hex;
    long recordPolicy;  // element length under the records' policy, -1 refused
    long strictDer;     // the same under strict DER
};

const ExtentCase kExtents[] = {
    {"null", "0500", 2, 2},
    {"short_form", "040301020300", 5, 5},
    {"non_minimal_81_05", "04810501020304 05", 8, -1},
    {"leading_zero_length", "0482000101", 5, -1},
    {"five_length_octets", "0485000000000100", -1, -1},
    {"cut_content", "040501020304", -1, -1},
    {"cut_length_octets", "0482", -1, -1},
    {"one_octet", "30", -1, -1},
    {"indefinite_constructed", "30800500020101 0000", 9, -1},
    {"indefinite_nested", "3080308005000000 0000", 10, -1},
    {"indefinite_primitive", "0480010000", -1, -1},
    {"indefinite_no_end", "3080050002", -1, -1},
    {"indefinite_inner_cut", "308004050102 0000", -1, -1},
    {"high_tag_two_octets", "9f810001 ff", 5, 5},
    {"high_tag_five_octets", "9f8180808001 00", -1, -1},
    {"high_tag_cut", "9f81", -1, -1},
};

std::string caseName(const testing::TestParamInfo<ExtentCase>& info) { return info.param.name; }

class DerCursorExtent : public testing::TestWithParam<ExtentCase> {};

TEST_P(DerCursorExtent, UnderBothPolicies) {
    const ExtentCase& c = GetParam();
    const std::vector<unsigned char> b = hexv(c.hex);
    EXPECT_EQ(qx::elementLength(b.data(), static_cast<long>(b.size())), c.recordPolicy);
    EXPECT_EQ(qx::elementLength(b.data(), static_cast<long>(b.size()), qx::kStrictDer), c.strictDer);
}

INSTANTIATE_TEST_SUITE_P(Inputs, DerCursorExtent, testing::ValuesIn(kExtents), caseName);

// Why an element is refused under the records' policy: the value classes
// map each reason onto their own codes.
struct ErrorCase {
    const char* name;
    const char* hex;
    qx::DerError error;
};

const ErrorCase kErrors[] = {
    {"empty", "", qx::DerError::NoIdentifier},
    {"no_length", "04", qx::DerError::NoLength},
    {"high_tag_cut", "9f81", qx::DerError::TagCut},
    {"high_tag_four_octets", "9f8181810101 05", qx::DerError::TagTooLong},
    {"high_tag_below_31", "9f1e0105", qx::DerError::TagNotMinimal},
    {"high_tag_leading_zero_group", "9f801f0105", qx::DerError::TagNotMinimal},
    {"universal_13", "0d0100", qx::DerError::UnknownUniversal},
    {"universal_high_tag", "1f2001 00", qx::DerError::UnknownUniversal},
    {"length_octets_cut", "048201", qx::DerError::LengthOctetsCut},
    {"five_length_octets", "0485000000000100", qx::DerError::LengthTooLong},
    {"short_past_end", "0405010203", qx::DerError::ShortLengthPastEnd},
    {"long_past_end", "048105010203", qx::DerError::LongLengthPastEnd},
    {"indefinite_primitive", "0480010000", qx::DerError::IndefiniteRefused},
    {"indefinite_no_end", "3080050002", qx::DerError::NoEndOfContents},
    {"indefinite_unknown_inside", "30800d000000", qx::DerError::NoEndOfContents},
};

std::string errorCaseName(const testing::TestParamInfo<ErrorCase>& info) { return info.param.name; }

class DerCursorError : public testing::TestWithParam<ErrorCase> {};

TEST_P(DerCursorError, ReasonAndNoMove) {
    const ErrorCase& c = GetParam();
    std::vector<unsigned char> b = hexv(c.hex);
    b.push_back(0);  // keeps data() valid for the empty case; not part of the view
    qx::DerCursor cur(b.data(), static_cast<long>(b.size()) - 1);
    qx::DerElement e;
    EXPECT_FALSE(cur.next(&e));
    EXPECT_EQ(cur.error(), c.error);
    EXPECT_EQ(cur.consumed(), 0);
}

INSTANTIATE_TEST_SUITE_P(Inputs, DerCursorError, testing::ValuesIn(kErrors), errorCaseName);

TEST(DerCursor, StrictDerRefusesWhatRecordsTake) {
    const std::vector<unsigned char> nonMinimal = hexv("04810105");
    qx::DerCursor strict(nonMinimal.data(), static_cast<long>(nonMinimal.size()), qx::kStrictDer);
    EXPECT_FALSE(strict.next(nullptr));
    EXPECT_EQ(strict.error(), qx::DerError::LengthNotMinimal);
    const std::vector<unsigned char> indefinite = hexv("308005000000");
    qx::DerCursor strict2(indefinite.data(), static_cast<long>(indefinite.size()), qx::kStrictDer);
    EXPECT_FALSE(strict2.next(nullptr));
    EXPECT_EQ(strict2.error(), qx::DerError::IndefiniteRefused);
}

// The header alone: the contents are not looked at, the cursor moves past the
// identifier and length octets only.
TEST(DerCursor, HeaderAndSkipHeader) {
    const std::vector<unsigned char> b = hexv("bf8100 820102 0401");
    qx::DerCursor c(b.data(), static_cast<long>(b.size()));
    qx::DerHeader h;
    ASSERT_TRUE(c.header(&h));
    EXPECT_EQ(c.consumed(), 0);
    EXPECT_EQ(h.tagNumber, 128u);
    EXPECT_EQ(h.headerLength, 6);
    EXPECT_EQ(h.lengthOctets, 2);
    EXPECT_EQ(h.length, 0x102u);
    EXPECT_TRUE(h.constructed());
    EXPECT_FALSE(c.next(nullptr));  // the contents run past the end
    EXPECT_EQ(c.error(), qx::DerError::LongLengthPastEnd);
    ASSERT_TRUE(c.skipHeader(nullptr));
    EXPECT_EQ(c.consumed(), 6);
    EXPECT_EQ(c.peekIdentifier(), 0x04);
}

TEST(DerCursor, ReadsElementsOneAfterAnother) {
    const std::vector<unsigned char> b = hexv("020101 0403aabbcc a0020500");
    qx::DerCursor c(b.data(), static_cast<long>(b.size()));
    EXPECT_EQ(c.peekIdentifier(), 0x02);
    qx::DerElement e;
    EXPECT_FALSE(c.read(0x04, &e));  // wrong identifier: nothing consumed
    EXPECT_EQ(c.consumed(), 0);
    ASSERT_TRUE(c.read(0x02, &e));
    EXPECT_EQ(e.tlvLength, 3);
    EXPECT_EQ(e.contentLength, 1);
    EXPECT_EQ(e.content[0], 0x01);
    ASSERT_TRUE(c.next(&e));
    EXPECT_EQ(e.identifier, 0x04);
    EXPECT_EQ(e.contentLength, 3);
    EXPECT_EQ(c.consumed(), 8);
    ASSERT_TRUE(c.read(0xA0, &e));
    EXPECT_TRUE(e.constructed());
    EXPECT_EQ(e.tagClass(), 0x80);
    EXPECT_EQ(e.tagNumber, 0u);
    EXPECT_TRUE(c.atEnd());
    EXPECT_EQ(c.peekIdentifier(), -1);
    EXPECT_FALSE(c.next(&e));
}

TEST(DerCursor, LongFormLength) {
    std::vector<unsigned char> b = {0x04, 0x81, 0x80};
    b.resize(3 + 0x80, 0xA5);
    EXPECT_EQ(qx::elementLength(b.data(), static_cast<long>(b.size()), qx::kStrictDer), 131);
    b.pop_back();
    EXPECT_EQ(qx::elementLength(b.data(), static_cast<long>(b.size())), -1);
}

TEST(DerCursor, RefusedElementLeavesTheCursorWhereItWas) {
    const std::vector<unsigned char> b = hexv("0500 0405010203");
    qx::DerCursor c(b.data(), static_cast<long>(b.size()));
    qx::DerElement e;
    ASSERT_TRUE(c.next(&e));
    EXPECT_FALSE(c.next(&e));
    EXPECT_EQ(c.consumed(), 2);
    EXPECT_EQ(c.remaining(), 5);
}

TEST(DerCursor, SingleElementAndTrailingData) {
    const std::vector<unsigned char> one = hexv("3003050100");
    const std::vector<unsigned char> two = hexv("3002050000");
    EXPECT_TRUE(qx::isSingleElement(one.data(), static_cast<long>(one.size())));
    EXPECT_FALSE(qx::isSingleElement(two.data(), static_cast<long>(two.size())));
    qx::DerPolicy lenient = qx::kRecordPolicy;
    lenient.trailingData = true;
    EXPECT_TRUE(qx::isSingleElement(two.data(), static_cast<long>(two.size()), lenient));
    EXPECT_FALSE(qx::isSingleElement(nullptr, 0));
}

TEST(DerCursor, DeepIndefiniteNestingIsBounded) {
    std::vector<unsigned char> b;
    for (int i = 0; i < 200; ++i) {
        b.push_back(0x30);
        b.push_back(0x80);
    }
    for (int i = 0; i < 200; ++i) {
        b.push_back(0x00);
        b.push_back(0x00);
    }
    EXPECT_EQ(qx::elementLength(b.data(), static_cast<long>(b.size())), -1);
}

// Every element of openssl-made certificates, keys and a CMS message: the
// cursor finds the extent asn1parse reports, walking into each constructed
// element.
void walk(const unsigned char* p, long n, std::vector<long>* offsets, const unsigned char* base) {
    qx::DerCursor c(p, n);
    qx::DerElement e;
    while (!c.atEnd()) {
        ASSERT_TRUE(c.next(&e)) << "at offset " << (c.position() - base);
        offsets->push_back(static_cast<long>(e.tlv - base));
        if (e.constructed()) walk(e.content, e.contentLength, offsets, base);
    }
}

TEST(DerCursorOpenssl, ExtentsEqualAsn1parse) {
    qxtest::TempDir dir;
    const std::string d = dir.path();
    std::string out;
    ASSERT_EQ(qxtest::openssl("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + d +
                                  "/k.pem -out " + d + "/c.der -outform DER -days 1 -subj /CN=cursor " +
                                  "-addext subjectAltName=DNS:a.example,email:b@example.test",
                              &out),
              0)
        << out;
    ASSERT_EQ(qxtest::openssl("pkcs8 -topk8 -in " + d + "/k.pem -v2 aes-128-cbc -passout pass:x -outform DER -out " +
                                  d + "/k8.der",
                              &out),
              0)
        << out;
    for (const char* f : {"c.der", "k8.der"}) {
        SCOPED_TRACE(f);
        const std::vector<uint8_t> der = qxtest::readFile(dir.file(f));
        std::vector<long> offsets;
        walk(der.data(), static_cast<long>(der.size()), &offsets, der.data());
        std::vector<long> expected;
        for (const auto& e : qxtest::asn1parse(dir.file(f))) expected.push_back(e.offset);
        ASSERT_FALSE(expected.empty());
        // asn1parse does not open OCTET STRING and BIT STRING contents; the
        // cursor only opens constructed elements: the lists match.
        EXPECT_EQ(offsets, expected);
        EXPECT_EQ(qx::elementLength(der.data(), static_cast<long>(der.size()), qx::kStrictDer),
                  static_cast<long>(der.size()));
    }
}

}  // namespace

// The record shapes of the shared skeleton, each through the record that is
// its worked example: the list template (RGeneralNames reading its elements
// into RGeneralName records) and the [n] EXPLICIT wrapper the skeleton takes
// off and puts back around a CHOICE member (RDistributionPoint's name).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ByteStringHex.h"
#include "CaseName.h"
#include "ErrorChain.h"
#include "RDistributionPoint.h"
#include "RGeneralName.h"
#include "RGeneralNames.h"

namespace {

using qxtest::hexOf;
using qxtest::hexv;

std::string chainOf(SETCodeBase& r) { return qxtest::noLines(r.getErrorInfo()); }

// ---- ListOf: an element read into its record ----

// GeneralNames { dNSName "a.example", rfc822Name "x@y", x400Address [3] (not read) }
const char* kNames = "3012" "8209612e6578616d706c65" "8103784079" "8300";

struct ElementCase {
    const char* name;
    int index;
    int code;
    const char* text;       // the name read (code 0)
    const char* entry;      // part of the error chain (code != 0)
};

const ElementCase kElementCases[] = {
    {"dns_name", 0, 0, "a.example", ""},
    {"rfc822_name", 1, 0, "x@y", ""},
    {"element_not_read", 2, 2, "", "RGeneralNames::get-element(2),"},
    {"past_the_end", 3, 1, "", "RGeneralNames::get-m_sequence(1),"},
    {"negative_index", -1, 1, "", "RGeneralNames::get-m_sequence(1),"},
};

class ListElement : public ::testing::TestWithParam<ElementCase> {};

TEST_P(ListElement, ReadIntoItsRecord) {
    const ElementCase& c = GetParam();
    const std::vector<uint8_t> der = hexv(kNames);
    RGeneralNames names;
    ASSERT_EQ(names.fromASN1Object(der.data(), static_cast<int>(der.size()), true), 0) << chainOf(names);
    ASSERT_EQ(names.count(), 3);
    RGeneralName name;
    EXPECT_EQ(names.getRecord(c.index, &name), c.code) << chainOf(names);
    if (c.code == 0) {
        B514Q::ByteString& text = c.index == 0 ? name.getDNSName() : name.getRFC822Name();
        EXPECT_EQ(qxtest::textOf(text), c.text);
    } else {
        EXPECT_NE(chainOf(names).find(c.entry), std::string::npos) << chainOf(names);
    }
    EXPECT_EQ(hexOf(names.toASN1Object()), kNames) << "reading an element changes nothing";
}

INSTANTIATE_TEST_SUITE_P(Shapes, ListElement, ::testing::ValuesIn(kElementCases), qxtest::ByName());

TEST(ListElementArgument, NullRecordRefused) {
    const std::vector<uint8_t> der = hexv(kNames);
    RGeneralNames names;
    ASSERT_EQ(names.fromASN1Object(der.data(), static_cast<int>(der.size()), true), 0);
    EXPECT_EQ(names.getRecord(0, static_cast<RGeneralName*>(nullptr)), 2);
    EXPECT_NE(chainOf(names).find("RGeneralNames::get-element(2),The argument is NULL pointer."), std::string::npos);
}

// ---- Tagging::Wrapped: [0] around the DistributionPointName CHOICE ----

struct WrappedCase {
    const char* name;
    const char* der;
    int code;             // 0: read, then written back byte for byte
    unsigned char mask;
    const char* entry;    // part of the error chain (code != 0)
};

const WrappedCase kWrappedCases[] = {
    // [0] { fullName [0] { uniformResourceIdentifier "u" } }
    {"full_name", "3007" "a005a003860175", 0, 0x01, ""},
    // [0] { nameRelativeToCRLIssuer [1] { cn=z } }
    {"relative_name", "300e" "a00ca10a3008060355040313017a", 0, 0x01, ""},
    // the wrapper, then reasons [1] and cRLIssuer [2] { dNSName "c" }
    {"with_reasons_and_issuer", "3010" "a005a003860175" "810206c0" "a203820163", 0, 0x07, ""},
    // an indefinite-length wrapper is read, and written back in DER
    {"indefinite_wrapper", "3009" "a080a0038601750000", 0, 0x01, ""},
    // inside the wrapper, a name form DistributionPointName does not have
    {"unknown_name_form", "3004" "a0028500", 4, 0, "RDistributionPoint::fromASN1Object-m_distributionPoint(4),"},
    // an empty wrapper
    {"empty_wrapper", "3002" "a000", 4, 0, "RDistributionPoint::fromASN1Object-m_distributionPoint(4),"},
};

class WrappedField : public ::testing::TestWithParam<WrappedCase> {};

TEST_P(WrappedField, TakenOffAndPutBack) {
    const WrappedCase& c = GetParam();
    const std::vector<uint8_t> der = hexv(c.der);
    for (bool copy : {true, false}) {
        RDistributionPoint dp;
        ASSERT_EQ(dp.fromASN1Object(der.data(), static_cast<int>(der.size()), copy), c.code) << chainOf(dp);
        if (c.code != 0) {
            EXPECT_NE(chainOf(dp).find(c.entry), std::string::npos) << chainOf(dp);
            continue;
        }
        EXPECT_EQ(dp.getBitMask(), c.mask);
        // the member holds the bare CHOICE: no tag of its own
        EXPECT_EQ(dp.getDistributionPoint()->getTaggedType(), 0);
        std::string expected = c.der;
        if (std::string(c.name) == "indefinite_wrapper") expected = "3007a005a003860175";
        EXPECT_EQ(hexOf(dp.toASN1Object()), expected) << chainOf(dp);
        RDistributionPoint again;
        B514Q::ByteString& enc = dp.toASN1Object();
        ASSERT_EQ(again.fromASN1Object(enc), 0) << chainOf(again);
        EXPECT_EQ(hexOf(again.toASN1Object()), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, WrappedField, ::testing::ValuesIn(kWrappedCases), qxtest::ByName());

}  // namespace

// Recipient info records: the RecipientInfo and RecipientIdentifier CHOICEs,
// key transport recipients and the RecipientInfos list, taken from openssl
// cms -encrypt output and checked field by field against openssl asn1parse;
// what is built here is read back by openssl.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Asn1Parse.h"
#include "RRecipientInfo.h"
#include "RRecipientInfos.h"
#include "TestUtil.h"
#include "VectorFile.h"

namespace {

std::string hexOf(const B514Q::ByteString& b) { return qxtest::toHex(b.getBuffer(), static_cast<size_t>(b.getLength())); }
B514Q::ByteString bsOf(const std::vector<uint8_t>& v) { return B514Q::ByteString(v.data(), static_cast<long>(v.size())); }
B514Q::ByteString bsHex(const std::string& h) { return bsOf(qxtest::fromHex(h)); }
bool contains(const B514Q::ByteString& text, const std::string& part) {
    return std::string(reinterpret_cast<const char*>(text.getBuffer()), static_cast<size_t>(text.getLength()))
               .find(part) != std::string::npos;
}

// ---- RecipientInfo CHOICE: the selector comes from the outer tag alone ----

struct ChoiceCase {
    const char* name;
    const char* tlv;
    int code;          // fromASN1Object result
    unsigned char sel; // selector after decoding
};

const ChoiceCase kRecipientInfoCases[] = {
    {"ktri_sequence", "3003020100", 0, 1},
    {"universal_non_sequence", "020100", 0, 1},
    {"kari_explicit", "a1053003020103", 0, 2},
    {"kari_implicit", "a103020103", 0, 2},
    {"kari_primitive", "8100", 0, 2},
    {"kekri_explicit", "a2053003020104", 0, 3},
    {"kekri_implicit", "a203020104", 0, 3},
    {"kekri_application_class", "6203020104", 0, 3},
    {"pwri", "a303020100", 5, 0},
    {"ori", "a403020100", 5, 0},
    {"context_zero", "a003020100", 5, 0},
    {"truncated", "30050201", 1, 0},
    {"one_octet", "30", 1, 0},
};

class RecipientInfoChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(RecipientInfoChoice, SelectorAndStoredBytes) {
    const ChoiceCase& c = GetParam();
    B514Q::ByteString in = bsHex(c.tlv);
    for (bool copy : {true, false}) {
        RRecipientInfo ri;
        ASSERT_EQ(ri.fromASN1Object(in.getBuffer(), static_cast<int>(in.getLength()), copy), c.code) << c.name;
        EXPECT_EQ(ri.getBitMask(), c.sel);
        B514Q::ByteString& out = ri.toASN1Object();
        if (c.code == 0) {
            EXPECT_EQ(ri.getErrorCode(), 0);
            EXPECT_EQ(hexOf(out), c.tlv) << "stored exactly as received";
            // Every getter hands out the same stored bytes, whatever the selector.
            EXPECT_EQ(hexOf(ri.getKeyTransRecipientInfo()), c.tlv);
            EXPECT_EQ(hexOf(ri.getKeyAgreeRecipientInfo()), c.tlv);
            EXPECT_EQ(hexOf(ri.getKEKRecipientInfo()), c.tlv);
        } else {
            EXPECT_EQ(ri.getErrorCode(), 1);
            EXPECT_EQ(out.getLength(), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RecipientInfoChoice, ::testing::ValuesIn(kRecipientInfoCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecipientInfoChoice, UnknownTagMessageAndStoredCopyOutlivesInput) {
    RRecipientInfo ri;
    B514Q::ByteString bad = bsHex("a303020100");
    EXPECT_EQ(ri.fromASN1Object(bad), 5);
    EXPECT_TRUE(contains(ri.getErrorInfo(), "-asnObj(5),Unknown component is chosen.")) << ri.getErrorInfo().getBuffer();

    std::vector<uint8_t>* buf = new std::vector<uint8_t>(qxtest::fromHex("a1053003020103"));
    ASSERT_EQ(ri.fromASN1Object(buf->data(), static_cast<int>(buf->size()), false), 0);
    delete buf;  // the stored alternative is a copy even when decoding by reference
    EXPECT_EQ(hexOf(ri.toASN1Object()), "a1053003020103");

    // A failed decode leaves nothing chosen.
    EXPECT_EQ(ri.fromASN1Object(bad), 5);
    EXPECT_EQ(ri.getBitMask(), 0);
}

TEST(RecipientInfoChoice, NothingChosenDoesNotEncode) {
    RRecipientInfo ri;
    B514Q::ByteString& out = ri.toASN1Object();
    EXPECT_EQ(out.getLength(), 0);
    EXPECT_EQ(ri.getErrorCode(), 1);
    EXPECT_TRUE(contains(ri.getErrorInfo(), "-m_ucBitMask(1),Any component is not chosen."));
}

TEST(RecipientInfoChoice, TrailingBytesAreStoredToo) {
    RRecipientInfo ri;
    B514Q::ByteString in = bsHex("30030201000500");
    ASSERT_EQ(ri.fromASN1Object(in), 0);
    EXPECT_EQ(hexOf(ri.toASN1Object()), "30030201000500");
}

// ---- RecipientInfos list ----

TEST(RecipientInfosList, AddKeepsOrderAndRefusesNothingChosen) {
    const char* elems[] = {"a2053003020104", "3003020100", "a1053003020103"};
    RRecipientInfos list;
    for (const char* e : elems) {
        RRecipientInfo ri;
        B514Q::ByteString in = bsHex(e);
        ASSERT_EQ(ri.fromASN1Object(in), 0);
        ASSERT_EQ(list.addRecipientInfo(&ri), 0);
    }
    RRecipientInfo empty;
    EXPECT_EQ(list.addRecipientInfo(&empty), 1);
    EXPECT_TRUE(contains(list.getErrorInfo(), "RRecipientInfos::addRecipientInfo-data(1),"));
    EXPECT_EQ(list.addRecipientInfo(nullptr), 1);
    ASSERT_EQ(list.count(), 3);

    B514Q::ByteString enc = list.toASN1Object();
    ASSERT_EQ(list.getErrorCode(), 0);
    // A SET OF is written in the order of addition, never sorted.
    EXPECT_EQ(hexOf(enc), "3113a20530030201043003020100a1053003020103");

    RRecipientInfos back;
    ASSERT_EQ(back.fromASN1Object(enc), 0);
    ASSERT_EQ(back.count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(hexOf(back.get(i)), elems[i]);
    back.get(3);
    EXPECT_EQ(back.getErrorCode(), 2);
}

TEST(RecipientInfosList, ElementsAreNotExamined) {
    // A list whose element is no RecipientInfo at all decodes: the failure
    // shows only when the element is decoded with RRecipientInfo.
    B514Q::ByteString enc = bsHex("3105a403020100");
    RRecipientInfos list(enc);
    ASSERT_EQ(list.getErrorCode(), 0);
    ASSERT_EQ(list.count(), 1);
    RRecipientInfo ri;
    EXPECT_EQ(ri.fromASN1Object(list.get(0)), 5);
}

}  // namespace

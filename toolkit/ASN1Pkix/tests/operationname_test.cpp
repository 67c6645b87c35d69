// The operation names in error-info chains: an entry names the operation
// that recorded it, also when that operation called another one of the same
// object first, and the name does not outlive the operation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ASN1BitString.h"
#include "ASN1Object.h"
#include "ASN1Sequence.h"
#include "ASN1UTCTime.h"
#include "ByteStringHex.h"
#include "CaseName.h"
#include "RAnotherName.h"
#include "RMacData.h"
#include "RPBEParameter.h"
#include "SETCodeBase.h"

using qxtest::bsHex;
using qxtest::hexv;

namespace {

// The chain without the "[file:line]" parts, which move with every edit.
// (A plain scan: std::regex draws a false warning from GCC's sanitizer builds.)
bool isWhere(const std::string& s, size_t open, size_t* close) {
    size_t colon = s.find(':', open + 1);
    size_t end = s.find(']', open + 1);
    if (colon == std::string::npos || end == std::string::npos || colon > end || colon == open + 1) return false;
    if (end == colon + 1) return false;
    for (size_t i = colon + 1; i < end; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    *close = end;
    return true;
}

std::string entries(B514Q::ByteString& info) {
    const std::string s(static_cast<const char*>(info), info.getLength());
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        size_t close = 0;
        if (s[i] == '[' && isWhere(s, i, &close)) {
            i = close;
            continue;
        }
        out += s[i];
    }
    return out;
}

// Gives the running operation's name of any value object to the test. (A
// derived probe class would not do: a decode resets the record to a fresh
// object of its own class.)
struct ValueNameAccess : ASN1Object {
    static const char* of(const ASN1Object& o) { return o.*(&ValueNameAccess::m_pszFuncName); }
};
struct RecordNameAccess : SETCodeBase {
    static const char* of(const SETCodeBase& r) { return r.*(&RecordNameAccess::m_pszFuncName); }
};
struct NameAccess {
    static const char* of(const ASN1Object& o) { return ValueNameAccess::of(o); }
    static const char* of(const SETCodeBase& r) { return RecordNameAccess::of(r); }
};

struct DecodeCase {
    const char* name;
    std::function<int(B514Q::ByteString& der, std::string* chain, std::string* after)> decode;
    std::string hex;
    int code;
    const char* chain;
};

template <class R>
std::function<int(B514Q::ByteString&, std::string*, std::string*)> decoderOf() {
    return [](B514Q::ByteString& der, std::string* chain, std::string* after) {
        R r;
        int rc = r.fromASN1Object(der);
        *chain = entries(r.getErrorInfo());
        *after = NameAccess::of(r);
        return rc;
    };
}

// Each check follows a nested decode of the same record, whose name used to
// linger and is now the record's own again.
const DecodeCase kDecodeCases[] = {
    {"MacData iteration count zero", decoderOf<RMacData>(),
     "3030 3021300906052b0e03021a05000414" + std::string(40, '1') + "04082222222222222222 020100", 11,
     "RMacData::fromASN1Object-m_iterations(11),The iteration count is out of range."},
    {"PBEParameter iteration count zero", decoderOf<RPBEParameter>(), "300d 04081122334455667788 020100", 9,
     "RPBEParameter::fromASN1Object-m_iterationCount(9),The iteration count is out of range."},
    {"AnotherName value cut off", decoderOf<RAnotherName>(), "3009 06032a0304 a0050c01", 6,
     "RAnotherName::fromASN1Object-asnSeq(6),ASN1 Format(Length) Error"},
    {"high tag number cut off", decoderOf<ASN1Object>(), "9f81", 3,
     "ASN1Object::fromASN1Object-GetHighTag(3),Length error."},
    {"UTCTime text too short", decoderOf<ASN1UTCTime>(), "1703313233", 3,
     "ASN1UTCTime::fromASN1Object-checkUTCTime(3),ASN1UTCTime::checkUTCTime-length(1),Invalid GMT Format"},
};

class DecodeNames : public ::testing::TestWithParam<DecodeCase> {};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

TEST_P(DecodeNames, EntryNamesTheRecordingOperation) {
    const DecodeCase& c = GetParam();
    B514Q::ByteString der = bsHex(c.hex);
    std::string chain, after;
    EXPECT_EQ(c.decode(der, &chain, &after), c.code);
    EXPECT_EQ(chain, c.chain);
    EXPECT_EQ(after, "") << "the name outlived the decode";
}

INSTANTIATE_TEST_SUITE_P(Records, DecodeNames, ::testing::ValuesIn(kDecodeCases), qxtest::ByName());

TEST(OperationName, GetterOverAnotherGetter) {
    ASN1Sequence seq;
    B514Q::ByteString der = bsHex("3003020105");
    ASSERT_EQ(seq.fromASN1Object(der), 0);
    EXPECT_EQ(seq.getComponent(1).getLength(), 0);
    EXPECT_EQ(seq.getErrorCode(), 2);
    EXPECT_EQ(entries(seq.getErrorInfo()),
              "ASN1Sequence::getComponent-this(2),ASN1Sequence::getComponent-index(2),"
              "Component No(1) <= index(1) Error");
    EXPECT_STREQ(NameAccess::of(seq), "");
}

TEST(OperationName, SetterOverAnotherSetter) {
    ASN1BitString bits;
    const unsigned char zeros[2] = {0, 0};
    EXPECT_EQ(bits.setBitString(zeros, 2, true), 1);
    EXPECT_EQ(entries(bits.getErrorInfo()),
              "ASN1BitString::setBitString-this(1),ASN1BitString::setBitString-nLen(1),The input data value is null.");
    EXPECT_STREQ(NameAccess::of(bits), "");
}

}  // namespace

// Small helpers shared by the processing-class tests: byte strings to and
// from hex and text, and the elements asn1parse reports at one depth.
#pragma once
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Asn1Parse.h"
#include "ByteString.h"
#include "ByteStringHex.h"
#include "VectorFile.h"

namespace qxproc {

using qxtest::bsHex;
using qxtest::bsOf;
using qxtest::hexOf;
inline std::string str(const B514Q::ByteString& b) { return qxtest::textOf(b); }
inline std::vector<uint8_t> bytes(const B514Q::ByteString& b) { return qxtest::vecOf(b); }
inline std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
inline std::vector<qxtest::ParsedElem> atDepth(const std::vector<qxtest::ParsedElem>& all, int depth) {
    std::vector<qxtest::ParsedElem> out;
    for (const auto& e : all)
        if (e.depth == depth) out.push_back(e);
    return out;
}

// The KCDSA domain parameters p, q and g of a published vector: as the three
// INTEGERs asn1parse shows, and as a key class's parseKCDSAParam reads them.
inline void expectKcdsaDomain(const std::vector<qxtest::ParsedElem>& ints, const qxtest::VectorRecord& r) {
    ASSERT_EQ(ints.size(), 3u);
    EXPECT_EQ(lower(ints[0].value), r.str("p"));
    EXPECT_EQ(lower(ints[1].value), r.str("q"));
    EXPECT_EQ(lower(ints[2].value), r.str("g"));
}
template <class KeyUtil>
void expectKcdsaDomain(KeyUtil& u, B514Q::ByteString& params, const qxtest::VectorRecord& r) {
    B514Q::ByteString p, q, g;
    ASSERT_EQ(u.parseKCDSAParam(params, &p, &q, &g), 0) << str(u.getErrorInfo());
    EXPECT_EQ(hexOf(p), r.str("p"));
    EXPECT_EQ(hexOf(q), r.str("q"));
    EXPECT_EQ(hexOf(g), r.str("g"));
}

}  // namespace qxproc

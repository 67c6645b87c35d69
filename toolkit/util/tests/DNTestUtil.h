// Helpers of the DN text and comparison tests: byte strings from hex and
// text, names built attribute by attribute from value TLVs, string TLVs of
// each type, and code page 949 text by iconv.
#pragma once
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "RAttributeTypeAndValue.h"
#include "RRDNSequence.h"
#include "RRelativeDistinguishedName.h"
#include "TestUtil.h"
#include "VectorFile.h"
#include "ByteStringHex.h"

namespace dntest {

using qxtest::hexOf;
using qxtest::bsHex;
using qxtest::textOf;
inline B514Q::ByteString bsOf(const std::string& t) {
    return B514Q::ByteString(reinterpret_cast<const unsigned char*>(t.data()), static_cast<long>(t.size()));
}
inline std::string hexText(const std::string& s) {
    return qxtest::toHex(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// DER length octets.
inline std::string lenHex(size_t n) {
    std::vector<uint8_t> out;
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else {
        std::vector<uint8_t> digits;
        for (size_t m = n; m; m >>= 8) digits.insert(digits.begin(), static_cast<uint8_t>(m & 0xff));
        out.push_back(static_cast<uint8_t>(0x80 | digits.size()));
        out.insert(out.end(), digits.begin(), digits.end());
    }
    return qxtest::toHex(out);
}
inline std::string tlv(const std::string& tagHex, const std::string& contentHex) {
    return tagHex + lenHex(contentHex.size() / 2) + contentHex;
}
inline std::string utf8(const std::string& s) { return tlv("0c", hexText(s)); }
inline std::string printable(const std::string& s) { return tlv("13", hexText(s)); }
inline std::string ia5(const std::string& s) { return tlv("16", hexText(s)); }
inline std::string teletex(const std::string& s) { return tlv("14", hexText(s)); }
inline std::string bmp(const std::string& unitsHex) { return tlv("1e", unitsHex); }

// An attribute: OID text with blanks and the value TLV in hex.
using Attr = std::pair<std::string, std::string>;

// A name from its RDNs in DER order, each a list of attributes.
inline void makeName(RRDNSequence* name, std::initializer_list<std::vector<Attr>> rdns) {
    name->clear();
    for (const auto& r : rdns) {
        RRelativeDistinguishedName rdn;
        for (const auto& a : r) {
            RAttributeTypeAndValue atv;
            atv.setType(a.first.c_str());
            B514Q::ByteString v = bsHex(a.second);
            atv.setValue(v);
            rdn.add(&atv);
        }
        name->add(&rdn);
    }
}

// UTF-8 text in code page 949, by iconv.
inline std::string cp949(const std::string& utf8Text) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("in"), utf8Text);
    std::string out;
    int rc = qxtest::runCommand("iconv -f UTF-8 -t CP949 " + dir.file("in"), &out);
    return rc == 0 ? out : std::string();
}

}  // namespace dntest

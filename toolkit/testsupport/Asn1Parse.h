// Runs `openssl asn1parse` on a DER file and returns its elements, so tests can
// compare decoded fields with an independent parser.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qxtest {

struct ParsedElem {
    long offset = 0;
    int depth = 0;
    int headerLen = 0;
    long length = 0;  // -1 for an indefinite length
    bool constructed = false;
    std::string type;   // "SEQUENCE", "OBJECT", "INTEGER", "cont [ 0 ]", ...
    std::string value;  // what follows the ':' after the type, trimmed
    // The complete TLV, cut from the file's bytes.
    std::vector<uint8_t> tlv(const std::vector<uint8_t>& file) const;
    // The content octets.
    std::vector<uint8_t> content(const std::vector<uint8_t>& file) const;
};

// Parses `path` (DER); fails the calling test through an empty result when
// openssl is missing or refuses the file.
std::vector<ParsedElem> asn1parse(const std::string& path, const std::string& extraArgs = "");

// Numeric OID text with blanks ("2 5 4 3") for the names asn1parse prints.
std::string oidOfName(const std::string& name);

}  // namespace qxtest

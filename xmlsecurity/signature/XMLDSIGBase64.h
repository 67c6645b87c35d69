// Base64 of signature values, digests and certificates in XML Signature
// markup, over the toolkit's codec: encode writes one line without line
// breaks, decode skips white space first. Both raise 12011 with the
// toolkit's text when it refuses.
#pragma once
#include <string>
#include <vector>

class XMLDSIGBase64 {
public:
    static std::string encode(const std::vector<unsigned char>& data);
    static std::vector<unsigned char> decode(const std::string& text);
};

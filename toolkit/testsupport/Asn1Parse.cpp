#include "Asn1Parse.h"

#include <cstdio>
#include <map>
#include <sstream>

#include "TestUtil.h"

namespace qxtest {

std::vector<uint8_t> ParsedElem::tlv(const std::vector<uint8_t>& file) const {
    long end = length < 0 ? static_cast<long>(file.size()) : offset + headerLen + length;
    return std::vector<uint8_t>(file.begin() + offset, file.begin() + end);
}

std::vector<uint8_t> ParsedElem::content(const std::vector<uint8_t>& file) const {
    long begin = offset + headerLen;
    long end = length < 0 ? static_cast<long>(file.size()) : begin + length;
    return std::vector<uint8_t>(file.begin() + begin, file.begin() + end);
}

static std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::vector<ParsedElem> asn1parse(const std::string& path, const std::string& extraArgs) {
    std::vector<ParsedElem> out;
    std::string text;
    if (openssl("asn1parse -inform DER -in " + shq(path) + " " + extraArgs, &text) != 0) return out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        ParsedElem e;
        char lbuf[32];
        int consumed = 0;
        if (std::sscanf(line.c_str(), " %ld:d=%d hl=%d l=%31s %n", &e.offset, &e.depth, &e.headerLen, lbuf,
                        &consumed) != 4)
            continue;
        std::string l = lbuf;
        e.length = l == "inf" ? -1 : std::stol(l);
        std::string rest = line.substr(static_cast<size_t>(consumed));
        e.constructed = rest.compare(0, 4, "cons") == 0;
        size_t colon = rest.find(':');
        std::string afterKind = colon == std::string::npos ? "" : rest.substr(colon + 1);
        size_t colon2 = afterKind.find(':');
        e.type = trim(colon2 == std::string::npos ? afterKind : afterKind.substr(0, colon2));
        e.value = colon2 == std::string::npos ? "" : trim(afterKind.substr(colon2 + 1));
        if (e.type == "EOC") continue;
        out.push_back(e);
    }
    return out;
}

std::string oidOfName(const std::string& name) {
    static const std::map<std::string, std::string> names = {
        {"commonName", "2 5 4 3"},
        {"surname", "2 5 4 4"},
        {"serialNumber", "2 5 4 5"},
        {"countryName", "2 5 4 6"},
        {"localityName", "2 5 4 7"},
        {"stateOrProvinceName", "2 5 4 8"},
        {"streetAddress", "2 5 4 9"},
        {"organizationName", "2 5 4 10"},
        {"organizationalUnitName", "2 5 4 11"},
        {"title", "2 5 4 12"},
        {"givenName", "2 5 4 42"},
        {"emailAddress", "1 2 840 113549 1 9 1"},
        {"domainComponent", "0 9 2342 19200300 100 1 25"},
        {"userId", "0 9 2342 19200300 100 1 1"},
        {"rsaEncryption", "1 2 840 113549 1 1 1"},
        {"rsassaPss", "1 2 840 113549 1 1 10"},
        {"id-ecPublicKey", "1 2 840 10045 2 1"},
        {"dsaEncryption", "1 2 840 10040 4 1"},
        {"ED25519", "1 3 101 112"},
        {"ED448", "1 3 101 113"},
        {"X25519", "1 3 101 110"},
        {"X448", "1 3 101 111"},
        {"prime256v1", "1 2 840 10045 3 1 7"},
        {"secp384r1", "1 3 132 0 34"},
        {"secp224r1", "1 3 132 0 33"},
        {"secp521r1", "1 3 132 0 35"},
        {"secp256k1", "1 3 132 0 10"},
        {"sect233k1", "1 3 132 0 26"},
        {"sect233r1", "1 3 132 0 27"},
        {"sha256", "2 16 840 1 101 3 4 2 1"},
        {"sha384", "2 16 840 1 101 3 4 2 2"},
        {"sha512", "2 16 840 1 101 3 4 2 3"},
        {"sha1", "1 3 14 3 2 26"},
        {"mgf1", "1 2 840 113549 1 1 8"},
        {"sha256WithRSAEncryption", "1 2 840 113549 1 1 11"},
        {"ecdsa-with-SHA256", "1 2 840 10045 4 3 2"},
        {"dhpublicnumber", "1 2 840 10046 2 1"},
    };
    auto it = names.find(name);
    return it == names.end() ? "" : it->second;
}

}  // namespace qxtest

// The hashes and DigestInfo encodings the RSA tests sign: Hash(m) by the
// vector file's hash name, and the DER DigestInfo (RFC 8017 section 9.2,
// note 1) that PKCS#1 v1.5 signing pads.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "MD5.h"
#include "SHA1.h"
#include "SHA256.h"
#include "SHA512.h"
#include "VectorFile.h"

namespace qxtest {

inline std::vector<uint8_t> digestOf(const std::string& hash, const std::vector<uint8_t>& m) {
    std::vector<uint8_t> d(64);
    uint32_t n = (uint32_t)m.size();
    if (hash == "MD5") { E_MD5(d.data(), m.data(), n); d.resize(16); }
    else if (hash == "SHA-1") { E_SHA1(d.data(), m.data(), n); d.resize(20); }
    else if (hash == "SHA-256") { E_SHA256(d.data(), m.data(), n); d.resize(32); }
    else if (hash == "SHA-512") { E_SHA512(d.data(), m.data(), n); }
    else ADD_FAILURE() << hash;
    return d;
}

// DigestInfo ::= SEQUENCE { digestAlgorithm AlgorithmIdentifier (parameters NULL), digest OCTET STRING }
inline std::vector<uint8_t> digestInfo(const std::string& hash, const std::vector<uint8_t>& digest) {
    static const std::map<std::string, std::string> prefix = {
        {"MD5", "3020300c06082a864886f70d020505000410"},
        {"SHA-1", "3021300906052b0e03021a05000414"},
        {"SHA-256", "3031300d060960864801650304020105000420"},
        {"SHA-512", "3051300d060960864801650304020305000440"},
    };
    std::vector<uint8_t> out = fromHex(prefix.at(hash));
    out.insert(out.end(), digest.begin(), digest.end());
    return out;
}

}  // namespace qxtest

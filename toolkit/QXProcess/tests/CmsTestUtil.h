// Helpers of the CMS message tests: the openssl command line as the outside
// peer (enc for raw CBC, dgst for SHA-1, cms for whole messages), the RFC 3217
// key wraps done with those commands step by step, and small byte helpers.
#pragma once
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ByteString.h"
#include "ByteStringHex.h"
#include "TestUtil.h"

namespace qxcms {

using Bytes = std::vector<uint8_t>;
using qxtest::bsOf;
using qxtest::hexOf;
using qxtest::textOf;
using qxtest::vecOf;

inline std::string hexv(const Bytes& b) { return qxtest::hexOf(b); }
inline Bytes unhex(const std::string& h) { return qxtest::hexv(h); }

inline Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline Bytes sub(const Bytes& a, size_t pos, size_t n) { return Bytes(a.begin() + pos, a.begin() + pos + n); }
inline Bytes rev(Bytes a) { return Bytes(a.rbegin(), a.rend()); }

inline bool contains(const B514Q::ByteString& chain, const std::string& part) {
    return textOf(chain).find(part) != std::string::npos;
}

// The legacy provider beside the default one (RC2, SEED, DES).
const char kProviders[] = " -provider legacy -provider default";

// openssl enc without padding: `cipher` in CBC ("des-ede3-cbc", "rc2-40-cbc").
inline Bytes opensslCbc(const std::string& cipher, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& in) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("in"), in);
    std::string out;
    const int rc = qxtest::openssl("enc -" + cipher + (encrypt ? " -e" : " -d") + " -nopad -K " + hexv(key) +
                                       " -iv " + hexv(iv) + " -in " + dir.file("in") + " -out " + dir.file("out") +
                                       kProviders,
                                   &out);
    EXPECT_EQ(rc, 0) << out;
    return qxtest::readFile(dir.file("out"));
}

inline Bytes opensslSha1(const Bytes& in) {
    qxtest::TempDir dir;
    qxtest::writeFile(dir.file("in"), in);
    std::string out;
    EXPECT_EQ(qxtest::openssl("dgst -sha1 -binary -out " + dir.file("out") + " " + dir.file("in"), &out), 0) << out;
    return qxtest::readFile(dir.file("out"));
}

const char kWrapIV[] = "4adda22c79e82105";

// RFC 3217's wrap around a prepared block (CEK || ICV for triple DES,
// LCEKPAD || ICV for RC2): the checksum, both encryptions and the reversal,
// each by openssl.
inline Bytes referenceWrap(const std::string& cipher, const Bytes& kek, const Bytes& body, const Bytes& iv) {
    Bytes icv = sub(opensslSha1(body), 0, 8);
    Bytes temp1 = opensslCbc(cipher, true, kek, iv, cat(body, icv));
    return opensslCbc(cipher, true, kek, unhex(kWrapIV), rev(cat(iv, temp1)));
}

// The inverse: the block (without ICV) and whether the checksum matched.
inline Bytes referenceUnwrap(const std::string& cipher, const Bytes& kek, const Bytes& wrapped, bool* checksumOk) {
    Bytes temp2 = rev(opensslCbc(cipher, false, kek, unhex(kWrapIV), wrapped));
    Bytes block = opensslCbc(cipher, false, kek, sub(temp2, 0, 8), sub(temp2, 8, temp2.size() - 8));
    Bytes body = sub(block, 0, block.size() - 8);
    *checksumOk = sub(opensslSha1(body), 0, 8) == sub(block, block.size() - 8, 8);
    return body;
}

}  // namespace qxcms

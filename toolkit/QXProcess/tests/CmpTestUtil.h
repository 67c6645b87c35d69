// Shared pieces of the CMP processing tests: the fixtures of data/cmp
// (make_cmp.sh), a session holding the fixture user's keys, a protected ir
// built on it, the message's ProtectedPart cut out by `openssl asn1parse`, and
// the independent PasswordBasedMac computation of data/pbm_check.py.
#pragma once
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Asn1Parse.h"
#include "ByteString.h"
#include "ByteStringHex.h"
#include "PCMPCodeBase.h"
#include "PPKIBody.h"
#include "PPKIHeader.h"
#include "PPKIProtection.h"
#include "RCertReqMessages.h"
#include "RCertReqMsg.h"
#include "RPKIMessage.h"
#include "TestUtil.h"

namespace cmptest {

using B514Q::ByteString;
using Bytes = std::vector<uint8_t>;

inline std::string path(const std::string& name) { return std::string(QX_TEST_DATA_DIR) + "/cmp/" + name; }
inline Bytes fixtureBytes(const std::string& name) { return qxtest::readFile(path(name)); }
inline ByteString bs(const Bytes& v) { return ByteString(v.data(), static_cast<long>(v.size())); }
inline ByteString fixture(const std::string& name) { return bs(fixtureBytes(name)); }
inline Bytes vec(const ByteString& b) { return qxtest::vecOf(b); }

// A session with the fixture user's sign pair and certificate, KM pair and
// certificate, and the CA certificate.
inline void fillSession(PCMPCodeBase& s) {
    ByteString key = fixture("user_key.der"), cert = fixture("user_cert.der");
    ASSERT_EQ(s.setSignKeyCert(key, cert), 0) << static_cast<char*>(s.getErrorInfo());
    ByteString kmKey = fixture("km_key.der"), kmCert = fixture("km_cert.der");
    ASSERT_EQ(s.setKmKeyCert(kmKey, kmCert), 0) << static_cast<char*>(s.getErrorInfo());
    s.m_bsCaCert = fixture("ca_cert.der");
    ASSERT_EQ(s.parseCaCert(), 0);
    s.m_bsCaKmCert = s.m_bsCaCert;
    s.m_bsSenderDN = "c=KR, o=pki, cn=user";
    s.m_bsRecipientDN = "c=KR, o=pki, cn=Test CA";
}

// An ir with one sign request; the header's protectionAlg is set by
// `protect` before the body goes in.
template <class SetAlg>
void buildMessage(PCMPCodeBase& s, RPKIMessage& msg, SetAlg setAlg) {
    PPKIHeader header;
    ByteString kid("ref-0001"), nonce(Bytes(128, 0x5a).data(), 128), none;
    ASSERT_EQ(header.setSenderInfo(s.m_bsSenderDN, kid, nonce), 0);
    ASSERT_EQ(header.setRecipientInfo(s.m_bsRecipientDN, none, none), 0);
    ASSERT_EQ(setAlg(header), 0) << static_cast<char*>(header.getErrorInfo());
    ASSERT_EQ(header.setPKIHeader(&msg), 0);
    PPKIBody body;
    RCertReqMsg req;
    ASSERT_EQ(body.composePKIBody(&req, &s, 0), 0) << static_cast<char*>(body.getErrorInfo());
    RCertReqMessages reqs;
    ASSERT_EQ(reqs.add(&req), 0);
    RPKIBody pkiBody;
    ASSERT_EQ(pkiBody.setInitializationRequest(&reqs), 0);
    ASSERT_EQ(msg.setBody(&pkiBody), 0);
}

// SEQUENCE { header, body } cut from a DER PKIMessage by asn1parse.
inline Bytes protectedPart(const Bytes& message) {
    qxtest::TempDir d;
    qxtest::writeFile(d.file("m.der"), message);
    auto all = qxtest::asn1parse(d.file("m.der"));
    std::vector<qxtest::ParsedElem> top;
    for (const auto& e : all)
        if (e.depth == 1) top.push_back(e);
    if (top.size() < 2) return {};
    Bytes content = top[0].tlv(message);
    Bytes body = top[1].tlv(message);
    content.insert(content.end(), body.begin(), body.end());
    Bytes out = {0x30};
    size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else if (n < 0x100) {
        out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
    } else {
        out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// The protection BIT STRING's octets (after the unused-bits octet).
inline Bytes protectionBits(const Bytes& message) {
    qxtest::TempDir d;
    qxtest::writeFile(d.file("m.der"), message);
    auto all = qxtest::asn1parse(d.file("m.der"));
    for (size_t i = 0; i + 1 < all.size(); ++i)
        if (all[i].depth == 1 && all[i].type == "cont [ 0 ]" && all[i + 1].type == "BIT STRING") {
            Bytes c = all[i + 1].content(message);
            if (!c.empty()) c.erase(c.begin());
            return c;
        }
    return {};
}

// pbm_check.py's answer: "match <owf> <mac> <count> <salt>" (or "mismatch
// ..."), and for the secret placed before the salt "swapped match" or
// "swapped mismatch".
struct PbmAnswer {
    std::string line;
    std::string swapped;
};
inline PbmAnswer pythonPbm(const Bytes& message, const std::string& secret) {
    qxtest::TempDir d;
    qxtest::writeFile(d.file("m.der"), message);
    std::string out;
    qxtest::runCommand("python3 " + qxtest::shq(std::string(QX_TEST_DATA_DIR) + "/pbm_check.py") + " " +
                           d.file("m.der") + " " + qxtest::shq(secret) + " " + PPKIHeader::kBuiltInSalt + " 2>&1",
                       &out);
    const size_t nl = out.find('\n');
    if (nl == std::string::npos) return {out, ""};
    const size_t end = out.find('\n', nl + 1);
    return {out.substr(0, nl), out.substr(nl + 1, end == std::string::npos ? std::string::npos : end - nl - 1)};
}

inline bool opensslVerifies(const std::string& digest, const Bytes& spki, const Bytes& data, const Bytes& sig) {
    qxtest::TempDir d;
    qxtest::writeFile(d.file("pub.der"), spki);
    qxtest::writeFile(d.file("data"), data);
    qxtest::writeFile(d.file("sig"), sig);
    std::string out;
    return qxtest::openssl("dgst -" + digest + " -keyform DER -verify " + d.file("pub.der") + " -signature " +
                               d.file("sig") + " " + d.file("data"),
                           &out) == 0 &&
           out.find("Verified OK") != std::string::npos;
}

}  // namespace cmptest

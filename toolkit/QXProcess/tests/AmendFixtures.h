// The parties of the signed-data amendment, counter-signature and
// signed-and-enveloped-data tests, made once by data/make_cmsamend.sh: a root
// CA ("ca"), signers "signer1" (RSA 2048, subjectKeyIdentifier) and "signer2"
// (RSA 2048, none), counter-signers "counter1" (RSA 2048, a subjectKey-
// Identifier that is not the hash of its key) and "counter2" (RSA 1024, none),
// recipients "recipient1" (RSA 2048), "recipient2" (RSA 1024) and
// "recipientec" (EC P-256), and a CRL of the root.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "ByteString.h"
#include "ProcessTestUtil.h"
#include "TestUtil.h"

namespace qxamend {

using qxproc::bsOf;
using qxproc::bytes;
using qxproc::str;

inline std::string dataDir() { return std::string(QX_TEST_DATA_DIR); }
inline std::string file(const std::string& name) { return dataDir() + "/cmsamend/" + name; }

struct Party {
    std::string name;
    std::string certPem;
    std::string keyPem;
    B514Q::ByteString cert;   // DER certificate
    B514Q::ByteString pkcs8;  // DER PrivateKeyInfo
};

inline Party party(const std::string& name) {
    Party p;
    p.name = name;
    p.certPem = file(name + ".pem");
    p.keyPem = file(name + ".key");
    p.cert = bsOf(qxtest::readFile(file(name + ".der")));
    p.pkcs8 = bsOf(qxtest::readFile(file(name + ".p8")));
    return p;
}

inline std::string caPem() { return file("ca.pem"); }

// python3 running one of the checking scripts of data/ with arguments;
// its exit status, and its output in *out.
inline int script(const std::string& name, const std::string& args, std::string* out) {
    return qxtest::runCommand("python3 " + qxtest::shq(dataDir() + "/" + name) + " " + args + " 2>&1", out);
}

// Index of the only occurrence of needle in hay, or -1 (also when it occurs twice).
inline long findOnce(const std::vector<uint8_t>& hay, const std::vector<uint8_t>& needle) {
    long found = -1;
    if (needle.empty() || needle.size() > hay.size()) return -1;
    for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        if (!std::equal(needle.begin(), needle.end(), hay.begin() + static_cast<long>(i))) continue;
        if (found >= 0) return -1;
        found = static_cast<long>(i);
    }
    return found;
}

inline bool containsBytes(const std::vector<uint8_t>& hay, const std::vector<uint8_t>& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

}  // namespace qxamend

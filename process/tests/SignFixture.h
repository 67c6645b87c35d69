// The fixture of the signing and login tests: the stand-in dialog's answer
// with the test signing certificate (under the test root) and its key in
// openssl's PKCS#8, `openssl cms -verify` against the test root and its
// intermediate with the signer checked, and frames unwrapped by the fake
// server.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DialogStandIn.h"

namespace dialog {

// A confirmed selection of the test signing certificate.
inline Answer Signer() {
    static const std::string cert = FileText(kCms + "sign256.der");
    static const std::string key = Pkcs8Der(kCms + "sign256.key.pem");
    Answer a = Confirmed();
    memset(a.info.szSignCert, 0, sizeof a.info.szSignCert);
    memset(a.info.szSignPriKey, 0, sizeof a.info.szSignPriKey);
    Put(a.info.szSignCert, &a.info.nSignCertLen, cert);
    Put(a.info.szSignPriKey, &a.info.nSignPriKeyLen, key);
    return a;
}

class SignFixture : public StandInFixture {
protected:
    std::string Chain() {
        qxtest::writeFile(tmp.file("chain.pem"), FileText(kCms + "root.pem") + FileText(kCms + "ica.pem"));
        return tmp.file("chain.pem");
    }
    // The content of the DER SignedData (a ContentInfo) after `openssl cms
    // -verify` against the test root, with the signer checked. With
    // detached set, der is a bare SignedData verified over content.
    std::string Verified(const std::string& der, bool detached = false, const std::string& content = std::string()) {
        std::string in = der;
        if (detached) {
            std::string py;
            qxtest::writeFile(tmp.file("bare.der"), der);
            EXPECT_EQ(qxtest::runPython(R"PY(
import sys
def l(n):
    if n < 128: return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, 'big')
    return bytes([0x80 | len(b)]) + b
sd = open(sys.argv[1], 'rb').read()
body = bytes.fromhex('06092a864886f70d010702') + b'\xa0' + l(len(sd)) + sd
open(sys.argv[2], 'wb').write(b'\x30' + l(len(body)) + body)
)PY",
                                        {tmp.file("bare.der"), tmp.file("ci.der")}, &py),
                      0)
                << py;
            in = FileText(tmp.file("ci.der"));
        }
        qxtest::writeFile(tmp.file("sd.der"), in);
        qxtest::writeFile(tmp.file("content"), content);
        qxtest::writeFile(tmp.file("out"), std::string());
        std::string out;
        EXPECT_EQ(qxtest::openssl("cms -verify -inform DER -in " + qxtest::shq(tmp.file("sd.der")) +
                                      (detached ? " -content " + qxtest::shq(tmp.file("content")) : std::string()) +
                                      " -CAfile " + qxtest::shq(Chain()) + " -signer " +
                                      qxtest::shq(tmp.file("signer.pem")) + " -out " + qxtest::shq(tmp.file("out")),
                                  &out),
                  0)
            << out;
        EXPECT_EQ(qxtest::openssl("x509 -in " + qxtest::shq(tmp.file("signer.pem")) + " -outform DER -out " +
                                  qxtest::shq(tmp.file("signer.der"))),
                  0);
        EXPECT_EQ(FileText(tmp.file("signer.der")), FileText(kCms + "sign256.der"));
        return FileText(tmp.file("out"));
    }
    // Verified over content, with a signing time.
    void Verify(const std::string& der, const std::string& content, bool detached = false) {
        EXPECT_EQ(Verified(der, detached, content), content);
        std::string printed;
        ASSERT_EQ(qxtest::openssl("cms -cmsout -print -inform DER -in " + qxtest::shq(tmp.file("sd.der")), &printed), 0);
        EXPECT_NE(printed.find("signingTime"), std::string::npos);
    }
    // The payload of a frame of the given type, unwrapped by the fake server.
    std::string Unframe(const std::string& text, int type) {
        std::vector<std::string> r = server->Ask("unframe " + text);
        EXPECT_EQ(r.size(), 2u) << ptest::Join(r);
        if (r.size() != 2) return "";
        EXPECT_EQ(r[0], std::to_string(type));
        return ptest::Unhex(r[1]);
    }
    qxtest::TempDir tmp;
};

}  // namespace dialog

// The fixture of the signing and login tests: the stand-in dialog's answer
// with a signing certificate under the test root and its clear key, and the
// SignedData checked over its content with the signer and a signing time;
// frames unwrapped by the fake server. Two signers: RSA (the key in
// openssl's PKCS#8), checked by `openssl cms -verify` against the test root
// and its intermediate; and KCDSA (the key as the user's store holds it,
// encrypted PKCS#8 opened with the store password by the toolkit, as the
// selection window does), which no outside tool verifies: the toolkit checks
// the signature, `openssl cms -cmsout -print` reads the structure.
#pragma once
#include <algorithm>
#include <cstring>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DialogStandIn.h"
#include "ToolkitBytes.h"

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

inline const std::string kKcdsa = std::string(QX_TEST_DATA_DIR) + "/kcdsa/";

// The signers the signing commands are run with.
struct SignerKind {
    const char* name;
    bool kcdsa;
};
inline const SignerKind kRsaSigner{"Rsa", false};
inline const SignerKind kKcdsaSigner{"Kcdsa", true};
inline void PrintTo(const SignerKind& k, std::ostream* os) { *os << k.name; }
inline std::string SignerName(const ::testing::TestParamInfo<SignerKind>& i) { return i.param.name; }

// The signature algorithm the toolkit names for a KCDSA key with SHA-256.
inline const char kKcdsaSha256Oid[] = "1.2.410.200004.1.38";

class SignFixture : public StandInFixture {
protected:
    void UseSigner(const SignerKind& kind) { kind_ = kind; }
    bool Kcdsa() const { return kind_.kcdsa; }
    // The certificate and the clear key of the signer in use.
    std::string SignerCert() {
        return kind_.kcdsa ? FileText(kKcdsa + "signCert.der") : FileText(kCms + "sign256.der");
    }
    std::string SignerKey() {
        if (!kind_.kcdsa) return Pkcs8Der(kCms + "sign256.key.pem");
        // The store's form opened with its password by the toolkit.
        const std::string sealed = FileText(kKcdsa + "signPri.key");
        ToolkitBytes in(Context()->m_hToolkit), out(Context()->m_hToolkit);
        EXPECT_EQ(in.Set(sealed.data(), static_cast<int>(sealed.size())), 0);
        EXPECT_EQ(PriKeyDecrypt(Context()->m_hToolkit, const_cast<char*>("fixture-pass"), in.get(), out.get()), 0);
        return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(out.length()));
    }
    // A confirmed selection of the signer in use: for RSA the test signing
    // certificate, for KCDSA its certificate with the identity fixture's
    // VID random.
    Answer SignerAnswer() {
        if (!kind_.kcdsa) return Signer();
        Answer a = Confirmed();
        memset(a.info.szSignCert, 0, sizeof a.info.szSignCert);
        memset(a.info.szSignPriKey, 0, sizeof a.info.szSignPriKey);
        Put(a.info.szSignCert, &a.info.nSignCertLen, SignerCert());
        std::string key = SignerKey();
        Put(a.info.szSignPriKey, &a.info.nSignPriKeyLen, key);
        std::fill(key.begin(), key.end(), '\0');
        return a;
    }
    std::string Chain() {
        qxtest::writeFile(tmp.file("chain.pem"), FileText(kCms + "root.pem") + FileText(kCms + "ica.pem"));
        return tmp.file("chain.pem");
    }
    // A bare SignedData wrapped into a ContentInfo.
    std::string Wrapped(const std::string& der) {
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
        return FileText(tmp.file("ci.der"));
    }
    // The content of the DER SignedData (a ContentInfo) after `openssl cms
    // -verify` against the test root (the toolkit's check for a KCDSA
    // signer), with the signer checked. With detached set, der is a bare
    // SignedData verified over content.
    std::string Verified(const std::string& der, bool detached = false, const std::string& content = std::string()) {
        if (kind_.kcdsa) return ToolkitVerified(der, detached, content);
        const std::string in = detached ? Wrapped(der) : der;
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
        EXPECT_EQ(FileText(tmp.file("signer.der")), SignerCert());
        return FileText(tmp.file("out"));
    }
    // Verified over content, with a signing time.
    void Verify(const std::string& der, const std::string& content, bool detached = false) {
        EXPECT_EQ(Verified(der, detached, content), content);
        std::string printed;
        ASSERT_EQ(qxtest::openssl("cms -cmsout -print -inform DER -in " + qxtest::shq(tmp.file("sd.der")), &printed), 0);
        EXPECT_NE(printed.find("signingTime"), std::string::npos);
    }
    // The content of a KCDSA SignedData as the toolkit verifies it (a bare
    // SignedData over content when detached), with the signer and a signing
    // time of the last minutes checked, and its structure read by openssl.
    std::string ToolkitVerified(const std::string& der, bool detached, const std::string& content) {
        qxtest::writeFile(tmp.file("sd.der"), detached ? Wrapped(der) : der);
        void* const tk = Context()->m_hToolkit;
        ToolkitBytes sd(tk), data(tk), signer(tk);
        EXPECT_EQ(sd.Set(der.data(), static_cast<int>(der.size())), 0);
        if (detached) {
            EXPECT_EQ(data.Set(content.data(), static_cast<int>(content.size())), 0);
        }
        int count = 0;
        const int rc = CMSProcessSignedData(tk, detached ? 0x04 : 0, sd.get(), data.get(), &count);
        EXPECT_EQ(rc, 0) << ToolkitError();
        EXPECT_EQ(count, 1);
        if (rc != 0) return "<not verified>";
        char when[64] = {0};
        EXPECT_EQ(CMSGetSignerCert(tk, 0, signer.get(), when), 0) << ToolkitError();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(signer.data()), static_cast<size_t>(signer.length())),
                  SignerCert());
        struct tm t {};
        EXPECT_NE(strptime(when, "%Y%m%d%H%M%S", &t), nullptr) << when;
        t.tm_isdst = -1;
        const double age = difftime(time(nullptr), mktime(&t));
        EXPECT_TRUE(age > -120 && age < 600) << when;
        SignatureAlgorithmIsKcdsa();
        if (detached) return content;
        return std::string(reinterpret_cast<const char*>(data.data()), static_cast<size_t>(data.length()));
    }
    // The SignedData in sd.der as openssl reads it: a signing time, and the
    // signer's signature algorithm KCDSA with SHA-256.
    void SignatureAlgorithmIsKcdsa() {
        std::string printed;
        ASSERT_EQ(qxtest::openssl("cms -cmsout -print -inform DER -in " + qxtest::shq(tmp.file("sd.der")), &printed),
                  0);
        EXPECT_NE(printed.find("signingTime"), std::string::npos);
        const size_t at = printed.rfind("signatureAlgorithm:");
        ASSERT_NE(at, std::string::npos) << printed;
        const size_t alg = printed.find("algorithm:", at + 19);
        ASSERT_NE(alg, std::string::npos) << printed;
        const std::string line = printed.substr(alg, printed.find('\n', alg) - alg);
        EXPECT_NE(line.find(std::string("(") + kKcdsaSha256Oid + ")"), std::string::npos) << line;
    }
    std::string ToolkitError() {
        char text[2048] = {0};
        QX_GetErrInfo(Context()->m_hToolkit, sizeof text, text);
        return text;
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
    SignerKind kind_ = kRsaSigner;
};

}  // namespace dialog

// The certificates and keys of the SignedData tests, made once per test
// program by the openssl command line: a root CA and signers with RSA keys of
// 1024 and 2048 bits (one of them with a subjectKeyIdentifier extension),
// each as PEM files for openssl and as DER certificate and PKCS #8 key here.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ByteString.h"
#include "OpensslCa.h"
#include "ProcessTestUtil.h"
#include "TestUtil.h"

namespace qxcms {

using qxproc::bsOf;
using qxproc::bytes;
using qxproc::str;

struct Signer {
    std::string name;
    std::string certPem;
    std::string keyPem;
    B514Q::ByteString cert;   // DER certificate
    B514Q::ByteString pkcs8;  // DER PrivateKeyInfo
};

class Pki {
public:
    static Pki& get() {
        static Pki pki;
        return pki;
    }
    const qxtest::TempDir& dir() const { return m_dir; }
    std::string rootPem() const { return m_ca.certFile(); }
    B514Q::ByteString rootDer() const { return bsOf(qxtest::readFile(m_ca.derFile())); }
    const std::string& error() const { return m_error; }
    // "rsa1024", "rsa2048", "rsa2048ski" (with a subjectKeyIdentifier extension
    // that is not the SHA-1 of the key bits), "other2048"; each made on first
    // use, since every test runs in a process of its own.
    const Signer& signer(const std::string& name) {
        if (m_signers.find(name) == m_signers.end()) {
            if (name == "rsa1024") make(name, "rsa:1024", "/CN=Signer 1024/O=QX Test", "1001", "");
            if (name == "rsa2048") make(name, "rsa:2048", "/CN=Signer 2048/O=QX Test", "1002", "");
            if (name == "rsa2048ski")
                make(name, "rsa:2048", "/CN=Signer SKI/O=QX Test", "1003",
                     "subjectKeyIdentifier=0102030405060708090a0b0c0d0e0f1011121314\n");
            if (name == "other2048") make(name, "rsa:2048", "/CN=Other Signer/O=QX Test", "1004", "");
            EXPECT_TRUE(m_error.empty()) << m_error;
        }
        return m_signers.at(name);
    }

private:
    Pki() : m_ca(m_dir, "rsa:2048", "/CN=CMS Test Root/O=QX Test") {
        if (!m_ca.ok()) m_error = m_ca.error();
    }
    void make(const std::string& name, const std::string& keySpec, const std::string& subject,
              const std::string& serial, const std::string& ext) {
        if (!m_ca.issue(name, keySpec, subject, serial, ext)) {
            m_error += m_ca.error();
            return;
        }
        Signer s;
        s.name = name;
        s.certPem = m_dir.file(name + ".pem");
        s.keyPem = m_dir.file(name + ".key");
        s.cert = bsOf(qxtest::readFile(m_dir.file(name + ".der")));
        std::string out;
        const std::string p8 = m_dir.file(name + ".p8");
        if (qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + s.keyPem + " -outform DER -out " + p8, &out) != 0)
            m_error += out;
        s.pkcs8 = bsOf(qxtest::readFile(p8));
        m_signers[name] = s;
    }

    qxtest::TempDir m_dir;
    qxtest::OpensslCa m_ca;
    std::string m_error;
    std::map<std::string, Signer> m_signers;
};

inline std::string tlvHex(const std::vector<uint8_t>& v) { return qxproc::hexOf(bsOf(v)); }

// Index of the first occurrence of needle in hay, or -1.
inline long findBytes(const std::vector<uint8_t>& hay, const std::vector<uint8_t>& needle) {
    if (needle.empty() || needle.size() > hay.size()) return -1;
    for (size_t i = 0; i + needle.size() <= hay.size(); ++i)
        if (std::equal(needle.begin(), needle.end(), hay.begin() + static_cast<long>(i))) return static_cast<long>(i);
    return -1;
}

}  // namespace qxcms

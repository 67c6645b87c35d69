// The test PKI of the XML adapter's tests, made once per program with the
// openssl command line: a root, a signing pair and a key-management pair of
// one holder, a revoked signer, a self-signed signer, and the root's CRL on
// a loopback folder served by python3. The test build of the XML library
// takes the root as its only trusted certificate (QXXML_TEST_ROOTS, read
// when the library is loaded), and the selection window's stand-in answers
// with the holder's two pairs.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../../certui/tests/HttpDirectory.h"
#include "CXMLInterface.h"
#include "OpensslCa.h"
#include "SelectCertRecords.h"
#include "TestUtil.h"

namespace xmlpki {

inline std::string fileText(const std::string& path) {
    std::vector<uint8_t> v = qxtest::readFile(path);
    return std::string(v.begin(), v.end());
}

class Pki {
public:
    static Pki& get() {
        static Pki p;  // made on first use, its server ends with the program
        return p;
    }
    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }
    const qxtest::TempDir& dir() const { return m_dir; }
    std::string file(const std::string& name) const { return m_dir.file(name); }
    std::string text(const std::string& name) const { return fileText(m_dir.file(name)); }
    // The CRL requests the loopback folder saw.
    size_t crlRequests() const {
        size_t n = 0;
        for (const std::string& p : m_http.asked())
            if (p.find("root.crl") != std::string::npos) ++n;
        return n;
    }

    ~Pki() {
        // Out of the working folder before it goes.
        if (chdir("/") != 0) m_error = "chdir";
    }

private:
    Pki() : m_ca(m_dir, "rsa:2048", "/C=KR/O=Test/CN=XML Test Root", "365", kCaArgs) {
        if (!m_http.ok()) {
            m_error = "no loopback server";
            return;
        }
        if (!m_ca.ok()) {
            m_error = m_ca.error();
            return;
        }
        const std::string common = "certificatePolicies=1.2.410.200004.5.2.1.2\n"
                                   "authorityKeyIdentifier=keyid,issuer\nsubjectKeyIdentifier=hash\n"
                                   "crlDistributionPoints=URI:" + m_http.url() + "/root.crl\n"
                                   "authorityInfoAccess=caIssuers;URI:" + m_http.url() + "/issuer.der\n";
        const std::string signing = "keyUsage=critical,digitalSignature,nonRepudiation\n" + common;
        const std::string keyMgmt = "keyUsage=critical,keyEncipherment,dataEncipherment\n" + common;
        if (!m_ca.issue("sign", "rsa:2048", "/C=KR/O=Test/CN=Holder", "0x31", signing) ||
            !m_ca.issue("km", "rsa:2048", "/C=KR/O=Test/CN=Holder", "0x32", keyMgmt) ||
            !m_ca.issue("revoked", "rsa:2048", "/C=KR/O=Test/CN=Revoked", "0x33", signing) ||
            !m_ca.crl("root_crl", "R\t301231000000Z\t240101000000Z\t33\tunknown\t/C=KR/O=Test/CN=Revoked\n")) {
            m_error = m_ca.error();
            return;
        }
        std::string out;
        for (const char* name : {"sign", "km", "revoked"}) {
            const std::string n(name);
            if (qxtest::openssl("pkcs8 -topk8 -nocrypt -in " + qxtest::shq(file(n + ".key")) + " -outform DER -out " +
                                    qxtest::shq(file(n + ".p8.der")),
                                &out) != 0) {
                m_error = out;
                return;
            }
        }
        if (qxtest::openssl("req -x509 -newkey rsa:2048 -nodes -keyout " + qxtest::shq(file("self.key")) + " -out " +
                                qxtest::shq(file("self.pem")) + " -subj /C=KR/O=Test/CN=Self -days 30 -addext " +
                                "keyUsage=critical,digitalSignature,nonRepudiation",
                            &out) != 0) {
            m_error = out;
            return;
        }
        qxtest::writeFile(m_http.file("root.crl"), qxtest::readFile(file("root_crl.der")));
        qxtest::writeFile(m_http.file("issuer.der"), qxtest::readFile(m_ca.derFile()));
        // The library reads its roots when it is loaded; its toolkit keeps
        // its caches in the working directory.
        setenv("QXXML_TEST_ROOTS", m_ca.certFile().c_str(), 1);
        if (chdir(m_work.path().c_str()) != 0) m_error = "chdir";
    }

    static constexpr const char* kCaArgs =
        "-addext basicConstraints=critical,CA:true -addext keyUsage=critical,keyCertSign,cRLSign";
    qxtest::TempDir m_dir, m_work;
    winfx::HttpDirectory m_http;
    qxtest::OpensslCa m_ca;
    std::string m_error;
};

// The selection window's stand-in: the holder's signing and key-management
// pairs (plain PKCS#8 keys) and a VID random; counts its calls and keeps
// the origin it was shown.
struct Window {
    int calls = 0;
    int answer = 0;
    std::string origin;
    std::string subjectFilter;  // the load options' subject DN it was shown
    std::string signCert, signKey, kmCert, kmKey, random;
    std::string subject = "CN=Holder,O=Test,C=KR";
};

inline Window& window() {
    static Window w;
    return w;
}

inline int showCert(void* owner, bool, tagINITOPT* init, tagLOADSELECTCERTOPTION* load, void* reserved,
                    tagEXTRAOPTION*, tagSELCERTINFO* out) {
    Window* w = static_cast<Window*>(owner);
    ++w->calls;
    const tagREQUESTORIGIN* o = static_cast<const tagREQUESTORIGIN*>(reserved);
    w->origin = o && o->nSize == static_cast<int>(sizeof *o) ? o->szOrigin : "";
    w->subjectFilter = load->szSubjectDN;
    if (load->nLoadCAType != 15 || load->nLoadType != 1 || init->nLanguage != 1) return 9999;
    if (w->answer != 0) return w->answer;
    memcpy(out->szSignCert, w->signCert.data(), w->signCert.size());
    out->nSignCertLen = static_cast<int>(w->signCert.size());
    memcpy(out->szSignPriKey, w->signKey.data(), w->signKey.size());
    out->nSignPriKeyLen = static_cast<int>(w->signKey.size());
    memcpy(out->szKmCert, w->kmCert.data(), w->kmCert.size());
    out->nKmCertLen = static_cast<int>(w->kmCert.size());
    memcpy(out->szKmPriKey, w->kmKey.data(), w->kmKey.size());
    out->nKmPriKeyLen = static_cast<int>(w->kmKey.size());
    memcpy(out->szVIDRandom, w->random.data(), w->random.size());
    out->nVIDRandomLen = static_cast<int>(w->random.size());
    strcpy(out->szSubjectDN, w->subject.c_str());
    return 0;
}

// The window answers with the holder of the test PKI.
inline void resetWindow() {
    Pki& p = Pki::get();
    Window& w = window();
    w = Window();
    w.signCert = p.text("sign.der");
    w.signKey = p.text("sign.p8.der");
    w.kmCert = p.text("km.der");
    w.kmKey = p.text("km.p8.der");
    w.random = std::string("\x5a\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13", 20);
}

inline CBinary bin(const std::string& s) {
    CBinary b;
    if (!s.empty()) b.set(const_cast<char*>(s.data()), static_cast<int>(s.size()));
    return b;
}

inline std::string str(const CBinary& b) {
    return b.m_pData && b.m_nLength > 0 ? std::string(b.m_pData, static_cast<size_t>(b.m_nLength)) : std::string();
}

inline int xmlsec1(const std::string& args, std::string* out = nullptr) {
    return qxtest::runCommand("xmlsec1 " + args + " 2>&1", out);
}

}  // namespace xmlpki

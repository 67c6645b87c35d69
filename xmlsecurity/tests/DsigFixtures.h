// Shared pieces of the XML Signature tests: the committed signers, a signing
// sequence over the exports and the xmlsec1 command line as a peer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QXXML_XMLDSIG_Exports.h"
#include "TestUtil.h"
#include "XmlTestHandle.h"

namespace dsigtest {

inline const std::string& dataDir() {
    static const std::string d = std::string(QX_TEST_DATA_DIR) + "/dsig";
    return d;
}

inline std::vector<uint8_t> fixture(const std::string& name) { return qxtest::readFile(dataDir() + "/" + name); }

inline char* cs(const std::string& s) { return const_cast<char*>(s.c_str()); }

// One signature made through the exports; every step's code is checked.
struct SignSpec {
    std::string document;  // empty: enveloping
    int sigAlg = 5;
    int c14n = 2;
    std::string uri;  // as given to createReference
    int digest = 3;
    int refC14n = 2;
    const char* xpath = "not(ancestor-or-self::ds:Signature)";
    const char* prefix = "ds";
    std::string objectId;  // with objectXml: an Object appended first
    std::string objectXml;
    std::string signer = "signer";  // fixture base name
    std::string hmacKey;            // for sigAlg 1
    bool subjectName = false;
    bool issuerSerial = false;
    const char* keyName = nullptr;
};


// The result of verifying text: the code, and the result document.
struct Verified {
    int code = -1;
    std::string result;
    std::string error;
    bool hadResult = false;
};


// Signs by spec; returns the signed document. With failedCode the first
// failing step's code goes there instead of failing the test.
inline std::string sign(const SignSpec& spec, int* failedCode = nullptr) {
    xmltest::Handle h;
    auto step = [&](int rc, const char* what) {
        if (rc != 0 && failedCode && *failedCode == 0) *failedCode = rc;
        if (!failedCode) {
            EXPECT_EQ(rc, 0) << what << ": " << h.errText();
        }
        return rc == 0;
    };
    if (failedCode) *failedCode = 0;
    std::string doc = spec.document;
    if (!step(QXTK_XMLDSIG_SetXMLDocument(h.h, cs(doc), static_cast<int>(doc.size())), "SetXMLDocument")) return {};
    if (spec.prefix && !step(QXTK_XMLDSIG_SetPrefix(h.h, const_cast<char*>(spec.prefix)), "SetPrefix")) return {};
    if (!step(QXTK_XMLDSIG_SignatureMethod(h.h, spec.sigAlg, spec.c14n), "SignatureMethod")) return {};
    if (!spec.objectXml.empty() &&
        !step(QXTK_XMLDSIG_appendObject(h.h, cs(spec.objectId), cs(spec.objectXml),
                                        static_cast<int>(spec.objectXml.size())),
              "appendObject"))
        return {};
    if (!step(QXTK_XMLDSIG_createReference(h.h, cs(spec.uri), spec.digest, spec.refC14n,
                                           const_cast<char*>(spec.xpath)),
              "createReference"))
        return {};
    if (spec.subjectName) h.x()->appendX509SubjectName();
    if (spec.issuerSerial) h.x()->appendX509IssuerSerialNumber();
    if (spec.sigAlg == 1) {
        std::string key = spec.hmacKey;
        if (!step(QXTK_XMLDSIG_SetHMACKey(h.h, reinterpret_cast<unsigned char*>(cs(key)),
                                          static_cast<unsigned>(key.size())),
                  "SetHMACKey"))
            return {};
    } else {
        std::vector<uint8_t> cert = fixture(spec.signer + ".der");
        std::vector<uint8_t> key = fixture(spec.signer + ".key.der");
        if (!step(QXTK_XMLDSIG_SetSigner(h.h, cert.data(), static_cast<int>(cert.size()), key.data(),
                                         static_cast<int>(key.size())),
                  "SetSigner"))
            return {};
    }
    if (spec.keyName && !step(QXTK_XMLDSIG_SetKeyName(h.h, const_cast<char*>(spec.keyName)), "SetKeyName")) return {};
    if (!step(QXTK_XMLDSIG_sign(h.h), "sign")) return {};
    char* out = nullptr;
    int len = 0;
    QXTK_XMLAPI_GetXMLDocument(h.h, &out, &len);
    return out ? std::string(out, static_cast<size_t>(len)) : std::string();
}

// Loads, (sets the HMAC key,) verifies and reads the result.
inline Verified verify(const std::string& text, const std::string& hmacKey = std::string()) {
    Verified v;
    xmltest::Handle h;
    std::string copy = text;
    v.code = QXTK_XMLDSIG_SetSignXMLDocument(h.h, cs(copy), static_cast<int>(copy.size()));
    if (v.code == 0 && !hmacKey.empty()) {
        std::string key = hmacKey;
        v.code = QXTK_XMLDSIG_SetHMACKey(h.h, reinterpret_cast<unsigned char*>(cs(key)),
                                         static_cast<unsigned>(key.size()));
    }
    if (v.code == 0) v.code = QXTK_XMLDSIG_Verify(h.h);
    char* out = nullptr;
    int len = 0;
    QXTK_XMLAPI_GetXMLDocument(h.h, &out, &len);
    if (out) {
        v.hadResult = true;
        v.result.assign(out, static_cast<size_t>(len));
    }
    v.error = h.errText();
    return v;
}

// xmlsec1 with args; returns its status and output (stderr folded in).
inline int xmlsec1(const std::string& args, std::string* out = nullptr) { return qxtest::runCommand("xmlsec1 " + args + " 2>&1", out); }

}  // namespace dsigtest

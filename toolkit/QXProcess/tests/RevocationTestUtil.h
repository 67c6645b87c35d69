// Revocation checking by CRL the way the certificate-verification export
// runs it after a path validated: every certificate below the anchor needs a
// usable CRL, and none of the usable ones may list it.
//
// A CRL is usable for a certificate when PCertListProcess accepts it with a
// signer and the certificate (parse 0) and thisUpdate <= t <= nextUpdate. The
// signer is the certificate's issuer or else a certificate of the case whose
// subject is the CRL's issuer (a separate CRL-signing key, or the cRLIssuer
// of a distribution point); such a signer is validated as its own path
// (mode 1, certificate type 6; mode 0 for a signer that is no CA),
// revocation included; a CRL issuer may answer for its own certificate. A
// delta CRL is never taken as a complete one.
#pragma once
#include <ctime>
#include <string>
#include <vector>

#include "PCertListProcess.h"
#include "PRFC3280_PathValidation.h"
#include "PathTestUtil.h"
#include "RBasicConstraints.h"
#include "RExtension.h"
#include "RExtensions.h"
#include "RCertificate.h"
#include "RCertificateList.h"
#include "RTBSCertificate.h"
#include "UDNSettings.h"

namespace qxrev {

struct CaseData {
    B514Q::ByteString anchor;
    std::vector<B514Q::ByteString> certs;  // every certificate of the case
    std::vector<B514Q::ByteString> crls;
    time_t time = 1577836800;
};

inline bool sameBytes(const B514Q::ByteString& a, const B514Q::ByteString& b) { return a == b; }

inline B514Q::ByteString signedSerial(B514Q::ByteString cert) {
    RCertificate c;
    if (c.fromASN1Object(cert) != 0) return B514Q::ByteString();
    return c.getTBSCertificate()->getSerialNumber(true);
}

// The case certificates whose subject is the CRL's issuer.
inline std::vector<B514Q::ByteString> namedSigners(const CaseData& data, B514Q::ByteString crl) {
    std::vector<B514Q::ByteString> out;
    RCertificateList list;
    if (list.fromASN1Object(crl) != 0) return out;
    for (const B514Q::ByteString& c : data.certs) {
        B514Q::ByteString copy(c);
        RCertificate cert;
        if (cert.fromASN1Object(copy) != 0) continue;
        if (UDNSettings::CompareNameStrict(cert.getTBSCertificate()->getSubject(), list.getTBSCertList()->getIssuer()) ==
            0)
            out.push_back(c);
    }
    return out;
}

inline std::string checkPath(const CaseData& data, PRFC3280_PathValidation& path, int depth);

inline bool isCA(B514Q::ByteString cert) {
    RCertificate c;
    if (c.fromASN1Object(cert) != 0) return false;
    RExtensions* exts = c.getTBSCertificate()->getExtensions();
    for (int i = 0; i < exts->count(); ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        RExtension e;
        if (exts->get(i, &p, &len) != 0 || e.fromASN1Object(p, len, false) != 0) continue;
        if (!(e.getExtensionID() == "2 5 29 19")) continue;
        RBasicConstraints bc;
        return bc.fromASN1Object(e.getExtensionValue()) == 0 && bc.getCA();
    }
    return false;
}

// "" when the signer's own path validates with revocation, else why not.
inline std::string validateSigner(const CaseData& data, B514Q::ByteString signer, int depth) {
    if (depth > 4) return "CRL signer paths nest too deep";
    PRFC3280_PathValidation v;
    v.setCertType(PRFC3280_PathValidation::TYPE_CRL_ISSUER);
    v.setValidationTime(data.time);
    B514Q::ByteString anchor(data.anchor);
    v.addTrustAnchor(anchor);
    B514Q::ByteString set = qxpath::caSet(data.certs);
    if (v.composeCertPath(signer, set) != 0) return "CRL signer path: " + std::string(static_cast<char*>(v.getErrorInfo()));
    bool trusted = false;
    if (v.trustRootCert(&trusted) != 0 || !trusted) return "CRL signer path: untrusted root";
    // mode 1 checks the last certificate as a CA; a CRL signer that is no
    // CA (a separate CRL-signing key) is checked as an end certificate, its
    // cRLSign being the CRL check's own
    if (v.verifyCert(isCA(signer) ? 1 : 0) != 0) return "CRL signer path: " + std::string(static_cast<char*>(v.getErrorInfo()));
    return checkPath(data, v, depth + 1);
}

// "" when every certificate below the anchor of a validated path has a usable
// CRL that does not list it; else the reason.
inline std::string checkPath(const CaseData& data, PRFC3280_PathValidation& path, int depth) {
    const int n = path.getCertCnt();
    for (int i = 1; i < n; ++i) {
        B514Q::ByteString cert = path.getCert(i);
        B514Q::ByteString issuer = path.getCert(i - 1);
        B514Q::ByteString serial = signedSerial(cert);
        bool usable = false;
        bool revoked = false;
        for (const B514Q::ByteString& crlDer : data.crls) {
            std::vector<B514Q::ByteString> signers{issuer};
            for (const B514Q::ByteString& s : namedSigners(data, crlDer))
                if (!sameBytes(s, issuer)) signers.push_back(s);
            for (size_t k = 0; k < signers.size(); ++k) {
                B514Q::ByteString crl(crlDer);
                PCertListProcess p;
                if (p.parseCertList(crl, &signers[k], &cert) != 0) continue;
                long thisUpdate = 0, nextUpdate = 0;
                p.getThisUpdate(&thisUpdate);
                p.getNextUpdate(&nextUpdate);
                if (data.time < thisUpdate || data.time > nextUpdate) continue;
                B514Q::ByteString base;
                if (p.getDeltaCRLIndicator(&base) == 0) continue;  // a delta CRL is not complete
                // a CRL issuer may answer for its own certificate: its path is
                // the one being checked
                if (k > 0 && !sameBytes(signers[k], cert)) {
                    if (!validateSigner(data, signers[k], depth).empty()) continue;
                }
                bool listed = false;
                if (p.isRevoked(serial, &listed, nullptr) != 0) continue;
                usable = true;
                revoked = revoked || listed;
                break;
            }
        }
        if (!usable) return "no usable CRL for position " + std::to_string(i);
        if (revoked) return "revoked at position " + std::to_string(i);
    }
    return "";
}

}  // namespace qxrev

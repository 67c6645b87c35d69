#include "PCertUtil2.h"

#include <ctime>
#include <new>

#include "QXHash.h"
#include "RCertificate.h"
#include "RExtension.h"
#include "RExtensions.h"
#include "RTBSCertificate.h"
#include "RValidity.h"
#include "UDNSettings.h"

namespace {

const int kAbsent = 0x1000;
const char kNotSet[] = "The certificate does not set.";

// Whether UTCTime can hold the year of t.
bool utcYear(long t) {
    time_t tt = static_cast<time_t>(t);
    struct tm tmv;
    if (!gmtime_r(&tt, &tmv)) return false;
    const int year = tmv.tm_year + 1900;
    return year >= 1950 && year <= 2049;
}

}  // namespace

PCertUtil2::PCertUtil2() : m_pTBSCert(nullptr) { m_pszClassName = "PCertUtil2"; }

PCertUtil2::~PCertUtil2() { delete m_pTBSCert; }

void PCertUtil2::begin(const char* func) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func, kLastEntered);
    m_nErrorCode = 0;
    m_bsOutput.empty();
}

int PCertUtil2::setCertificate(B514Q::ByteString& bsCert) {
    begin("setCertificate");
    RCertificate cert;
    if (cert.fromASN1Object(bsCert.getBuffer(), static_cast<int>(bsCert.getLength()), false) != 0) {
        return fail("cert", 1, cert.getErrorInfo());
    }
    RTBSCertificate* pTBSCert = cert.getTBSCertificate();
    B514Q::ByteString tbs = pTBSCert->toASN1Object();
    if (pTBSCert->getErrorCode() != 0 || tbs.getLength() == 0) return fail("pTBSCert", 2, pTBSCert->getErrorInfo());
    delete m_pTBSCert;
    m_pTBSCert = new (std::nothrow) RTBSCertificate();
    if (!m_pTBSCert) return fail("m_tbsCert", 3, "Memory(m_pTBSCert) allocation is failed.");
    m_bsTBSCert = tbs;
    if (m_pTBSCert->fromASN1Object(m_bsTBSCert) != 0) {
        // A record that did not decode holds no certificate.
        fail("m_tbsCert", 4, m_pTBSCert->getErrorInfo());
        delete m_pTBSCert;
        m_pTBSCert = nullptr;
        return 4;
    }
    m_bsSignature = cert.getSignature();
    return 0;
}

RTBSCertificate* PCertUtil2::stored() {
    if (!m_pTBSCert) failAndSetErrorCode("m_pTBSCert", 1, kNotSet);
    return m_pTBSCert;
}

bool PCertUtil2::decoded(B514Q::ByteString& bsCert, RCertificate* pCert) {
    if (pCert->fromASN1Object(bsCert.getBuffer(), static_cast<int>(bsCert.getLength()), false) != 0) {
        failAndSetErrorCode("cert", 1, pCert->getErrorInfo());
        return false;
    }
    return true;
}

B514Q::ByteString& PCertUtil2::field(RTBSCertificate* pTBSCert, Field which) {
    if (!pTBSCert) return m_bsOutput;
    const char* label = nullptr;
    const char* message = nullptr;
    B514Q::ByteString value;
    int rc = 0;
    switch (which) {
        case kSubjectPublicKey:
        case kSubjectPublicKeyInfo: {
            RSubjectPublicKeyInfo* pSubjectPublicKeyInfo = pTBSCert->getSubjectPublicKeyInfo();
            value = which == kSubjectPublicKey ? pSubjectPublicKeyInfo->getSubjectPublicKey()
                                               : pSubjectPublicKeyInfo->toASN1Object();
            rc = pSubjectPublicKeyInfo->getErrorCode();
            label = "pSubjectPublicKeyInfo";
            message = pSubjectPublicKeyInfo->getErrorInfo();
            break;
        }
        case kPublicKeyAlgorithm: {
            RAlgorithmIdentifier* pPublicKeyAlg = pTBSCert->getSubjectPublicKeyInfo()->getAlgorithm();
            value = pPublicKeyAlg->getAlgorithm();
            rc = pPublicKeyAlg->getErrorCode();
            label = "pPublicKeyAlg";
            message = pPublicKeyAlg->getErrorInfo();
            break;
        }
        case kSubject:
        case kIssuer: {
            RRDNSequence* pName = which == kSubject ? pTBSCert->getSubject() : pTBSCert->getIssuer();
            value = pName->toASN1Object();
            rc = pName->getErrorCode();
            label = which == kSubject ? "pSubject" : "pIssuer";
            message = pName->getErrorInfo();
            break;
        }
        case kSubjectDN:
        case kIssuerDN:
            rc = UDNSettings::RDN2Str(which == kSubjectDN ? pTBSCert->getSubject() : pTBSCert->getIssuer(), &value);
            label = "UDNSettings::RDN2Str()";
            message = "Wrong RDNSequence form.";
            break;
        case kNotAfter:
        case kNotBefore: {
            RValidity* pValidity = pTBSCert->getValidity();
            const bool after = which == kNotAfter;
            const long t = after ? pValidity->getNotAfterTime() : pValidity->getNotBeforeTime();
            if (utcYear(t))
                value = after ? pValidity->getNotAfterUTCTime() : pValidity->getNotBeforeUTCTime();
            else
                value = after ? pValidity->getNotAfterGeneralizedTime() : pValidity->getNotBeforeGeneralizedTime();
            rc = pValidity->getErrorCode();
            label = "pValidity";
            message = pValidity->getErrorInfo();
            break;
        }
        case kSignatureAlgorithm: {
            RAlgorithmIdentifier* pSignature = pTBSCert->getSignature();
            value = pSignature->getAlgorithm();
            rc = pSignature->getErrorCode();
            label = "pSignature";
            message = pSignature->getErrorInfo();
            break;
        }
    }
    if (rc != 0) {
        failAndSetErrorCode(label, 2, message);
        return m_bsOutput;
    }
    m_bsOutput = value;
    return m_bsOutput;
}

B514Q::ByteString& PCertUtil2::extensionValue(RTBSCertificate* pTBSCert, const char* szOid) {
    if (!pTBSCert) return m_bsOutput;
    if (pTBSCert->getBitMask() & 0x08) {
        RExtensions* pExtensions = pTBSCert->getExtensions();
        for (int i = 0; i < pExtensions->count(); ++i) {
            unsigned char* p = nullptr;
            int len = 0;
            RExtension ext;
            if (pExtensions->get(i, &p, &len) != 0 || ext.fromASN1Object(p, len, false) != 0) {
                failAndSetErrorCode("ext", 2, ext.getErrorInfo());
                return m_bsOutput;
            }
            B514Q::ByteString& oid = ext.getExtensionID();
            if (ext.getErrorCode() != 0) {
                failAndSetErrorCode("ext", 2, ext.getErrorInfo());
                return m_bsOutput;
            }
            if (szOid && oid == szOid) {
                m_bsOutput = ext.getExtensionValue();
                break;
            }
        }
    }
    if (m_bsOutput.getLength() == 0) failAndSetErrorCode("m_pTBSCert", kAbsent, "The extension does not exist.");
    return m_bsOutput;
}

B514Q::ByteString& PCertUtil2::serialNumber(RTBSCertificate* pTBSCert, bool bKeepSign, const char* label) {
    if (!pTBSCert) return m_bsOutput;
    B514Q::ByteString serial = pTBSCert->getSerialNumber(bKeepSign);
    if (pTBSCert->getErrorCode() != 0 || serial.getLength() == 0) {
        failAndSetErrorCode(label, 2, pTBSCert->getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = serial;
    return m_bsOutput;
}

B514Q::ByteString& PCertUtil2::subjectKeyId(RTBSCertificate* pTBSCert, int keyCode, int digestCode) {
    RSubjectPublicKeyInfo* pSubjectPublicKeyInfo = pTBSCert->getSubjectPublicKeyInfo();
    B514Q::ByteString key = pSubjectPublicKeyInfo->getSubjectPublicKey();
    if (pSubjectPublicKeyInfo->getErrorCode() != 0) {
        failAndSetErrorCode("this", keyCode, pSubjectPublicKeyInfo->getErrorInfo());
        return m_bsOutput;
    }
    QXHash hash;
    B514Q::ByteString digest;
    if (hash.DigestData(1011, key, &digest, 1) != 0) {
        failAndSetErrorCode("this", digestCode, hash.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = digest;
    return m_bsOutput;
}

int PCertUtil2::timeValue(RTBSCertificate* pTBSCert, bool bAfter, long* pTime) {
    RValidity* pValidity = pTBSCert->getValidity();
    if (pTime) *pTime = bAfter ? pValidity->getNotAfterTime() : pValidity->getNotBeforeTime();
    return 0;
}

// ------------------------------------------------------------ stored family

B514Q::ByteString& PCertUtil2::getExtensionValue(const char* szOid) {
    begin("getExtensionValue");
    return extensionValue(stored(), szOid);
}

B514Q::ByteString& PCertUtil2::getSignature() {
    begin("getSignature");
    if (!stored()) return m_bsOutput;
    return m_bsSignature;
}

B514Q::ByteString& PCertUtil2::getSubjectPublicKey() {
    begin("getSubjectPublicKey");
    return field(stored(), kSubjectPublicKey);
}

B514Q::ByteString& PCertUtil2::getSubjectKeyId() {
    begin("getSubjectKeyId");
    RTBSCertificate* pTBSCert = stored();
    return pTBSCert ? subjectKeyId(pTBSCert, 2, 3) : m_bsOutput;
}

B514Q::ByteString& PCertUtil2::getPublicKeyAlgorithm() {
    begin("getPublicKeyAlgorithm");
    return field(stored(), kPublicKeyAlgorithm);
}

B514Q::ByteString& PCertUtil2::getSubjectPublicKeyInfo() {
    begin("getSubjectPublicKeyInfo");
    return field(stored(), kSubjectPublicKeyInfo);
}

B514Q::ByteString& PCertUtil2::getSubject() {
    begin("getSubject");
    return field(stored(), kSubject);
}

B514Q::ByteString& PCertUtil2::getIssuer() {
    begin("getIssuer");
    return field(stored(), kIssuer);
}

B514Q::ByteString& PCertUtil2::getSubjectDN() {
    begin("getSubjectDN");
    return field(stored(), kSubjectDN);
}

B514Q::ByteString& PCertUtil2::getIssuerDN() {
    begin("getIssuerDN");
    return field(stored(), kIssuerDN);
}

B514Q::ByteString& PCertUtil2::getValidityNotAfter() {
    begin("getValidityNotAfter");
    return field(stored(), kNotAfter);
}

B514Q::ByteString& PCertUtil2::getValidityNotBefore() {
    begin("getValidityNotBefore");
    return field(stored(), kNotBefore);
}

int PCertUtil2::getValidityNotAfter_value(long* pTime) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getValidityNotAfter_value", kLastEntered);
    if (!m_pTBSCert) return fail("m_pTBSCert", 1, kNotSet);
    return timeValue(m_pTBSCert, true, pTime);
}

int PCertUtil2::getValidityNotBefore_value(long* pTime) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getValidityNotBefore_value", kLastEntered);
    if (!m_pTBSCert) return fail("m_pTBSCert", 1, kNotSet);
    return timeValue(m_pTBSCert, false, pTime);
}

B514Q::ByteString& PCertUtil2::getSignatureAlgorithm() {
    begin("getSignatureAlgorithm");
    return field(stored(), kSignatureAlgorithm);
}

B514Q::ByteString& PCertUtil2::getSerialNo(bool bKeepSign) {
    begin("getSerialNo");
    return serialNumber(stored(), bKeepSign, "m_pTBSCert");
}

int PCertUtil2::getVersion() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getVersion", kLastEntered);
    if (!m_pTBSCert) return 0;
    return static_cast<int>(m_pTBSCert->getVersion());
}

// ---------------------------------------------------------- per-call family

B514Q::ByteString& PCertUtil2::getExtensionValue(B514Q::ByteString& bsCert, const char* szOid) {
    begin("getExtensionValue");
    RCertificate cert;
    return decoded(bsCert, &cert) ? extensionValue(cert.getTBSCertificate(), szOid) : m_bsOutput;
}

B514Q::ByteString& PCertUtil2::getSignature(B514Q::ByteString& bsCert) {
    begin("getSignature");
    RCertificate cert;
    if (!decoded(bsCert, &cert)) return m_bsOutput;
    B514Q::ByteString& signature = cert.getSignature();
    if (cert.getErrorCode() != 0) {
        failAndSetErrorCode("cert", 2, cert.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = signature;
    return m_bsOutput;
}

B514Q::ByteString& PCertUtil2::getSubjectPublicKey(B514Q::ByteString& bsCert) {
    begin("getSubjectPublicKey");
    RCertificate cert;
    return decoded(bsCert, &cert) ? field(cert.getTBSCertificate(), kSubjectPublicKey) : m_bsOutput;
}

B514Q::ByteString& PCertUtil2::getSubjectKeyId(B514Q::ByteString& bsCert) {
    begin("getSubjectKeyId");
    RCertificate cert;
    if (cert.fromASN1Object(bsCert.getBuffer(), static_cast<int>(bsCert.getLength()), false) != 0) {
        failAndSetErrorCode("this", 1, cert.getErrorInfo());
        return m_bsOutput;
    }
    return subjectKeyId(cert.getTBSCertificate(), 1, 2);
}

B514Q::ByteString& PCertUtil2::getPublicKeyAlgorithm(B514Q::ByteString& bsCert) {
    begin("getPublicKeyAlgorithm");
    RCertificate cert;
    return decoded(bsCert, &cert) ? field(cert.getTBSCertificate(), kPublicKeyAlgorithm) : m_bsOutput;
}

B514Q::ByteString& PCertUtil2::getSubjectPublicKeyInfo(B514Q::ByteString& bsCert) {
    begin("getSubjectPublicKeyInfo");
    RCertificate cert;
    return decoded(bsCert, &cert) ? field(cert.getTBSCertificate(), kSubjectPublicKeyInfo) : m_bsOutput;
}

B514Q::ByteString& PCertUtil2::getSubject(B514Q::ByteString& bsCert) {
    begin("getSubject");
    RCertificate cert;
    return decoded(bsCert, &cert) ? field(cert.getTBSCertificate(), kSubject) : m_bsOutput;
}

B514Q::ByteString& PCertUtil2::getIssuer(B514Q::ByteString& bsCert) {
    begin("getIssuer");
    RCertificate cert;
    return decoded(bsCert, &cert) ? field(cert.getTBSCertificate(), kIssuer) : m_bsOutput;
}

B514Q::ByteString& PCertUtil2::getSubjectDN(B514Q::ByteString& bsCert) {
    begin("getSubjectDN");
    RCertificate cert;
    return decoded(bsCert, &cert) ? field(cert.getTBSCertificate(), kSubjectDN) : m_bsOutput;
}

B514Q::ByteString& PCertUtil2::getIssuerDN(B514Q::ByteString& bsCert) {
    begin("getIssuerDN");
    RCertificate cert;
    return decoded(bsCert, &cert) ? field(cert.getTBSCertificate(), kIssuerDN) : m_bsOutput;
}

B514Q::ByteString& PCertUtil2::getValidityNotAfter(B514Q::ByteString& bsCert) {
    begin("getValidityNotAfter");
    RCertificate cert;
    return decoded(bsCert, &cert) ? field(cert.getTBSCertificate(), kNotAfter) : m_bsOutput;
}

B514Q::ByteString& PCertUtil2::getValidityNotBefore(B514Q::ByteString& bsCert) {
    begin("getValidityNotBefore");
    RCertificate cert;
    return decoded(bsCert, &cert) ? field(cert.getTBSCertificate(), kNotBefore) : m_bsOutput;
}

int PCertUtil2::getValidityNotAfter_value(B514Q::ByteString& bsCert, long* pTime) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getValidityNotAfter_value", kLastEntered);
    RCertificate cert;
    if (cert.fromASN1Object(bsCert.getBuffer(), static_cast<int>(bsCert.getLength()), false) != 0) {
        return fail("cert", 1, cert.getErrorInfo());
    }
    return timeValue(cert.getTBSCertificate(), true, pTime);
}

int PCertUtil2::getValidityNotBefore_value(B514Q::ByteString& bsCert, long* pTime) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getValidityNotBefore_value", kLastEntered);
    RCertificate cert;
    if (cert.fromASN1Object(bsCert.getBuffer(), static_cast<int>(bsCert.getLength()), false) != 0) {
        return fail("cert", 1, cert.getErrorInfo());
    }
    return timeValue(cert.getTBSCertificate(), false, pTime);
}

B514Q::ByteString& PCertUtil2::getSignatureAlgorithm(B514Q::ByteString& bsCert) {
    begin("getSignatureAlgorithm");
    RCertificate cert;
    return decoded(bsCert, &cert) ? field(cert.getTBSCertificate(), kSignatureAlgorithm) : m_bsOutput;
}

B514Q::ByteString& PCertUtil2::getSerialNo(B514Q::ByteString& bsCert, bool bKeepSign) {
    begin("getSerialNo");
    RCertificate cert;
    return decoded(bsCert, &cert) ? serialNumber(cert.getTBSCertificate(), bKeepSign, "pTBSCert") : m_bsOutput;
}

int PCertUtil2::getVersion(B514Q::ByteString& bsCert, int* pVersion) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getVersion", kLastEntered);
    RCertificate cert;
    if (cert.fromASN1Object(bsCert.getBuffer(), static_cast<int>(bsCert.getLength()), false) != 0) {
        return fail("cert", 1, cert.getErrorInfo());
    }
    if (pVersion) *pVersion = static_cast<int>(cert.getTBSCertificate()->getVersion());
    return 0;
}

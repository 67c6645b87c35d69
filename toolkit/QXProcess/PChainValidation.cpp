#include "PChainValidation.h"

#include <new>
#include <string>
#include <vector>

#include "ASN1BitString.h"
#include "ASN1Integer.h"
#include "ASN1ObjectIdentifier.h"
#include "ASN1OctetString.h"
#include "ASN1Sequence.h"
#include "CertExtensionIds.h"
#include "GENERAL_NAME.h"
#include "ObjectIdentifiers.h"
#include "PAuthKeyIdentUtil.h"
#include "PAuthorityInfoAccess.h"
#include "PGeneralNameUtil.h"
#include "PPublicKey.h"
#include "PRFC3280_PathValidation.h"
#include "QXAlgo.h"
#include "QXHash.h"
#include "RAuthorityKeyIdentifier.h"
#include "RBasicConstraints.h"
#include "RCertificate.h"
#include "RCertificatePolicies.h"
#include "RCertificates.h"
#include "RExtKeyUsageSyntax.h"
#include "RExtension.h"
#include "RExtensions.h"
#include "RGeneralName.h"
#include "RGeneralNames.h"
#include "RGeneralSubtree.h"
#include "RGeneralSubtrees.h"
#include "RNameConstraints.h"
#include "RPCaPubs.h"
#include "RPolicyConstraints.h"
#include "RPolicyInformation.h"
#include "RPolicyMappings.h"
#include "RRDNSequence.h"
#include "RTBSCertificate.h"
#include "RValidity.h"
#include "UDNSettings.h"
#include "UDatePlus.h"

namespace {

using namespace qx::certext;

// Presence bits of the extensions the mandatory profile asks for.
const unsigned PRESENT_AKI = 0x01, PRESENT_SKI = 0x02, PRESENT_KU = 0x04, PRESENT_CP = 0x08, PRESENT_SAN = 0x10,
               PRESENT_CDP = 0x20, PRESENT_AIA = 0x40, PRESENT_BC = 0x80;

const int kNoBound = 127;

// User texts, code page 949.
// 인증서 경로 구축에 실패하였습니다.
const char kComposeFailed[] =
    "\xc0\xce\xc1\xf5\xbc\xad \xb0\xe6\xb7\xce \xb1\xb8\xc3\xe0\xbf\xa1 \xbd\xc7\xc6\xd0\xc7\xcf\xbf\xb4\xbd\xc0\xb4\xcf"
    "\xb4\xd9.";
// 현재 유효하지 않은 발급자 인증서가 있습니다.
const char kCaNotYetValid[] =
    "\xc7\xf6\xc0\xe7 \xc0\xaf\xc8\xbf\xc7\xcf\xc1\xf6 \xbe\xca\xc0\xba \xb9\xdf\xb1\xde\xc0\xda \xc0\xce\xc1\xf5\xbc\xad"
    "\xb0\xa1 \xc0\xd6\xbd\xc0\xb4\xcf\xb4\xd9.";
// 만료된 발급자 인증서가 있습니다.
const char kCaExpired[] =
    "\xb8\xb8\xb7\xe1\xb5\xc8 \xb9\xdf\xb1\xde\xc0\xda \xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 \xc0\xd6\xbd\xc0\xb4\xcf\xb4\xd9.";
// 현재 유효하지 않은 인증서 입니다.
const char kEeNotYetValid[] =
    "\xc7\xf6\xc0\xe7 \xc0\xaf\xc8\xbf\xc7\xcf\xc1\xf6 \xbe\xca\xc0\xba \xc0\xce\xc1\xf5\xbc\xad \xc0\xd4\xb4\xcf\xb4\xd9.";
// 만료된 인증서입니다.
const char kEeExpired[] = "\xb8\xb8\xb7\xe1\xb5\xc8 \xc0\xce\xc1\xf5\xbc\xad\xc0\xd4\xb4\xcf\xb4\xd9.";
// 서명용 인증서가 아닙니다.
const char kNotSignCert[] = "\xbc\xad\xb8\xed\xbf\xeb \xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 \xbe\xc6\xb4\xd5\xb4\xcf\xb4\xd9.";
// 암호화용 인증서가 아닙니다.
const char kNotKmCert[] =
    "\xbe\xcf\xc8\xa3\xc8\xad\xbf\xeb \xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 \xbe\xc6\xb4\xd5\xb4\xcf\xb4\xd9.";
// 인증서를 발급할 수 없는 발급자 인증서가 있습니다.
const char kCaCannotIssue[] =
    "\xc0\xce\xc1\xf5\xbc\xad\xb8\xa6 \xb9\xdf\xb1\xde\xc7\xd2 \xbc\xf6 \xbe\xf8\xb4\xc2 \xb9\xdf\xb1\xde\xc0\xda "
    "\xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 \xc0\xd6\xbd\xc0\xb4\xcf\xb4\xd9.";
// OCSP 서버용 인증서가 아닙니다.
const char kNotOcspCert[] = "OCSP \xbc\xad\xb9\xf6\xbf\xeb \xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 \xbe\xc6\xb4\xd5\xb4\xcf\xb4\xd9.";
// TSA 서버용 인증서가 아닙니다.
const char kNotTsaCert[] = "TSA \xbc\xad\xb9\xf6\xbf\xeb \xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 \xbe\xc6\xb4\xd5\xb4\xcf\xb4\xd9.";
// 사용자 인증서가 CA 인증서입니다.
const char kUserIsCa[] =
    "\xbb\xe7\xbf\xeb\xc0\xda \xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 CA \xc0\xce\xc1\xf5\xbc\xad\xc0\xd4\xb4\xcf\xb4\xd9.\n\n";
// CA 인증서가 아닙니다.
const char kNotCa[] = "CA \xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 \xbe\xc6\xb4\xd5\xb4\xcf\xb4\xd9.\n\n";
// CA 인증서가 아닌 발급자 인증서가 있습니다.
const char kIssuerNotCa[] =
    "CA \xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 \xbe\xc6\xb4\xd1 \xb9\xdf\xb1\xde\xc0\xda \xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 "
    "\xc0\xd6\xbd\xc0\xb4\xcf\xb4\xd9.\n\n";
// 허용되지않는 인증서 입니다.
const char kEeNotAllowed[] =
    "\xc7\xe3\xbf\xeb\xb5\xc7\xc1\xf6\xbe\xca\xb4\xc2 \xc0\xce\xc1\xf5\xbc\xad \xc0\xd4\xb4\xcf\xb4\xd9.";
// 발급자 인증서 중 허용되지 않는 인증서가 있습니다.
const char kCaNotAllowed[] =
    "\xb9\xdf\xb1\xde\xc0\xda \xc0\xce\xc1\xf5\xbc\xad \xc1\xdf \xc7\xe3\xbf\xeb\xb5\xc7\xc1\xf6 \xbe\xca\xb4\xc2 "
    "\xc0\xce\xc1\xf5\xbc\xad\xb0\xa1 \xc0\xd6\xbd\xc0\xb4\xcf\xb4\xd9.";

B514Q::ByteString localTimeText(time_t t) {
    UDatePlus date;
    date.setTime(static_cast<long>(t), true);
    return date.getFormat("%Y%m%d%H%M%S");
}

// The subject Name DER of a DER certificate (empty when it does not decode).
B514Q::ByteString subjectDer(B514Q::ByteString& bsCert) {
    RCertificate cert;
    if (cert.fromASN1Object(bsCert) != 0) return B514Q::ByteString();
    return cert.getTBSCertificate()->getSubject()->toASN1Object();
}

}  // namespace

PChainValidation::PChainValidation()
    : m_pASNIPS(nullptr),
      m_bCheckMandatory(false),
      m_bNoCheck(false),
      m_bComposed(false),
      m_nCertType(0),
      m_nVerifyMode(0),
      m_tVerifyTime(0),
      m_nCertCnt(0),
      m_nRecordCnt(0),
      m_pCertInfo(nullptr) {
    m_pszClassName = "PChainValidation";
}

PChainValidation::~PChainValidation() {
    freeRecords();
    delete m_pASNIPS;
    m_pASNIPS = nullptr;
}

void PChainValidation::freeRecords() {
    delete[] m_pCertInfo;
    m_pCertInfo = nullptr;
    m_nRecordCnt = 0;
    m_nCertCnt = 0;
    m_bComposed = false;
}

int PChainValidation::allocRecords(int nCount) {
    m_pCertInfo = new (std::nothrow) X509_CERT_INFO[static_cast<size_t>(nCount)];
    if (!m_pCertInfo) return 1;
    m_nRecordCnt = nCount;
    for (int k = 0; k < nCount; ++k) m_pCertInfo[k].resetScalars();
    return 0;
}

void PChainValidation::addWarning(const B514Q::ByteString& text) {
    m_bsErrForUser += text;
    m_bsErrForUser += "\r\n";
}

// ---- composition -------------------------------------------------------------------

int PChainValidation::composeCertPath(B514Q::ByteString& bsCaPubs, B514Q::ByteString& bsCert, int nMode) {
    const B514Q::FuncNameScope scope(m_pszFuncName, "composeCertPath");
    freeRecords();
    m_nVerifyMode = nMode;
    RPCaPubs caPubs;
    if (caPubs.fromASN1Object(bsCaPubs) != 0) return fail("caPubs", 1, caPubs.getErrorInfo());
    const int n = caPubs.count() + 1;
    if (allocRecords(n) != 0) return fail("m_pCertInfo", 2, "The memory allocation is failed.");
    m_pCertInfo[0].bsCert = bsCert;
    for (int k = 1; k < n; ++k) {
        unsigned char* p = nullptr;
        int len = 0;
        if (caPubs.get(k - 1, &p, &len) != 0) return fail("caPubs", 3, caPubs.getErrorInfo());
        m_pCertInfo[k].bsCert.setBuffer(p, len);
    }
    if (composePath() != 0) return fail("this", 4, m_bsErrorInfo);
    return 0;
}

int PChainValidation::composePath() {
    const B514Q::FuncNameScope scope(m_pszFuncName, "composePath");
    if (validateBasicComponent() != 0) return fail("this", 1, m_bsErrorInfo);
    const int n = m_nRecordCnt;
    m_nCertCnt = 1;
    for (int i = 0; i < n - 1; ++i) {
        int found = -1;
        for (int j = i + 1; j < n && found < 0; ++j) {
            if (UDNSettings::CompareByName(m_pCertInfo[j].bsSubjectDN, m_pCertInfo[i].bsIssuerDN) != 0) continue;
            if (isValidAuthenticator(i, j)) found = j;
        }
        if (found < 0) break;
        changePosition(found, i + 1);
        ++m_nCertCnt;
        X509_CERT_INFO& candidate = m_pCertInfo[i + 1];
        if (UDNSettings::CompareByName(candidate.bsIssuerDN, candidate.bsSubjectDN) == 0 &&
            isValidAuthenticator(i + 1, i + 1)) {
            for (int k = 0; k < (m_nCertCnt + 1) / 2; ++k) changePosition(k, m_nCertCnt - 1 - k);
            m_bComposed = true;
            return 0;
        }
    }
    m_bsErrForUser = kComposeFailed;
    return fail("UDNSettings::CompareByName", 3, "Composing certificate chain is failed.");
}

void PChainValidation::changePosition(int a, int b) {
    if (a == b) return;
    X509_CERT_INFO temp = m_pCertInfo[a];
    m_pCertInfo[a] = m_pCertInfo[b];
    m_pCertInfo[b] = temp;
}

bool PChainValidation::isValidAuthenticator(int i, int j) {
    X509_CERT_INFO& subject = m_pCertInfo[i];
    X509_CERT_INFO& issuer = m_pCertInfo[j];
    RCertificate cert;
    if (cert.fromASN1Object(subject.bsCert) != 0) return false;
    RExtensions* exts = cert.getTBSCertificate()->getExtensions();
    B514Q::ByteString akiValue;
    bool hasAki = false;
    for (int e = 0; (cert.getTBSCertificate()->getBitMask() & 0x08) && e < exts->count() && !hasAki; ++e) {
        unsigned char* p = nullptr;
        int len = 0;
        RExtension ext;
        if (exts->get(e, &p, &len) != 0 || ext.fromASN1Object(p, len, false) != 0) return false;
        B514Q::ByteString id = ext.getExtensionID();
        if (ext.getErrorCode() != 0) return false;
        if (id == qx::oid::kAuthorityKeyIdentifier) {
            akiValue = ext.getExtensionValue();
            hasAki = true;
        }
    }
    if (hasAki) {
        RCertificate issuerCert;
        if (issuerCert.fromASN1Object(issuer.bsCert) != 0) return false;
        RExtensions* iexts = issuerCert.getTBSCertificate()->getExtensions();
        B514Q::ByteString ski;
        bool hasSki = false;
        for (int e = 0; (issuerCert.getTBSCertificate()->getBitMask() & 0x08) && e < iexts->count() && !hasSki; ++e) {
            unsigned char* p = nullptr;
            int len = 0;
            RExtension ext;
            if (iexts->get(e, &p, &len) != 0 || ext.fromASN1Object(p, len, false) != 0) return false;
            B514Q::ByteString id = ext.getExtensionID();
            if (ext.getErrorCode() != 0) return false;
            if (id == qx::oid::kSubjectKeyIdentifier) {
                ASN1OctetString octets;
                if (octets.fromASN1Object(ext.getExtensionValue()) != 0) return false;
                ski = octets.getValue();
                hasSki = true;
            }
        }
        PAuthKeyIdentUtil akiUtil;
        B514Q::ByteString text;
        if (akiUtil.parseAuthorityKeyIdentifer(akiValue, &text) != 0) return false;
        if (!akiUtil.getKeyIdentifier().isEmpty() && hasSki && akiUtil.getKeyIdentifier() != ski) return false;
        if (!akiUtil.getAuthorityCertIssuer().isEmpty()) {
            if (UDNSettings::CompareByName(issuer.bsIssuerDN, akiUtil.getAuthorityCertIssuer()) != 0) return false;
            if (!akiUtil.getAuthorityCertSerialNumber().isEmpty() &&
                akiUtil.getAuthorityCertSerialNumber() != issuer.bsSerialNumber)
                return false;
        }
    }
    PPublicKey publicKey;
    return publicKey.isIssuerCert(issuer.bsSubjectPublicKeyInfo, subject.bsCert, true) == 0;
}

int PChainValidation::validateBasicComponent() {
    const B514Q::FuncNameScope scope(m_pszFuncName, "validateBasicComponent");
    for (int k = 0; k < m_nRecordCnt; ++k) {
        const int rc = fillRecord(k);
        if (rc != 0) return rc;
    }
    return 0;
}

int PChainValidation::fillRecord(int k) {
    X509_CERT_INFO& record = m_pCertInfo[k];
    const bool userCert = k == 0;
    RCertificate cert;
    if (cert.fromASN1Object(record.bsCert) != 0) return fail("cert", 1, cert.getErrorInfo());
    RTBSCertificate* tbs = cert.getTBSCertificate();
    long version = 0;
    int rc = readCertFields(tbs, record, &version);
    if (rc != 0) return rc;
    RExtensions* exts = tbs->getExtensions();
    const bool hasExtensions = (tbs->getBitMask() & 0x08) != 0;
    if (version == 0 && hasExtensions && exts->count() > 0) {
        return fail("nVersion", 8, "Version 0(1) certificate can't have extension field.");
    }
    unsigned present = 0;
    for (int e = 0; hasExtensions && e < exts->count(); ++e) {
        unsigned char* p = nullptr;
        int len = 0;
        if (exts->get(e, &p, &len) != 0) return fail("pExtensions", 9, exts->getErrorInfo());
        rc = fileExtension(p, len, userCert, record, &present);
        if (rc != 0) return rc;
    }
    return checkMandatoryExtensions(present, userCert);
}

// The record's fields outside the extensions: version, serial number, names,
// validity and public key.
int PChainValidation::readCertFields(RTBSCertificate* tbs, X509_CERT_INFO& record, long* pVersion) {
    const long version = tbs->getVersion();
    if (version != 0 && version != 2) return fail("version", 2, "Certificate Version is not V1(0) or V3(2).");
    *pVersion = version;
    record.bsSerialNumber = tbs->getSerialNumber(false);
    if (UDNSettings::RDN2Str(tbs->getIssuer(), &record.bsIssuerDN) != 0) {
        return fail("UDNSettings::RDN2Str()", 4, "Issuer Name is wrong RDNSequence format.");
    }
    record.tNotBefore = static_cast<time_t>(tbs->getValidity()->getNotBeforeTime());
    record.tNotAfter = static_cast<time_t>(tbs->getValidity()->getNotAfterTime());
    if (UDNSettings::RDN2Str(tbs->getSubject(), &record.bsSubjectDN) != 0) {
        return fail("UDNSettings::RDN2Str()", 5, "Subject Name is wrong RDNSequence format.");
    }
    RSubjectPublicKeyInfo* spki = tbs->getSubjectPublicKeyInfo();
    record.bsSubjectPublicKeyInfo = spki->toASN1Object();
    if (spki->getErrorCode() != 0 || record.bsSubjectPublicKeyInfo.isEmpty()) {
        return fail("pSubPublicKeyInfo", 7, spki->getErrorInfo());
    }
    return 0;
}

// One extension of the certificate into its record; *pPresent collects the
// extensions the mandatory profile asks for.
int PChainValidation::fileExtension(const unsigned char* p, int len, bool userCert, X509_CERT_INFO& record,
                                    unsigned* pPresent) {
    RExtension ext;
    if (ext.fromASN1Object(p, len, false) != 0) return fail("extension", 10, ext.getErrorInfo());
    B514Q::ByteString id = ext.getExtensionID();
    if (ext.getErrorCode() != 0 || id.isEmpty()) return fail("extension", 10, ext.getErrorInfo());
    const bool critical = ext.getCritical();
    B514Q::ByteString value = ext.getExtensionValue();
    if (id == qx::oid::kAuthorityKeyIdentifier || id == qx::oid::kSubjectKeyIdentifier || id == qx::oid::kKeyUsage)
        return fileKeyExtension(id, value, critical, record, pPresent);
    if (id == qx::oid::kInhibitAnyPolicy) return fileInhibitAnyPolicy(value, critical, userCert, record);
    return fileOtherExtension(id, value, critical, userCert, record, pPresent);
}

// The key identifiers and the key usage, decoded.
int PChainValidation::fileKeyExtension(B514Q::ByteString& id, B514Q::ByteString& value, bool critical,
                                       X509_CERT_INFO& record, unsigned* pPresent) {
    if (id == qx::oid::kAuthorityKeyIdentifier) {
        RAuthorityKeyIdentifier aki;
        if (aki.fromASN1Object(value) != 0) return fail("authKeyId", 11, aki.getErrorInfo());
        if (aki.getBitMask() & 0x01) {
            record.bsAuthKeyId = aki.getKeyIdentifier();
            if (aki.getErrorCode() != 0) return fail("authKeyId", 12, aki.getErrorInfo());
        }
        *pPresent |= PRESENT_AKI;
    } else if (id == qx::oid::kSubjectKeyIdentifier) {
        ASN1OctetString octets;
        if (octets.fromASN1Object(value) != 0) return fail("asnOct", 13, octets.getErrorInfo());
        record.bsSubjectKeyId = octets.getValue();
        *pPresent |= PRESENT_SKI;
    } else {
        if (critical) record.ucCriticalFlags |= X509_CERT_INFO::CRIT_KEY_USAGE;
        ASN1BitString bits;
        int unused = 0;
        if (bits.fromASN1Object(value) != 0) return fail("asnExtValue", 14, bits.getErrorInfo());
        B514Q::ByteString named = bits.getBitString(&unused);
        if (bits.getErrorCode() != 0) return fail("asnExtValue", 14, bits.getErrorInfo());
        record.bsKeyUsage = named;
        *pPresent |= PRESENT_KU;
    }
    return 0;
}

// inhibitAnyPolicy: a CA's skip count (not on the certificate under
// verification, unless it is a CA's).
int PChainValidation::fileInhibitAnyPolicy(B514Q::ByteString& value, bool critical, bool userCert,
                                           X509_CERT_INFO& record) {
    if (userCert && m_nVerifyMode != MODE_CA) {
        return fail("nameConstraints", 20, "UserCertificate can't use InhibitAnyPolicy extension.");
    }
    ASN1Integer skipCerts;
    B514Q::ByteString magnitude;
    if (skipCerts.fromASN1Object(value) != 0 || skipCerts.getBigInteger(magnitude, false) < 0) {
        return fail("skipCerts", 21, skipCerts.getErrorInfo());
    }
    if (critical) record.ucCriticalFlags |= X509_CERT_INFO::CRIT_INHIBIT_ANY_POLICY;
    // A count beyond 32 bits inhibits nothing along any real path.
    const long n = magnitude.getLength() > 4 ? 0x7fffffffL : skipCerts.getInteger();
    record.nInhibitAnyPolicy = n > 0x7fffffffL ? 0x7fffffff : static_cast<int>(n);
    return 0;
}

// The extensions kept as received for the later checks; a critical one this
// profile does not process refuses the certificate.
int PChainValidation::fileOtherExtension(B514Q::ByteString& id, B514Q::ByteString& value, bool critical,
                                         bool userCert, X509_CERT_INFO& record, unsigned* pPresent) {
    if (id == qx::oid::kCertificatePolicies) {
        if (critical) record.ucCriticalFlags |= X509_CERT_INFO::CRIT_CERT_POLICIES;
        record.bsCertPolicies = value;
        *pPresent |= PRESENT_CP;
    } else if (id == qx::oid::kPolicyMappings) {
        if (userCert) return fail("nameConstraints", 15, "UserCertificate can't use PolicyMappings extension.");
        record.bsPolicyMappings = value;
    } else if (id == qx::oid::kSubjectAltName) {
        if (critical) record.ucCriticalFlags |= X509_CERT_INFO::CRIT_SUBJECT_ALT_NAME;
        record.bsSubjectAltName = value;
        *pPresent |= PRESENT_SAN;
    } else if (id == qx::oid::kBasicConstraints) {
        if (critical) record.ucCriticalFlags |= X509_CERT_INFO::CRIT_BASIC_CONSTRAINTS;
        record.bsBasicConstraints = value;
        *pPresent |= PRESENT_BC;
    } else if (id == qx::oid::kNameConstraints) {
        if (userCert && m_nVerifyMode != MODE_CA) {
            return fail("nameConstraints", 17, "UserCertificate can't use NameConstraints extension.");
        }
        if (critical) record.ucCriticalFlags |= X509_CERT_INFO::CRIT_NAME_CONSTRAINTS;
        record.bsNameConstraints = value;
    } else if (id == qx::oid::kPolicyConstraints) {
        if (userCert && m_nVerifyMode != MODE_CA) {
            return fail("nameConstraints", 19, "UserCertificate can't use PolicyConstraints extension.");
        }
        if (critical) record.ucCriticalFlags |= X509_CERT_INFO::CRIT_POLICY_CONSTRAINTS;
        record.bsPolicyConstraints = value;
    } else if (id == qx::oid::kExtKeyUsage) {
        if (critical) record.ucCriticalFlags |= X509_CERT_INFO::CRIT_EXT_KEY_USAGE;
        record.bsExtKeyUsage = value;
    } else if (id == qx::oid::kCrlDistributionPoints) {
        record.bsCRLDistPoints = value;
        *pPresent |= PRESENT_CDP;
    } else if (id == qx::oid::kAuthorityInfoAccess) {
        record.bsAuthInfoAccess = value;
        *pPresent |= PRESENT_AIA;
    } else if (id == qx::oid::kDomainInformation) {
        record.bsDomainInformation = value;
    } else if (id == qx::oid::kOcspNoCheck) {
        m_bNoCheck = true;
    } else if (critical && id != qx::oid::kPrivateKeyUsagePeriod && id != qx::oid::kIssuerAltName &&
               id != qx::oid::kSubjectDirectoryAttributes && id != qx::oid::kFreshestCrl) {
        // A critical extension this profile does not process is never
        // ignored: the certificate is refused.
        B514Q::ByteString msg;
        msg.format2K("The certificate contains an unsupported critical extension(%s).", static_cast<char*>(id));
        return fail("extension", 30, msg);
    }
    return 0;
}

// The extensions the mandatory profile asks for (basicConstraints of a CA only).
int PChainValidation::checkMandatoryExtensions(unsigned present, bool userCert) {
    if (!m_bCheckMandatory) return 0;
    const struct {
        unsigned bit;
        int code;
        const char* message;
    } kMandatory[] = {
        {PRESENT_AKI, 22, "CertExtension AuthorityKeyIdentifier does not exist."},
        {PRESENT_SKI, 23, "CertExtension SubjectKeyIdentifier does not exist."},
        {PRESENT_KU, 24, "CertExtension KeyUsage does not exist."},
        {PRESENT_CP, 25, "CertExtension CertificatePolices does not exist."},
        {PRESENT_SAN, 26, "CertExtension SubjectAltName does not exist."},
        {PRESENT_CDP, 27, "CertExtension CRLDistributionPoints does not exist."},
        {PRESENT_AIA, 28, "CertExtension AuthorityInformationAccess does not exist."},
        {PRESENT_BC, 29, "CertExtension BasicConstraints does not exist."},
    };
    for (const auto& m : kMandatory) {
        if (m.bit == PRESENT_BC && userCert && m_nVerifyMode != MODE_CA) continue;
        if (!(present & m.bit)) return fail("ucExtBitMask", m.code, m.message);
    }
    return 0;
}

int PChainValidation::checkRootCert(B514Q::ByteString& bsRootCert) {
    const B514Q::FuncNameScope scope(m_pszFuncName, "checkRootCert");
    QXHash hash;
    B514Q::ByteString given, root;
    if (hash.DigestData(QXAlgo().HS_SHA1(), bsRootCert, &given, 1) != 0) {
        return fail("hash.DigestData()", 1, hash.getErrorInfo());
    }
    if (!m_pCertInfo || m_nRecordCnt == 0 || m_nCertCnt == 0) {
        return fail("hash.DigestData()", 2, "No certificate path is composed.");
    }
    if (hash.DigestData(QXAlgo().HS_SHA1(), m_pCertInfo[0].bsCert, &root, 1) != 0) {
        return fail("hash.DigestData()", 2, hash.getErrorInfo());
    }
    if (given != root) return fail("HashValue", 3, "This RootCertificate is not trusted certificate.");
    return 0;
}

int PChainValidation::isValidCert(B514Q::ByteString& bsIssuerCert, B514Q::ByteString& bsCert) {
    const B514Q::FuncNameScope scope(m_pszFuncName, "isValidCert");
    PPublicKey publicKey;
    if (publicKey.isIssuerCert(bsIssuerCert, bsCert, false) != 0) return fail("publicKey", 1, publicKey.getErrorInfo());
    return 0;
}

// ---- getters --------------------------------------------------------------------------

bool PChainValidation::validIndex(const char* funcName, int nIndex) {
    if (m_pCertInfo && nIndex >= 0 && nIndex < m_nCertCnt && nIndex < m_nRecordCnt) return true;
    const B514Q::FuncNameScope scope(m_pszFuncName, funcName);
    B514Q::ByteString msg;
    msg.format2K("The index(%d) is not a position of the certificate path(0 - %d).", nIndex, m_nCertCnt - 1);
    fail("nIndex", 1, msg);
    return false;
}

int PChainValidation::getCert(int nIndex, B514Q::ByteString* pOut) {
    if (pOut) pOut->empty();
    if (!validIndex("getCert", nIndex)) return 1;
    if (pOut) *pOut = m_pCertInfo[nIndex].bsCert;
    return 0;
}

int PChainValidation::getSubjectDN(int nIndex, B514Q::ByteString* pOut) {
    if (pOut) pOut->empty();
    if (!validIndex("getSubjectDN", nIndex)) return 1;
    if (pOut) *pOut = m_pCertInfo[nIndex].bsSubjectDN;
    return 0;
}

int PChainValidation::getIssuerDN(int nIndex, B514Q::ByteString* pOut) {
    if (pOut) pOut->empty();
    if (!validIndex("getIssuerDN", nIndex)) return 1;
    if (pOut) *pOut = m_pCertInfo[nIndex].bsIssuerDN;
    return 0;
}

int PChainValidation::getSerialNumber(int nIndex, B514Q::ByteString* pOut) {
    if (pOut) pOut->empty();
    if (!validIndex("getSerialNumber", nIndex)) return 1;
    if (pOut) *pOut = m_pCertInfo[nIndex].bsSerialNumber;
    return 0;
}

int PChainValidation::getRootCert(B514Q::ByteString* pOut) { return getCert(0, pOut); }

int PChainValidation::getCRLDPs(int nIndex, B514Q::ByteString* pOut) {
    if (pOut) pOut->empty();
    if (!validIndex("getCRLDPs", nIndex)) return 1;
    if (pOut) *pOut = m_pCertInfo[nIndex].bsCRLDistPoints;
    return 0;
}

int PChainValidation::getOCSPInfo(int nIndex, bool* pFlag, B514Q::ByteString* pURL) {
    if (!validIndex("getOCSPInfo", nIndex)) {
        if (pURL) pURL->empty();
        return 1;
    }
    const B514Q::FuncNameScope scope(m_pszFuncName, "getOCSPInfo");
    X509_CERT_INFO& record = m_pCertInfo[nIndex];
    if (record.bsAuthInfoAccess.isEmpty()) {
        if (pURL) pURL->empty();
        return 0;
    }
    if (!record.bsDomainInformation.isEmpty()) {
        return fail("bsDomainInformation", 2,
                    "The wireless module is not supported.(Extension DomainInformation exist.)");
    }
    if (pFlag) *pFlag = false;
    PAuthorityInfoAccess aiaUtil;
    B514Q::ByteString text;
    if (aiaUtil.parseAuthorityInfoAccess(record.bsAuthInfoAccess, &text) != 0) {
        return fail("aiaUtil", 3, aiaUtil.getErrorInfo());
    }
    if (pURL) *pURL = aiaUtil.getURL(PAuthorityInfoAccess::SLOT_OCSP);
    return 0;
}

// ---- initial policy set ---------------------------------------------------------------

int PChainValidation::addIPS(const char* pszPolicy, char separator) {
    const B514Q::FuncNameScope scope(m_pszFuncName, "addIPS");
    B514Q::ByteString text(pszPolicy ? pszPolicy : "");
    if (separator != ' ') {
        unsigned char* p = text.getBuffer();
        for (long i = 0; i < text.getLength(); ++i)
            if (p[i] == static_cast<unsigned char>(separator)) p[i] = ' ';
    }
    ASN1ObjectIdentifier oid;
    if (text.isEmpty() || oid.setOID(text) != 0) {
        const int code = separator == ' ' ? 2 : 1;
        return fail("m_pASNIPS", code, oid.getErrorInfo());
    }
    B514Q::ByteString der = oid.toASN1Object();
    if (oid.getErrorCode() != 0 || der.isEmpty()) return fail("asnOid", 3, oid.getErrorInfo());
    if (!m_pASNIPS) {
        m_pASNIPS = new (std::nothrow) ASN1Sequence();
        if (!m_pASNIPS) return fail("m_pASNIPS", 4, "The memory allocation is failed.");
    }
    if (m_pASNIPS->addComponent(der, -1) != 0) return fail("m_pASNIPS", 4, m_pASNIPS->getErrorInfo());
    return 0;
}

int PChainValidation::setIPS(B514Q::ByteString& bsPolicies) {
    const B514Q::FuncNameScope scope(m_pszFuncName, "setIPS");
    ASN1Sequence* seq = new (std::nothrow) ASN1Sequence();
    if (!seq) return fail("m_pASNIPS", 1, "The memory allocation is failed.");
    if (seq->fromASN1Object(bsPolicies) != 0) {
        fail("m_pASNIPS", 2, seq->getErrorInfo());
        delete seq;
        return 2;
    }
    delete m_pASNIPS;
    m_pASNIPS = seq;
    return 0;
}

int PChainValidation::isInIPS(const char* pszPolicy, bool* pbFound) {
    const B514Q::FuncNameScope scope(m_pszFuncName, "isInIPS");
    if (pbFound) *pbFound = false;
    for (int i = 0; m_pASNIPS && i < m_pASNIPS->getComponentCount(); ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        ASN1ObjectIdentifier oid;
        if (m_pASNIPS->getComponent(i, &p, &len) != 0 || oid.fromASN1Object(p, len, true) != 0) {
            return fail("asnOID", 1, oid.getErrorInfo());
        }
        if (pszPolicy && oid.getOID(' ') == pszPolicy) {
            if (pbFound) *pbFound = true;
            return 0;
        }
    }
    return 0;
}

// ---- validation -----------------------------------------------------------------------

int PChainValidation::pathValidation() {
    const B514Q::FuncNameScope scope(m_pszFuncName, "pathValidation");
    if (!m_bComposed || m_nCertCnt < 1) return fail("m_nCertCnt", 1, "No certificate path is composed.");
    int category = 0;
    const int validity = validateValidity();
    if (validity != 0)
        category = validity == ERR_CA_VALIDITY ? ERR_CA_VALIDITY : ERR_EE_VALIDITY;
    else if (validateKeyUsage() != 0)
        category = ERR_KEY_USAGE;
    else if (validateBasicConstraints() != 0)
        category = ERR_BASIC_CONSTRAINTS;
    else if (validateNameConstraints() != 0)
        category = ERR_NAME_CONSTRAINTS;
    else if (validateCertPolicies() != 0)
        category = ERR_CERT_POLICIES;
    if (category != 0) fail("this", category, m_bsErrorInfo);
    return category;
}

int PChainValidation::validateValidity() {
    const B514Q::FuncNameScope scope(m_pszFuncName, "validateValidity");
    if (m_tVerifyTime == 0) {
        UDatePlus now;
        now.getCurrentGMT();
        m_tVerifyTime = static_cast<time_t>(now.getTime());
    }
    const int last = m_nCertCnt - 1;
    for (int i = startIndex(); i <= last; ++i) {
        X509_CERT_INFO& record = m_pCertInfo[i];
        const bool notYet = record.tNotBefore > m_tVerifyTime;
        const bool expired = !notYet && record.tNotAfter < m_tVerifyTime;
        if (notYet || expired) {
            B514Q::ByteString msg;
            msg.format2K(notYet ? "Invalid certificate. : notBefore(%s), curDate(%s)"
                                : "Expired certificate. : notAfter(%s), curDate(%s)",
                         static_cast<char*>(localTimeText(notYet ? record.tNotBefore : record.tNotAfter)),
                         static_cast<char*>(localTimeText(m_tVerifyTime)));
            if (i == last) {
                m_bsErrForUser = notYet ? kEeNotYetValid : kEeExpired;
                return fail("validity", 1, msg);
            }
            m_bsErrForUser = notYet ? kCaNotYetValid : kCaExpired;
            return fail("validity", ERR_CA_VALIDITY, msg);
        }
        if (i > 0 && m_pCertInfo[i - 1].tNotAfter < record.tNotAfter) {
            return fail("validity", ERR_CA_VALIDITY,
                        "The subject cert' NotAfter is more than the issuer cert's NotAfter.");
        }
    }
    return 0;
}

int PChainValidation::validateKeyUsage() {
    const B514Q::FuncNameScope scope(m_pszFuncName, "validateKeyUsage");
    const int last = m_nCertCnt - 1;
    for (int i = startIndex(); i <= last; ++i) {
        X509_CERT_INFO& record = m_pCertInfo[i];
        const long kuLen = record.bsKeyUsage.getLength();
        const unsigned char ku = kuLen > 0 ? record.bsKeyUsage.getBuffer()[0] : 0;
        const bool endEntity = i == last && m_nVerifyMode != MODE_CA;
        if (kuLen > 0) {
            if (endEntity) {
                if ((m_nCertType == TYPE_SIGN || m_nCertType == TYPE_SIGN_KM) && !(ku & KU_DIGITAL_SIGNATURE)) {
                    m_bsErrForUser = kNotSignCert;
                    return fail("validity", 2, "SignCert (or BothCert) does not have DigitalSignature key usage.");
                }
                if ((m_nCertType == TYPE_KM || m_nCertType == TYPE_SIGN_KM) &&
                    !(ku & (KU_KEY_ENCIPHERMENT | KU_KEY_AGREEMENT))) {
                    m_bsErrForUser = kNotKmCert;
                    return fail("validity", 3,
                                "KMCert (or BothCert) does not have KeyEncipherment and(or) KeyAgreement key usage.");
                }
            } else {
                const bool crlIssuer = i == last && m_nCertType == TYPE_CRL_ISSUER;
                if (crlIssuer ? !(ku & KU_CRL_SIGN) : !(ku & KU_KEY_CERT_SIGN)) {
                    m_bsErrForUser = kCaCannotIssue;
                    return fail("validity", 1,
                                crlIssuer ? "CA Cert's KeyUsage does not have KEY_USAGE_CrlSign bit"
                                          : "CA Cert's KeyUsage does not have KEY_USAGE_KeyCertSign bit");
                }
            }
            if (kuLen == 2 && (record.bsKeyUsage.getBuffer()[1] & 0x7f) != 0) {
                B514Q::ByteString text;
                text.format2K("[%d]KeyUsage : Unknown KeyUsage value.", i);
                if (record.ucCriticalFlags & X509_CERT_INFO::CRIT_KEY_USAGE) return fail("asnExtValue", 4, text);
                addWarning(text);
            }
        }
        int remembered = 0;  // 1 timeStamping, 2 OCSPSigning, whichever came last
        if (!record.bsExtKeyUsage.isEmpty()) {
            RExtKeyUsageSyntax eku;
            if (eku.fromASN1Object(record.bsExtKeyUsage) != 0) return fail("extKeyUsage", 6, eku.getErrorInfo());
            const bool critical = (record.ucCriticalFlags & X509_CERT_INFO::CRIT_EXT_KEY_USAGE) != 0;
            for (int p = 0; p < eku.count(); ++p) {
                B514Q::ByteString purpose = eku.getOid(p);
                if (eku.getErrorCode() != 0) return fail("extKeyUsage", 6, eku.getErrorInfo());
                int code = 0;
                const char* format = nullptr;
                if (purpose == qx::oid::kKpServerAuth) {
                    if (!(ku & KU_DIGITAL_SIGNATURE)) {
                        code = 7;
                        format = "[%d]KeyUsage : ExtendedKeyUsage_ServerAuth have KeyUsageBits digitalSignatue.";
                    } else if (!(ku & (KU_KEY_ENCIPHERMENT | KU_KEY_AGREEMENT))) {
                        code = 8;
                        format =
                            "[%d]KeyUsage : ExtendedKeyUsage_ServerAuth have KeyUsageBits keyEncipherMent or "
                            "keyAgreement.";
                    }
                } else if (purpose == qx::oid::kKpClientAuth) {
                    if (!(ku & (KU_DIGITAL_SIGNATURE | KU_KEY_AGREEMENT))) {
                        code = 9;
                        format =
                            "[%d]KeyUsage : ExtendedKeyUsage_ClientAuth have KeyUsageBits digitalSignatue or/and "
                            "KeyAgreement.";
                    }
                } else if (purpose == qx::oid::kKpCodeSigning) {
                    if (!(ku & KU_DIGITAL_SIGNATURE)) {
                        code = 10;
                        format = "[%d]KeyUsage : ExtendedKeyUsage_CodeSigning have a KeyUsageBit digitalSignatue.";
                    }
                } else if (purpose == qx::oid::kKpEmailProtection) {
                    if (!(ku & KU_DIGITAL_SIGNATURE)) {
                        code = 11;
                        format = "[%d]KeyUsage : ExtendedKeyUsage_EmailProtection have a KeyUsageBit digitalSignatue.";
                    } else if (!(ku & (KU_NON_REPUDIATION | KU_KEY_ENCIPHERMENT | KU_KEY_AGREEMENT))) {
                        code = 12;
                        format =
                            "[%d]KeyUsage : ExtendedKeyUsage_EmailProtection have KeyUsageBits nonRepudiation and/or "
                            "(keyEncipherment or keyAgreement)";
                    }
                } else if (purpose == qx::oid::kKpTimeStamping || purpose == qx::oid::kKpOcspSigning) {
                    remembered = purpose == qx::oid::kKpTimeStamping ? 1 : 2;
                    if (!(ku & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION))) {
                        code = 13;
                        format =
                            "[%d]KeyUsage : ExtendedKeyUsage_TimeStamping(or OCSPSigning) have KeyUsageBits "
                            "digitalSignatue and/or nonRepudiation.";
                    }
                }
                if (code == 0) continue;
                B514Q::ByteString text;
                text.format2K(format, p);
                if (critical) return fail("ucKeyUsage", code, text);
                addWarning(text);
            }
        }
        if (i == last && m_nCertType == TYPE_OCSP && remembered != 2) {
            m_bsErrForUser = kNotOcspCert;
            return fail("bsExtKeyUsage", 14, "There are not ExtKeyUsage = OID_id_kp_OCSPSigning");
        }
        if (i == last && m_nCertType == TYPE_TSA && remembered != 1) {
            m_bsErrForUser = kNotTsaCert;
            return fail("bsExtKeyUsage", 15, "There are not ExtKeyUsage = OID_id_kp_timeStamping");
        }
    }
    return 0;
}

int PChainValidation::validateBasicConstraints() {
    const B514Q::FuncNameScope scope(m_pszFuncName, "validateBasicConstraints");
    const int last = m_nCertCnt - 1;
    long bound = kNoBound;
    const char kPathLenMessage[] = "issuer pathLenConstraint is smaller than or equal to subject pathLenConstraint.";
    for (int i = startIndex(); i <= last; ++i) {
        X509_CERT_INFO& record = m_pCertInfo[i];
        const bool endEntity = i == last && m_nVerifyMode != MODE_CA;
        if (record.bsBasicConstraints.isEmpty()) {
            // Below the trust anchor a certificate is a CA only by its
            // basicConstraints: one without it issues nothing.
            if (endEntity || i == 0) continue;
            m_bsErrForUser = i == last ? kIssuerNotCa : kNotCa;
            return fail("basicConstraints", 2, "cA of Issuer certificate's basicConstraints is not true.");
        }
        RBasicConstraints bc;
        if (bc.fromASN1Object(record.bsBasicConstraints) != 0) return fail("basicConstraints", 1, bc.getErrorInfo());
        if (endEntity) {
            if (bc.getCA()) {
                m_bsErrForUser = kUserIsCa;
                return fail("basicConstraints", 3, "cA of User certificate's basicConstraints is not false.");
            }
            continue;
        }
        if (!bc.getCA()) {
            m_bsErrForUser = i == last ? kIssuerNotCa : kNotCa;
            return fail("basicConstraints", 2, "cA of Issuer certificate's basicConstraints is not true.");
        }
        if (bc.getBitMask() & 0x02) {
            const long value = bc.getIntPathLenConstraint();
            if (i > 0 && value >= bound) return fail("basicConstraints", 4, kPathLenMessage);
            bound = value;
        } else if (bound != kNoBound) {
            return fail("basicConstraints", 5, kPathLenMessage);
        }
    }
    return 0;
}

// ---- name constraints ---------------------------------------------------------------

int PChainValidation::retrieveGeneralName(RGeneralName* pName, GENERAL_NAME* pEntry, B514Q::ByteString* pDirectoryDer) {
    const B514Q::FuncNameScope scope(m_pszFuncName, "retrieveGeneralName");
    int code = 0;
    switch (pName->getBitMask()) {
        case RGeneralName::CHOICE_RFC822NAME:
            pEntry->bsRFC822Name = pName->getRFC822Name();
            code = 1;
            break;
        case RGeneralName::CHOICE_DNSNAME:
            pEntry->bsDNSName = pName->getDNSName();
            code = 2;
            break;
        case RGeneralName::CHOICE_DIRECTORYNAME:
            pEntry->bsDirectoryName = pName->getDNformDirectoryName();
            if (pName->getErrorCode() == 0 && pDirectoryDer) *pDirectoryDer = pName->getDirectoryName();
            code = 3;
            break;
        case RGeneralName::CHOICE_URI:
            pEntry->bsURI = pName->getUniformResourceIdentifier();
            code = 4;
            break;
        case RGeneralName::CHOICE_IPADDRESS:
            pEntry->bsIPAddress = pName->getIPAddress();
            code = 5;
            break;
        case RGeneralName::CHOICE_OTHERNAME:
        case RGeneralName::CHOICE_REGISTEREDID:
            return 0;
        default:
            return fail("pGeneralName", 6, "Unknown GeneralName chosen.");
    }
    if (pName->getErrorCode() != 0) return fail("pGeneralName", code, pName->getErrorInfo());
    return 0;
}

int PChainValidation::validateNameConstraints() {
    const B514Q::FuncNameScope scope(m_pszFuncName, "validateNameConstraints");
    if (m_nVerifyMode == MODE_SELF) return 0;
    const int count = m_nCertCnt;
    GENERAL_NAME* permitted = new (std::nothrow) GENERAL_NAME[static_cast<size_t>(count)];
    if (!permitted) return fail("pPermittedSubTree", 1, "The memory allocation is failed.");
    GENERAL_NAME* excluded = new (std::nothrow) GENERAL_NAME[static_cast<size_t>(count)];
    if (!excluded) {
        delete[] permitted;
        return fail("pExcludedSubTree", 2, "The memory allocation is failed.");
    }
    // The DER of each entry's directoryName, for the matcher.
    std::vector<B514Q::ByteString> permittedDN(static_cast<size_t>(count)), excludedDN(static_cast<size_t>(count));
    int rc = 0;
    for (int i = 0; i < count && rc == 0; ++i) {
        X509_CERT_INFO& record = m_pCertInfo[i];
        if (record.bsNameConstraints.isEmpty()) continue;
        RNameConstraints nc;
        if (nc.fromASN1Object(record.bsNameConstraints) != 0) {
            fail("nameConstraints", 3, nc.getErrorInfo());
            rc = 3;
            break;
        }
        const struct {
            unsigned char bit;
            RGeneralSubtrees* list;
            GENERAL_NAME* entry;
            B514Q::ByteString* dn;
            int firstCode;
            const char* listLabel;
        } kLists[] = {
            {0x01, nc.getPermittedSubtrees(), &permitted[i], &permittedDN[static_cast<size_t>(i)], 4,
             "pPermittedSubTrees"},
            {0x02, nc.getExcludedSubtrees(), &excluded[i], &excludedDN[static_cast<size_t>(i)], 7,
             "pExcludedSubTrees"},
        };
        for (const auto& l : kLists) {
            if (!(nc.getBitMask() & l.bit)) continue;
            for (int s = 0; s < l.list->count() && rc == 0; ++s) {
                unsigned char* p = nullptr;
                int len = 0;
                if (l.list->get(s, &p, &len) != 0) {
                    fail(l.listLabel, l.firstCode, l.list->getErrorInfo());
                    rc = l.firstCode;
                    break;
                }
                RGeneralSubtree subtree;
                if (subtree.fromASN1Object(p, len, false) != 0) {
                    fail("generalSubTree", l.firstCode + 1, subtree.getErrorInfo());
                    rc = l.firstCode + 1;
                    break;
                }
                if (retrieveGeneralName(subtree.getBase(), l.entry, l.dn) != 0) {
                    fail("generalSubTree", l.firstCode + 2, m_bsErrorInfo);
                    rc = l.firstCode + 2;
                    break;
                }
            }
            if (rc != 0) break;
        }
    }
    if (rc == 0 && isValidSubjectName(permitted, excluded, permittedDN.data(), excludedDN.data()) != 0) {
        fail("this", 10, m_bsErrorInfo);
        rc = 10;
    }
    if (rc == 0 && isValidSubjectAltName(permitted, excluded, permittedDN.data(), excludedDN.data()) != 0) {
        fail("this", 11, m_bsErrorInfo);
        rc = 11;
    }
    delete[] permitted;
    delete[] excluded;
    return rc;
}

int PChainValidation::isValidSubjectName(GENERAL_NAME* pPermitted, GENERAL_NAME* pExcluded,
                                         B514Q::ByteString* pPermittedDN, B514Q::ByteString* pExcludedDN) {
    const B514Q::FuncNameScope scope(m_pszFuncName, "isValidSubjectName");
    const int form = PRFC3280_PathValidation::FORM_DIRECTORY;
    for (int i = 0; i < m_nCertCnt; ++i) {
        if (pPermittedDN[i].isEmpty() && pExcludedDN[i].isEmpty()) continue;
        for (int j = i + 1; j < m_nCertCnt; ++j) {
            X509_CERT_INFO& record = m_pCertInfo[j];
            B514Q::ByteString subject = subjectDer(record.bsCert);
            RRDNSequence name;
            // A certificate with an empty subject is named by its subjectAltName only.
            if (name.fromASN1Object(subject) != 0 || name.count() == 0) continue;
            B514Q::ByteString msg;
            if (!pPermittedDN[i].isEmpty() && !PRFC3280_PathValidation::nameWithin(form, subject, pPermittedDN[i])) {
                msg.format2K("%dth cert's SubjectDN(%s) does not contain %s", j,
                             static_cast<char*>(record.bsSubjectDN), static_cast<char*>(pPermitted[i].bsDirectoryName));
                return fail("ucBitMask", 1, msg);
            }
            if (!pExcludedDN[i].isEmpty() && PRFC3280_PathValidation::nameWithin(form, subject, pExcludedDN[i])) {
                msg.format2K("%dth cert's SubjectDN(%s) contain %s", j, static_cast<char*>(record.bsSubjectDN),
                             static_cast<char*>(pExcluded[i].bsDirectoryName));
                return fail("ucBitMask", 2, msg);
            }
        }
    }
    return 0;
}

int PChainValidation::isValidSubjectAltName(GENERAL_NAME* pPermitted, GENERAL_NAME* pExcluded,
                                            B514Q::ByteString* pPermittedDN, B514Q::ByteString* pExcludedDN) {
    const B514Q::FuncNameScope scope(m_pszFuncName, "isValidSubjectAltName");
    for (int i = 0; i < m_nCertCnt; ++i) {
        for (int j = i + 1; j < m_nCertCnt; ++j) {
            X509_CERT_INFO& record = m_pCertInfo[j];
            if (record.bsSubjectAltName.isEmpty()) continue;
            RGeneralNames names;
            if (names.fromASN1Object(record.bsSubjectAltName) != 0) {
                return fail("generalNames", 1, names.getErrorInfo());
            }
            for (int n = 0; n < names.count(); ++n) {
                unsigned char* p = nullptr;
                int len = 0;
                RGeneralName name;
                if (names.get(n, &p, &len) != 0 || name.fromASN1Object(p, len, false) != 0) {
                    return fail("generalName", 2, name.getErrorInfo());
                }
                GENERAL_NAME value;
                B514Q::ByteString valueDN;
                if (retrieveGeneralName(&name, &value, &valueDN) != 0) return fail("this", 3, m_bsErrorInfo);
                const struct {
                    int form;
                    const B514Q::ByteString& name;
                    const B514Q::ByteString& shownName;
                    const B514Q::ByteString& permittedBase;
                    const B514Q::ByteString& shownPermitted;
                    const B514Q::ByteString& excludedBase;
                    const B514Q::ByteString& shownExcluded;
                    int code;
                } kForms[] = {
                    {PRFC3280_PathValidation::FORM_DIRECTORY, valueDN, value.bsDirectoryName, pPermittedDN[i],
                     pPermitted[i].bsDirectoryName, pExcludedDN[i], pExcluded[i].bsDirectoryName, 4},
                    {PRFC3280_PathValidation::FORM_DNS, value.bsDNSName, value.bsDNSName, pPermitted[i].bsDNSName,
                     pPermitted[i].bsDNSName, pExcluded[i].bsDNSName, pExcluded[i].bsDNSName, 6},
                    {PRFC3280_PathValidation::FORM_IP, value.bsIPAddress, value.bsIPAddress, pPermitted[i].bsIPAddress,
                     pPermitted[i].bsIPAddress, pExcluded[i].bsIPAddress, pExcluded[i].bsIPAddress, 8},
                    {PRFC3280_PathValidation::FORM_RFC822, value.bsRFC822Name, value.bsRFC822Name,
                     pPermitted[i].bsRFC822Name, pPermitted[i].bsRFC822Name, pExcluded[i].bsRFC822Name,
                     pExcluded[i].bsRFC822Name, 10},
                    {PRFC3280_PathValidation::FORM_URI, value.bsURI, value.bsURI, pPermitted[i].bsURI,
                     pPermitted[i].bsURI, pExcluded[i].bsURI, pExcluded[i].bsURI, 12},
                };
                for (const auto& f : kForms) {
                    if (f.name.isEmpty()) continue;
                    const bool ip = f.form == PRFC3280_PathValidation::FORM_IP;
                    B514Q::ByteString shown = ip ? PGeneralNameUtil::ipAddressText(f.shownName) : f.shownName;
                    B514Q::ByteString msg;
                    if (!f.permittedBase.isEmpty() &&
                        !PRFC3280_PathValidation::nameWithin(f.form, f.name, f.permittedBase)) {
                        B514Q::ByteString base =
                            ip ? PGeneralNameUtil::ipAddressText(f.shownPermitted) : f.shownPermitted;
                        msg.format2K("%dth cert's SubjectAltName(%s) does not contain %s", j,
                                     static_cast<char*>(shown), static_cast<char*>(base));
                        return fail("ucBitMask", f.code, msg);
                    }
                    if (!f.excludedBase.isEmpty() &&
                        PRFC3280_PathValidation::nameWithin(f.form, f.name, f.excludedBase)) {
                        B514Q::ByteString base = ip ? PGeneralNameUtil::ipAddressText(f.shownExcluded) : f.shownExcluded;
                        msg.format2K("%dth cert's SubjectAltName(%s) contain %s", j, static_cast<char*>(shown),
                                     static_cast<char*>(base));
                        return fail("ucBitMask", f.code + 1, msg);
                    }
                }
            }
        }
    }
    return 0;
}

// ---- certificate policies -----------------------------------------------------------

// The bounds the policy checks carry down the path, one per position
// (kNoBound: none).
struct PChainValidation::PolicyBounds {
    std::vector<int> explicitPolicy;  // requireExplicitPolicy
    std::vector<int> mapping;         // inhibitPolicyMapping
    std::vector<int> anyInhibit;      // inhibitAnyPolicy
};

namespace {

// The bound position i inherits from the one above it: one less, or none.
int inheritedBound(const std::vector<int>& v, int i) {
    if (i == 0) return kNoBound;
    const int prev = v[static_cast<size_t>(i - 1)];
    return prev != kNoBound && prev != 0 ? prev - 1 : kNoBound;
}

}  // namespace

int PChainValidation::validateCertPolicies() {
    const B514Q::FuncNameScope scope(m_pszFuncName, "validateCertPolicies");
    if (m_nVerifyMode == MODE_SELF) return 0;
    const int count = m_nCertCnt;
    PolicyBounds bounds;
    bounds.explicitPolicy.assign(static_cast<size_t>(count), kNoBound);
    bounds.mapping.assign(static_cast<size_t>(count), kNoBound);
    bounds.anyInhibit.assign(static_cast<size_t>(count), kNoBound);
    int rc = readPolicyConstraints(bounds);
    if (rc == 0) rc = readInhibitAnyPolicy(bounds);
    if (rc != 0 || !m_pASNIPS) return rc;

    bool previousAny = false;
    for (int i = 0; i < count; ++i) {
        if (previousAny && i != count - 1) bounds.explicitPolicy[static_cast<size_t>(i)] = 0;
        previousAny = false;
        if (m_pCertInfo[i].bsCertPolicies.isEmpty()) continue;
        rc = checkCertPolicies(i, bounds, &previousAny);
        if (rc != 0) return rc;
    }
    return 0;
}

// requireExplicitPolicy and inhibitPolicyMapping down the path: each lower
// CA's value below its upper CA's (a warning unless the constraints are
// critical).
int PChainValidation::readPolicyConstraints(PolicyBounds& bounds) {
    for (int i = 0; i < m_nCertCnt; ++i) {
        X509_CERT_INFO& record = m_pCertInfo[i];
        const size_t k = static_cast<size_t>(i);
        if (record.bsPolicyConstraints.isEmpty()) {
            bounds.explicitPolicy[k] = inheritedBound(bounds.explicitPolicy, i);
            bounds.mapping[k] = inheritedBound(bounds.mapping, i);
            continue;
        }
        RPolicyConstraints pc;
        if (pc.fromASN1Object(record.bsPolicyConstraints) != 0) return fail("policyConstraints", 2, pc.getErrorInfo());
        const bool critical = (record.ucCriticalFlags & X509_CERT_INFO::CRIT_POLICY_CONSTRAINTS) != 0;
        const struct {
            unsigned char bit;
            std::vector<int>& values;
            int code;
            const char* label;
            const char* text;
        } kRows[] = {
            {0x01, bounds.explicitPolicy, 4, "pRequireExplicitPolicy",
             "Lower CA Certificate's RequireExplicitPolicy value is greater than or equal to upper CA Certificate's "
             "RequireExplicitPolicy value"},
            {0x02, bounds.mapping, 6, "pInhibitPolicyMapping",
             "Lower CA Certificate's InhibitPolicyMapping value is greater than or equal to upper CA Certificate's "
             "InhibitPolicyMapping value"},
        };
        for (const auto& r : kRows) {
            if (!(pc.getBitMask() & r.bit)) {
                r.values[k] = inheritedBound(r.values, i);
                continue;
            }
            const long value = r.bit == 0x01 ? pc.getRequireExplicitPolicy() : pc.getInhibitPolicyMapping();
            r.values[k] = value < 0 ? 0 : value > kNoBound ? kNoBound : static_cast<int>(value);
            if (i > 0 && r.values[k - 1] != kNoBound && r.values[k - 1] <= value) {
                if (critical) return fail(r.label, r.code, r.text);
                addWarning(r.text);
            }
        }
    }
    return 0;
}

// inhibitAnyPolicy down the path: a lower CA's only under an upper CA's, and
// below it.
int PChainValidation::readInhibitAnyPolicy(PolicyBounds& bounds) {
    std::vector<int>& anyInhibit = bounds.anyInhibit;
    for (int i = 0; i < m_nCertCnt; ++i) {
        X509_CERT_INFO& record = m_pCertInfo[i];
        const size_t k = static_cast<size_t>(i);
        if (record.nInhibitAnyPolicy == -1) {
            anyInhibit[k] = inheritedBound(anyInhibit, i);
            continue;
        }
        const int value = record.nInhibitAnyPolicy > kNoBound ? kNoBound : record.nInhibitAnyPolicy;
        if (i == 0) {
            anyInhibit[k] = value;
            continue;
        }
        const bool critical = (record.ucCriticalFlags & X509_CERT_INFO::CRIT_INHIBIT_ANY_POLICY) != 0;
        if (anyInhibit[k - 1] == kNoBound) {
            const char text[] =
                "Upper CA Certificate does not have InhibitAnyPolicy value. but, lower CA Certificate have "
                "InhibitAnyPolicy value";
            if (critical) return fail("pInhibitAnyPolicy", 7, text);
            addWarning(text);
        }
        anyInhibit[k] = value;
        if (anyInhibit[k - 1] <= value) {
            const char text[] =
                "Lower CA Certificate's InhibitAnyPolicy value is greater than or equal to upper CA Certificate's "
                "InhibitAnyPolicy value";
            if (critical) return fail("pInhibitAnyPolicy", 8, text);
            addWarning(text);
        }
    }
    return 0;
}

// The policies of certificate i: its mappings add their subject policies to
// the acceptable set, and one of its policies must be acceptable.
int PChainValidation::checkCertPolicies(int i, PolicyBounds& bounds, bool* pPreviousAny) {
    X509_CERT_INFO& record = m_pCertInfo[i];
    RCertificatePolicies policies;
    if (policies.fromASN1Object(record.bsCertPolicies) != 0) {
        return fail("certificatePolicies", 10, policies.getErrorInfo());
    }
    if (!record.bsPolicyMappings.isEmpty()) {
        const int rc = addMappedPolicies(i, bounds);
        if (rc != 0) return rc;
    }
    bool accepted = true;
    B514Q::ByteString joined;
    const int rc = matchPolicies(i, policies, bounds, pPreviousAny, &accepted, &joined);
    if (rc != 0) return rc;
    if (!accepted) {
        m_bsErrForUser = i == m_nCertCnt - 1 ? kEeNotAllowed : kCaNotAllowed;
        B514Q::ByteString msg;
        msg.format2K(policies.count() == 1 ? "The certificatePolicy(%s) does not exist in IPS."
                                           : "One of them certificatePolicies(%s) does not exist in IPS.",
                     static_cast<char*>(joined));
        return fail("certificatePolicies", 23, msg);
    }
    return 0;
}

// The policy mappings of certificate i (when mapping is allowed there): each
// issuer policy must be acceptable, and its subject policy becomes so.
int PChainValidation::addMappedPolicies(int i, PolicyBounds& bounds) {
    X509_CERT_INFO& record = m_pCertInfo[i];
    if (bounds.mapping[static_cast<size_t>(i)] == kNoBound) {
        B514Q::ByteString text;
        text.format2K("This Certificate(%d) using policyMapping does not permitted.", i);
        if (record.ucCriticalFlags & X509_CERT_INFO::CRIT_POLICY_CONSTRAINTS) {
            return fail("pInhibitPolicyMapping", 11, text);
        }
        addWarning(text);
    }
    RPolicyMappings mappings;
    if (mappings.fromASN1Object(record.bsPolicyMappings) != 0) {
        return fail("policyMappings", 12, mappings.getErrorInfo());
    }
    for (int m = 0; m < mappings.getCount(); ++m) {
        B514Q::ByteString issuerPolicy, subjectPolicy;
        if (mappings.getPolicyMapping(m, &issuerPolicy, &subjectPolicy) != 0) {
            return fail("policyMappings", 13, mappings.getErrorInfo());
        }
        bool exists = false;
        if (isInIPS(issuerPolicy, &exists) != 0) return fail("this", 14, m_bsErrorInfo);
        if (!exists) {
            B514Q::ByteString msg;
            msg.format2K("PolicyId(%s) in PolicyMapping does not in IPS.", static_cast<char*>(issuerPolicy));
            return fail("bExist", 15, msg);
        }
        ASN1ObjectIdentifier oid;
        if (oid.setOID(subjectPolicy) != 0) return fail("asnOid", 16, oid.getErrorInfo());
        B514Q::ByteString der = oid.toASN1Object();
        if (oid.getErrorCode() != 0 || m_pASNIPS->addComponent(der, -1) != 0) {
            return fail("asnOid", 17, oid.getErrorInfo());
        }
    }
    return 0;
}

// Each policy of certificate i against the acceptable set: *pAccepted tells
// whether the last one passes, *pJoined lists them all.
int PChainValidation::matchPolicies(int i, RCertificatePolicies& policies, PolicyBounds& bounds,
                                    bool* pPreviousAny, bool* pAccepted, B514Q::ByteString* pJoined) {
    const size_t k = static_cast<size_t>(i);
    for (int p = 0; p < policies.count(); ++p) {
        unsigned char* data = nullptr;
        int len = 0;
        if (policies.get(p, &data, &len) != 0) return fail("certificatePolicies", 18, policies.getErrorInfo());
        RPolicyInformation info;
        if (info.fromASN1Object(data, len, false) != 0) return fail("policyInformation", 19, info.getErrorInfo());
        B514Q::ByteString oid = info.getPolicyIdentifier();
        if (info.getErrorCode() != 0 || oid.isEmpty()) return fail("policyInformation", 20, info.getErrorInfo());
        if (p > 0) *pJoined += ";";
        *pJoined += oid;
        if (i == 0) {
            if (oid == qx::oid::kAnyPolicy) {
                bounds.explicitPolicy[0] = 0;
                *pPreviousAny = true;
            }
            *pAccepted = true;
            continue;
        }
        if (oid == qx::oid::kAnyPolicy) {
            if (bounds.anyInhibit[k - 1] == 0) {
                return fail("anyPolicy", 21,
                            "The CertPolices field can't have a AnyPolicy OID, because IssuerCert "
                            "InhibitAnyPolicy.");
            }
            *pPreviousAny = true;
        }
        if (bounds.explicitPolicy[k] != kNoBound) {
            *pAccepted = true;
        } else {
            bool found = false;
            if (isInIPS(oid, &found) != 0) return fail("this", 22, m_bsErrorInfo);
            *pAccepted = found;
        }
    }
    return 0;
}

// ---- one-call validation --------------------------------------------------------------

int PChainValidation::isValidChain(B514Q::ByteString& bsCaPubs, B514Q::ByteString& bsCert, int nMode) {
    const B514Q::FuncNameScope scope(m_pszFuncName, "isValidChain");
    if (composeCertPath(bsCaPubs, bsCert, nMode) != 0) return fail("this", 1, m_bsErrorInfo);
    const int rc = pathValidation();
    if (rc != 0) return fail("this", rc, m_bsErrorInfo);
    return 0;
}

int PChainValidation::isValidChain(B514Q::ByteString& bsCertificates, int nMode) {
    const B514Q::FuncNameScope scope(m_pszFuncName, "isValidChain");
    m_nVerifyMode = nMode;
    RCertificates pair;
    if (pair.fromASN1Object(bsCertificates) != 0) return fail("certificates", 1, pair.getErrorInfo());
    freeRecords();
    RCertificate* user = pair.getUserCertificate();
    RPCaPubs* path = pair.getCertificationPath();
    if (pair.getErrorCode() != 0) return fail("certificates", 2, pair.getErrorInfo());
    const int n = path->count();
    if (n <= 0) return fail("m_nCertCnt", 4, "CAPubs have not certificates.");
    if (allocRecords(n + 1) != 0) return fail("m_pCertInfo", 5, "The memory allocation is failed.");
    m_pCertInfo[0].bsCert = user->toASN1Object();
    if (user->getErrorCode() != 0 || m_pCertInfo[0].bsCert.isEmpty()) return fail("pCert", 5, user->getErrorInfo());
    for (int k = 0; k < n; ++k) {
        unsigned char* p = nullptr;
        int len = 0;
        if (path->get(k, &p, &len) != 0) return fail("pPCaPubs", 6, path->getErrorInfo());
        m_pCertInfo[k + 1].bsCert.setBuffer(p, len);
    }
    if (composePath() != 0) return fail("this", 7, m_bsErrorInfo);
    if (pathValidation() != 0) return fail("this", 8, m_bsErrorInfo);
    return 0;
}

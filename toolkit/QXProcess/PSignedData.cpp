#include "PSignedData.h"

#include <algorithm>
#include <new>
#include <vector>

#include "ASN1Object.h"
#include "ASN1ObjectIdentifier.h"
#include "ASN1OctetString.h"
#include "ASN1Sequence.h"
#include "DerAssembly.h"
#include "PAlgorithmUtil.h"
#include "PPrivateKey.h"
#include "PPublicKey.h"
#include "QXHash.h"
#include "RAlgorithmIdentifier.h"
#include "RAttribute.h"
#include "RAttributes.h"
#include "RCertificate.h"
#include "RCertificateChoices.h"
#include "RCertificateList.h"
#include "RCertificateRevocationLists.h"
#include "RCertificateSet.h"
#include "RCertificates.h"
#include "RContentInfo.h"
#include "RDigestAlgorithmIdentifiers.h"
#include "RESSCertID.h"
#include "RExtension.h"
#include "RExtensions.h"
#include "RGeneralName.h"
#include "RGeneralNames.h"
#include "RIssuerSerial.h"
#include "REncapsulatedContentInfo.h"
#include "RIssuerAndSerialNumber.h"
#include "RPCaPubs.h"
#include "RPrivateKeyInfo.h"
#include "RSignedData.h"
#include "RSigningCertificate.h"
#include "RSignerIdentifier.h"
#include "RSignerInfo.h"
#include "RSignerInfos.h"
#include "RSubjectPublicKeyInfo.h"
#include "RTBSCertificate.h"
#include "RTime.h"
#include "ULog.h"

using B514Q::ByteString;

#define QX_PROC_FAIL(member, code, inner) \
    setErrorInfo(__FILE__, __LINE__, m_pszClassName, m_pszFuncName, (member), (code), (inner))

namespace {

const char kOidData[] = "1 2 840 113549 1 7 1";
const char kOidSignedData[] = "1 2 840 113549 1 7 2";
const char kOidContentType[] = "1 2 840 113549 1 9 3";
const char kOidMessageDigest[] = "1 2 840 113549 1 9 4";
const char kOidSigningTime[] = "1 2 840 113549 1 9 5";
const char kOidSigningCertificate[] = "1 2 840 113549 1 9 16 2 12";
const char kOidRsaEncryption[] = "1 2 840 113549 1 1 1";
const char kOidRsaPss[] = "1 2 840 113549 1 1 10";
const int kSha1 = 1011;
const int kMaxAttributes = 8;
// 2050-01-01T00:00:00Z: from here on a signingTime is a GeneralizedTime
// (RFC 5652 section 11.3), since a two-digit year would read back as 19xx.
const long long kGeneralizedTimeFrom = 2524608000LL;

const unsigned char kLogInfoBit = 0x10;  // INFO records are written
const char kAllocFailed[] = "The memory allocation is failed.";

// The X.690 order of two DER encodings in a SET OF: octet by octet, the
// shorter one taken as padded with zero octets.
bool derLess(const ByteString& a, const ByteString& b) {
    const long n = std::min(a.getLength(), b.getLength());
    const unsigned char* pa = a.getBuffer();
    const unsigned char* pb = b.getBuffer();
    for (long i = 0; i < n; ++i)
        if (pa[i] != pb[i]) return pa[i] < pb[i];
    for (long i = n; i < b.getLength(); ++i)
        if (pb[i] != 0) return true;
    return false;
}

void logContent(const char* func, const char* label, ByteString& content) {
    // Contents can be anything a caller signs: only the length and a digest
    // of it reach the log.
    if (!(ULog::m_ucLogLevel & kLogInfoBit)) return;
    QXHash hash;
    ByteString digest;
    if (hash.DigestData(1012, content, &digest, 1) != 0) digest.empty();
    ULog::writeHex("INFO", __FILE__, __LINE__, func, digest, "%s (%ld bytes, SHA-256)", label,
                   content.getLength());
}

// The SignedData written without its content, with the content put back as
// [0] EXPLICIT OCTET STRING at the end of its third component (the
// encapsulated or PKCS #7 content info, a SEQUENCE holding only its type):
// the same octets the records write, with the content copied once. With a
// content type (DER OBJECT IDENTIFIER) the result goes straight into a
// ContentInfo { that type, [0] EXPLICIT the SignedData }.
int withSignedContent(ByteString& der, ByteString& content, const ByteString* pWrapType, ByteString* pOut) {
    ASN1Sequence signedData;
    if (signedData.fromASN1Object(der.getBuffer(), static_cast<int>(der.getLength()), false) != 0) return 1;
    const int count = signedData.getComponentCount();
    if (count < 4) return 1;
    const unsigned long octets = DerAssembly::tlvLength(static_cast<unsigned long>(content.getLength()));
    const unsigned long explicitTag = DerAssembly::tlvLength(octets);
    unsigned long contentLength = 0, infoLength = 0;
    for (int i = 0; i < count; ++i) {
        unsigned char* p = nullptr;
        int n = 0;
        if (signedData.getComponent(i, &p, &n) != 0 || n <= 0) return 1;
        if (i != 2) {
            contentLength += static_cast<unsigned long>(n);
            continue;
        }
        ASN1Sequence info;
        if (p[0] != 0x30 || info.fromASN1Object(p, n, false) != 0 || info.getComponentCount() != 1) return 1;
        infoLength = static_cast<unsigned long>(info.getLength()) + explicitTag;
        contentLength += DerAssembly::tlvLength(infoLength);
    }
    DerAssembly out;
    if (pWrapType && out.contentInfo(*pWrapType, DerAssembly::tlvLength(contentLength)) != 0) return 1;
    if (out.header(0x30, contentLength) != 0) return 1;
    for (int i = 0; i < count; ++i) {
        unsigned char* p = nullptr;
        int n = 0;
        signedData.getComponent(i, &p, &n);
        if (i != 2) {
            out.add(p, n);
            continue;
        }
        ASN1Sequence info;
        info.fromASN1Object(p, n, false);
        if (out.header(0x30, infoLength) != 0) return 1;
        out.add(info.contentPtr(), info.getLength());
        if (out.header(0xA0, octets) != 0) return 1;
        if (out.header(0x04, static_cast<unsigned long>(content.getLength())) != 0) return 1;
        out.add(content.getBuffer(), content.getLength());
    }
    return out.into(pOut);
}

}  // namespace

PSignedData::PSignedData()
    : m_pCertSet(nullptr),
      m_pDigestAlgID(nullptr),
      m_pSignerInfos(nullptr),
      m_pSignedAttrs(nullptr),
      m_pUnsignedAttrs(nullptr),
      m_pSignedData(nullptr),
      m_pCRLs(nullptr),
      m_pCallerSignedAttrs(nullptr),
      m_bsContentType(kOidData),
      m_ucContentFlags(0),
      m_ucSignedAttrFlags(0),
      m_ucOption(0),
      m_nSignerIdentifierMethod(1),
      m_nHashAlg(0),
      m_tSigningTime(0) {
    m_pszClassName = "PSignedData";
}

PSignedData::~PSignedData() {
    delete m_pCertSet;
    delete m_pDigestAlgID;
    delete m_pSignerInfos;
    delete m_pSignedAttrs;
    delete m_pUnsignedAttrs;
    delete m_pSignedData;
    delete m_pCRLs;
    delete m_pCallerSignedAttrs;
}

bool PSignedData::isData() const { return m_bsContentType == kOidData; }

// The lists that signers, certificates, CRLs and digest algorithms go into:
// those of a re-opened SignedData, else the builder's own (made on first use).
RCertificateSet* PSignedData::certSet() {
    if (m_pSignedData) return m_pSignedData->getCertificates();
    if (!m_pCertSet) m_pCertSet = new (std::nothrow) RCertificateSet();
    return m_pCertSet;
}

RDigestAlgorithmIdentifiers* PSignedData::digestAlgs() {
    if (m_pSignedData) return m_pSignedData->getDigestAlgorithms();
    if (!m_pDigestAlgID) m_pDigestAlgID = new (std::nothrow) RDigestAlgorithmIdentifiers();
    return m_pDigestAlgID;
}

RSignerInfos* PSignedData::signerInfos() {
    if (m_pSignedData) return m_pSignedData->getSignerInfos();
    if (!m_pSignerInfos) m_pSignerInfos = new (std::nothrow) RSignerInfos();
    return m_pSignerInfos;
}

RCertificateRevocationLists* PSignedData::crls() {
    if (m_pSignedData) return m_pSignedData->getCrls();
    if (!m_pCRLs) m_pCRLs = new (std::nothrow) RCertificateRevocationLists();
    return m_pCRLs;
}

int PSignedData::setSignerIdentifierMethod(int nMethod) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSignerIdentifierMethod", kLastEntered);
    if (nMethod != 1 && nMethod != 2) {
        ByteString msg;
        msg.format2K("mode(%d) is unknown signer identifier method.", nMethod);
        QX_PROC_FAIL("mode", 1, msg);
        return 1;
    }
    m_nSignerIdentifierMethod = nMethod;
    return 0;
}

int PSignedData::setTobeSignedData(ByteString& bsContent, const char* pszContentType) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setTobeSignedData", kLastEntered);
    if (pszContentType && ByteString(pszContentType) != kOidData) {
        m_bsContentType = pszContentType;
        m_ucContentFlags |= 0x02;
        m_ucSignedAttrFlags |= 0x01;
    } else {
        m_bsContentType = kOidData;
    }
    m_bsContent = bsContent;
    return 0;
}

int PSignedData::setTobeSignedData_Hash(ByteString& bsHash, int nHashAlg, const char* pszContentType) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setTobeSignedData_Hash", kLastEntered);
    m_bsContentType = pszContentType ? pszContentType : kOidData;
    m_nHashAlg = nHashAlg ? nHashAlg : kSha1;
    m_ucOption |= OPT_DETACHED;
    m_ucContentFlags |= 0x08;
    // A hash cannot be signed as it is: the signature covers the signed
    // attributes, whose messageDigest carries it.
    m_ucSignedAttrFlags |= 0x01;
    m_bsContent = bsHash;
    return 0;
}

void PSignedData::setSignedTime(const time_t* pTime) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSignedTime", kLastEntered);
    m_ucSignedAttrFlags |= 0x03;
    if (pTime) m_tSigningTime = *pTime;
}

void PSignedData::setSigningCertificate() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSigningCertificate", kLastEntered);
    m_ucSignedAttrFlags |= 0x05;
}

void PSignedData::setSignerInfoSignedAttrs() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSignerInfoSignedAttrs", kLastEntered);
    m_ucSignedAttrFlags |= 0x01;
}

int PSignedData::makeAttribute(const char* pszOid, ByteString& bsValue, int nType, RAttribute* pAttr) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeAttribute", kLastEntered);
    if (pAttr->setAttrType(pszOid) != 0) {
        QX_PROC_FAIL("pAttr", 2, pAttr->getErrorInfo());
        return 2;
    }
    ByteString value;
    if (nType == 0) {
        value = bsValue;
    } else if (nType == 1) {
        ASN1ObjectIdentifier asnOID;
        if (asnOID.setOID(bsValue) != 0) {
            QX_PROC_FAIL("asnOID", 3, asnOID.getErrorInfo());
            return 3;
        }
        value = asnOID.toASN1Object();
        if (asnOID.getErrorCode() != 0) {
            QX_PROC_FAIL("asnOID", 4, asnOID.getErrorInfo());
            return 4;
        }
    } else if (nType == 2) {
        ASN1OctetString asnOct;
        if (asnOct.setValue(bsValue) != 0) {
            QX_PROC_FAIL("asnOct", 5, asnOct.getErrorInfo());
            return 5;
        }
        value = asnOct.toASN1Object();
        if (asnOct.getErrorCode() != 0) {
            QX_PROC_FAIL("asnOct", 6, asnOct.getErrorInfo());
            return 6;
        }
    } else {
        ByteString msg;
        msg.format2K("ntype(%d) is not supported.", nType);
        QX_PROC_FAIL("ntype", 7, msg);
        return 7;
    }
    if (pAttr->addAttrValue(value) != 0) {
        QX_PROC_FAIL("pAttr", 2, pAttr->getErrorInfo());
        return 2;
    }
    return 0;
}

int PSignedData::addSignedAttribute(const char* pszOid, ByteString& bsValue, int nType) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addSignedAttribute", kLastEntered);
    if (!pszOid || !*pszOid || bsValue.getLength() <= 0) {
        QX_PROC_FAIL("SignedAttribute", 1, "empty input!");
        return 1;
    }
    RAttribute attr;
    if (makeAttribute(pszOid, bsValue, nType, &attr) != 0) {
        QX_PROC_FAIL("this", 2, m_bsErrorInfo);
        return 2;
    }
    funcScope.reenter();
    if (!m_pCallerSignedAttrs) m_pCallerSignedAttrs = new (std::nothrow) RAttributes();
    if (!m_pCallerSignedAttrs) {
        QX_PROC_FAIL("m_pSignedAttrs", 3, kAllocFailed);
        return 3;
    }
    if (m_pCallerSignedAttrs->add(&attr) != 0) {
        QX_PROC_FAIL("m_pSignedAttrs", 4, m_pCallerSignedAttrs->getErrorInfo());
        return 4;
    }
    m_ucSignedAttrFlags |= 0x01;
    return 0;
}

int PSignedData::addAlgToDigestAlgorithmIdentifiers(ByteString& bsDigestOid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addAlgToDigestAlgorithmIdentifiers", kLastEntered);
    RDigestAlgorithmIdentifiers* pDigestAlgs = digestAlgs();
    if (!pDigestAlgs) {
        QX_PROC_FAIL("m_pDigestAlgID", 1, kAllocFailed);
        return 1;
    }
    for (int i = 0; i < pDigestAlgs->count(); ++i) {
        ByteString& der = pDigestAlgs->get(i);
        if (pDigestAlgs->getErrorCode() != 0) {
            QX_PROC_FAIL("pDigestAlgs", 2, pDigestAlgs->getErrorInfo());
            return 2;
        }
        RAlgorithmIdentifier algorithmId;
        if (algorithmId.fromASN1Object(der) != 0) {
            QX_PROC_FAIL("algorithmId", 3, algorithmId.getErrorInfo());
            return 3;
        }
        ByteString& oid = algorithmId.getAlgorithm();
        if (algorithmId.getErrorCode() != 0) {
            QX_PROC_FAIL("algorithmId", 4, algorithmId.getErrorInfo());
            return 4;
        }
        if (oid == bsDigestOid) return 0;
    }
    RAlgorithmIdentifier digestAlg;
    PAlgorithmUtil algUtil;
    if (algUtil.makeDigestAlgID(bsDigestOid, &digestAlg) != 0) {
        QX_PROC_FAIL("algUtil", 5, algUtil.getErrorInfo());
        return 5;
    }
    if (pDigestAlgs->add(&digestAlg) != 0) {
        QX_PROC_FAIL("pDigestAlgs", 6, pDigestAlgs->getErrorInfo());
        return 6;
    }
    return 0;
}

int PSignedData::appendCertificate(ByteString& bsCertTlv, int nCodeAlloc, int nCodeAdd) {
    RCertificateChoices certChoices;
    certChoices.setCertificate(bsCertTlv);
    RCertificateSet* pCertSet = certSet();
    if (!pCertSet) {
        QX_PROC_FAIL("m_pCertSet", nCodeAlloc, kAllocFailed);
        return nCodeAlloc;
    }
    if (pCertSet->add(&certChoices) != 0) {
        QX_PROC_FAIL("pCertSet", nCodeAdd, pCertSet->getErrorInfo());
        return nCodeAdd;
    }
    return 0;
}

int PSignedData::addSignerCert(ByteString& bsCert, ByteString& bsPrivateKey, int nHashAlg) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addSignerCert", kLastEntered);
    const int hashAlg = nHashAlg ? nHashAlg : kSha1;
    PAlgorithmUtil algUtil;
    ByteString digestOid;
    if (algUtil.code2oid(hashAlg, &digestOid, 0) != 0) {
        QX_PROC_FAIL("algUtil", 1, algUtil.getErrorInfo());
        return 1;
    }
    m_nHashAlg = hashAlg;
    if (addAlgToDigestAlgorithmIdentifiers(digestOid) != 0) {
        QX_PROC_FAIL("this", 2, m_bsErrorInfo);
        return 2;
    }
    if (addSignerInfo(bsCert, bsPrivateKey, digestOid) != 0) {
        QX_PROC_FAIL("this", 3, m_bsErrorInfo);
        return 3;
    }
    ASN1Sequence cert;
    if (cert.fromASN1Object(bsCert) != 0) {
        QX_PROC_FAIL("cert", 4, cert.getErrorInfo());
        return 4;
    }
    ByteString der = cert.toASN1Object();
    if (cert.getErrorCode() != 0) {
        QX_PROC_FAIL("cert", 5, cert.getErrorInfo());
        return 5;
    }
    return appendCertificate(der, 6, 7);
}

int PSignedData::addSignerCerts(ByteString& bsCerts, ByteString& bsPrivateKey, int nHashAlg) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addSignerCerts", kLastEntered);
    const int hashAlg = nHashAlg ? nHashAlg : kSha1;
    PAlgorithmUtil algUtil;
    ByteString digestOid;
    if (algUtil.code2oid(hashAlg, &digestOid, 0) != 0) {
        QX_PROC_FAIL("algUtil", 1, algUtil.getErrorInfo());
        return 1;
    }
    m_nHashAlg = hashAlg;
    if (addAlgToDigestAlgorithmIdentifiers(digestOid) != 0) {
        QX_PROC_FAIL("this", 2, m_bsErrorInfo);
        return 2;
    }
    RCertificates certs;
    if (certs.fromASN1Object(bsCerts) != 0) {
        QX_PROC_FAIL("certs", 3, certs.getErrorInfo());
        return 3;
    }
    RCertificate* pCertificate = certs.getUserCertificate();
    ByteString userCert = pCertificate->toASN1Object();
    if (pCertificate->getErrorCode() != 0) {
        QX_PROC_FAIL("pCertificate", 5, pCertificate->getErrorInfo());
        return 5;
    }
    if (addSignerInfo(userCert, bsPrivateKey, digestOid) != 0) {
        QX_PROC_FAIL("this", 6, m_bsErrorInfo);
        return 6;
    }
    funcScope.reenter();
    RCertificateChoices certChoices;
    if (certChoices.setCertificates(&certs) != 0) {
        QX_PROC_FAIL("certChoices", 8, certChoices.getErrorInfo());
        return 8;
    }
    RCertificateSet* pCertSet = certSet();
    if (!pCertSet) {
        QX_PROC_FAIL("m_pCertSet", 9, kAllocFailed);
        return 9;
    }
    if (pCertSet->add(&certChoices) != 0) {
        QX_PROC_FAIL("pCertSet", 10, pCertSet->getErrorInfo());
        return 10;
    }
    return 0;
}

int PSignedData::addCert(ByteString& bsCert, bool bAttributeCert) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addCert", kLastEntered);
    if (bAttributeCert) {
        RCertificateChoices certChoices;
        if (certChoices.setAttributeCert(bsCert) != 0) {
            QX_PROC_FAIL("certChoices", 1, certChoices.getErrorInfo());
            return 1;
        }
        RCertificateSet* pCertSet = certSet();
        if (!pCertSet) {
            QX_PROC_FAIL("m_pCertSet", 3, kAllocFailed);
            return 3;
        }
        if (pCertSet->add(&certChoices) != 0) {
            QX_PROC_FAIL("pCertSet", 4, pCertSet->getErrorInfo());
            return 4;
        }
        return 0;
    }
    RCertificate cert;
    if (cert.fromASN1Object(bsCert) != 0) {
        QX_PROC_FAIL("cert", 2, cert.getErrorInfo());
        return 2;
    }
    ByteString der = cert.getOrgCert();
    return appendCertificate(der, 3, 4);
}

int PSignedData::addCaPubs(ByteString& bsCaPubs) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addCaPubs", kLastEntered);
    RPCaPubs caPubs;
    if (caPubs.fromASN1Object(bsCaPubs) != 0) {
        QX_PROC_FAIL("caPubs", 1, caPubs.getErrorInfo());
        return 1;
    }
    RCertificateSet* pCertSet = certSet();
    if (!pCertSet) {
        QX_PROC_FAIL("m_pCertSet", 2, kAllocFailed);
        return 2;
    }
    for (int i = 0; i < caPubs.count(); ++i) {
        ByteString der = caPubs.get(i);
        if (caPubs.getErrorCode() != 0) {
            QX_PROC_FAIL("caPubs", 3, caPubs.getErrorInfo());
            return 3;
        }
        RCertificate cert;
        if (cert.fromASN1Object(der) != 0) {
            QX_PROC_FAIL("cert", 4, cert.getErrorInfo());
            return 4;
        }
        RCertificateChoices certChoices;
        certChoices.setCertificate(cert.getOrgCert());
        if (pCertSet->add(&certChoices) != 0) {
            QX_PROC_FAIL("pCertSet", 6, pCertSet->getErrorInfo());
            return 6;
        }
    }
    return 0;
}

int PSignedData::addCRL(ByteString& bsCRL) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addCRL", kLastEntered);
    RCertificateRevocationLists* pCRLs = crls();
    if (!pCRLs) {
        QX_PROC_FAIL("m_pCRLs", 1, kAllocFailed);
        return 1;
    }
    RCertificateList crl;
    if (crl.fromASN1Object(bsCRL) != 0) {
        QX_PROC_FAIL("crl", 2, crl.getErrorInfo());
        return 2;
    }
    if (pCRLs->add(&crl) != 0) {
        QX_PROC_FAIL("pCRLs", 3, pCRLs->getErrorInfo());
        return 3;
    }
    return 0;
}

int PSignedData::addSignerInfo(ByteString& bsCert, ByteString& bsPrivateKey, ByteString& bsDigestOid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addSignerInfo", kLastEntered);
    (void)bsDigestOid;
    ByteString tbs;
    if (getTBSData(bsCert, &tbs, m_nHashAlg) != 0) {
        QX_PROC_FAIL("this", 1, m_bsErrorInfo);
        return 1;
    }
    RCertificate cert;
    if (cert.fromASN1Object(bsCert) != 0) {
        QX_PROC_FAIL("cert", 2, cert.getErrorInfo());
        return 2;
    }
    RSubjectPublicKeyInfo* pSubjectPublicKeyInfo = cert.getTBSCertificate()->getSubjectPublicKeyInfo();
    ByteString spki = pSubjectPublicKeyInfo->toASN1Object();
    ByteString& keyOid = pSubjectPublicKeyInfo->getAlgorithm()->getAlgorithm();
    if (pSubjectPublicKeyInfo->getErrorCode() != 0 || spki.getLength() <= 0) {
        QX_PROC_FAIL("pSubjectPublicKeyInfo", 3, pSubjectPublicKeyInfo->getErrorInfo());
        return 3;
    }
    const bool pss = (m_ucOption & OPT_RSA_PSS) && keyOid == kOidRsaEncryption;
    PPrivateKey privateKey;
    ByteString signature;
    if (privateKey.genSignature(bsPrivateKey, m_nHashAlg, tbs, &signature, &spki, false, pss ? 1 : 0) != 0) {
        QX_PROC_FAIL("privateKey", 4, privateKey.getErrorInfo());
        return 4;
    }
    ULog::writeHex("INFO", __FILE__, __LINE__, m_pszFuncName, signature, "signature value");
    if (addSignerInfo(&cert, signature) != 0) {
        QX_PROC_FAIL("this", 5, m_bsErrorInfo);
        return 5;
    }
    return 0;
}

int PSignedData::addSignerInfo(RCertificate* pCert, ByteString& bsSignature) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addSignerInfo", kLastEntered);
    RTBSCertificate* pTBSCert = pCert->getTBSCertificate();
    RSubjectPublicKeyInfo* pSubjectPublicKeyInfo = pTBSCert->getSubjectPublicKeyInfo();
    RSignerInfo signerInfo;
    RSignerIdentifier signerId;
    if (m_nSignerIdentifierMethod == 2) {
        if (signerInfo.setVersion(3) != 0) {
            QX_PROC_FAIL("signerInfo", 1, signerInfo.getErrorInfo());
            return 1;
        }
        m_ucContentFlags |= 0x04;
        ByteString keyBits = pSubjectPublicKeyInfo->getSubjectPublicKey();
        if (pSubjectPublicKeyInfo->getErrorCode() != 0) {
            QX_PROC_FAIL("pSubjectPublicKeyInfo", 2, pSubjectPublicKeyInfo->getErrorInfo());
            return 2;
        }
        QXHash hash;
        ByteString keyId;
        if (hash.DigestData(kSha1, keyBits, &keyId, 1) != 0) {
            QX_PROC_FAIL("hash.DigestData()", 3, hash.getErrorInfo());
            return 3;
        }
        if (signerId.setSubjectKeyIdentifier(keyId) != 0) {
            QX_PROC_FAIL("signerId", 4, signerId.getErrorInfo());
            return 4;
        }
        if (signerInfo.setSid(&signerId) != 0) {
            QX_PROC_FAIL("signerInfo", 5, signerInfo.getErrorInfo());
            return 5;
        }
    } else {
        if (signerInfo.setVersion(1) != 0) {
            QX_PROC_FAIL("signerInfo", 6, signerInfo.getErrorInfo());
            return 6;
        }
        RIssuerAndSerialNumber issuerAndSerialNum;
        if (issuerAndSerialNum.setIssuer(pTBSCert->getIssuer()) != 0) {
            QX_PROC_FAIL("pTBSCert", 7, issuerAndSerialNum.getErrorInfo());
            return 7;
        }
        ByteString serial = pTBSCert->getSerialNumber(false);
        if (pTBSCert->getErrorCode() != 0) {
            QX_PROC_FAIL("pTBSCert", 8, pTBSCert->getErrorInfo());
            return 8;
        }
        if (issuerAndSerialNum.setSerialNumber(serial) != 0) {
            QX_PROC_FAIL("issuerAndSerialNum", 9, issuerAndSerialNum.getErrorInfo());
            return 9;
        }
        if (signerId.setIssuerAndSerialNumber(&issuerAndSerialNum) != 0) {
            QX_PROC_FAIL("signerId", 10, signerId.getErrorInfo());
            return 10;
        }
        if (signerInfo.setSid(&signerId) != 0) {
            QX_PROC_FAIL("signerInfo", 11, signerInfo.getErrorInfo());
            return 11;
        }
    }
    PAlgorithmUtil algUtil;
    RAlgorithmIdentifier digestAlg;
    if (algUtil.makeDigestAlgID(m_nHashAlg, &digestAlg) != 0) {
        QX_PROC_FAIL("signerInfo", 12, algUtil.getErrorInfo());
        return 12;
    }
    if (signerInfo.setDigestAlgorithm(&digestAlg) != 0) {
        QX_PROC_FAIL("signerInfo", 13, signerInfo.getErrorInfo());
        return 13;
    }
    if ((m_ucSignedAttrFlags & 0x01) && m_pSignedAttrs) {
        if (signerInfo.setSignedAttres(m_pSignedAttrs) != 0) {
            QX_PROC_FAIL("signerInfo", 15, signerInfo.getErrorInfo());
            return 15;
        }
    }
    RAlgorithmIdentifier* pAlgId = pSubjectPublicKeyInfo->getAlgorithm();
    ByteString keyOid = pAlgId->getAlgorithm();
    if (pAlgId->getErrorCode() != 0) {
        QX_PROC_FAIL("pAlgId", 16, pAlgId->getErrorInfo());
        return 16;
    }
    if ((m_ucOption & OPT_RSA_PSS) && keyOid == kOidRsaEncryption) keyOid = kOidRsaPss;
    RAlgorithmIdentifier signAlg;
    if (m_ucOption & OPT_PKCS7) {
        if (algUtil.makeDigestEncAlgID(keyOid, m_nHashAlg, &signAlg) != 0) {
            QX_PROC_FAIL("algUtil", 17, algUtil.getErrorInfo());
            return 17;
        }
    } else if (algUtil.makeSignAlgID(keyOid, m_nHashAlg, &signAlg) != 0) {
        QX_PROC_FAIL("algUtil", 18, algUtil.getErrorInfo());
        return 18;
    }
    if (signerInfo.setSignatureAlgorithm(&signAlg) != 0) {
        QX_PROC_FAIL("signerInfo", 19, signerInfo.getErrorInfo());
        return 19;
    }
    if (signerInfo.setSignature(bsSignature) != 0) {
        QX_PROC_FAIL("signerInfo", 20, signerInfo.getErrorInfo());
        return 20;
    }
    if (m_pUnsignedAttrs && signerInfo.setUnsignedAttrs(m_pUnsignedAttrs) != 0) {
        QX_PROC_FAIL("signerInfo", 21, signerInfo.getErrorInfo());
        return 21;
    }
    RSignerInfos* pSignerInfos = signerInfos();
    if (!pSignerInfos) {
        QX_PROC_FAIL("m_pSignerInfos", 22, kAllocFailed);
        return 22;
    }
    if (pSignerInfos->add(&signerInfo) != 0) {
        QX_PROC_FAIL("pSignerInfos", 23, pSignerInfos->getErrorInfo());
        return 23;
    }
    return 0;
}

int PSignedData::getTBSData(ByteString& bsCert, ByteString* pTBSData, int nHashAlg) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getTBSData", kLastEntered);
    m_bsSignerCert = bsCert;
    m_nHashAlg = nHashAlg ? nHashAlg : kSha1;
    // The signed octets: the content itself (not copied) or the value of a
    // PKCS #7 content of another type.
    ByteString inner, digest;
    ByteString* pData = &inner;
    if (m_ucContentFlags & 0x08) {
        digest = m_bsContent;
    } else {
        if ((m_ucOption & OPT_PKCS7) && !isData()) {
            // Written as it is, the content must be exactly one DER value.
            ASN1Object asnObj;
            if (asnObj.fromASN1Object(m_bsContent) != 0 || asnObj.toASN1Object() != m_bsContent) {
                QX_PROC_FAIL("asnObj", 2, "The content is not asn.1 format.");
                return 2;
            }
            inner = asnObj.getValue();
        } else {
            pData = &m_bsContent;
        }
        QXHash hash;
        if (hash.DigestData(m_nHashAlg, *pData, &digest, 1) != 0) {
            QX_PROC_FAIL("hash.DigestData()", 3, hash.getErrorInfo());
            return 3;
        }
    }
    logContent(m_pszFuncName, "content", m_bsContent);
    ByteString attrs;
    if (makeSignedAttrs(digest, &attrs) != 0) {
        QX_PROC_FAIL("this", 4, m_bsErrorInfo);
        return 4;
    }
    funcScope.reenter();
    if (attrs.getLength() > 0) {
        RAttributes* pAttrs = new (std::nothrow) RAttributes();
        if (!pAttrs) {
            QX_PROC_FAIL("m_pSignedAttrs", 5, kAllocFailed);
            return 5;
        }
        if (pAttrs->fromASN1Object(attrs) != 0) {
            QX_PROC_FAIL("m_pSignedAttrs", 6, pAttrs->getErrorInfo());
            delete pAttrs;
            return 6;
        }
        delete m_pSignedAttrs;
        m_pSignedAttrs = pAttrs;
        ULog::writeHex("INFO", __FILE__, __LINE__, m_pszFuncName, attrs, "signed attributes");
    }
    if (m_ucSignedAttrFlags & 0x01) {
        *pTBSData = attrs;
        if (pTBSData->getLength() > 0) pTBSData->setAt(0, 0x31);
    } else {
        *pTBSData = *pData;
    }
    return 0;
}

int PSignedData::makeSigningCertAttr(RAttribute* pAttr) {
    // ESS signingCertificate: one ESSCertID, the SHA-1 of the certificate as
    // the caller passed it and the certificate's issuer and serial number.
    QXHash hash;
    ByteString certHash;
    if (hash.DigestData(kSha1, m_bsSignerCert, &certHash, 1) != 0) {
        QX_PROC_FAIL("hash.DigestData", 13, hash.getErrorInfo());
        return 13;
    }
    RCertificate cert;
    if (cert.fromASN1Object(m_bsSignerCert) != 0) {
        QX_PROC_FAIL("cert.fromASN1Object", 13, cert.getErrorInfo());
        return 13;
    }
    RTBSCertificate* pTBSCert = cert.getTBSCertificate();
    ByteString serial = pTBSCert->getSerialNumber(false);
    if (pTBSCert->getErrorCode() != 0) {
        QX_PROC_FAIL("cert.getTBSCertificate", 13, pTBSCert->getErrorInfo());
        return 13;
    }
    RGeneralName genName;
    if (genName.setDirectoryName(pTBSCert->getIssuer()) != 0) {
        QX_PROC_FAIL("genName.setDirectoryName", 13, genName.getErrorInfo());
        return 13;
    }
    RGeneralNames genNames;
    if (genNames.add(&genName) != 0) {
        QX_PROC_FAIL("genNames.add", 13, genNames.getErrorInfo());
        return 13;
    }
    RIssuerSerial issuerSerial;
    if (issuerSerial.setIssuer(&genNames) != 0 || issuerSerial.setSerialNumber(serial) != 0) {
        QX_PROC_FAIL("issuerSerial", 13, issuerSerial.getErrorInfo());
        return 13;
    }
    RESSCertID essCertID;
    if (essCertID.setCertHash(certHash) != 0 || essCertID.setIssuerSerial(&issuerSerial) != 0) {
        QX_PROC_FAIL("issuerSerial", 13, essCertID.getErrorInfo());
        return 13;
    }
    RSigningCertificate signingCert;
    if (signingCert.addCert(&essCertID) != 0) {
        QX_PROC_FAIL("signingCert.addCert", 13, signingCert.getErrorInfo());
        return 13;
    }
    ByteString value = signingCert.toASN1Object();
    if (signingCert.getErrorCode() != 0 || value.getLength() <= 0) {
        QX_PROC_FAIL("signingCert", 14, signingCert.getErrorInfo());
        return 14;
    }
    if (makeAttribute(kOidSigningCertificate, value, 0, pAttr) != 0) {
        // Reported as the signed attributes' failure.
        const B514Q::FuncNameScope failScope(m_pszFuncName, "makeSignedAttrs", kLastEntered);
        QX_PROC_FAIL("signingCertAttr", 12, m_bsErrorInfo);
        return 12;
    }
    return 0;
}

// signingTime: a UTCTime, or from 2050 on a GeneralizedTime.
int PSignedData::makeSigningTimeAttr(time_t tTime, RAttribute* pAttr, int nCodeTime, int nCodeAttr) {
    // Records its entries under the calling operation's name.
    const B514Q::FuncNameScope funcScope(m_pszFuncName, kLastEntered);
    RTime signingTime;
    const long t = static_cast<long>(tTime);
    const int rc = static_cast<long long>(tTime) >= kGeneralizedTimeFrom ? signingTime.setGeneralizedTime(t)
                                                                        : signingTime.setUTCTime(t);
    ByteString timeTlv = signingTime.toASN1Object();
    if (rc != 0 || tTime < 0 || signingTime.getErrorCode() != 0) {
        QX_PROC_FAIL("asnUTCTime", nCodeTime, signingTime.getErrorInfo());
        return nCodeTime;
    }
    const int made = makeAttribute(kOidSigningTime, timeTlv, 0, pAttr);
    funcScope.reenter();
    if (made != 0) {
        QX_PROC_FAIL("signingTimeAttr", nCodeAttr, m_bsErrorInfo);
        return nCodeAttr;
    }
    return 0;
}

int PSignedData::makeSignedAttrs(ByteString& bsDigest, ByteString* pAttrs) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeSignedAttrs", kLastEntered);
    RAttributes attributes;
    if (m_ucSignedAttrFlags & 0x01) {
        RAttribute contentTypeAttr;
        if (makeAttribute(kOidContentType, m_bsContentType, 1, &contentTypeAttr) != 0) {
            funcScope.reenter();
            QX_PROC_FAIL("asnOID", 2, m_bsErrorInfo);
            return 2;
        }
        funcScope.reenter();
        if (attributes.add(&contentTypeAttr) != 0) {
            QX_PROC_FAIL("attributes", 4, attributes.getErrorInfo());
            return 4;
        }
        if (m_ucSignedAttrFlags & 0x02) {
            if (m_tSigningTime == 0) m_tSigningTime = time(nullptr);
            RAttribute signingTimeAttr;
            const int rc = makeSigningTimeAttr(m_tSigningTime, &signingTimeAttr, 6, 5);
            if (rc != 0) return rc;
            if (attributes.add(&signingTimeAttr) != 0) {
                QX_PROC_FAIL("attributes", 7, attributes.getErrorInfo());
                return 7;
            }
            ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "signing time %lld",
                        static_cast<long long>(m_tSigningTime));
        }
        RAttribute messageDigestAttr;
        if (makeAttribute(kOidMessageDigest, bsDigest, 2, &messageDigestAttr) != 0) {
            funcScope.reenter();
            QX_PROC_FAIL("asnOct", 9, m_bsErrorInfo);
            return 9;
        }
        funcScope.reenter();
        if (attributes.add(&messageDigestAttr) != 0) {
            QX_PROC_FAIL("attributes", 11, attributes.getErrorInfo());
            return 11;
        }
    }
    if (m_ucSignedAttrFlags & 0x04) {
        RAttribute signingCertAttr;
        const int rc = makeSigningCertAttr(&signingCertAttr);
        if (rc != 0) return rc;
        funcScope.reenter();
        if (attributes.add(&signingCertAttr) != 0) {
            QX_PROC_FAIL("attributes", 15, attributes.getErrorInfo());
            return 15;
        }
    }
    if (m_pCallerSignedAttrs) {
        for (int i = 0; i < m_pCallerSignedAttrs->count(); ++i) {
            ByteString der = m_pCallerSignedAttrs->get(i);
            if (m_pCallerSignedAttrs->getErrorCode() != 0 || attributes.add(der) != 0) {
                QX_PROC_FAIL("m_pSignedAttrs", 16, m_pCallerSignedAttrs->getErrorInfo());
                return 16;
            }
        }
    }
    if (attributes.count() == 0) {
        pAttrs->empty();
        return 0;
    }
    RAttributes attributesByDER;
    if (BER2DER(&attributes, &attributesByDER) != 0) {
        QX_PROC_FAIL("attributes", 17, m_bsErrorInfo);
        return 17;
    }
    funcScope.reenter();
    ByteString& enc = attributesByDER.toASN1Object();
    if (attributesByDER.getErrorCode() != 0) {
        QX_PROC_FAIL("attributesByDER", 18, attributesByDER.getErrorInfo());
        return 18;
    }
    *pAttrs = enc;
    return 0;
}

int PSignedData::BER2DER(RAttributes* pAttrBER, RAttributes* pAttrDER) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "BER2DER", kLastEntered);
    if (pAttrBER->count() > kMaxAttributes) {
        QX_PROC_FAIL("pAttr_BER", 1, "The supported attribute maximum count is 8.");
        return 1;
    }
    std::vector<ByteString> items;
    for (int i = 0; i < pAttrBER->count(); ++i) {
        items.push_back(pAttrBER->get(i));
        if (pAttrBER->getErrorCode() != 0) {
            QX_PROC_FAIL("pAttr_BER", 2, pAttrBER->getErrorInfo());
            return 2;
        }
    }
    std::stable_sort(items.begin(), items.end(), derLess);
    for (ByteString& item : items) {
        if (pAttrDER->add(item) != 0) {
            QX_PROC_FAIL("pAttr_DER", 3, pAttrDER->getErrorInfo());
            return 3;
        }
    }
    return 0;
}

int PSignedData::composeSignedData(ByteString& bsSignature, ByteString* pSignedData) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "composeSignedData", kLastEntered);
    PAlgorithmUtil algUtil;
    ByteString digestOid;
    if (algUtil.code2oid(m_nHashAlg ? m_nHashAlg : kSha1, &digestOid, 0) != 0) {
        QX_PROC_FAIL("algUtil", 1, algUtil.getErrorInfo());
        return 1;
    }
    RCertificate cert;
    if (m_bsSignerCert.getLength() <= 0 || cert.fromASN1Object(m_bsSignerCert) != 0) {
        QX_PROC_FAIL("cert", 3, cert.getErrorInfo());
        return 3;
    }
    // The outside signature is checked with the kept certificate before a
    // SignedData that no one could verify is written.
    {
        ByteString tbs;
        if (m_ucSignedAttrFlags & 0x01) {
            if (!m_pSignedAttrs) {
                QX_PROC_FAIL("m_pSignedAttrs", 9, "First, Use getTBSData().");
                return 9;
            }
            tbs = m_pSignedAttrs->toASN1Object();
            if (tbs.getLength() > 0) tbs.setAt(0, 0x31);
        } else if (!(m_ucContentFlags & 0x08)) {
            if ((m_ucOption & OPT_PKCS7) && !isData()) {
                ASN1Object asnObj;
                if (asnObj.fromASN1Object(m_bsContent) == 0) tbs = asnObj.getValue();
            } else {
                tbs = m_bsContent;
            }
        }
        ByteString keyOid = cert.getTBSCertificate()->getSubjectPublicKeyInfo()->getAlgorithm()->getAlgorithm();
        const bool pss = (m_ucOption & OPT_RSA_PSS) && keyOid == kOidRsaEncryption;
        PPublicKey publicKey;
        if (publicKey.verifySignatureWithCert(m_bsSignerCert, tbs, bsSignature, m_nHashAlg, pss ? 1 : 0) != 0) {
            QX_PROC_FAIL("signature", 10, publicKey.getErrorInfo());
            return 10;
        }
    }
    if (addAlgToDigestAlgorithmIdentifiers(digestOid) != 0) {
        funcScope.reenter();
        QX_PROC_FAIL("this", 2, m_bsErrorInfo);
        return 2;
    }
    if (addSignerInfo(&cert, bsSignature) != 0) {
        QX_PROC_FAIL("this", 4, m_bsErrorInfo);
        return 4;
    }
    funcScope.reenter();
    ByteString der = cert.getOrgCert();
    RCertificateChoices certChoices;
    certChoices.setCertificate(der);
    RCertificateSet* pCertSet = certSet();
    if (!pCertSet) {
        QX_PROC_FAIL("m_pCertSet", 6, kAllocFailed);
        return 6;
    }
    if (pCertSet->add(&certChoices) != 0) {
        QX_PROC_FAIL("m_pCertSet", 7, pCertSet->getErrorInfo());
        return 7;
    }
    if (makeSignedData(pSignedData) != 0) {
        QX_PROC_FAIL("this", 8, m_bsErrorInfo);
        return 8;
    }
    return 0;
}

int PSignedData::makeSignedData(ByteString* pSignedData) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeSignedData", kLastEntered);
    if (m_pSignedData) return makeReopenedSignedData(pSignedData);
    RSignedData signedData;
    long version = 1;
    if (!(m_ucOption & OPT_PKCS7) && (m_ucContentFlags & 0x06)) version = 3;
    if (signedData.setVersion(version) != 0) {
        QX_PROC_FAIL("signedData", 1, signedData.getErrorInfo());
        return 1;
    }
    RDigestAlgorithmIdentifiers emptyDigestAlgs;
    if (signedData.setDigestAlgorithms(m_pDigestAlgID ? m_pDigestAlgID : &emptyDigestAlgs) != 0) {
        QX_PROC_FAIL("signedData", 4, signedData.getErrorInfo());
        return 4;
    }
    const bool detached = (m_ucOption & OPT_DETACHED) != 0;
    // An OCTET STRING content is not handed through the records, which would
    // copy it at every level of the encoding: the SignedData is written
    // without it and the content is put into its place when the octets are
    // assembled.
    const bool spliced = !detached && m_bsContent.getLength() > 0 && (!(m_ucOption & OPT_PKCS7) || isData());
    if (m_ucOption & OPT_PKCS7) {
        RContentInfo contentInfo;
        if (contentInfo.setContentType(m_bsContentType) != 0) {
            QX_PROC_FAIL("signedData", 6, contentInfo.getErrorInfo());
            return 6;
        }
        if (!detached && !spliced && m_bsContent.getLength() > 0) {
            ByteString contentTlv;
            if (isData()) {
                ASN1OctetString octets;
                octets.setValue(m_bsContent);
                contentTlv = octets.toASN1Object();
                if (octets.getErrorCode() != 0) {
                    QX_PROC_FAIL("signedData", 7, octets.getErrorInfo());
                    return 7;
                }
            } else {
                contentTlv = m_bsContent;
            }
            contentInfo.setContent(contentTlv);
        }
        if (signedData.setContentInfo(&contentInfo) != 0) {
            QX_PROC_FAIL("signedData", 8, signedData.getErrorInfo());
            return 8;
        }
    } else {
        REncapsulatedContentInfo encapContInfo;
        if (encapContInfo.setContentType(m_bsContentType) != 0) {
            QX_PROC_FAIL("encapContInfo", 5, encapContInfo.getErrorInfo());
            return 5;
        }
        if (!detached && !spliced) encapContInfo.setContent(m_bsContent);
        if (signedData.setEncapContentInfo(&encapContInfo) != 0) {
            QX_PROC_FAIL("signedData", 6, signedData.getErrorInfo());
            return 6;
        }
    }
    // With no certificate at all the field is left out (it is OPTIONAL).
    if (m_pCertSet && m_pCertSet->count() > 0 && signedData.setCertificates(m_pCertSet) != 0) {
        QX_PROC_FAIL("signedData", 9, signedData.getErrorInfo());
        return 9;
    }
    if (m_pCRLs && m_pCRLs->count() > 0 && signedData.setCrls(m_pCRLs) != 0) {
        QX_PROC_FAIL("signedData", 11, signedData.getErrorInfo());
        return 11;
    }
    RSignerInfos emptySignerInfos;
    if (signedData.setSignerInfos(m_pSignerInfos ? m_pSignerInfos : &emptySignerInfos) != 0) {
        QX_PROC_FAIL("signedData", 12, signedData.getErrorInfo());
        return 12;
    }
    ByteString encoded = signedData.toASN1Object();
    if (signedData.getErrorCode() != 0 || encoded.getLength() <= 0) {
        QX_PROC_FAIL("signedData", 13, signedData.getErrorInfo());
        return 13;
    }
    if (spliced) {
        const bool wrap = (m_ucOption & OPT_CONTENT_INFO) != 0;
        ByteString typeDer;
        if (wrap) {
            ASN1ObjectIdentifier contentType;
            if (contentType.setOID(kOidSignedData) != 0) {
                QX_PROC_FAIL("contentInfo", 22, contentType.getErrorInfo());
                return 22;
            }
            typeDer = contentType.toASN1Object();
        }
        ByteString assembled;
        if (withSignedContent(encoded, m_bsContent, wrap ? &typeDer : nullptr, &assembled) != 0) {
            QX_PROC_FAIL("contentInfo", 23, "The content cannot be placed.");
            return 23;
        }
        ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "SignedData of %ld bytes", assembled.getLength());
        pSignedData->swap(assembled);
        return 0;
    }
    if (m_ucOption & OPT_CONTENT_INFO) {
        ByteString wrapped;
        const int rc = wrapInContentInfo(encoded, &wrapped);
        if (rc != 0) return rc;
        encoded = wrapped;
    }
    ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "SignedData of %ld bytes", encoded.getLength());
    *pSignedData = encoded;
    return 0;
}

int PSignedData::wrapInContentInfo(ByteString& bsSignedData, ByteString* pOut) {
    RContentInfo contentInfo;
    if (contentInfo.setContentType(kOidSignedData) != 0) {
        QX_PROC_FAIL("contentInfo", 22, contentInfo.getErrorInfo());
        return 22;
    }
    contentInfo.setContent(bsSignedData);
    ByteString wrapped = contentInfo.toASN1Object();
    if (contentInfo.getErrorCode() != 0 || wrapped.getLength() <= 0) {
        QX_PROC_FAIL("contentInfo", 23, contentInfo.getErrorInfo());
        return 23;
    }
    *pOut = wrapped;
    return 0;
}

// ---- re-opening an existing SignedData --------------------------------------

namespace {

const char kOidCounterSignature[] = "1 2 840 113549 1 9 6";
const char kOidSubjectKeyIdentifier[] = "2 5 29 14";
const char kNoContent[] = "The SignedData does not contain contents. so, Set to be signed content.";

// The key identifier of a certificate's subjectKeyIdentifier extension. 0 and
// *pFound false when the certificate has none; otherwise a non-zero code with
// the failing part's label in *pLabel.
int subjectKeyIdOf(RCertificate& cert, ByteString* pKeyId, bool* pFound, const char** pLabel,
                   ByteString* pInfo) {
    *pFound = false;
    RExtensions* pExtensions = cert.getTBSCertificate()->getExtensions();
    for (int i = 0; i < pExtensions->count(); ++i) {
        ByteString der = pExtensions->get(i);
        RExtension ext;
        if (pExtensions->getErrorCode() != 0 || ext.fromASN1Object(der) != 0) {
            *pLabel = "ext";
            *pInfo = ext.getErrorInfo();
            return 1;
        }
        ByteString id = ext.getExtensionID();
        if (ext.getErrorCode() != 0) {
            *pLabel = "ext";
            *pInfo = ext.getErrorInfo();
            return 1;
        }
        if (id != kOidSubjectKeyIdentifier) continue;
        ByteString value = ext.getExtensionValue();
        ASN1OctetString octets;
        if (ext.getErrorCode() != 0 || octets.fromASN1Object(value) != 0) {
            *pLabel = "subjectKeyId";
            *pInfo = octets.getErrorInfo();
            return 2;
        }
        *pKeyId = octets.getValue();
        *pFound = true;
        return 0;
    }
    return 0;
}

// The items of one attribute list followed by nothing else, as a new list.
int copyAttributes(RAttributes* pFrom, RAttributes* pTo) {
    for (int i = 0; i < pFrom->count(); ++i) {
        ByteString der = pFrom->get(i);
        if (pFrom->getErrorCode() != 0 || pTo->add(der) != 0) return 1;
    }
    return 0;
}

}  // namespace

int PSignedData::setSignedData(ByteString& bsSignedData, ByteString* pContent) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSignedData", kLastEntered);
    delete m_pSignedData;
    m_pSignedData = new (std::nothrow) RSignedData();
    if (!m_pSignedData) {
        QX_PROC_FAIL("m_pSignedData", 1, kAllocFailed);
        return 1;
    }
    ASN1Sequence asnSeq;
    if (asnSeq.fromASN1Object(bsSignedData) != 0) {
        QX_PROC_FAIL("asnSeq", 2, asnSeq.getErrorInfo());
        return 2;
    }
    ByteString signedDataDer;
    if (asnSeq.getComponentCount() == 2) {
        RContentInfo contentInfo;
        if (contentInfo.fromASN1Object(bsSignedData) != 0) {
            QX_PROC_FAIL("asnSeq", 3, contentInfo.getErrorInfo());
            return 3;
        }
        ByteString type = contentInfo.getContentType();
        if (contentInfo.getErrorCode() != 0) {
            QX_PROC_FAIL("contentInfo", 4, contentInfo.getErrorInfo());
            return 4;
        }
        if (type != kOidSignedData) {
            QX_PROC_FAIL("bsContentType", 5, "It is not signedData.");
            return 5;
        }
        signedDataDer = contentInfo.getContent();
        m_ucOption |= OPT_CONTENT_INFO;
    } else {
        signedDataDer = bsSignedData;
    }
    if (m_pSignedData->fromASN1Object(signedDataDer) != 0) {
        QX_PROC_FAIL("m_pSignedData", 6, m_pSignedData->getErrorInfo());
        return 6;
    }
    if (m_pSignedData->isPKCS7()) {
        RContentInfo* pContentInfo = m_pSignedData->getContentInfo();
        ByteString type = pContentInfo->getContentType();
        if (pContentInfo->getErrorCode() != 0) {
            QX_PROC_FAIL("pContentInfo", 7, pContentInfo->getErrorInfo());
            return 7;
        }
        if (pContentInfo->getBitMask() & 0x01) {
            ASN1OctetString octStr;
            if (octStr.fromASN1Object(pContentInfo->getContent()) != 0) {
                QX_PROC_FAIL("octStr", 8, octStr.getErrorInfo());
                return 8;
            }
            m_bsContent = octStr.getValue();
        } else if (pContent && pContent->getLength() > 0) {
            m_bsContent = *pContent;
        } else {
            QX_PROC_FAIL("pContentInfo", 9, kNoContent);
            return 9;
        }
        m_bsContentType = type;
        return 0;
    }
    REncapsulatedContentInfo* pEncap = m_pSignedData->getEncapContentInfo();
    ByteString type = pEncap->getContentType();
    if (pEncap->getErrorCode() != 0) {
        QX_PROC_FAIL("pContentInfo", 10, pEncap->getErrorInfo());
        return 10;
    }
    if (pEncap->getBitMask() & 0x01) {
        m_bsContent = pEncap->getContent();
    } else if (pContent && pContent->getLength() > 0) {
        m_bsContent = *pContent;
    } else {
        QX_PROC_FAIL("pContentInfo", 11, kNoContent);
        return 11;
    }
    m_bsContentType = type;
    return 0;
}

int PSignedData::addUnsignedAttribute(const char* pszOid, ByteString& bsValue, int nType) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addUnsignedAttribute", kLastEntered);
    if (!pszOid || !*pszOid || bsValue.getLength() <= 0) {
        QX_PROC_FAIL("SignedAttribute", 1, "empty input!");
        return 1;
    }
    RAttribute attr;
    if (makeAttribute(pszOid, bsValue, nType, &attr) != 0) {
        funcScope.reenter();
        QX_PROC_FAIL("this", 2, m_bsErrorInfo);
        return 2;
    }
    funcScope.reenter();
    if (!m_pUnsignedAttrs) m_pUnsignedAttrs = new (std::nothrow) RAttributes();
    if (!m_pUnsignedAttrs) {
        QX_PROC_FAIL("m_pUnsignedAttrs", 3, kAllocFailed);
        return 3;
    }
    if (m_pUnsignedAttrs->add(&attr) != 0) {
        QX_PROC_FAIL("m_pUnsignedAttrs", 4, m_pUnsignedAttrs->getErrorInfo());
        return 4;
    }
    return 0;
}

int PSignedData::addUnsignedAttribute(ByteString& bsCert, const char* pszOid, ByteString& bsValue, int nType) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addUnsignedAttribute", kLastEntered);
    if (!m_pSignedData) {
        QX_PROC_FAIL("this", 1, "Use addUnsignedAttribute(bsOid, bsValue)");
        return 1;
    }
    RCertificate cert;
    if (cert.fromASN1Object(bsCert) != 0) {
        QX_PROC_FAIL("signerCert", 2, cert.getErrorInfo());
        return 2;
    }
    RTBSCertificate* pTBSCert = cert.getTBSCertificate();
    ByteString serial = pTBSCert->getSerialNumber(false);
    if (pTBSCert->getErrorCode() != 0) {
        QX_PROC_FAIL("signerCert", 2, pTBSCert->getErrorInfo());
        return 2;
    }
    RSignerInfos* pSignerInfos = m_pSignedData->getSignerInfos();
    RSignerInfos newSignerInfos;
    bool matched = false;
    for (int i = 0; i < pSignerInfos->count(); ++i) {
        ByteString der = pSignerInfos->get(i);
        RSignerInfo signerInfo;
        if (pSignerInfos->getErrorCode() != 0 || signerInfo.fromASN1Object(der) != 0) {
            QX_PROC_FAIL("signerInfo", 2, signerInfo.getErrorInfo());
            return 2;
        }
        if (!matched) {
            RSignerIdentifier* pSid = signerInfo.getSid();
            bool hit = false;
            if (pSid->getBitMask() == RSignerIdentifier::CHOICE_ISSUER_AND_SERIAL) {
                hit = pSid->getIssuerAndSerialNumber()->matches(pTBSCert->getIssuer(), serial);
            } else if (pSid->getBitMask() == RSignerIdentifier::CHOICE_SUBJECT_KEY_ID) {
                ByteString sidKeyId = pSid->getSubjectKeyIdentifier();
                if (pSid->getErrorCode() != 0) {
                    QX_PROC_FAIL("pSid", 2, pSid->getErrorInfo());
                    return 2;
                }
                ByteString certKeyId, info;
                bool found = false;
                const char* label = "ext";
                if (subjectKeyIdOf(cert, &certKeyId, &found, &label, &info) != 0) {
                    QX_PROC_FAIL(label, 2, info);
                    return 2;
                }
                hit = found && certKeyId == sidKeyId;
            } else {
                QX_PROC_FAIL("signerIdentifier", 2, "Unknown signerIdentifier.");
                return 2;
            }
            if (hit) {
                matched = true;
                RAttribute attr;
                if (makeAttribute(pszOid, bsValue, nType, &attr) != 0) {
                    funcScope.reenter();
                    QX_PROC_FAIL("this", 2, m_bsErrorInfo);
                    return 2;
                }
                funcScope.reenter();
                RAttributes attrs;
                if (((signerInfo.getBitMask() & 0x02) && copyAttributes(signerInfo.getUnsignedAttrs(), &attrs) != 0) ||
                    attrs.add(&attr) != 0) {
                    QX_PROC_FAIL("pAttrs", 2, attrs.getErrorInfo());
                    return 2;
                }
                if (signerInfo.setUnsignedAttrs(&attrs) != 0) {
                    QX_PROC_FAIL("signerInfo", 2, signerInfo.getErrorInfo());
                    return 2;
                }
            }
        }
        if (newSignerInfos.add(&signerInfo) != 0) {
            QX_PROC_FAIL("newSignerInfos", 2, newSignerInfos.getErrorInfo());
            return 2;
        }
    }
    if (!matched) return 0;
    if (m_pSignedData->setSignerInfos(&newSignerInfos) != 0) {
        QX_PROC_FAIL("m_pSignedData", 2, m_pSignedData->getErrorInfo());
        return 2;
    }
    return 0;
}

int PSignedData::makeReopenedSignedData(ByteString* pSignedData) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeSignedData", kLastEntered);
    // The re-opened record is encoded and amended as a copy, so that it stays
    // as it was and a second call gives the same result.
    RSignedData& reopened = *m_pSignedData;
    ByteString current = reopened.toASN1Object();
    RSignedData signedData;
    if (reopened.getErrorCode() != 0 || signedData.fromASN1Object(current) != 0) {
        QX_PROC_FAIL("m_pSignedData", 21, reopened.getErrorInfo());
        return 21;
    }
    // Certificates and CRLs added to a SignedData that had none make the
    // field appear.
    RCertificateSet* pCerts = reopened.getCertificates();
    if (!(reopened.getBitMask() & 0x01) && pCerts->count() > 0) {
        RCertificateSet copy;
        if (copy.fromASN1Object(pCerts->toASN1Object()) != 0 || signedData.setCertificates(&copy) != 0) {
            QX_PROC_FAIL("m_pSignedData", 21, signedData.getErrorInfo());
            return 21;
        }
    }
    RCertificateRevocationLists* pCrls = reopened.getCrls();
    if (!(reopened.getBitMask() & 0x02) && pCrls->count() > 0) {
        RCertificateRevocationLists copy;
        if (copy.fromASN1Object(pCrls->toASN1Object()) != 0 || signedData.setCrls(&copy) != 0) {
            QX_PROC_FAIL("m_pSignedData", 21, signedData.getErrorInfo());
            return 21;
        }
    }
    if (!(m_ucOption & OPT_PKCS7) && (m_ucContentFlags & 0x04) && signedData.setVersion(3) != 0) {
        QX_PROC_FAIL("signedData", 3, signedData.getErrorInfo());
        return 3;
    }
    if (m_pUnsignedAttrs) {
        // Queued attributes go into the one SignerInfo; with several there is
        // no telling which one they are meant for.
        RSignerInfos* pSignerInfos = signedData.getSignerInfos();
        if (pSignerInfos->count() != 1) {
            QX_PROC_FAIL("pSignerInfos", 14, "the signer count is not 1.");
            return 14;
        }
        ByteString der = pSignerInfos->get(0);
        RSignerInfo signerInfo;
        if (pSignerInfos->getErrorCode() != 0 || signerInfo.fromASN1Object(der) != 0) {
            QX_PROC_FAIL("signerInfo", 15, signerInfo.getErrorInfo());
            return 15;
        }
        RAttributes attrs;
        if (((signerInfo.getBitMask() & 0x02) && copyAttributes(signerInfo.getUnsignedAttrs(), &attrs) != 0) ||
            copyAttributes(m_pUnsignedAttrs, &attrs) != 0) {
            QX_PROC_FAIL("pAttributes", 16, attrs.getErrorInfo());
            return 16;
        }
        if (signerInfo.setUnsignedAttrs(&attrs) != 0) {
            QX_PROC_FAIL("signerInfo", 17, signerInfo.getErrorInfo());
            return 17;
        }
        RSignerInfos newSignerInfos;
        if (newSignerInfos.add(&signerInfo) != 0) {
            QX_PROC_FAIL("newSignerInfos", 19, newSignerInfos.getErrorInfo());
            return 19;
        }
        if (signedData.setSignerInfos(&newSignerInfos) != 0) {
            QX_PROC_FAIL("m_pSignedData", 20, signedData.getErrorInfo());
            return 20;
        }
    }
    ByteString encoded = signedData.toASN1Object();
    if (signedData.getErrorCode() != 0 || encoded.getLength() <= 0) {
        QX_PROC_FAIL("m_pSignedData", 21, signedData.getErrorInfo());
        return 21;
    }
    if (m_ucOption & OPT_CONTENT_INFO) {
        ByteString wrapped;
        const int rc = wrapInContentInfo(encoded, &wrapped);
        if (rc != 0) return rc;
        encoded = wrapped;
    }
    ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "re-encoded SignedData of %ld bytes", encoded.getLength());
    *pSignedData = encoded;
    return 0;
}

// ---- counter-signatures -----------------------------------------------------

namespace {

// A counterSignature attribute whose first value is bsValue, followed by the
// values 1.. of pOld when given (parallel counter-signatures are kept).
int counterSignatureAttr(ByteString& bsValue, RAttribute* pOld, RAttribute* pOut) {
    if (pOut->setAttrType(kOidCounterSignature) != 0 || pOut->addAttrValue(bsValue) != 0) return 1;
    if (!pOld) return 0;
    for (int i = 1; i < pOld->getAttrValueCount(); ++i) {
        ByteString value = pOld->getAttrValue(i);
        if (pOld->getErrorCode() != 0 || pOut->addAttrValue(value) != 0) return 2;
    }
    return 0;
}

// Position of the first counterSignature attribute in a list (-1 for none),
// that attribute decoded into *pAttr. 1: an element does not decode, 2: its
// type cannot be read.
int findCounterSignature(RAttributes* pAttrs, int* pPosition, RAttribute* pAttr, ByteString* pInfo) {
    *pPosition = -1;
    for (int i = 0; i < pAttrs->count(); ++i) {
        ByteString der = pAttrs->get(i);
        if (pAttrs->getErrorCode() != 0 || pAttr->fromASN1Object(der) != 0) {
            *pInfo = pAttr->getErrorInfo();
            return 1;
        }
        ByteString type = pAttr->getAttrType();
        if (pAttr->getErrorCode() != 0) {
            *pInfo = pAttr->getErrorInfo();
            return 2;
        }
        if (type == kOidCounterSignature) {
            *pPosition = i;
            return 0;
        }
    }
    return 0;
}

// The list with the element at `position` replaced by bsNew.
int replaceAttribute(RAttributes* pFrom, int position, ByteString& bsNew, RAttributes* pTo) {
    for (int i = 0; i < pFrom->count(); ++i) {
        ByteString der = pFrom->get(i);
        if (pFrom->getErrorCode() != 0) return 1;
        if (pTo->add(i == position ? bsNew : der) != 0) return 2;
    }
    return 0;
}

}  // namespace

int PSignedData::getLastCounterSignature(ByteString& bsCounterSignature, ByteString* pSignature, int* pDepth) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getLastCounterSignature", kLastEntered);
    ByteString value = bsCounterSignature;
    int depth = 0;
    // A chain is as long as its input allows; the bound keeps a crafted one
    // from running on.
    const int kMaxDepth = 64;
    for (;;) {
        RSignerInfo counterSignature;
        if (counterSignature.fromASN1Object(value) != 0) {
            QX_PROC_FAIL("counterSignature", 1, counterSignature.getErrorInfo());
            return 1;
        }
        ++depth;
        int position = -1;
        RAttribute attr;
        ByteString info;
        if ((counterSignature.getBitMask() & 0x02) &&
            findCounterSignature(counterSignature.getUnsignedAttrs(), &position, &attr, &info) != 0) {
            QX_PROC_FAIL("attribute", 2, info);
            return 2;
        }
        if (position < 0) {
            *pSignature = counterSignature.getSignature();
            *pDepth = depth;
            return 0;
        }
        ByteString next = attr.getAttrValue(0);
        if (attr.getErrorCode() != 0 || next.getLength() <= 0 || depth >= kMaxDepth) {
            QX_PROC_FAIL("attribute", 3, attr.getErrorInfo());
            return 3;
        }
        value = next;
    }
}

ByteString& PSignedData::insertCounterSignature(ByteString& bsCounterSignature, ByteString& bsNewAttr, int nDepth) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "insertCounterSignature", kLastEntered);
    if (nDepth < 1 || nDepth > 64) {
        QX_PROC_FAIL("pPosition", 1, "The depth of the counter-signature chain is out of range.");
        m_nErrorCode = 1;
        return m_bsOutput;
    }
    std::vector<RSignerInfo> levels(static_cast<size_t>(nDepth));
    std::vector<RAttribute> attrs(static_cast<size_t>(nDepth));
    std::vector<int> positions(static_cast<size_t>(nDepth), -1);
    ByteString value = bsCounterSignature;
    for (int i = 0; i < nDepth; ++i) {
        RSignerInfo& level = levels[static_cast<size_t>(i)];
        if (level.fromASN1Object(value) != 0) {
            QX_PROC_FAIL("pCounterSignatures[i]", 3, level.getErrorInfo());
            m_nErrorCode = 3;
            return m_bsOutput;
        }
        if (i == nDepth - 1) break;
        ByteString info;
        RAttribute& attr = attrs[static_cast<size_t>(i)];
        if (!(level.getBitMask() & 0x02) ||
            findCounterSignature(level.getUnsignedAttrs(), &positions[static_cast<size_t>(i)], &attr, &info) != 0 ||
            positions[static_cast<size_t>(i)] < 0) {
            QX_PROC_FAIL("attribute", 4, info);
            m_nErrorCode = 4;
            return m_bsOutput;
        }
        value = attr.getAttrValue(0);
        if (attr.getErrorCode() != 0 || value.getLength() <= 0) {
            QX_PROC_FAIL("attribute", 5, attr.getErrorInfo());
            m_nErrorCode = 5;
            return m_bsOutput;
        }
    }
    // The deepest level gets the new attribute after its own.
    RSignerInfo& deepest = levels[static_cast<size_t>(nDepth - 1)];
    RAttributes deepestAttrs;
    if (((deepest.getBitMask() & 0x02) && copyAttributes(deepest.getUnsignedAttrs(), &deepestAttrs) != 0) ||
        deepestAttrs.add(bsNewAttr) != 0) {
        QX_PROC_FAIL("pUnsignedAttrs", 6, deepestAttrs.getErrorInfo());
        m_nErrorCode = 6;
        return m_bsOutput;
    }
    if (deepest.setUnsignedAttrs(&deepestAttrs) != 0) {
        QX_PROC_FAIL("pCounterSignatures[i]", 7, deepest.getErrorInfo());
        m_nErrorCode = 7;
        return m_bsOutput;
    }
    ByteString below = deepest.toASN1Object();
    if (deepest.getErrorCode() != 0) {
        QX_PROC_FAIL("pCounterSignatures[i]", 7, deepest.getErrorInfo());
        m_nErrorCode = 7;
        return m_bsOutput;
    }
    // Each level above takes the rebuilt level below in place of its old one.
    for (int i = nDepth - 2; i >= 0; --i) {
        RSignerInfo& level = levels[static_cast<size_t>(i)];
        RAttribute counterSignAttr;
        if (counterSignatureAttr(below, &attrs[static_cast<size_t>(i)], &counterSignAttr) != 0) {
            QX_PROC_FAIL("counterSignAttr", 8, counterSignAttr.getErrorInfo());
            m_nErrorCode = 8;
            return m_bsOutput;
        }
        ByteString attrDer = counterSignAttr.toASN1Object();
        if (counterSignAttr.getErrorCode() != 0) {
            QX_PROC_FAIL("counterSignAttr", 9, counterSignAttr.getErrorInfo());
            m_nErrorCode = 9;
            return m_bsOutput;
        }
        RAttributes newUnsignedAttrs;
        const int rc =
            replaceAttribute(level.getUnsignedAttrs(), positions[static_cast<size_t>(i)], attrDer, &newUnsignedAttrs);
        if (rc != 0) {
            QX_PROC_FAIL("newUnsignedAttrs", 9 + rc, newUnsignedAttrs.getErrorInfo());
            m_nErrorCode = 9 + rc;
            return m_bsOutput;
        }
        if (level.setUnsignedAttrs(&newUnsignedAttrs) != 0) {
            QX_PROC_FAIL("pCounterSignatures[i]", 12, level.getErrorInfo());
            m_nErrorCode = 12;
            return m_bsOutput;
        }
        below = level.toASN1Object();
        if (level.getErrorCode() != 0) {
            QX_PROC_FAIL("pCounterSignatures[i]", 13, level.getErrorInfo());
            m_nErrorCode = 13;
            return m_bsOutput;
        }
    }
    RAttribute top;
    if (counterSignatureAttr(below, nullptr, &top) != 0) {
        QX_PROC_FAIL("attribute", 14, top.getErrorInfo());
        m_nErrorCode = 14;
        return m_bsOutput;
    }
    ByteString topDer = top.toASN1Object();
    if (top.getErrorCode() != 0) {
        QX_PROC_FAIL("attribute", 15, top.getErrorInfo());
        m_nErrorCode = 15;
        return m_bsOutput;
    }
    m_bsOutput = topDer;
    return m_bsOutput;
}

ByteString& PSignedData::addCounterSignature(ByteString& bsCert, ByteString& bsPrivateKey, ByteString& bsSignedData,
                                             int nHashAlg, int nSignerIdentifierMethod, unsigned char ucAttrFlags) {
    const int rc = counterSign(bsCert, bsPrivateKey, bsSignedData, nHashAlg, nSignerIdentifierMethod, ucAttrFlags);
    if (rc != 0) m_nErrorCode = rc;
    return m_bsOutput;
}

int PSignedData::counterSign(ByteString& bsCert, ByteString& bsPrivateKey, ByteString& bsSignedData, int nHashAlg,
                             int nSignerIdentifierMethod, unsigned char ucAttrFlags) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addCounterSignature", kLastEntered);
    RSignedData signedData;
    if (signedData.fromASN1Object(bsSignedData) != 0) {
        QX_PROC_FAIL("signedData", 1, signedData.getErrorInfo());
        return 1;
    }
    RSignerInfos* pSignerInfos = signedData.getSignerInfos();
    if (pSignerInfos->count() <= 0) {
        QX_PROC_FAIL("pSignerinfos", 2, "No Signers..");
        return 2;
    }
    ByteString targetDer = pSignerInfos->get(0);
    if (pSignerInfos->getErrorCode() != 0) {
        QX_PROC_FAIL("pSignerInfos", 3, pSignerInfos->getErrorInfo());
        return 3;
    }
    RSignerInfo target;
    if (target.fromASN1Object(targetDer) != 0) {
        QX_PROC_FAIL("signerInfo", 4, target.getErrorInfo());
        return 4;
    }
    // What is to be counter-signed: the deepest signature of the chain, or
    // the target's own.
    int topPosition = -1;
    RAttribute topAttr;
    ByteString countersigned, topValue;
    int depth = 0;
    {
        ByteString info;
        const int rc = (target.getBitMask() & 0x02)
                           ? findCounterSignature(target.getUnsignedAttrs(), &topPosition, &topAttr, &info)
                           : 0;
        if (rc != 0) {
            QX_PROC_FAIL("attribute", 4 + rc, info);
            return 4 + rc;
        }
    }
    if (topPosition >= 0) {
        topValue = topAttr.getAttrValue(0);
        if (topAttr.getErrorCode() != 0 || getLastCounterSignature(topValue, &countersigned, &depth) != 0) {
            funcScope.reenter();
            QX_PROC_FAIL("attribute", 7, m_bsErrorInfo);
            return 7;
        }
        funcScope.reenter();
    } else {
        countersigned = target.getSignature();
    }
    RCertificate cert;
    if (cert.fromASN1Object(bsCert) != 0) {
        QX_PROC_FAIL("cert", 8, cert.getErrorInfo());
        return 8;
    }
    RPrivateKeyInfo priKeyInfo;
    if (priKeyInfo.fromASN1Object(bsPrivateKey) != 0) {
        QX_PROC_FAIL("priKeyInfo", 9, priKeyInfo.getErrorInfo());
        return 9;
    }
    RAlgorithmIdentifier* pPriKeyAlg = priKeyInfo.getPrivateKeyAlgorithm();
    ByteString keyOid = pPriKeyAlg->getAlgorithm();
    if (pPriKeyAlg->getErrorCode() != 0) {
        QX_PROC_FAIL("pPriKeyAlg", 10, pPriKeyAlg->getErrorInfo());
        return 10;
    }
    RSignerInfo counterSignature;
    RSignerIdentifier signerId;
    RTBSCertificate* pTBSCert = cert.getTBSCertificate();
    if (nSignerIdentifierMethod == 1) {
        RIssuerAndSerialNumber issuerAndSerialNum;
        ByteString serial = pTBSCert->getSerialNumber(false);
        if (pTBSCert->getErrorCode() != 0 || issuerAndSerialNum.setIssuer(pTBSCert->getIssuer()) != 0) {
            QX_PROC_FAIL("pTBSCert", 11, pTBSCert->getErrorInfo());
            return 11;
        }
        if (issuerAndSerialNum.setSerialNumber(serial) != 0) {
            QX_PROC_FAIL("pTBSCert", 12, issuerAndSerialNum.getErrorInfo());
            return 12;
        }
        if (signerId.setIssuerAndSerialNumber(&issuerAndSerialNum) != 0) {
            QX_PROC_FAIL("signerId", 13, signerId.getErrorInfo());
            return 13;
        }
        if (counterSignature.setVersion(1) != 0 || counterSignature.setSid(&signerId) != 0) {
            QX_PROC_FAIL("counterSignature", 14, counterSignature.getErrorInfo());
            return 14;
        }
    } else {
        ByteString keyId, info;
        bool found = false;
        const char* label = "extension";
        const int rc = subjectKeyIdOf(cert, &keyId, &found, &label, &info);
        if (rc != 0) {
            const int code = rc == 1 ? 15 : 17;
            QX_PROC_FAIL(rc == 1 ? "extension" : "asnObject", code, info);
            return code;
        }
        if (!found) {
            QX_PROC_FAIL("certExtensions", 20, "Signer Cert Extensions does not have SubjectKeyIdentifer.");
            return 20;
        }
        if (signerId.setSubjectKeyIdentifier(keyId) != 0) {
            QX_PROC_FAIL("signerId", 18, signerId.getErrorInfo());
            return 18;
        }
        if (counterSignature.setVersion(3) != 0 || counterSignature.setSid(&signerId) != 0) {
            QX_PROC_FAIL("counterSignature", 19, counterSignature.getErrorInfo());
            return 19;
        }
    }
    const int hashAlg = nHashAlg ? nHashAlg : kSha1;
    PAlgorithmUtil algUtil;
    RAlgorithmIdentifier digestAlg;
    if (algUtil.makeDigestAlgID(hashAlg, &digestAlg) != 0) {
        QX_PROC_FAIL("algUtil", 21, algUtil.getErrorInfo());
        return 21;
    }
    if (counterSignature.setDigestAlgorithm(&digestAlg) != 0) {
        QX_PROC_FAIL("counterSignature", 23, counterSignature.getErrorInfo());
        return 23;
    }
    ByteString tbs = countersigned;
    if (ucAttrFlags != 0) {
        RAttributes attributes;
        QXHash hash;
        ByteString digest;
        if (hash.DigestData(hashAlg, countersigned, &digest, 1) != 0) {
            QX_PROC_FAIL("hash", 25, hash.getErrorInfo());
            return 25;
        }
        RAttribute messageDigestAttr;
        if (makeAttribute(kOidMessageDigest, digest, 2, &messageDigestAttr) != 0) {
            funcScope.reenter();
            QX_PROC_FAIL("asnOct", 26, m_bsErrorInfo);
            return 26;
        }
        funcScope.reenter();
        if (attributes.add(&messageDigestAttr) != 0) {
            QX_PROC_FAIL("attributes", 27, attributes.getErrorInfo());
            return 27;
        }
        if (ucAttrFlags & 0x02) {
            const time_t now = m_tSigningTime != 0 ? m_tSigningTime : time(nullptr);
            RAttribute signingTimeAttr;
            const int rc = makeSigningTimeAttr(now, &signingTimeAttr, 29, 28);
            if (rc != 0) return rc;
            if (attributes.add(&signingTimeAttr) != 0) {
                QX_PROC_FAIL("attributes", 30, attributes.getErrorInfo());
                return 30;
            }
        }
        // The signed attributes are a DER SET OF: signingTime sorts before
        // messageDigest.
        RAttributes attributesByDER;
        if (BER2DER(&attributes, &attributesByDER) != 0) {
            funcScope.reenter();
            QX_PROC_FAIL("attributes", 32, m_bsErrorInfo);
            return 32;
        }
        funcScope.reenter();
        if (counterSignature.setSignedAttres(&attributesByDER) != 0) {
            QX_PROC_FAIL("counterSignature", 31, counterSignature.getErrorInfo());
            return 31;
        }
        tbs = attributesByDER.toASN1Object();
        if (attributesByDER.getErrorCode() != 0 || tbs.getLength() <= 0) {
            QX_PROC_FAIL("attributes", 32, attributesByDER.getErrorInfo());
            return 32;
        }
        tbs.setAt(0, 0x31);
    }
    const bool pss = (m_ucOption & OPT_RSA_PSS) && keyOid == kOidRsaEncryption;
    ByteString signOid = pss ? ByteString(kOidRsaPss) : keyOid;
    RAlgorithmIdentifier signAlg;
    if (algUtil.makeSignAlgID(signOid, hashAlg, &signAlg) != 0) {
        QX_PROC_FAIL("algUtil", 33, algUtil.getErrorInfo());
        return 33;
    }
    if (counterSignature.setSignatureAlgorithm(&signAlg) != 0) {
        QX_PROC_FAIL("counterSignature", 34, counterSignature.getErrorInfo());
        return 34;
    }
    PPrivateKey privateKey;
    ByteString signature, certCopy = bsCert;
    if (privateKey.genSignature(bsPrivateKey, hashAlg, tbs, &signature, &certCopy, true, pss ? 1 : 0) != 0) {
        QX_PROC_FAIL("privateKey", 35, privateKey.getErrorInfo());
        return 35;
    }
    if (counterSignature.setSignature(signature) != 0) {
        QX_PROC_FAIL("counterSignature", 37, counterSignature.getErrorInfo());
        return 37;
    }
    ByteString counterSignatureDer = counterSignature.toASN1Object();
    if (counterSignature.getErrorCode() != 0) {
        QX_PROC_FAIL("counterSignature", 37, counterSignature.getErrorInfo());
        return 37;
    }
    RAttribute counterSignatureAttribute;
    if (counterSignatureAttr(counterSignatureDer, nullptr, &counterSignatureAttribute) != 0) {
        QX_PROC_FAIL("counterSignatureAttr", 38, counterSignatureAttribute.getErrorInfo());
        return 38;
    }
    ByteString newAttrDer = counterSignatureAttribute.toASN1Object();
    if (counterSignatureAttribute.getErrorCode() != 0) {
        QX_PROC_FAIL("counterSignatureAttr", 39, counterSignatureAttribute.getErrorInfo());
        return 39;
    }
    RAttributes newUnsignedAttrs;
    if (topPosition < 0) {
        if (((target.getBitMask() & 0x02) && copyAttributes(target.getUnsignedAttrs(), &newUnsignedAttrs) != 0) ||
            newUnsignedAttrs.add(newAttrDer) != 0) {
            QX_PROC_FAIL("pUnsignedAttrs", 44, newUnsignedAttrs.getErrorInfo());
            return 44;
        }
    } else {
        const int codeBefore = m_nErrorCode;
        m_nErrorCode = 0;
        ByteString rebuilt = insertCounterSignature(topValue, newAttrDer, depth);
        funcScope.reenter();
        if (m_nErrorCode != 0) {
            QX_PROC_FAIL("this", 40, m_bsErrorInfo);
            return 40;
        }
        m_nErrorCode = codeBefore;
        // The rebuilt chain takes the first value's place; parallel
        // counter-signatures of the same attribute stay.
        RAttribute rebuiltAttr, newTop;
        ByteString firstValue;
        if (rebuiltAttr.fromASN1Object(rebuilt) != 0 || (firstValue = rebuiltAttr.getAttrValue(0)).getLength() <= 0 ||
            counterSignatureAttr(firstValue, &topAttr, &newTop) != 0) {
            QX_PROC_FAIL("newUnsignedAttrs", 41, rebuiltAttr.getErrorInfo());
            return 41;
        }
        ByteString newTopDer = newTop.toASN1Object();
        if (newTop.getErrorCode() != 0 ||
            replaceAttribute(target.getUnsignedAttrs(), topPosition, newTopDer, &newUnsignedAttrs) != 0) {
            QX_PROC_FAIL("newUnsignedAttrs", 42, newUnsignedAttrs.getErrorInfo());
            return 42;
        }
    }
    if (target.setUnsignedAttrs(&newUnsignedAttrs) != 0) {
        QX_PROC_FAIL("signerInfo", 43, target.getErrorInfo());
        return 43;
    }
    RSignerInfos newSignerInfos;
    if (newSignerInfos.add(&target) != 0) {
        QX_PROC_FAIL("newSignerInfos", 47, newSignerInfos.getErrorInfo());
        return 47;
    }
    for (int i = 1; i < pSignerInfos->count(); ++i) {
        ByteString der = pSignerInfos->get(i);
        if (pSignerInfos->getErrorCode() != 0) {
            QX_PROC_FAIL("pSignerInfos", 45, pSignerInfos->getErrorInfo());
            return 45;
        }
        RSignerInfo other;
        if (other.fromASN1Object(der) != 0) {
            QX_PROC_FAIL("signerInfo", 46, other.getErrorInfo());
            return 46;
        }
        if (newSignerInfos.add(&other) != 0) {
            QX_PROC_FAIL("newSignerInfos", 47, newSignerInfos.getErrorInfo());
            return 47;
        }
    }
    // The counter-signer's certificate goes with the others.
    RCertificateSet certificates;
    if (signedData.getBitMask() & 0x01) {
        RCertificateSet* pOld = signedData.getCertificates();
        for (int i = 0; i < pOld->count(); ++i) {
            ByteString der = pOld->get(i);
            RCertificateChoices choice;
            if (pOld->getErrorCode() != 0 || choice.fromASN1Object(der) != 0 || certificates.add(&choice) != 0) {
                QX_PROC_FAIL("seqCert", 48, pOld->getErrorInfo());
                return 48;
            }
        }
    }
    RCertificateChoices certChoice;
    certChoice.setCertificate(cert.getOrgCert());
    if (certificates.add(&certChoice) != 0) {
        QX_PROC_FAIL("pCertificates", 50, certificates.getErrorInfo());
        return 50;
    }
    if (signedData.setSignerInfos(&newSignerInfos) != 0) {
        QX_PROC_FAIL("signedData", 51, signedData.getErrorInfo());
        return 51;
    }
    if (signedData.setCertificates(&certificates) != 0) {
        QX_PROC_FAIL("signedData", 52, signedData.getErrorInfo());
        return 52;
    }
    ByteString encoded = signedData.toASN1Object();
    if (signedData.getErrorCode() != 0 || encoded.getLength() <= 0) {
        QX_PROC_FAIL("signedData", 53, signedData.getErrorInfo());
        return 53;
    }
    m_bsOutput = encoded;
    return 0;
}

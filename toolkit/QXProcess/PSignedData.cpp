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
#include "SignerInfoParts.h"
#include "ULog.h"

using B514Q::ByteString;

#define QX_PROC_FAIL(member, code, inner) \
    setErrorInfo(__FILE__, __LINE__, m_pszClassName, m_pszFuncName, (member), (code), (inner))

namespace {

const char kOidData[] = "1 2 840 113549 1 7 1";
const char kOidSignedData[] = "1 2 840 113549 1 7 2";
const char kOidRsaEncryption[] = "1 2 840 113549 1 1 1";
const char kOidRsaPss[] = "1 2 840 113549 1 1 10";
const int kSha1 = 1011;

const unsigned char kLogInfoBit = 0x10;  // INFO records are written
constexpr auto& kAllocFailed = qx::SignerInfoParts::kAllocFailed;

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

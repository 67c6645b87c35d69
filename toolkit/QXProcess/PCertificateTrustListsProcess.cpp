#include "PCertificateTrustListsProcess.h"

#include <new>

#include "ASN1Sequence.h"
#include "ObjectIdentifiers.h"
#include "PAlgorithmUtil.h"
#include "PSignedDataProcess.h"
#include "QXHash.h"
#include "RAlgorithmIdentifier.h"
#include "RCertificateTrustList.h"
#include "RContentInfo.h"
#include "RPCaPubs.h"
#include "RSubjectUsage.h"
#include "RTime.h"
#include "RTrustedCertificate.h"
#include "RTrustedSubjects.h"

using B514Q::ByteString;

namespace {}  // namespace

PCertificateTrustListsProcess::PCertificateTrustListsProcess()
    : m_nVersion(0),
      m_tThisUpdate(0),
      m_tNextUpdate(0),
      m_pSubjectUsage(nullptr),
      m_pTrustedSubjects(nullptr),
      m_pSignerCerts(nullptr) {
    m_pszClassName = "PCertificateTrustListsProcess";
}

PCertificateTrustListsProcess::~PCertificateTrustListsProcess() {
    delete m_pSubjectUsage;
    delete m_pTrustedSubjects;
    delete m_pSignerCerts;
}

int PCertificateTrustListsProcess::addSignerCert(ByteString& bsCert) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addSignerCert", kLastEntered);
    if (!m_pSignerCerts) {
        m_pSignerCerts = new (std::nothrow) ASN1Sequence();
        if (!m_pSignerCerts) return fail("m_pSignerCerts", 2, "The memory allocation is failed.");
    }
    if (m_pSignerCerts->addComponent(bsCert, -1) != 0) return fail("m_pSignerCerts", 2, m_pSignerCerts->getErrorInfo());
    return 0;
}

int PCertificateTrustListsProcess::parseCTL(ByteString& bsContentInfo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseCTL", kLastEntered);
    RContentInfo contentInfo;
    if (contentInfo.fromASN1Object(bsContentInfo) != 0) return fail("contentInfo", 1, contentInfo.getErrorInfo());
    ByteString contentType = contentInfo.getContentType();
    if (contentInfo.getErrorCode() != 0) return fail("contentInfo", 2, contentInfo.getErrorInfo());
    if (contentType != qx::oid::kSignedData) return fail("bsContentType", 3, "ContentType is not SignedData.");
    ByteString signedData = contentInfo.getContent();
    PSignedDataProcess signedDataProcess;
    if (m_pSignerCerts) {
        for (int i = 0; i < m_pSignerCerts->getComponentCount(); ++i) {
            ByteString cert = m_pSignerCerts->getComponent(i);
            if (signedDataProcess.addSignerCert(cert) != 0) {
                return fail("signedDataProcess", 4, signedDataProcess.getErrorInfo());
            }
        }
    }
    if (signedDataProcess.parseSignedData(signedData, true) != 0) {
        return fail("signedDataProcess", 4, signedDataProcess.getErrorInfo());
    }
    ByteString eContentType;
    if (signedDataProcess.getEContentType(&eContentType) != 0 || eContentType != qx::oid::kCertTrustList) {
        return fail("bsContentType", 6, "ContentType is not Certificate Trust Lists.");
    }
    ByteString list;
    if (signedDataProcess.getTobeSignedData(&list) != 0) {
        return fail("signedDataProcess", 7, signedDataProcess.getErrorInfo());
    }
    if (signedDataProcess.getSignerInfoCnt() > 0) {
        ByteString& signer = signedDataProcess.getSignerCert(0);
        if (signedDataProcess.getErrorCode() != 0) {
            return fail("signedDataProcess", 8, signedDataProcess.getErrorInfo());
        }
        m_bsSignerCert = signer;
    }
    if (signedDataProcess.getCaPubs(&m_bsCaPubs) != 0) {
        return fail("signedDataProcess", 9, signedDataProcess.getErrorInfo());
    }
    RCertificateTrustList ctl;
    if (ctl.fromASN1Object(list) != 0) return fail("ctl", 10, ctl.getErrorInfo());
    const long version = ctl.getVersion();
    if (version != 1) return fail("ctl", 11, "Only support version 1 CTL.");
    m_nVersion = 1;
    ByteString usage = ctl.getSubjectUsage()->toASN1Object();
    if (ctl.getSubjectUsage()->getErrorCode() != 0) {
        return fail("pSubjectUsage", 12, ctl.getSubjectUsage()->getErrorInfo());
    }
    if (!m_pSubjectUsage) {
        m_pSubjectUsage = new (std::nothrow) RSubjectUsage();
        if (!m_pSubjectUsage) return fail("m_pSubjectUsage", 14, "The memory allocation is failed.");
    }
    if (m_pSubjectUsage->fromASN1Object(usage) != 0) {
        return fail("m_pSubjectUsage", 14, m_pSubjectUsage->getErrorInfo());
    }
    if (ctl.getBitMask() & 0x02) m_bsListIdentifier = ctl.getListIdentifier();
    m_bsSequenceNumber = ctl.getSequenceNumber();
    m_tThisUpdate = static_cast<time_t>(ctl.getThisUpdate()->getTime());
    m_tNextUpdate = static_cast<time_t>(ctl.getNextUpdate()->getTime());
    m_bsHashAlgorithm = ctl.getSubjectAlgorithm()->getAlgorithm();
    if (ctl.getSubjectAlgorithm()->getErrorCode() != 0 || m_bsHashAlgorithm.getLength() == 0) {
        return fail("pHashAlg", 15, ctl.getSubjectAlgorithm()->getErrorInfo());
    }
    if (ctl.getBitMask() & 0x04) {
        m_bsTrustedSubjects = ctl.getTrustedSubjects()->toASN1Object();
        if (ctl.getTrustedSubjects()->getErrorCode() != 0) {
            return fail("pTrustedSubjects", 16, ctl.getTrustedSubjects()->getErrorInfo());
        }
        if (!m_pTrustedSubjects) {
            m_pTrustedSubjects = new (std::nothrow) RTrustedSubjects();
            if (!m_pTrustedSubjects) return fail("m_pTrustedSubject", 18, "The memory allocation is failed.");
        }
        if (m_pTrustedSubjects->fromASN1Object(m_bsTrustedSubjects) != 0) {
            return fail("m_pTrustedSubject", 18, m_pTrustedSubjects->getErrorInfo());
        }
    }
    return 0;
}

int PCertificateTrustListsProcess::getPolicyOIDCnt() { return m_pSubjectUsage ? m_pSubjectUsage->count() : 0; }

ByteString& PCertificateTrustListsProcess::getPolicyOID(int nIndex) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getPolicyOID", kLastEntered);
    m_bsOutput.empty();
    if (!m_pSubjectUsage) {
        failAndSetErrorCode("m_pSubjectUsage", 1, "");
        return m_bsOutput;
    }
    m_bsOutput = m_pSubjectUsage->getOid(nIndex);
    if (m_pSubjectUsage->getErrorCode() != 0) {
        m_bsOutput.empty();
        failAndSetErrorCode("m_pSubjectUsage", 1, m_pSubjectUsage->getErrorInfo());
    }
    return m_bsOutput;
}

int PCertificateTrustListsProcess::getTrustedCertHashCnt() { return m_pTrustedSubjects ? m_pTrustedSubjects->count() : 0; }

ByteString& PCertificateTrustListsProcess::getTrustedCertHash(int nIndex) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getTrustedCertHash", kLastEntered);
    m_bsOutput.empty();
    if (!m_pTrustedSubjects) {
        failAndSetErrorCode("m_pTrustedSubjects", 1, "The TrustedSubjects does not exist.");
        return m_bsOutput;
    }
    unsigned char* p = nullptr;
    int len = 0;
    if (m_pTrustedSubjects->get(nIndex, &p, &len) != 0) {
        failAndSetErrorCode("m_pTrustedSubjects", 2, m_pTrustedSubjects->getErrorInfo());
        return m_bsOutput;
    }
    RTrustedCertificate trustedCert;
    if (trustedCert.fromASN1Object(p, len, true) != 0) {
        failAndSetErrorCode("trustedCert", 3, trustedCert.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = trustedCert.getTrustedCertificateHash();
    return m_bsOutput;
}

ByteString& PCertificateTrustListsProcess::getCertByTrustedCertHash(ByteString& bsHash) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCertByTrustedCertHash", kLastEntered);
    m_bsOutput.empty();
    if (m_bsCaPubs.getLength() == 0) return m_bsOutput;
    RPCaPubs caPubs;
    if (caPubs.fromASN1Object(m_bsCaPubs) != 0) {
        failAndSetErrorCode("caPubs", 1, caPubs.getErrorInfo());
        return m_bsOutput;
    }
    for (int i = 0; i < caPubs.count(); ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        if (caPubs.get(i, &p, &len) != 0) {
            failAndSetErrorCode("caPubs", 2, caPubs.getErrorInfo());
            return m_bsOutput;
        }
        PAlgorithmUtil algUtil;
        int hashAlg = 0;
        int mode = 0;
        if (algUtil.oid2code(static_cast<char*>(m_bsHashAlgorithm), &hashAlg, &mode, 0) != 0) {
            failAndSetErrorCode("algUtil", 3, algUtil.getErrorInfo());
            return m_bsOutput;
        }
        QXHash hash;
        ByteString digest;
        if (hash.DigestData(hashAlg, p, len, &digest, 1) != 0) {
            failAndSetErrorCode("hash.DigestData", 4, hash.getErrorInfo());
            return m_bsOutput;
        }
        if (digest == bsHash) {
            m_bsOutput.setBuffer(p, len);
            return m_bsOutput;
        }
    }
    return m_bsOutput;
}

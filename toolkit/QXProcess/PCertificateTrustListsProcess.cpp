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

#define QX_PROC_FAIL(member, code, inner) \
    setErrorInfo(__FILE__, __LINE__, m_pszClassName, m_pszFuncName, (member), (code), (inner))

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
        if (!m_pSignerCerts) {
            QX_PROC_FAIL("m_pSignerCerts", 2, "The memory allocation is failed.");
            return 2;
        }
    }
    if (m_pSignerCerts->addComponent(bsCert, -1) != 0) {
        QX_PROC_FAIL("m_pSignerCerts", 2, m_pSignerCerts->getErrorInfo());
        return 2;
    }
    return 0;
}

int PCertificateTrustListsProcess::parseCTL(ByteString& bsContentInfo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseCTL", kLastEntered);
    RContentInfo contentInfo;
    if (contentInfo.fromASN1Object(bsContentInfo) != 0) {
        QX_PROC_FAIL("contentInfo", 1, contentInfo.getErrorInfo());
        return 1;
    }
    ByteString contentType = contentInfo.getContentType();
    if (contentInfo.getErrorCode() != 0) {
        QX_PROC_FAIL("contentInfo", 2, contentInfo.getErrorInfo());
        return 2;
    }
    if (contentType != qx::oid::kSignedData) {
        QX_PROC_FAIL("bsContentType", 3, "ContentType is not SignedData.");
        return 3;
    }
    ByteString signedData = contentInfo.getContent();
    PSignedDataProcess signedDataProcess;
    if (m_pSignerCerts) {
        for (int i = 0; i < m_pSignerCerts->getComponentCount(); ++i) {
            ByteString cert = m_pSignerCerts->getComponent(i);
            if (signedDataProcess.addSignerCert(cert) != 0) {
                QX_PROC_FAIL("signedDataProcess", 4, signedDataProcess.getErrorInfo());
                return 4;
            }
        }
    }
    if (signedDataProcess.parseSignedData(signedData, true) != 0) {
        QX_PROC_FAIL("signedDataProcess", 4, signedDataProcess.getErrorInfo());
        return 4;
    }
    ByteString eContentType;
    if (signedDataProcess.getEContentType(&eContentType) != 0 || eContentType != qx::oid::kCertTrustList) {
        QX_PROC_FAIL("bsContentType", 6, "ContentType is not Certificate Trust Lists.");
        return 6;
    }
    ByteString list;
    if (signedDataProcess.getTobeSignedData(&list) != 0) {
        QX_PROC_FAIL("signedDataProcess", 7, signedDataProcess.getErrorInfo());
        return 7;
    }
    if (signedDataProcess.getSignerInfoCnt() > 0) {
        ByteString& signer = signedDataProcess.getSignerCert(0);
        if (signedDataProcess.getErrorCode() != 0) {
            QX_PROC_FAIL("signedDataProcess", 8, signedDataProcess.getErrorInfo());
            return 8;
        }
        m_bsSignerCert = signer;
    }
    if (signedDataProcess.getCaPubs(&m_bsCaPubs) != 0) {
        QX_PROC_FAIL("signedDataProcess", 9, signedDataProcess.getErrorInfo());
        return 9;
    }
    RCertificateTrustList ctl;
    if (ctl.fromASN1Object(list) != 0) {
        QX_PROC_FAIL("ctl", 10, ctl.getErrorInfo());
        return 10;
    }
    const long version = ctl.getVersion();
    if (version != 1) {
        QX_PROC_FAIL("ctl", 11, "Only support version 1 CTL.");
        return 11;
    }
    m_nVersion = 1;
    ByteString usage = ctl.getSubjectUsage()->toASN1Object();
    if (ctl.getSubjectUsage()->getErrorCode() != 0) {
        QX_PROC_FAIL("pSubjectUsage", 12, ctl.getSubjectUsage()->getErrorInfo());
        return 12;
    }
    if (!m_pSubjectUsage) {
        m_pSubjectUsage = new (std::nothrow) RSubjectUsage();
        if (!m_pSubjectUsage) {
            QX_PROC_FAIL("m_pSubjectUsage", 14, "The memory allocation is failed.");
            return 14;
        }
    }
    if (m_pSubjectUsage->fromASN1Object(usage) != 0) {
        QX_PROC_FAIL("m_pSubjectUsage", 14, m_pSubjectUsage->getErrorInfo());
        return 14;
    }
    if (ctl.getBitMask() & 0x02) m_bsListIdentifier = ctl.getListIdentifier();
    m_bsSequenceNumber = ctl.getSequenceNumber();
    m_tThisUpdate = static_cast<time_t>(ctl.getThisUpdate()->getTime());
    m_tNextUpdate = static_cast<time_t>(ctl.getNextUpdate()->getTime());
    m_bsHashAlgorithm = ctl.getSubjectAlgorithm()->getAlgorithm();
    if (ctl.getSubjectAlgorithm()->getErrorCode() != 0 || m_bsHashAlgorithm.getLength() == 0) {
        QX_PROC_FAIL("pHashAlg", 15, ctl.getSubjectAlgorithm()->getErrorInfo());
        return 15;
    }
    if (ctl.getBitMask() & 0x04) {
        m_bsTrustedSubjects = ctl.getTrustedSubjects()->toASN1Object();
        if (ctl.getTrustedSubjects()->getErrorCode() != 0) {
            QX_PROC_FAIL("pTrustedSubjects", 16, ctl.getTrustedSubjects()->getErrorInfo());
            return 16;
        }
        if (!m_pTrustedSubjects) {
            m_pTrustedSubjects = new (std::nothrow) RTrustedSubjects();
            if (!m_pTrustedSubjects) {
                QX_PROC_FAIL("m_pTrustedSubject", 18, "The memory allocation is failed.");
                return 18;
            }
        }
        if (m_pTrustedSubjects->fromASN1Object(m_bsTrustedSubjects) != 0) {
            QX_PROC_FAIL("m_pTrustedSubject", 18, m_pTrustedSubjects->getErrorInfo());
            return 18;
        }
    }
    return 0;
}

int PCertificateTrustListsProcess::getPolicyOIDCnt() { return m_pSubjectUsage ? m_pSubjectUsage->count() : 0; }

ByteString& PCertificateTrustListsProcess::getPolicyOID(int nIndex) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getPolicyOID", kLastEntered);
    m_bsOutput.empty();
    if (!m_pSubjectUsage) {
        QX_PROC_FAIL("m_pSubjectUsage", 1, "");
        m_nErrorCode = 1;
        return m_bsOutput;
    }
    m_bsOutput = m_pSubjectUsage->getOid(nIndex);
    if (m_pSubjectUsage->getErrorCode() != 0) {
        m_bsOutput.empty();
        QX_PROC_FAIL("m_pSubjectUsage", 1, m_pSubjectUsage->getErrorInfo());
        m_nErrorCode = 1;
    }
    return m_bsOutput;
}

int PCertificateTrustListsProcess::getTrustedCertHashCnt() { return m_pTrustedSubjects ? m_pTrustedSubjects->count() : 0; }

ByteString& PCertificateTrustListsProcess::getTrustedCertHash(int nIndex) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getTrustedCertHash", kLastEntered);
    m_bsOutput.empty();
    if (!m_pTrustedSubjects) {
        QX_PROC_FAIL("m_pTrustedSubjects", 1, "The TrustedSubjects does not exist.");
        m_nErrorCode = 1;
        return m_bsOutput;
    }
    unsigned char* p = nullptr;
    int len = 0;
    if (m_pTrustedSubjects->get(nIndex, &p, &len) != 0) {
        QX_PROC_FAIL("m_pTrustedSubjects", 2, m_pTrustedSubjects->getErrorInfo());
        m_nErrorCode = 2;
        return m_bsOutput;
    }
    RTrustedCertificate trustedCert;
    if (trustedCert.fromASN1Object(p, len, true) != 0) {
        QX_PROC_FAIL("trustedCert", 3, trustedCert.getErrorInfo());
        m_nErrorCode = 3;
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
        QX_PROC_FAIL("caPubs", 1, caPubs.getErrorInfo());
        m_nErrorCode = 1;
        return m_bsOutput;
    }
    for (int i = 0; i < caPubs.count(); ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        if (caPubs.get(i, &p, &len) != 0) {
            QX_PROC_FAIL("caPubs", 2, caPubs.getErrorInfo());
            m_nErrorCode = 2;
            return m_bsOutput;
        }
        PAlgorithmUtil algUtil;
        int hashAlg = 0;
        int mode = 0;
        if (algUtil.oid2code(static_cast<char*>(m_bsHashAlgorithm), &hashAlg, &mode, 0) != 0) {
            QX_PROC_FAIL("algUtil", 3, algUtil.getErrorInfo());
            m_nErrorCode = 3;
            return m_bsOutput;
        }
        QXHash hash;
        ByteString digest;
        if (hash.DigestData(hashAlg, p, len, &digest, 1) != 0) {
            QX_PROC_FAIL("hash.DigestData", 4, hash.getErrorInfo());
            m_nErrorCode = 4;
            return m_bsOutput;
        }
        if (digest == bsHash) {
            m_bsOutput.setBuffer(p, len);
            return m_bsOutput;
        }
    }
    return m_bsOutput;
}

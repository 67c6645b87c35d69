// PSignedData: the attributes of a SignerInfo (the caller's, contentType,
// messageDigest, signingTime, signingCertificate) and their DER order.
#include "PSignedData.h"

#include <algorithm>
#include <new>
#include <vector>

#include "ASN1ObjectIdentifier.h"
#include "ASN1OctetString.h"
#include "QXHash.h"
#include "RAttribute.h"
#include "RAttributes.h"
#include "RCertificate.h"
#include "RESSCertID.h"
#include "RGeneralName.h"
#include "RGeneralNames.h"
#include "RIssuerSerial.h"
#include "RSigningCertificate.h"
#include "RTBSCertificate.h"
#include "RTime.h"
#include "ULog.h"
#include "SignerInfoParts.h"

using B514Q::ByteString;

#define QX_PROC_FAIL(member, code, inner) \
    setErrorInfo(__FILE__, __LINE__, m_pszClassName, m_pszFuncName, (member), (code), (inner))

namespace {

const char kOidContentType[] = "1 2 840 113549 1 9 3";
const char kOidMessageDigest[] = "1 2 840 113549 1 9 4";
const char kOidSigningTime[] = "1 2 840 113549 1 9 5";
const char kOidSigningCertificate[] = "1 2 840 113549 1 9 16 2 12";
const int kSha1 = 1011;
const int kMaxAttributes = 8;
// 2050-01-01T00:00:00Z: from here on a signingTime is a GeneralizedTime
// (RFC 5652 section 11.3), since a two-digit year would read back as 19xx.
const long long kGeneralizedTimeFrom = 2524608000LL;

constexpr auto& kAllocFailed = qx::SignerInfoParts::kAllocFailed;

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

}  // namespace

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

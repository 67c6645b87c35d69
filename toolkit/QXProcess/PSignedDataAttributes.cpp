// PSignedData: the attributes of a SignerInfo (the caller's, contentType,
// messageDigest, signingTime, signingCertificate) and their DER order.
#include "PSignedData.h"

#include <algorithm>
#include <new>
#include <vector>

#include "ASN1ObjectIdentifier.h"
#include "ASN1OctetString.h"
#include "ObjectIdentifiers.h"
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

namespace {

// Builds the attributes of a SignerInfo and puts them in DER order. The central routine makes up
// the standard attributes that the flag bits ask for, appends those queued earlier by the caller,
// sorts the lot by encoding and hands back the encoded list. Each attribute goes through one
// helper that turns a raw value, OID text or octets into a type and value pair. The content type,
// the signer's certificate and the flags are read from members, so they must be set before the
// list is built. The time and sort helpers also serve counter-signatures.
const int kSha1 = 1011;
// The limit covers standard and caller attributes together: with contentType, messageDigest,
// signingTime and signingCertificate present, four places remain for the caller.
const int kMaxAttributes = 8;
// 2050-01-01T00:00:00Z: from here on a signingTime is a GeneralizedTime
// (RFC 5652 section 11.3), since a two-digit year would read back as 19xx.
const long long kGeneralizedTimeFrom = 2524608000LL;

constexpr auto& kAllocFailed = qx::SignerInfoParts::kAllocFailed;

// The X.690 order of two DER encodings in a SET OF: octet by octet, the
// shorter one taken as padded with zero octets.
bool derLess(const ByteString& a, const ByteString& b) {
    // Two attributes of different size mostly part at the length octet. A contentType of id-data
    // starts 30 18, a signingTime in UTCTime 30 1C and a SHA-256 messageDigest 30 2F, so they sort
    // in that order.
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

// The type is set first, then one value is added, encoded as nType says. An nType other than 0, 1
// or 2 fails with code 7. The status of each encoding is read after toASN1Object, because that
// call returns the octets and not a result code.
int PSignedData::makeAttribute(const char* pszOid, ByteString& bsValue, int nType, RAttribute* pAttr) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeAttribute", kLastEntered);
    if (pAttr->setAttrType(pszOid) != 0) return fail("pAttr", 2, pAttr->getErrorInfo());
    ByteString value;
    if (nType == 0) {
        // The value is taken over as it stands, so the caller must pass a complete DER element;
        // its form is not tested here.
        value = bsValue;
    } else if (nType == 1) {
        ASN1ObjectIdentifier asnOID;
        if (asnOID.setOID(bsValue) != 0) return fail("asnOID", 3, asnOID.getErrorInfo());
        value = asnOID.toASN1Object();
        if (asnOID.getErrorCode() != 0) return fail("asnOID", 4, asnOID.getErrorInfo());
    } else if (nType == 2) {
        ASN1OctetString asnOct;
        if (asnOct.setValue(bsValue) != 0) return fail("asnOct", 5, asnOct.getErrorInfo());
        value = asnOct.toASN1Object();
        if (asnOct.getErrorCode() != 0) return fail("asnOct", 6, asnOct.getErrorInfo());
    } else {
        ByteString msg;
        msg.format2K("ntype(%d) is not supported.", nType);
        return fail("ntype", 7, msg);
    }
    if (pAttr->addAttrValue(value) != 0) return fail("pAttr", 2, pAttr->getErrorInfo());
    return 0;
}

// The attribute is encoded now but only queued; makeSignedAttrs reads the queue for each signer,
// so it must be called before the signer is added.
int PSignedData::addSignedAttribute(const char* pszOid, ByteString& bsValue, int nType) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addSignedAttribute", kLastEntered);
    if (!pszOid || !*pszOid || bsValue.getLength() <= 0) return fail("SignedAttribute", 1, "empty input!");
    RAttribute attr;
    if (makeAttribute(pszOid, bsValue, nType, &attr) != 0) return fail("this", 2, m_bsErrorInfo);
    funcScope.reenter();
    if (!m_pCallerSignedAttrs) m_pCallerSignedAttrs = new (std::nothrow) RAttributes();
    if (!m_pCallerSignedAttrs) return fail("m_pSignedAttrs", 3, kAllocFailed);
    if (m_pCallerSignedAttrs->add(&attr) != 0) return fail("m_pSignedAttrs", 4, m_pCallerSignedAttrs->getErrorInfo());
    // CMS requires contentType and messageDigest as soon as there are signed attributes, and bit
    // 0x01 is what makes makeSignedAttrs add both. It is set only once the attribute is in the
    // list.
    m_ucSignedAttrFlags |= 0x01;
    return 0;
}

// Works from the inside out: the issuer name becomes a GeneralName, then GeneralNames, then an
// IssuerSerial with the serial number; with the hash this forms the ESSCertID that goes into the
// SigningCertificate. The certificate comes from m_bsSignerCert, which must already hold that of
// the signer being built.
int PSignedData::makeSigningCertAttr(RAttribute* pAttr) {
    // ESS signingCertificate: one ESSCertID, the SHA-1 of the certificate as
    // the caller passed it and the certificate's issuer and serial number.
    QXHash hash;
    ByteString certHash;
    // SHA-1 is fixed by the signingCertificate attribute itself, which has no field to name
    // another hash, so the signer's own hash algorithm plays no part here.
    if (hash.DigestData(kSha1, m_bsSignerCert, &certHash, 1) != 0) {
        return fail("hash.DigestData", 13, hash.getErrorInfo());
    }
    RCertificate cert;
    if (cert.fromASN1Object(m_bsSignerCert) != 0) return fail("cert.fromASN1Object", 13, cert.getErrorInfo());
    RTBSCertificate* pTBSCert = cert.getTBSCertificate();
    ByteString serial = pTBSCert->getSerialNumber(false);
    if (pTBSCert->getErrorCode() != 0) return fail("cert.getTBSCertificate", 13, pTBSCert->getErrorInfo());
    RGeneralName genName;
    if (genName.setDirectoryName(pTBSCert->getIssuer()) != 0) {
        return fail("genName.setDirectoryName", 13, genName.getErrorInfo());
    }
    RGeneralNames genNames;
    if (genNames.add(&genName) != 0) return fail("genNames.add", 13, genNames.getErrorInfo());
    RIssuerSerial issuerSerial;
    if (issuerSerial.setIssuer(&genNames) != 0 || issuerSerial.setSerialNumber(serial) != 0) {
        return fail("issuerSerial", 13, issuerSerial.getErrorInfo());
    }
    RESSCertID essCertID;
    if (essCertID.setCertHash(certHash) != 0 || essCertID.setIssuerSerial(&issuerSerial) != 0) {
        return fail("issuerSerial", 13, essCertID.getErrorInfo());
    }
    RSigningCertificate signingCert;
    if (signingCert.addCert(&essCertID) != 0) return fail("signingCert.addCert", 13, signingCert.getErrorInfo());
    ByteString value = signingCert.toASN1Object();
    if (signingCert.getErrorCode() != 0 || value.getLength() <= 0) {
        return fail("signingCert", 14, signingCert.getErrorInfo());
    }
    if (makeAttribute(qx::oid::kSigningCertificate, value, 0, pAttr) != 0) {
        // Reported as the signed attributes' failure.
        const B514Q::FuncNameScope failScope(m_pszFuncName, "makeSignedAttrs", kLastEntered);
        return fail("signingCertAttr", 12, m_bsErrorInfo);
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
    // A time before 1970 is refused even when RTime encodes it. The two code arguments let each
    // caller keep its own error numbers: 6 and 5 for a signer, 29 and 28 for a counter-signature.
    if (rc != 0 || tTime < 0 || signingTime.getErrorCode() != 0) {
        return fail("asnUTCTime", nCodeTime, signingTime.getErrorInfo());
    }
    const int made = makeAttribute(qx::oid::kSigningTime, timeTlv, 0, pAttr);
    funcScope.reenter();
    if (made != 0) return fail("signingTimeAttr", nCodeAttr, m_bsErrorInfo);
    return 0;
}

// On success *pAttrs holds the sorted list, or is empty when no attribute was asked for; on
// failure it is not written.
int PSignedData::makeSignedAttrs(ByteString& bsDigest, ByteString* pAttrs) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeSignedAttrs", kLastEntered);
    RAttributes attributes;
    if (m_ucSignedAttrFlags & 0x01) {
        RAttribute contentTypeAttr;
        if (makeAttribute(qx::oid::kContentType, m_bsContentType, 1, &contentTypeAttr) != 0) {
            funcScope.reenter();
            return fail("asnOID", 2, m_bsErrorInfo);
        }
        // makeAttribute puts its own name in m_pszFuncName, so the scope is entered again before
        // the next failure or log entry is recorded under this operation.
        funcScope.reenter();
        if (attributes.add(&contentTypeAttr) != 0) return fail("attributes", 4, attributes.getErrorInfo());
        if (m_ucSignedAttrFlags & 0x02) {
            // Zero stands for a time not yet fixed. The current time is stored in the member, so
            // signers added later carry the same signingTime as the first one.
            if (m_tSigningTime == 0) m_tSigningTime = time(nullptr);
            RAttribute signingTimeAttr;
            const int rc = makeSigningTimeAttr(m_tSigningTime, &signingTimeAttr, 6, 5);
            if (rc != 0) return rc;
            if (attributes.add(&signingTimeAttr) != 0) return fail("attributes", 7, attributes.getErrorInfo());
            ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "signing time %lld",
                        static_cast<long long>(m_tSigningTime));
        }
        RAttribute messageDigestAttr;
        if (makeAttribute(qx::oid::kMessageDigest, bsDigest, 2, &messageDigestAttr) != 0) {
            funcScope.reenter();
            return fail("asnOct", 9, m_bsErrorInfo);
        }
        funcScope.reenter();
        if (attributes.add(&messageDigestAttr) != 0) return fail("attributes", 11, attributes.getErrorInfo());
    }
    if (m_ucSignedAttrFlags & 0x04) {
        RAttribute signingCertAttr;
        const int rc = makeSigningCertAttr(&signingCertAttr);
        if (rc != 0) return rc;
        funcScope.reenter();
        if (attributes.add(&signingCertAttr) != 0) return fail("attributes", 15, attributes.getErrorInfo());
    }
    // The queue is only read, so the next signer gets the same attributes. Their place at the end
    // does not matter, since BER2DER sorts the whole list.
    if (m_pCallerSignedAttrs) {
        for (int i = 0; i < m_pCallerSignedAttrs->count(); ++i) {
            ByteString der = m_pCallerSignedAttrs->get(i);
            if (m_pCallerSignedAttrs->getErrorCode() != 0 || attributes.add(der) != 0) {
                return fail("m_pSignedAttrs", 16, m_pCallerSignedAttrs->getErrorInfo());
            }
        }
    }
    if (attributes.count() == 0) {
        pAttrs->empty();
        return 0;
    }
    RAttributes attributesByDER;
    if (BER2DER(&attributes, &attributesByDER) != 0) return fail("attributes", 17, m_bsErrorInfo);
    funcScope.reenter();
    // The encoding is held by reference, so it is copied out before attributesByDER goes out of
    // scope.
    ByteString& enc = attributesByDER.toASN1Object();
    if (attributesByDER.getErrorCode() != 0) return fail("attributesByDER", 18, attributesByDER.getErrorInfo());
    *pAttrs = enc;
    return 0;
}

// Sorts the encoded elements and adds them to pAttrDER, which must start empty; pAttrBER keeps its
// order. Signer and verifier must arrive at the same octets, and the DER order makes them
// independent of the order in which attributes were added.
int PSignedData::BER2DER(RAttributes* pAttrBER, RAttributes* pAttrDER) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "BER2DER", kLastEntered);
    if (pAttrBER->count() > kMaxAttributes) return fail("pAttr_BER", 1, "The supported attribute maximum count is 8.");
    std::vector<ByteString> items;
    for (int i = 0; i < pAttrBER->count(); ++i) {
        items.push_back(pAttrBER->get(i));
        if (pAttrBER->getErrorCode() != 0) return fail("pAttr_BER", 2, pAttrBER->getErrorInfo());
    }
    std::stable_sort(items.begin(), items.end(), derLess);
    for (ByteString& item : items) {
        if (pAttrDER->add(item) != 0) return fail("pAttr_DER", 3, pAttrDER->getErrorInfo());
    }
    return 0;
}

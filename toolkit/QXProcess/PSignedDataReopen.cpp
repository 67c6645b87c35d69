// PSignedData: re-opening an existing SignedData, the unsigned attributes put
// into it and its writing again.
#include "PSignedData.h"

#include <new>

#include "ASN1OctetString.h"
#include "ASN1Sequence.h"
#include "ObjectIdentifiers.h"
#include "RAttribute.h"
#include "RAttributes.h"
#include "RCertificate.h"
#include "RCertificateRevocationLists.h"
#include "RCertificateSet.h"
#include "RContentInfo.h"
#include "RExtension.h"
#include "RExtensions.h"
#include "REncapsulatedContentInfo.h"
#include "RSignedData.h"
#include "RSignerIdentifier.h"
#include "RSignerInfo.h"
#include "RSignerInfos.h"
#include "RTBSCertificate.h"
#include "ULog.h"
#include "SignerInfoParts.h"

using B514Q::ByteString;

namespace {

// The shared pieces under their short names.
constexpr auto copyAttributes = &qx::SignerInfoParts::copyAttributes;
constexpr auto subjectKeyIdOf = &qx::SignerInfoParts::subjectKeyIdOf;
constexpr auto& kAllocFailed = qx::SignerInfoParts::kAllocFailed;

// Shared by both message forms in setSignedData, which reports it as step 9 for PKCS #7 and as
// step 11 for CMS.
const char kNoContent[] = "The SignedData does not contain contents. so, Set to be signed content.";

}  // namespace

// Decodes an existing message into m_pSignedData and takes over its content and content type for
// later signing. Each failure has its own step number, 1 to 11. The earlier record is deleted
// before the new one is decoded, so a failed call does not bring it back.
int PSignedData::setSignedData(ByteString& bsSignedData, ByteString* pContent) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSignedData", kLastEntered);
    delete m_pSignedData;
    // The nothrow form gives null instead of throwing, so running out of memory ends as step 1
    // like other failures.
    m_pSignedData = new (std::nothrow) RSignedData();
    if (!m_pSignedData) return fail("m_pSignedData", 1, kAllocFailed);
    ASN1Sequence asnSeq;
    if (asnSeq.fromASN1Object(bsSignedData) != 0) return fail("asnSeq", 2, asnSeq.getErrorInfo());
    ByteString signedDataDer;
    // A ContentInfo has exactly two components, the type and the content. A bare SignedData has at
    // least four: version, digest algorithms, content info and signer infos; with certificates it
    // has five. The count is thus enough to tell them apart.
    if (asnSeq.getComponentCount() == 2) {
        RContentInfo contentInfo;
        if (contentInfo.fromASN1Object(bsSignedData) != 0) return fail("asnSeq", 3, contentInfo.getErrorInfo());
        ByteString type = contentInfo.getContentType();
        if (contentInfo.getErrorCode() != 0) return fail("contentInfo", 4, contentInfo.getErrorInfo());
        if (type != qx::oid::kSignedData) return fail("bsContentType", 5, "It is not signedData.");
        signedDataDer = contentInfo.getContent();
        // Remembered so that makeReopenedSignedData puts the same wrapper around the result.
        m_ucOption |= OPT_CONTENT_INFO;
    } else {
        signedDataDer = bsSignedData;
    }
    if (m_pSignedData->fromASN1Object(signedDataDer) != 0) {
        return fail("m_pSignedData", 6, m_pSignedData->getErrorInfo());
    }
    if (m_pSignedData->isPKCS7()) {
        RContentInfo* pContentInfo = m_pSignedData->getContentInfo();
        ByteString type = pContentInfo->getContentType();
        if (pContentInfo->getErrorCode() != 0) return fail("pContentInfo", 7, pContentInfo->getErrorInfo());
        // The bit tells whether content is embedded. Embedded content wins and pContent is then
        // ignored; for a detached signature the caller must supply non-empty content.
        if (pContentInfo->getBitMask() & 0x01) {
            // Content in a PKCS #7 ContentInfo is still a complete ASN.1 object, so the OCTET
            // STRING header has to come off first. The CMS branch below takes getContent as it is.
            ASN1OctetString octStr;
            if (octStr.fromASN1Object(pContentInfo->getContent()) != 0) return fail("octStr", 8, octStr.getErrorInfo());
            m_bsContent = octStr.getValue();
        } else if (pContent && pContent->getLength() > 0) {
            m_bsContent = *pContent;
        } else {
            return fail("pContentInfo", 9, kNoContent);
        }
        m_bsContentType = type;
        return 0;
    }
    REncapsulatedContentInfo* pEncap = m_pSignedData->getEncapContentInfo();
    ByteString type = pEncap->getContentType();
    if (pEncap->getErrorCode() != 0) return fail("pContentInfo", 10, pEncap->getErrorInfo());
    if (pEncap->getBitMask() & 0x01) {
        m_bsContent = pEncap->getContent();
    } else if (pContent && pContent->getLength() > 0) {
        m_bsContent = *pContent;
    } else {
        return fail("pContentInfo", 11, kNoContent);
    }
    // Set only once content has been found, so a message refused at step 11 leaves the earlier
    // type in place.
    m_bsContentType = type;
    return 0;
}

// Only queues the attribute; m_pSignedData is not touched. makeReopenedSignedData later merges the
// queue into the single signer. A null or empty OID and an empty value are refused up front.
int PSignedData::addUnsignedAttribute(const char* pszOid, ByteString& bsValue, int nType) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addUnsignedAttribute", kLastEntered);
    if (!pszOid || !*pszOid || bsValue.getLength() <= 0) return fail("SignedAttribute", 1, "empty input!");
    RAttribute attr;
    if (makeAttribute(pszOid, bsValue, nType, &attr) != 0) {
        // makeAttribute is a nested operation, and the error must be reported under the name of
        // this one, so the scope is entered again before fail.
        funcScope.reenter();
        return fail("this", 2, m_bsErrorInfo);
    }
    funcScope.reenter();
    // Created on first use: a null list means that nothing is queued, which makeReopenedSignedData
    // relies on.
    if (!m_pUnsignedAttrs) m_pUnsignedAttrs = new (std::nothrow) RAttributes();
    if (!m_pUnsignedAttrs) return fail("m_pUnsignedAttrs", 3, kAllocFailed);
    if (m_pUnsignedAttrs->add(&attr) != 0) return fail("m_pUnsignedAttrs", 4, m_pUnsignedAttrs->getErrorInfo());
    return 0;
}

// Puts the attribute straight into the re-opened record, at the signer that bsCert belongs to, so
// it also works with several signers. The signer list is rebuilt on the side and swapped in at the
// end; an error during the loop leaves the record as it was.
int PSignedData::addUnsignedAttribute(ByteString& bsCert, const char* pszOid, ByteString& bsValue, int nType) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addUnsignedAttribute", kLastEntered);
    if (!m_pSignedData) return fail("this", 1, "Use addUnsignedAttribute(bsOid, bsValue)");
    RCertificate cert;
    if (cert.fromASN1Object(bsCert) != 0) return fail("signerCert", 2, cert.getErrorInfo());
    RTBSCertificate* pTBSCert = cert.getTBSCertificate();
    ByteString serial = pTBSCert->getSerialNumber(false);
    if (pTBSCert->getErrorCode() != 0) return fail("signerCert", 2, pTBSCert->getErrorInfo());
    RSignerInfos* pSignerInfos = m_pSignedData->getSignerInfos();
    RSignerInfos newSignerInfos;
    bool matched = false;
    for (int i = 0; i < pSignerInfos->count(); ++i) {
        ByteString der = pSignerInfos->get(i);
        RSignerInfo signerInfo;
        if (pSignerInfos->getErrorCode() != 0 || signerInfo.fromASN1Object(der) != 0) {
            return fail("signerInfo", 2, signerInfo.getErrorInfo());
        }
        // Only the first matching signer is amended. Later ones are no longer compared but still
        // decoded and copied.
        if (!matched) {
            RSignerIdentifier* pSid = signerInfo.getSid();
            bool hit = false;
            if (pSid->getBitMask() == RSignerIdentifier::CHOICE_ISSUER_AND_SERIAL) {
                hit = pSid->getIssuerAndSerialNumber()->matches(pTBSCert->getIssuer(), serial);
            } else if (pSid->getBitMask() == RSignerIdentifier::CHOICE_SUBJECT_KEY_ID) {
                ByteString sidKeyId = pSid->getSubjectKeyIdentifier();
                if (pSid->getErrorCode() != 0) return fail("pSid", 2, pSid->getErrorInfo());
                ByteString certKeyId, info;
                bool found = false;
                const char* label = "ext";
                if (subjectKeyIdOf(cert, &certKeyId, &found, &label, &info) != 0) return fail(label, 2, info);
                // A certificate without a subject key identifier is no error here, it just does
                // not match this signer.
                hit = found && certKeyId == sidKeyId;
            } else {
                return fail("signerIdentifier", 2, "Unknown signerIdentifier.");
            }
            if (hit) {
                matched = true;
                RAttribute attr;
                if (makeAttribute(pszOid, bsValue, nType, &attr) != 0) {
                    funcScope.reenter();
                    return fail("this", 2, m_bsErrorInfo);
                }
                funcScope.reenter();
                RAttributes attrs;
                // Bit 0x02 says that the signer already has unsigned attributes. They are copied
                // ahead of the new one because setUnsignedAttrs gets the complete list; without
                // the copy, an existing timestamp or counter-signature would be missing from it.
                if (((signerInfo.getBitMask() & 0x02) && copyAttributes(signerInfo.getUnsignedAttrs(), &attrs) != 0) ||
                    attrs.add(&attr) != 0) {
                    return fail("pAttrs", 2, attrs.getErrorInfo());
                }
                if (signerInfo.setUnsignedAttrs(&attrs) != 0) return fail("signerInfo", 2, signerInfo.getErrorInfo());
            }
        }
        // Runs for matched and unmatched signers alike. With three signers and a hit on the
        // second, the new list again holds three in the same order of adding, with only the second
        // changed.
        if (newSignerInfos.add(&signerInfo) != 0) return fail("newSignerInfos", 2, newSignerInfos.getErrorInfo());
    }
    // No match still returns 0 and leaves the record alone, so a caller cannot tell from the
    // result whether the attribute went in.
    if (!matched) return 0;
    if (m_pSignedData->setSignerInfos(&newSignerInfos) != 0) {
        return fail("m_pSignedData", 2, m_pSignedData->getErrorInfo());
    }
    return 0;
}

// Needs a record from setSignedData, as m_pSignedData is dereferenced without a check. The output
// is written only on success.
int PSignedData::makeReopenedSignedData(ByteString* pSignedData) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeSignedData", kLastEntered);
    // The re-opened record is encoded and amended as a copy, so that it stays
    // as it was and a second call gives the same result.
    RSignedData& reopened = *m_pSignedData;
    ByteString current = reopened.toASN1Object();
    RSignedData signedData;
    if (reopened.getErrorCode() != 0 || signedData.fromASN1Object(current) != 0) {
        return fail("m_pSignedData", 21, reopened.getErrorInfo());
    }
    // Certificates and CRLs added to a SignedData that had none make the
    // field appear.
    RCertificateSet* pCerts = reopened.getCertificates();
    // With the bit set, the certificates are already part of the encoding just decoded. The count
    // test keeps an empty field from being written. The CRLs below follow the same pattern with
    // bit 0x02.
    if (!(reopened.getBitMask() & 0x01) && pCerts->count() > 0) {
        RCertificateSet copy;
        if (copy.fromASN1Object(pCerts->toASN1Object()) != 0 || signedData.setCertificates(&copy) != 0) {
            return fail("m_pSignedData", 21, signedData.getErrorInfo());
        }
    }
    RCertificateRevocationLists* pCrls = reopened.getCrls();
    if (!(reopened.getBitMask() & 0x02) && pCrls->count() > 0) {
        RCertificateRevocationLists copy;
        if (copy.fromASN1Object(pCrls->toASN1Object()) != 0 || signedData.setCrls(&copy) != 0) {
            return fail("m_pSignedData", 21, signedData.getErrorInfo());
        }
    }
    // The version is raised only for CMS output with this flag set; otherwise the one read from
    // the message stays.
    if (!(m_ucOption & OPT_PKCS7) && (m_ucContentFlags & 0x04) && signedData.setVersion(3) != 0) {
        return fail("signedData", 3, signedData.getErrorInfo());
    }
    // The queue is read but not emptied. A second call starts from a fresh copy, so the attributes
    // do not pile up.
    if (m_pUnsignedAttrs) {
        // Queued attributes go into the one SignerInfo; with several there is
        // no telling which one they are meant for.
        RSignerInfos* pSignerInfos = signedData.getSignerInfos();
        // Zero signers fail here just as two do.
        if (pSignerInfos->count() != 1) return fail("pSignerInfos", 14, "the signer count is not 1.");
        ByteString der = pSignerInfos->get(0);
        RSignerInfo signerInfo;
        if (pSignerInfos->getErrorCode() != 0 || signerInfo.fromASN1Object(der) != 0) {
            return fail("signerInfo", 15, signerInfo.getErrorInfo());
        }
        RAttributes attrs;
        // Existing attributes go in first and the queued ones after them; a failure in the first
        // copy skips the second.
        if (((signerInfo.getBitMask() & 0x02) && copyAttributes(signerInfo.getUnsignedAttrs(), &attrs) != 0) ||
            copyAttributes(m_pUnsignedAttrs, &attrs) != 0) {
            return fail("pAttributes", 16, attrs.getErrorInfo());
        }
        if (signerInfo.setUnsignedAttrs(&attrs) != 0) return fail("signerInfo", 17, signerInfo.getErrorInfo());
        RSignerInfos newSignerInfos;
        if (newSignerInfos.add(&signerInfo) != 0) return fail("newSignerInfos", 19, newSignerInfos.getErrorInfo());
        if (signedData.setSignerInfos(&newSignerInfos) != 0) {
            return fail("m_pSignedData", 20, signedData.getErrorInfo());
        }
    }
    ByteString encoded = signedData.toASN1Object();
    // toASN1Object returns bytes and no status, so both the error code and the length are tested.
    if (signedData.getErrorCode() != 0 || encoded.getLength() <= 0) {
        return fail("m_pSignedData", 21, signedData.getErrorInfo());
    }
    if (m_ucOption & OPT_CONTENT_INFO) {
        ByteString wrapped;
        const int rc = wrapInContentInfo(encoded, &wrapped);
        // The code from wrapInContentInfo is passed on unchanged, not turned into a step of this
        // method.
        if (rc != 0) return rc;
        encoded = wrapped;
    }
    // Logged after the wrapping, so the length is that of the bytes the caller receives.
    ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "re-encoded SignedData of %ld bytes", encoded.getLength());
    *pSignedData = encoded;
    return 0;
}

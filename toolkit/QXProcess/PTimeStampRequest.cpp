/*
 * Collects the fields of a time-stamp request in an RTimeStampReq and encodes them at the end. The
 * request object is created by whichever setter first needs it, so the setters may run in any
 * order, with makeTimeStampReq last. Both imprint setters go through setImprint, which resolves
 * the hash OID, hashes the input if asked and stores the finished imprint. Extensions gather in a
 * separate list that joins the request only when it is encoded.
 */
#include "PTimeStampRequest.h"

#include <new>

#include "ASN1ObjectIdentifier.h"
#include "PAlgorithmUtil.h"
#include "QXHash.h"
#include "RAlgorithmIdentifier.h"
#include "RExtension.h"
#include "RExtensions.h"
#include "RMessageImprint.h"
#include "RTimeStampReq.h"

namespace {

const char kNoMemory[] = "Memory allocation is failed.";

// The digests a message imprint may name.
bool isImprintDigest(int code) {
    return code == 1011 || code == 1002 || code == 1020 || code == 1012 || code == 1014;
}

}  // namespace

PTimeStampRequest::PTimeStampRequest() : m_pTimeStampReq(nullptr), m_pExtensions(nullptr) {
    m_pszClassName = "PTimeStampRequest";
}

// Both objects are owned here, and either may still be null if no call needed it, which delete
// accepts. The class forbids copying, so no second owner can delete them again.
PTimeStampRequest::~PTimeStampRequest() {
    delete m_pTimeStampReq;
    m_pTimeStampReq = nullptr;
    delete m_pExtensions;
    m_pExtensions = nullptr;
}

// The nothrow allocation turns lack of memory into a null pointer, which each caller reports as a
// numbered check instead of letting an exception out.
bool PTimeStampRequest::ensureRequest() {
    if (!m_pTimeStampReq) m_pTimeStampReq = new (std::nothrow) RTimeStampReq();
    return m_pTimeStampReq != nullptr;
}

int PTimeStampRequest::digestAlgorithm(char* pszHashOid, int* pCode, B514Q::ByteString* pAlgId) {
    PAlgorithmUtil algUtil;
    int code = 0;
    int mode = 0;  // read for cipher OIDs only
    // The null test comes first, so oid2code is not called without a text. A null OID and an
    // unknown one both give 1.
    if (!pszHashOid || algUtil.oid2code(pszHashOid, &code, &mode, 0) != 0) {
        return fail("algUtil", 1, pszHashOid ? algUtil.getErrorInfo() : B514Q::ByteString("The hash OID is NULL."));
    }
    RAlgorithmIdentifier algId;
    // An OID can be known to PAlgorithmUtil and still be no digest allowed here, for example a
    // cipher. Such a code stops with 2 before an AlgorithmIdentifier is built.
    if (!isImprintDigest(code)) {
        B514Q::ByteString msg;
        msg.format2K("The algorithm(%d) is not a message imprint digest.", code);
        return fail("algUtil", 2, msg);
    }
    if (algUtil.makeDigestAlgID(code, &algId) != 0) return fail("algUtil", 2, algUtil.getErrorInfo());
    // toASN1Object returns a reference and reports failure only through getErrorCode, so the code
    // is tested before the bytes are copied out. The outputs are written only when every check has
    // passed.
    B514Q::ByteString& der = algId.toASN1Object();
    if (algId.getErrorCode() != 0) return fail("algUtil", 2, algId.getErrorInfo());
    *pCode = code;
    *pAlgId = der;
    return 0;
}

int PTimeStampRequest::setMessageImprint_ByHash(B514Q::ByteString& bsHash, char* pszHashOid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setMessageImprint_ByHash");
    return setImprint(bsHash, pszHashOid, false);
}

int PTimeStampRequest::setMessageImprint(B514Q::ByteString& bsData, char* pszHashOid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setMessageImprint");
    return setImprint(bsData, pszHashOid, true);
}

// No FuncNameScope is opened here, so an error entry carries the name of the public setter that
// was called.
int PTimeStampRequest::setImprint(B514Q::ByteString& bsInput, char* pszHashOid, bool bDigest) {
    // With the digest step every later check number is one higher.
    const int shift = bDigest ? 1 : 0;
    int code = 0;
    B514Q::ByteString algDer;
    const int rc = digestAlgorithm(pszHashOid, &code, &algDer);
    if (rc != 0) return rc;
    RAlgorithmIdentifier algId;
    RMessageImprint messageImprint;
    if (algId.fromASN1Object(algDer) != 0 || messageImprint.setHashAlgorithm(&algId) != 0) {
        return fail("messageImprint", 3, messageImprint.getErrorInfo());
    }
    B514Q::ByteString digest;
    if (bDigest) {
        QXHash hash;
        // Hashing takes check number 4 for itself. A refused hash value is therefore 4 when the
        // caller supplied the hash and 5 when the data was hashed here.
        if (hash.DigestData(code, bsInput, &digest, 1) != 0) return fail("hash", 4, hash.getErrorInfo());
    }
    if (messageImprint.setHashedMessage(bDigest ? digest : bsInput) != 0) {
        return fail("messageImprint", 4 + shift, messageImprint.getErrorInfo());
    }
    // The request is touched only once the imprint is complete, so an earlier failure leaves a
    // previously set imprint as it was.
    if (!ensureRequest()) return fail("m_pTimeStampReq", 5 + shift, kNoMemory);
    if (m_pTimeStampReq->setMessageImprint(&messageImprint) != 0) {
        return fail("m_pTimeStampReq", 6 + shift, m_pTimeStampReq->getErrorInfo());
    }
    return 0;
}

int PTimeStampRequest::setReqPolicy(B514Q::ByteString& bsPolicy) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setReqPolicy");
    ASN1ObjectIdentifier asnOid;
    // The policy text is parsed before the request is created, so a bad OID leaves the object
    // unchanged.
    if (asnOid.setOID(bsPolicy) != 0) return fail("asnOid", 1, asnOid.getErrorInfo());
    if (!ensureRequest()) return fail("m_pTimeStampReq", 2, kNoMemory);
    if (m_pTimeStampReq->setReqPolicy(&asnOid) != 0) return fail("m_pTimeStampReq", 3, m_pTimeStampReq->getErrorInfo());
    return 0;
}

int PTimeStampRequest::setNonce(B514Q::ByteString& bsNonce) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setNonce");
    if (!ensureRequest()) return fail("m_pTimeStampReq", 1, kNoMemory);
    if (m_pTimeStampReq->setNonce(bsNonce) != 0) return fail("m_pTimeStampReq", 2, m_pTimeStampReq->getErrorInfo());
    return 0;
}

int PTimeStampRequest::setCertReq(bool bCertReq) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setCertReq");
    if (!ensureRequest()) return fail("m_pTimeStampReq", 1, kNoMemory);
    if (m_pTimeStampReq->setCertReq(bCertReq) != 0) return fail("m_pTimeStampReq", 2, m_pTimeStampReq->getErrorInfo());
    return 0;
}

int PTimeStampRequest::addExtension(char* pszOid, B514Q::ByteString& bsValue, bool bCritical) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addExtension");
    if (!m_pExtensions) m_pExtensions = new (std::nothrow) RExtensions();
    if (!m_pExtensions) return fail("m_pExtensions", 1, "The memory allocation is failed.");
    RExtension extension;
    if (!pszOid || extension.setExtensionID(pszOid) != 0) {
        return fail("extension", 2, pszOid ? extension.getErrorInfo() : B514Q::ByteString("The OID is NULL."));
    }
    // The order matters: add comes last, so an extension whose critical flag or value was refused
    // does not enter the list. The flag is skipped when false.
    if ((bCritical && extension.setCritical(true) != 0) || extension.setExtensionValue(bsValue) != 0 ||
        m_pExtensions->add(&extension) != 0) {
        // Either object may have failed in the chain above. The extension's own error is used if
        // it has one, otherwise the list's.
        return fail("m_pExtensions", 3,
                    extension.getErrorCode() ? extension.getErrorInfo() : m_pExtensions->getErrorInfo());
    }
    return 0;
}

int PTimeStampRequest::makeTimeStampReq(B514Q::ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeTimeStampReq");
    if (!ensureRequest()) return fail("m_pTimeStampReq", 1, kNoMemory);
    if (m_pTimeStampReq->setVersion(1) != 0) return fail("m_pTimeStampReq", 2, m_pTimeStampReq->getErrorInfo());
    // Without a call to addExtension the list is null and the optional extensions field is left
    // out of the request.
    if (m_pExtensions && m_pTimeStampReq->setExtensions(m_pExtensions) != 0) {
        return fail("m_pTimeStampReq", 3, m_pTimeStampReq->getErrorInfo());
    }
    B514Q::ByteString& der = m_pTimeStampReq->toASN1Object();
    // A null pOut is noticed only after encoding and shares code 4 with an encoding failure; the
    // text tells them apart.
    if (m_pTimeStampReq->getErrorCode() != 0 || !pOut) {
        return fail("m_pTimeStampReq", 4,
                    pOut ? m_pTimeStampReq->getErrorInfo() : B514Q::ByteString("The output is NULL."));
    }
    *pOut = der;
    return 0;
}

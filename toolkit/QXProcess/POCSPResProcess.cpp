/*
 * Decodes an OCSP answer, verifies its signature and keeps the results for the getters.
 * parseOcspResponse opens the outer layer and, for a successful status, passes the basic response
 * to parseBasicOCSPResponse. That method verifies the signature with the first certificate
 * carried, ties this certificate to the ResponderID and only then fills the records. Records are
 * read through getSingleRes, and the certificates stay in m_pCerts for getResponderCert and
 * getResponderCaPubs. Results should be used only after a parse has returned 0.
 */
#include "POCSPResProcess.h"

#include <new>

#include "ASN1Sequence.h"
#include "ObjectIdentifiers.h"
#include "PAlgorithmUtil.h"
#include "PCertUtil.h"
#include "PPCaPubs.h"
#include "PPublicKey.h"
#include "QXHash.h"
#include "RBasicOCSPResponse.h"
#include "RCertStatus.h"
#include "RExtension.h"
#include "RExtensions.h"
#include "ROCSPCertID.h"
#include "ROCSPResponse.h"
#include "RRDNSequence.h"
#include "RResponderID.h"
#include "RResponseBytes.h"
#include "RResponseData.h"
#include "RRevokedInfo.h"
#include "RSingleResponse.h"
#include "UDNSettings.h"

namespace {

const char kNotParsed[] = "Use parseOcspResponse() at first.";

}  // namespace

// The response status starts at 0, which is also the value for success, so it has a meaning only
// after a parse that returned 0.
POCSPResProcess::POCSPResProcess()
    : m_nResponseStatus(0),
      m_pCerts(nullptr),
      m_tProducedAt(0),
      m_nSingleResCount(0),
      m_stSingleRes(nullptr) {
    m_pszClassName = "POCSPResProcess";
}

POCSPResProcess::~POCSPResProcess() {
    delete m_pCerts;
    m_pCerts = nullptr;
    delete[] m_stSingleRes;
    m_stSingleRes = nullptr;
}

// Kept for the export table; the class fails through failAndSetErrorCode.
int POCSPResProcess::failAt(int line, const char* member, int code, const char* inner) {
    return failAndSetErrorCode(member, code, inner, {__FILE__, line});
}

// The pointer leads into the array this object owns: the next parse overwrites the record, and the
// destructor frees it. An index outside 0 to the count less one gives null.
OCSP_SINGLE_RES* POCSPResProcess::getSingleRes(int nIndex) {
    if (!m_stSingleRes || nIndex < 0 || nIndex >= m_nSingleResCount) return nullptr;
    return &m_stSingleRes[nIndex];
}

// A count of 0 is enough to hide old records, as getSingleRes then gives null for any index; the
// array itself is kept for reuse.
void POCSPResProcess::clearResponseFields() {
    m_bsResponderKeyHash.empty();
    m_bsResponderName.empty();
    m_bsNonce.empty();
    m_tProducedAt = 0;
    m_nSingleResCount = 0;
}

int POCSPResProcess::parseOcspResponse(B514Q::ByteString& bsDer) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseOcspResponse");
    m_nErrorCode = 0;
    clearResponseFields();
    ROCSPResponse ocspResp;
    if (ocspResp.fromASN1Object(bsDer) != 0) return failAndSetErrorCode("ocspResp", 1, ocspResp.getErrorInfo());
    m_nResponseStatus = ocspResp.getResponseStatus();
    // An error answer such as tryLater (3) carries no responseBytes, so there is nothing more to
    // read. The 0 returned means that the answer was decoded, not that it holds a certificate
    // status; the caller must look at the response status too.
    if (m_nResponseStatus != 0) return 0;
    if ((ocspResp.getBitMask() & 0x01) == 0)
        return failAndSetErrorCode("ocspResp", 2, "Response Bytes does not exist.");
    RResponseBytes* pRespBytes = ocspResp.getResponseBytes();
    B514Q::ByteString type = pRespBytes->getResponseType();
    if (pRespBytes->getErrorCode() != 0 || type != qx::oid::kOcspBasic)
        return failAndSetErrorCode("pRespBytes", 3, "Response type is not OID_id_pkix_ocsp_basic.");
    B514Q::ByteString basic = pRespBytes->getResponse();
    if (parseBasicOCSPResponse(basic) != 0) {
        // Copied because the new entry is recorded in the object that owns this text.
        B514Q::ByteString inner = m_bsErrorInfo;
        return failAndSetErrorCode("this", 4, inner);
    }
    return 0;
}

// A key hash that is not empty selects the comparison by key: the SHA-1 of the certificate's
// public key must equal it. Otherwise the certificate's subject must match pName, and a null pName
// matches nothing. An error on the way counts as no match.
bool POCSPResProcess::namesResponder(B514Q::ByteString& bsCert, RRDNSequence* pName, B514Q::ByteString& bsKeyHash) {
    PCertUtil certUtil;
    if (certUtil.parseCertificate(bsCert) != 0) return false;
    if (bsKeyHash.getLength() > 0) {
        B514Q::ByteString key = certUtil.getSubjectPublicKey();
        if (certUtil.getErrorCode() != 0) return false;
        QXHash hash;
        B514Q::ByteString digest;
        return hash.DigestData(1011, key, &digest, 1) == 0 && digest == bsKeyHash;
    }
    B514Q::ByteString subject = certUtil.getSubject();
    if (certUtil.getErrorCode() != 0 || !pName) return false;
    // Compared as a path's names are chained: the same name in another
    // string type, case or spacing names the same responder.
    RRDNSequence subjectName;
    if (subjectName.fromASN1Object(subject) != 0) return false;
    return UDNSettings::CompareNameStrict(&subjectName, pName) == 0;
}

// The order matters: ResponderID, certificates, signature, then the records. The responder's key
// hash or name is stored before the signature is verified, so after a non-zero return these fields
// prove nothing.
int POCSPResProcess::parseBasicOCSPResponse(B514Q::ByteString& bsDer) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseBasicOCSPResponse");
    m_nErrorCode = 0;
    clearResponseFields();

    RBasicOCSPResponse basicOCSPRes;
    if (basicOCSPRes.fromASN1Object(bsDer) != 0)
        return failAndSetErrorCode("basicOCSPRes", 1, basicOCSPRes.getErrorInfo());
    RResponseData* pRespData = basicOCSPRes.getTBSResponseData();
    // Version 1 has the value 0 and is the default, so the field is normally absent; an explicit 0
    // is accepted too.
    if ((pRespData->getBitMask() & 0x01) && pRespData->getVersion() != 0)
        return failAndSetErrorCode("pRespData", 2, "ResponseData Version is not v1(0).");

    RResponderID* pResponderId = pRespData->getResponderID();
    RRDNSequence* pResponderName = nullptr;  // the whole Name, for the certificate check
    // A ResponderID is a CHOICE, so its mask is compared as a whole and not tested bit by bit.
    if (pResponderId->getBitMask() == RResponderID::CHOICE_BY_KEY) {
        m_bsResponderKeyHash = pResponderId->getByKey();
        // An empty hash has to stop here, because namesResponder would read it as a responder
        // identified by name.
        if (m_bsResponderKeyHash.getLength() == 0)
            return failAndSetErrorCode("pResponderId", 4, "Responder Id does not exist.");
    } else if (pResponderId->getBitMask() == RResponderID::CHOICE_BY_NAME) {
        RRDNSequence* pRDNSequence = pResponderId->getByName();
        pResponderName = pRDNSequence;
        // Only the first RDN is stored for the caller. An empty Name leaves the field empty and
        // passes this step; the certificate check below decides about it.
        if (pRDNSequence->count() > 0) {
            m_bsResponderName = pRDNSequence->get(0);
            if (pRDNSequence->getErrorCode() != 0)
                return failAndSetErrorCode("pRDNSequence", 3, pRDNSequence->getErrorInfo());
        }
    } else {
        return failAndSetErrorCode("pResponderId", 4, "Responder Id does not exist.");
    }

    B514Q::ByteString tbs = basicOCSPRes.getOrgTBSResponseData();
    if (tbs.getLength() == 0) return failAndSetErrorCode("pRespData", 5, "The ResponseData cannot be encoded.");

    const int nCertsCnt = basicOCSPRes.getCertsCount();
    // OCSP lets a responder leave its certificates out, but the signature is verified here with
    // the first one carried, so an answer without them ends with code 6.
    if (nCertsCnt <= 0) return failAndSetErrorCode("nCertsCnt", 6, "Responder Cert is required.");
    delete m_pCerts;
    // If this fails the pointer is null and not left on the freed list, so the getters and the
    // destructor still work.
    m_pCerts = new (std::nothrow) ASN1Sequence();
    if (!m_pCerts) return failAndSetErrorCode("m_pCerts", 7, "Memory allocation is failed.");
    for (int i = 0; i < nCertsCnt; ++i) {
        B514Q::ByteString cert = basicOCSPRes.getCerts(i);
        if (basicOCSPRes.getErrorCode() != 0)
            return failAndSetErrorCode("basicOCSPRes", 8, basicOCSPRes.getErrorInfo());
        if (m_pCerts->addComponent(cert, -1) != 0) return failAndSetErrorCode("m_pCerts", 9, m_pCerts->getErrorInfo());
    }

    B514Q::ByteString signature = basicOCSPRes.getSignature();
    if (basicOCSPRes.getErrorCode() != 0) return failAndSetErrorCode("basicOCSPRes", 10, basicOCSPRes.getErrorInfo());
    PAlgorithmUtil algUtil;
    int hashAlg = 0;
    // The digest is the one the response's own signature algorithm names; the caller has no say in
    // it.
    if (algUtil.getHashAlgFromSignAlg(basicOCSPRes.getSignatureAlgorithm(), &hashAlg) != 0)
        return failAndSetErrorCode("algUtil", 11, algUtil.getErrorInfo());
    // The order of the certificates counts: if the signer's certificate comes second, the answer
    // fails with code 13 although the certificate is present.
    B514Q::ByteString responderCert = m_pCerts->getComponent(0);
    if (m_pCerts->getErrorCode() != 0 || responderCert.getLength() == 0)
        return failAndSetErrorCode("m_pCerts", 12, m_pCerts->getErrorInfo());
    PPublicKey publicKey;
    if (publicKey.verifySignatureWithCert(responderCert, tbs, signature, hashAlg, 0) != 0)
        return failAndSetErrorCode("publicKey", 13, publicKey.getErrorInfo());
    // The signature shows only that the first certificate's key made it; this step ties that
    // certificate to the responder named in the answer. Both failures return 13, so the text tells
    // them apart.
    if (!namesResponder(responderCert, pResponderName, m_bsResponderKeyHash))
        return failAndSetErrorCode("publicKey", 13,
                                   "The first certificate is not the responder the ResponderID names.");

    m_tProducedAt = pRespData->getProducedAt();
    const int count = pRespData->getResponsesCount();
    // The array has a fixed size: MAX_SINGLE_RES responses just fit, and one more is refused
    // before a record is written.
    if (count > MAX_SINGLE_RES) return failAndSetErrorCode("m_nSingleResCount", 14, "SingleResponse count over(128)");
    // Allocated once at full size and used again by later parses, whatever their count.
    if (!m_stSingleRes) m_stSingleRes = new (std::nothrow) OCSP_SINGLE_RES[MAX_SINGLE_RES];
    if (!m_stSingleRes) return failAndSetErrorCode("m_stSingleRes", 15, "The memory allocation is failed.");
    for (int i = 0; i < MAX_SINGLE_RES; ++i) {
        // -1 means that no reason was given; 0 cannot serve for that, as it is the CRLReason
        // "unspecified".
        m_stSingleRes[i].nRevocationReason = -1;
        m_stSingleRes[i].tThisUpdate = 0;
        m_stSingleRes[i].tNextUpdate = 0;
    }
    for (int i = 0; i < count; ++i) {
        B514Q::ByteString singleDer = pRespData->getResponses(i);
        if (pRespData->getErrorCode() != 0) return failAndSetErrorCode("pRespData", 16, pRespData->getErrorInfo());
        RSingleResponse singleResponse;
        if (singleResponse.fromASN1Object(singleDer) != 0) {
            B514Q::ByteString msg;
            msg.format2K("fromASN1Object error : %s count(%d)",
                         static_cast<char*>(singleResponse.getErrorInfo()), i);
            return failAndSetErrorCode("singleResponse", 17, msg);
        }
        OCSP_SINGLE_RES& rec = m_stSingleRes[i];
        ROCSPCertID* pCertId = singleResponse.getCertID();
        rec.bsIssuerNameHash = pCertId->getIssuerNameHash();
        rec.bsIssuerKeyHash = pCertId->getIssuerKeyHash();
        rec.bsSerialNumber = pCertId->getSerialNumber();
        rec.tThisUpdate = singleResponse.getThisUpdateTime();
        // nextUpdate is optional and 0 marks its absence, so a caller must not read 0 as a time
        // long past. Neither time is compared with the clock here.
        rec.tNextUpdate = (singleResponse.getBitMask() & 0x01) ? singleResponse.getNextUpdateTime() : 0;
        rec.nRevocationReason = -1;
        // bsStatus carries three meanings: "0" for good, the revocation time for revoked, and "X"
        // for anything else, such as unknown.
        RCertStatus* pStatus = singleResponse.getCertStatus();
        if (pStatus->getBitMask() == RCertStatus::CHOICE_GOOD) {
            rec.bsStatus = "0";
        } else if (pStatus->getBitMask() == RCertStatus::CHOICE_REVOKED) {
            RRevokedInfo* pRevokedInfo = pStatus->getRevoked();
            rec.bsStatus = pRevokedInfo->getRevocationTime();
            // An empty time would leave a revoked certificate with a status that is none of the
            // three forms, so it is an error.
            if (rec.bsStatus.getLength() == 0)
                return failAndSetErrorCode("pRevokedInfo", 18, "The revocationTime cannot be read.");
            if (pRevokedInfo->getBitMask() & 0x01)
                rec.nRevocationReason = static_cast<int32_t>(pRevokedInfo->getRevocationReason());
        } else {
            rec.bsStatus = "X";
        }
        // Counted as each record is complete: a caller never reads a half-filled one.
        m_nSingleResCount = i + 1;
    }

    // The extensions are read after the records are counted, so a return of 19 leaves records that
    // getSingleRes still hands out.
    if (pRespData->getBitMask() & 0x02) {
        RExtensions* pExtensions = pRespData->getResponseExtensions();
        const int extCount = pExtensions->count();
        for (int i = 0; i < extCount; ++i) {
            RExtension extension;
            if (pExtensions->getRecord(i, &extension) != 0)
                return failAndSetErrorCode("extension", 19, pExtensions->getErrorInfo());
            // With several nonce extensions the last one wins, and with none m_bsNonce stays
            // empty. It is not compared with the request's nonce here; that is left to the caller.
            if (extension.getExtensionID() == qx::oid::kOcspNonce) m_bsNonce = extension.getExtensionValue();
        }
    }
    return 0;
}

// Returns a reference to m_bsOutput, which getResponderCaPubs uses as well, so the caller must
// copy the bytes before calling either again. A failure shows as an empty result with m_nErrorCode
// set.
B514Q::ByteString& POCSPResProcess::getResponderCert() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getResponderCert");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    if (!m_pCerts || m_pCerts->getComponentCount() == 0) {
        failAndSetErrorCode("m_pCerts", 1, kNotParsed);
        return m_bsOutput;
    }
    m_bsOutput = m_pCerts->getComponent(0);
    return m_bsOutput;
}

B514Q::ByteString& POCSPResProcess::getResponderCaPubs() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getResponderCaPubs");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    if (!m_pCerts) {
        failAndSetErrorCode("m_pCerts", 1, kNotParsed);
        return m_bsOutput;
    }
    const int count = m_pCerts->getComponentCount();
    // Index 0 is the responder's own certificate, so the CA certificates start at 1: of three
    // certificates, 1 and 2 are packed. A single certificate gives error 2 and not an empty list.
    if (count < 2) {
        failAndSetErrorCode("m_pCerts", 2, "There is not Responder CaPubs.");
        return m_bsOutput;
    }
    PPCaPubs caPubs;
    for (int i = 1; i < count; ++i) {
        B514Q::ByteString cert = m_pCerts->getComponent(i);
        if (m_pCerts->getErrorCode() != 0 || cert.getLength() == 0) {
            failAndSetErrorCode("m_pCerts", 3, m_pCerts->getErrorInfo());
            return m_bsOutput;
        }
        if (caPubs.addCaCert(cert) != 0) {
            failAndSetErrorCode("caPubs", 4, caPubs.getErrorInfo());
            return m_bsOutput;
        }
    }
    B514Q::ByteString der = caPubs.getCaPubs();
    if (caPubs.getErrorCode() != 0) {
        failAndSetErrorCode("caPubs", 5, caPubs.getErrorInfo());
        return m_bsOutput;
    }
    // Assigned only when every step has succeeded, so the error returns above hand back an empty
    // string and not part of a list.
    m_bsOutput = der;
    return m_bsOutput;
}

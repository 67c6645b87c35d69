/*
 * Collects targets, a requestor name, nonces and response types in three objects created on first
 * use, then encodes them as an OCSPRequest. The forms that take certificates derive the issuer
 * hashes or the serial number and end in the four-argument addTargetCertBySN, which appends one
 * Request to m_pTBSReq. makeOcspReq adds the extensions and encodes; makeSigOcspReq calls it for
 * the bare TBSRequest, signs those bytes and wraps them with the signature and the certificates.
 * At least one target must be added before either is called, and what was added stays in the
 * object between calls.
 */
#include "POCSPReq.h"

#include <cstring>
#include <new>

#include "ObjectIdentifiers.h"
#include "PAlgorithmUtil.h"
#include "PAuthKeyIdentUtil.h"
#include "PCertUtil.h"
#include "PPCaPubs.h"
#include "PPrivateKey.h"
#include "PPrivateKeyUtil.h"
#include "QXHash.h"
#include "RAcceptableResponses.h"
#include "RAlgorithmIdentifier.h"
#include "RCertificate.h"
#include "RExtension.h"
#include "RExtensions.h"
#include "RGeneralName.h"
#include "ROCSPCertID.h"
#include "ROCSPRequest.h"
#include "RRDNSequence.h"
#include "RRequest.h"
#include "RSignature.h"
#include "RTBSRequest.h"

namespace {

const char kNoMemory[] = "The memory allocation is failed.";

// One digest that a CertID may name, with the number QXHash takes for it.
struct CertIdHash {
    const char* oid;
    int code;         // toolkit digest code
    bool issuerForm;  // taken by the forms that hash the issuer themselves
};

// SHA-1 must stay in the first row, because certIdHash returns that row for a null OID. The
// SHA-384 row has code 0, which never reaches DigestData since its issuerForm is false.
const CertIdHash kCertIdHashes[] = {
    {qx::oid::kSha1, 1011, true}, {qx::oid::kMd5, 1002, true},    {qx::oid::kSha256, 1012, true},
    {qx::oid::kSha384, 0, false}, {qx::oid::kSha512, 1014, true},
};

// The row of an OID text (exact match; null is SHA-1); null when not taken.
const CertIdHash* certIdHash(const char* oid, bool issuerForm) {
    if (!oid) return &kCertIdHashes[0];
    for (const CertIdHash& row : kCertIdHashes) {
        // The SHA-384 OID matches its row, but gives null when issuerForm is set. It is thus
        // accepted with hashes the caller computed and refused where this class would have to
        // compute them.
        if (std::strcmp(row.oid, oid) == 0) return (issuerForm && !row.issuerForm) ? nullptr : &row;
    }
    return nullptr;
}

B514Q::ByteString unsupported(const char* oid) {
    B514Q::ByteString msg;
    // The %s needs a real string, so a null OID is printed as an empty one.
    msg.format2K("szHashAlgOID(%s) is not suported hash algorithm.", oid ? oid : "");
    return msg;
}

}  // namespace

POCSPReq::POCSPReq() : m_pTBSReq(nullptr), m_pExtensions(nullptr), m_pAcceptableRes(nullptr) {
    m_pszClassName = "POCSPReq";
}

// The three objects belong to this one; the deleted copy operations keep a second object from
// freeing them again.
POCSPReq::~POCSPReq() {
    delete m_pTBSReq;
    m_pTBSReq = nullptr;
    delete m_pExtensions;
    m_pExtensions = nullptr;
    delete m_pAcceptableRes;
    m_pAcceptableRes = nullptr;
}

// Kept for the export table; the class fails through failAndSetErrorCode.
int POCSPReq::failAt(int line, const char* member, int code, const char* inner) {
    return failAndSetErrorCode(member, code, inner, {__FILE__, line});
}

int POCSPReq::failWithChain(int line, const char* member, int code) {
    // The chain is copied first, because recording the new entry can change m_bsErrorInfo while
    // the inner text is still being read from it.
    B514Q::ByteString inner = m_bsErrorInfo;
    return failAt(line, member, code, inner);
}

// Keeps an existing object, so that targets and the requestor name gather in one TBSRequest. The
// nothrow form gives null instead of an exception, which the callers report as code 1.
bool POCSPReq::ensureTBSRequest() {
    if (!m_pTBSReq) m_pTBSReq = new (std::nothrow) RTBSRequest();
    return m_pTBSReq != nullptr;
}

// The other forms that add a target all end here. The CertID is built from the inside out:
// algorithm, hashes and serial number, Request. The list is touched last, so a failure in an
// earlier step adds no target. Just the OID is checked, so the caller must pass hashes made with
// the digest it names.
int POCSPReq::addTargetCertBySN(B514Q::ByteString& bsIssuerNameHash, B514Q::ByteString& bsIssuerKeyHash,
                                B514Q::ByteString& bsSerialNumber, char* szHashAlgOID) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addTargetCertBySN");
    if (!ensureTBSRequest()) return failAndSetErrorCode("m_pTBSReq", 1, kNoMemory);
    RAlgorithmIdentifier algId;
    if (!szHashAlgOID) {
        if (algId.setAlgorithm(qx::oid::kSha1, true) != 0) return failAndSetErrorCode("algId", 2, algId.getErrorInfo());
    } else {
        if (!certIdHash(szHashAlgOID, false)) return failAndSetErrorCode("nHashAlg", 3, unsupported(szHashAlgOID));
        if (algId.setAlgorithm(szHashAlgOID, true) != 0) return failAndSetErrorCode("algId", 4, algId.getErrorInfo());
    }
    ROCSPCertID certId;
    if (certId.setHashAlgorithm(&algId) != 0) return failAndSetErrorCode("certId", 5, certId.getErrorInfo());
    if (certId.setIssuerNameHash(bsIssuerNameHash) != 0 || certId.setIssuerKeyHash(bsIssuerKeyHash) != 0 ||
        certId.setSerialNumber(bsSerialNumber) != 0)
        return failAndSetErrorCode("certId", 6, certId.getErrorInfo());
    RRequest request;
    if (request.setReqCert(&certId) != 0) return failAndSetErrorCode("request", 7, request.getErrorInfo());
    if (m_pTBSReq->addRequestList(&request) != 0) return failAndSetErrorCode("m_pTBSReq", 8, m_pTBSReq->getErrorInfo());
    return 0;
}

// Both callers pass the codes 1 to 6 on unchanged, which is why their own steps start at 7.
int POCSPReq::issuerHashes(B514Q::ByteString& bsIssuerCert, char* szHashAlgOID, B514Q::ByteString* pNameHash,
                           B514Q::ByteString* pKeyHash) {
    const CertIdHash* row = certIdHash(szHashAlgOID, true);
    if (!row) return failAndSetErrorCode("nHashAlg", 1, unsupported(szHashAlgOID));
    PCertUtil certUtil;
    if (certUtil.parseCertificate(bsIssuerCert) != 0)
        return failAndSetErrorCode("certUtil", 2, certUtil.getErrorInfo());
    // The issuer's subject is what the target certificate carries as its issuer, so its digest is
    // the CertID's issuerNameHash.
    B514Q::ByteString subject = certUtil.getSubject();
    // The getters return their value and no code, so the error code is read after each of them,
    // before the value is used.
    if (certUtil.getErrorCode() != 0) return failAndSetErrorCode("certUtil", 3, certUtil.getErrorInfo());
    QXHash hash;
    if (hash.DigestData(row->code, subject, pNameHash, 1) != 0)
        return failAndSetErrorCode("hash", 4, hash.getErrorInfo());
    B514Q::ByteString key = certUtil.getSubjectPublicKey();
    if (certUtil.getErrorCode() != 0) return failAndSetErrorCode("certUtil", 5, certUtil.getErrorInfo());
    if (hash.DigestData(row->code, key, pKeyHash, 1) != 0) return failAndSetErrorCode("hash", 6, hash.getErrorInfo());
    return 0;
}

int POCSPReq::addTargetCertBySN(B514Q::ByteString& bsIssuerCert, B514Q::ByteString& bsSerialNumber,
                                char* szHashAlgOID) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addTargetCertBySN");
    B514Q::ByteString nameHash, keyHash;
    const int rc = issuerHashes(bsIssuerCert, szHashAlgOID, &nameHash, &keyHash);
    if (rc != 0) return rc;
    // The same OID text goes to both calls, so the hashes and the algorithm beside them in the
    // CertID agree; null means SHA-1 in both. If the inner form fails at its step 8, the caller
    // sees 7 and finds the inner entry in the chain.
    if (addTargetCertBySN(nameHash, keyHash, bsSerialNumber, szHashAlgOID) != 0)
        return failWithChain(__LINE__, "this", 7);
    return 0;
}

// Takes just the serial number from bsCert. The caller must pair it with the certificate that
// issued it, as the two are not compared here. Code 7 stands for a target that does not parse or
// has no readable serial number, and 8 for a failure while the CertID is added.
int POCSPReq::addTargetCertByCert(B514Q::ByteString& bsCert, B514Q::ByteString& bsIssuerCert, char* szHashAlgOID) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addTargetCertByCert");
    B514Q::ByteString nameHash, keyHash;
    const int rc = issuerHashes(bsIssuerCert, szHashAlgOID, &nameHash, &keyHash);
    if (rc != 0) return rc;
    PCertUtil certUtil;
    if (certUtil.parseCertificate(bsCert) != 0) return failAndSetErrorCode("certUtil", 7, certUtil.getErrorInfo());
    B514Q::ByteString serial = certUtil.getSerialNumber(false);
    if (certUtil.getErrorCode() != 0) return failAndSetErrorCode("certUtil", 7, certUtil.getErrorInfo());
    if (addTargetCertBySN(nameHash, keyHash, serial, szHashAlgOID) != 0)
        return failWithChain(__LINE__, "this", 8);
    return 0;
}

// Works without the issuer's certificate: the Name is hashed here, and the authority key
// identifier stands in for the key hash. That fits when the CA made its key identifier as the
// SHA-1 of its public key; an identifier made in another way gives a CertID that the responder
// will not match.
int POCSPReq::addTargetCertByCert(B514Q::ByteString& bsCert) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addTargetCertByCert");
    PCertUtil certUtil;
    if (certUtil.parseCertificate(bsCert) != 0) return failAndSetErrorCode("certUtil", 1, certUtil.getErrorInfo());
    B514Q::ByteString issuer = certUtil.getIssuer();
    if (certUtil.getErrorCode() != 0) return failAndSetErrorCode("certUtil", 2, certUtil.getErrorInfo());
    B514Q::ByteString nameHash;
    QXHash hash;
    // 1011 is the SHA-1 code of the table above. It must agree with the null OID passed to
    // addTargetCertBySN below, which writes SHA-1 into the CertID.
    if (hash.DigestData(1011, issuer, &nameHash, 1) != 0) return failAndSetErrorCode("hash", 3, hash.getErrorInfo());
    B514Q::ByteString aki = certUtil.getAuthorityKeyIdentifier();
    if (certUtil.getErrorCode() != 0) return failAndSetErrorCode("certUtil", 4, certUtil.getErrorInfo());
    PAuthKeyIdentUtil authKeyUtil;
    B514Q::ByteString text;
    // The display text is not used; the call is made so that getKeyIdentifier has a parsed value
    // to return.
    if (authKeyUtil.parseAuthorityKeyIdentifer(aki, &text) != 0)
        return failAndSetErrorCode("authKeyUtil", 5, authKeyUtil.getErrorInfo());
    B514Q::ByteString bsKeyId = authKeyUtil.getKeyIdentifier();
    // A SHA-1 digest has 20 octets, so no other length can serve as the key hash. An empty
    // identifier fails here too.
    if (bsKeyId.getLength() != 20) return failAndSetErrorCode("bsKeyId", 6, "Issuer Key Id's length is not 20.");
    B514Q::ByteString serial = certUtil.getSerialNumber(false);
    if (certUtil.getErrorCode() != 0) return failAndSetErrorCode("certUtil", 1, certUtil.getErrorInfo());
    if (addTargetCertBySN(nameHash, bsKeyId, serial, nullptr) != 0)
        return failWithChain(__LINE__, "this", 7);
    return 0;
}

int POCSPReq::setRequestorCert(B514Q::ByteString& bsCert) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setRequestorCert");
    if (!ensureTBSRequest()) return failAndSetErrorCode("m_pTBSReq", 1, kNoMemory);
    PCertUtil certUtil;
    B514Q::ByteString subject;
    // When the parse fails the subject stays empty, so the test below covers a certificate that
    // cannot be read as well as one with an empty subject.
    if (certUtil.parseCertificate(bsCert) == 0) subject = certUtil.getSubject();
    if (certUtil.getErrorCode() != 0 || subject.getLength() == 0)
        return failAndSetErrorCode("certUtil", 2, certUtil.getErrorInfo());
    // The GeneralName takes a decoded Name and not bytes, so the subject's DER is decoded again
    // first.
    RRDNSequence rdnSequence;
    if (rdnSequence.fromASN1Object(subject) != 0)
        return failAndSetErrorCode("rdnSequence", 3, rdnSequence.getErrorInfo());
    RGeneralName generalName;
    if (generalName.setDirectoryName(&rdnSequence) != 0)
        return failAndSetErrorCode("generalName", 4, generalName.getErrorInfo());
    if (m_pTBSReq->setRequestorName(&generalName) != 0)
        return failAndSetErrorCode("m_pTBSReq", 5, m_pTBSReq->getErrorInfo());
    return 0;
}

int POCSPReq::setNonce(B514Q::ByteString& bsNonce) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setNonce");
    if (!m_pExtensions) m_pExtensions = new (std::nothrow) RExtensions();
    if (!m_pExtensions) return failAndSetErrorCode("m_pExtensions", 1, kNoMemory);
    RExtension extension;
    if (extension.setExtensionID(qx::oid::kOcspNonce) != 0 || extension.setExtensionValue(bsNonce) != 0)
        return failAndSetErrorCode("extension", 2, extension.getErrorInfo());
    // Encoded just to see whether it works; the bytes are dropped. A bad nonce is thus reported
    // here as code 2 and not later, when the request is made.
    extension.toASN1Object();
    if (extension.getErrorCode() != 0) return failAndSetErrorCode("extension", 2, extension.getErrorInfo());
    if (m_pExtensions->add(&extension) != 0)
        return failAndSetErrorCode("m_pExtensions", 3, m_pExtensions->getErrorInfo());
    return 0;
}

// The types are only gathered here; makeOcspReq turns the whole list into one extension.
int POCSPReq::addAcceptableResponseType(B514Q::ByteString& bsResponseTypeOid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addAcceptableResponseType");
    if (!m_pAcceptableRes) m_pAcceptableRes = new (std::nothrow) RAcceptableResponses();
    if (!m_pAcceptableRes) return failAndSetErrorCode("m_pAcceptableRes", 1, kNoMemory);
    if (m_pAcceptableRes->add(bsResponseTypeOid) != 0)
        return failAndSetErrorCode("m_pAcceptableRes", 2, m_pAcceptableRes->getErrorInfo());
    return 0;
}

int POCSPReq::makeOcspReq(B514Q::ByteString* pOut, bool bTBSOnly) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeOcspReq");
    // setRequestorCert can create m_pTBSReq with no target in it, so the count is tested as well
    // as the pointer.
    if (!m_pTBSReq || m_pTBSReq->getRequestListCount() == 0)
        return failAndSetErrorCode("m_pTBSReq", 1, "Add target certificate.");
    // Must come before setRequestExtensions, so that the list handed over there already holds this
    // extension.
    if (m_pAcceptableRes && m_pAcceptableRes->count() > 0) {
        if (!m_pExtensions) m_pExtensions = new (std::nothrow) RExtensions();
        if (!m_pExtensions) return failAndSetErrorCode("m_pExtensions", 1, kNoMemory);
        RExtension extension;
        if (extension.setExtensionID(qx::oid::kOcspAcceptableResponses) != 0)
            return failAndSetErrorCode("extension", 2, extension.getErrorInfo());
        B514Q::ByteString list = m_pAcceptableRes->toASN1Object();
        if (m_pAcceptableRes->getErrorCode() != 0)
            return failAndSetErrorCode("m_pAcceptableRes", 3, m_pAcceptableRes->getErrorInfo());
        // Two objects share code 4; the extension's own error code tells whose text to report.
        if (extension.setExtensionValue(list) != 0 || m_pExtensions->add(&extension) != 0)
            return failAndSetErrorCode("extension", 4,
                           extension.getErrorCode() ? extension.getErrorInfo() : m_pExtensions->getErrorInfo());
    }
    // An Extensions SEQUENCE may not be empty, so without an entry the field is left out
    // altogether.
    if (m_pExtensions && m_pExtensions->count() > 0 && m_pTBSReq->setRequestExtensions(m_pExtensions) != 0)
        return failAndSetErrorCode("m_pTBSReq", 5, m_pTBSReq->getErrorInfo());
    B514Q::ByteString tbs = m_pTBSReq->toASN1Object();
    if (m_pTBSReq->getErrorCode() != 0) return failAndSetErrorCode("m_pTBSReq", 6, m_pTBSReq->getErrorInfo());
    // Looked at only after the encoding, so an earlier failing step is reported ahead of a null
    // pOut.
    if (!pOut) return failAndSetErrorCode("ocspRequest", 8, "The output is NULL.");
    if (bTBSOnly) {
        *pOut = tbs;
        return 0;
    }
    ROCSPRequest ocspRequest;
    if (ocspRequest.setTBSRequest(tbs) != 0) return failAndSetErrorCode("ocspRequest", 7, ocspRequest.getErrorInfo());
    // A reference into the local ocspRequest, so the bytes must be copied to the output before
    // this method returns.
    B514Q::ByteString& der = ocspRequest.toASN1Object();
    if (ocspRequest.getErrorCode() != 0) return failAndSetErrorCode("ocspRequest", 8, ocspRequest.getErrorInfo());
    *pOut = der;
    return 0;
}

// Signs exactly the bytes that go into the request: bsTBSReq is made once and used for both
// setTBSRequest and genSignature. Calling makeOcspReq a second time could append another
// acceptable-responses extension, and the signature would then cover different bytes.
int POCSPReq::makeSigOcspReq(B514Q::ByteString& bsPrivateKeyInfo, B514Q::ByteString& bsSignerCert,
                             B514Q::ByteString& bsCaPubs, B514Q::ByteString* pOut, int nHashAlg) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeSigOcspReq");
    B514Q::ByteString bsTBSReq;
    if (makeOcspReq(&bsTBSReq, true) != 0) return failWithChain(__LINE__, "bsTBSReq", 1);
    ROCSPRequest ocspRequest;
    if (ocspRequest.setTBSRequest(bsTBSReq) != 0)
        return failAndSetErrorCode("ocspRequest", 2, ocspRequest.getErrorInfo());
    PPrivateKeyUtil privateKeyInfo;
    if (privateKeyInfo.parsePriKeyInfo(bsPrivateKeyInfo) != 0)
        return failAndSetErrorCode("privateKeyInfo", 3, privateKeyInfo.getErrorInfo());
    B514Q::ByteString keyAlg, keyParams;
    if (privateKeyInfo.getAlgorithm(&keyAlg, &keyParams) != 0)
        return failAndSetErrorCode("pSigAlg", 4, privateKeyInfo.getErrorInfo());
    // One digest code feeds both the algorithm identifier and genSignature, so what the request
    // names is what was used. Without this line, 0 would reach them as a digest code.
    const int hashAlg = nHashAlg == 0 ? 1011 : nHashAlg;
    PAlgorithmUtil algUtil;
    RAlgorithmIdentifier sigAlg;
    if (algUtil.makeSignAlgID(keyAlg, hashAlg, &sigAlg) != 0)
        return failAndSetErrorCode("algUtil", 5, algUtil.getErrorInfo());
    RSignature signature;
    if (signature.setSignatureAlgorithm(&sigAlg) != 0)
        return failAndSetErrorCode("signature", 6, signature.getErrorInfo());
    PPrivateKey privateKeySig;
    B514Q::ByteString sigValue;
    if (privateKeySig.genSignature(bsPrivateKeyInfo, hashAlg, bsTBSReq, &sigValue, &bsSignerCert, true, 0) != 0)
        return failAndSetErrorCode("privateKeySig", 7, privateKeySig.getErrorInfo());
    // The signer's certificate goes in before the CA certificates, so it is the first in certs.
    // Code 6 covers this step as well as setting the algorithm above.
    if (signature.setSignature(sigValue) != 0 || signature.addCert(bsSignerCert) != 0)
        return failAndSetErrorCode("signature", 6, signature.getErrorInfo());
    if (bsCaPubs.getLength() > 0) {
        PPCaPubs caPubs;
        if (caPubs.parseCaPubs(bsCaPubs) != 0) return failAndSetErrorCode("caPubs", 8, caPubs.getErrorInfo());
        const int count = caPubs.getCertCount();
        for (int i = 0; i < count; ++i) {
            B514Q::ByteString cert = caPubs.getCert(i);
            if (caPubs.getErrorCode() != 0 || signature.addCert(cert) != 0)
                return failAndSetErrorCode("caPubs", 8,
                                           caPubs.getErrorCode() ? caPubs.getErrorInfo() : signature.getErrorInfo());
        }
    }
    if (ocspRequest.setSignature(&signature) != 0)
        return failAndSetErrorCode("ocspRequest", 9, ocspRequest.getErrorInfo());
    B514Q::ByteString& der = ocspRequest.toASN1Object();
    // A null pOut is noticed only here, after the signing, and its text is reported even if the
    // encoding failed as well.
    if (ocspRequest.getErrorCode() != 0 || !pOut)
        return failAndSetErrorCode("ocspRequest", 10,
                                   pOut ? ocspRequest.getErrorInfo() : B514Q::ByteString("The output is NULL."));
    *pOut = der;
    return 0;
}

// Packs the array into one caPubs value and leaves the rest to the overload above. A failure
// there, say its step 7, comes back as 4 with the inner chain kept.
int POCSPReq::makeSigOcspReq(B514Q::ByteString& bsPrivateKeyInfo, B514Q::ByteString& bsSignerCert,
                             B514Q::ByteString* pCaCerts, int nCaCertCount, B514Q::ByteString* pOut, int nHashAlg) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeSigOcspReq");
    // A null array is fine with a count of 0, which means no CA certificates; a negative count is
    // refused.
    if (nCaCertCount < 0 || (nCaCertCount > 0 && !pCaCerts))
        return failAndSetErrorCode("cert", 1, "The CA certificates are NULL.");
    B514Q::ByteString caPubsDer;
    if (nCaCertCount > 0) {
        PPCaPubs caPubs;
        for (int i = 0; i < nCaCertCount; ++i) {
            RCertificate cert;
            // The decoded certificate is not used further. Decoding it shows that the element is a
            // certificate before it is added, so a bad one ends with code 1.
            if (cert.fromASN1Object(pCaCerts[i]) != 0) return failAndSetErrorCode("cert", 1, cert.getErrorInfo());
            if (caPubs.addCaCert(pCaCerts[i]) != 0) return failAndSetErrorCode("caPubs", 2, caPubs.getErrorInfo());
        }
        caPubsDer = caPubs.getCaPubs();
        if (caPubs.getErrorCode() != 0) return failAndSetErrorCode("caPubs", 3, caPubs.getErrorInfo());
    }
    if (makeSigOcspReq(bsPrivateKeyInfo, bsSignerCert, caPubsDer, pOut, nHashAlg) != 0)
        return failWithChain(__LINE__, "caPubs", 4);
    return 0;
}

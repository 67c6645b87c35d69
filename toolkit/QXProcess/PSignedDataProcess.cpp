/*
 * Decodes a PKCS#7 or CMS SignedData message, checks its signatures and hands out its parts. The
 * caller first supplies detached content, its digest or extra certificates, then calls
 * parseSignedData, which fills the members that the getters read. Verification walks the signer
 * infos: each is matched to a certificate by haveValidSignerIdentifier, its signature and signed
 * attributes are checked, and its counter-signatures are followed. Embedded and added certificates
 * share one numbering, the position, which also indexes m_pIsSigner. Failures are recorded through
 * fail, and getters that need parsed data report kNotParsed until a parse has succeeded.
 */
#include "PSignedDataProcess.h"

#include <new>

#include "ASN1Object.h"
#include "ASN1ObjectIdentifier.h"
#include "ASN1OctetString.h"
#include "ASN1Sequence.h"
#include "ObjectIdentifiers.h"
#include "PAlgorithmUtil.h"
#include "PPublicKey.h"
#include "QXHash.h"
#include "RAlgorithmIdentifier.h"
#include "RAttribute.h"
#include "RAttributes.h"
#include "RCertificate.h"
#include "RCertificateChoices.h"
#include "RCertificateRevocationLists.h"
#include "RCertificateSet.h"
#include "RCertificates.h"
#include "RContentInfo.h"
#include "RDigestAlgorithmIdentifiers.h"
#include "REncapsulatedContentInfo.h"
#include "RESSCertID.h"
#include "RESSCertIDv2.h"
#include "RExtension.h"
#include "RExtensions.h"
#include "RIssuerAndSerialNumber.h"
#include "RPCaPubs.h"
#include "RRDNSequence.h"
#include "RRSASSA_PSS_params.h"
#include "RSignedData.h"
#include "RSigningCertificate.h"
#include "RSignerIdentifier.h"
#include "RSignerInfo.h"
#include "RSignerInfos.h"
#include "RSubjectPublicKeyInfo.h"
#include "RTBSCertificate.h"
#include "RTime.h"
#include "UDNSettings.h"
#include "ULog.h"

using B514Q::ByteString;

namespace {

// RSASSA-PSS-params: saltLength DEFAULT 20; no RSA key here holds more.
const int kPssDefaultSalt = 20;
// In bytes. pssFlagOf accepts 0 to 1024 inclusive, so the later narrowing from long to int can't
// lose anything.
const long kPssMaxSalt = 1024;

// A signature value checked as its SignerInfo names it: RSASSA-PSS with the
// salt length of its parameters, otherwise as the key's algorithm signs.
int verifyAs(PPublicKey& publicKey, ByteString& pubKeyInfo, ByteString& data, ByteString& sig, int hashAlg, int pss,
             int saltLength) {
    if (pss) return publicKey.verifySignaturePSS(pubKeyInfo, data, sig, hashAlg, saltLength);
    return publicKey.verifySignature(pubKeyInfo, data, sig, hashAlg, 0);
}
// Hash identifiers in the numbering that QXHash::DigestData takes and
// PAlgorithmUtil::parseHashAlgID writes. checkSigningCertificate mixes both sources in one
// variable, so these values must stay in step with that numbering.
const int kSha1 = 1011;
const int kSha256 = 1012;

const unsigned char kLogInfoBit = 0x10;  // INFO records are written
const char kNotParsed[] = "First, Use parseSignedData().";
const char kNoSignerCert[] = "Can't verify signature. Because there is not signer certificate.";
const char kDigestMismatch[] = "The messageDigest in signed attribute is different from the content's hash.";

// The log labels are raw bytes written as three-digit octal escapes, so a character after an
// escape can't be drawn into it. Labels with %d or %s are used as format strings and need exactly
// that argument at the call. Those without a conversion are passed as an argument to "%s". Adding
// a conversion to one of the latter would print it literally.
const char kLogSignedData[] = "   +- \274\255\270\355 \265\245\300\314\305\315 (SignedData)";
const char kLogVerified[] =
    " +- \274\255\270\355 \265\245\300\314\305\315 (SignedData) \260\313\301\365 ... \274\272\260\370 ";
const char kLogSignerCount[] = "   +- \274\255\270\355\300\332 \274\366 : %d ";
const char kLogSignerCert[] = "   +- %d \271\370\302\260 \274\255\270\355\300\332 \300\316\301\365\274\255";
const char kLogContent[] = "   +- \274\255\270\355 \307\321 \277\370\272\273 \265\245\300\314\305\315";
const char kLogSignerInfo[] = "  +- %d \271\370\302\260 \274\255\270\355\300\332 \301\244\272\270 (SignerInfo)";
const char kLogSignedAttrs[] =
    "   +- %d \271\370\302\260 \274\255\270\355\300\332\300\307 \274\323\274\272 (SignedAttribute)";
const char kLogHashOid[] =
    "   +- \274\255\270\355\277\241 \273\347\277\353\307\321 \307\330\275\254 "
    "\276\313\260\355\270\256\301\362 OID : %s";
const char kLogSignature[] = "   +- %d \271\370\302\260 \274\255\270\355\300\332\300\307 \274\255\270\355 \260\252";
const char kLogInnerDigest[] =
    "   +- %d \271\370\302\260 SignedData \263\273\272\316\300\307 "
    "\277\370\272\273\265\245\300\314\305\315 \307\330\275\254(MessageDigest) \260\252 ";
const char kLogContentDigest[] = "   +- \277\370\272\273\265\245\300\314\305\315 \307\330\275\254 \260\252 ";
const char kLogSame[] = "   ... \265\316 \307\330\275\254\260\252\300\314 \260\260\300\275";

// Both macros read m_pszFuncName, so they work only inside member functions. logOpaque is a free
// function and therefore calls ULog itself with the name it is given.
#define QX_SD_LOG(...) ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, __VA_ARGS__)
#define QX_SD_LOG_HEX(data, ...) ULog::writeHex("INFO", __FILE__, __LINE__, m_pszFuncName, (data), __VA_ARGS__)

// What may hold a signed (or decrypted) content reaches the log only as its
// length and SHA-256 digest.
void logOpaque(const char* func, const char* label, ByteString& data) {
    // Tested before hashing, so large content costs nothing when INFO records are off.
    if (!(ULog::m_ucLogLevel & kLogInfoBit)) return;
    QXHash hash;
    ByteString digest;
    // A failed digest doesn't suppress the record: the length is still logged, next to an empty
    // hex value.
    if (hash.DigestData(kSha256, data, &digest, 1) != 0) digest.empty();
    ULog::writeHex("INFO", __FILE__, __LINE__, func, digest, "%s [%ld bytes, SHA-256]", label, data.getLength());
}

// The raw component of a decoded SEQUENCE whose identifier octet is `tag`;
// empty when there is none.
ByteString componentWithTag(ASN1Sequence& seq, unsigned char tag) {
    // The whole identifier octet is compared, class and constructed bits included. 0xA0 is
    // context-specific (0x80) plus constructed (0x20) plus number 0, and 0xA1 is the same with
    // number 1. The first match is returned. In a SignedData the other fields carry universal tags
    // such as 0x02, 0x30 and 0x31, so they can't be mistaken for the certificates or crls field.
    for (int i = 0; i < seq.getComponentCount(); ++i) {
        unsigned char* p = nullptr;
        int len = 0;
        if (seq.getComponent(i, &p, &len) == 0 && len > 0 && p[0] == tag) return ByteString(p, len);
    }
    return ByteString();
}

}  // namespace

// The pointers start as null and are filled while parsing or verifying. Several methods use null
// as the sign that this step hasn't happened: m_pSignerInfos for a parse, m_pIsSigner for a
// verification run. A content option of 0 means that m_bsContent holds content and not a digest.
PSignedDataProcess::PSignedDataProcess()
    : m_bPKCS7(0),
      m_nVersion(0),
      m_ucContentOption(0),
      m_nCertCnt(0),
      m_nAddedCertCnt(0),
      m_pCerts(nullptr),
      m_pAddedCerts(nullptr),
      m_pCRLs(nullptr),
      m_pIsSigner(nullptr),
      m_pSignerInfos(nullptr),
      m_pDigestAlgorithmIds(nullptr) {
    m_pszClassName = "PSignedDataProcess";
}

// The object owns all six allocations. m_pIsSigner comes from new[] and needs delete[], the others
// are single objects. Deleting a pointer that was never filled is harmless, since it is still
// null.
PSignedDataProcess::~PSignedDataProcess() {
    delete m_pCerts;
    delete m_pAddedCerts;
    delete m_pCRLs;
    delete[] m_pIsSigner;
    delete m_pSignerInfos;
    delete m_pDigestAlgorithmIds;
    m_bsContent.empty();
}

// Adds a certificate from outside the message to the candidates for signers. It gets a position
// after the embedded ones: with 3 embedded certificates, the first added one is position 3 and the
// second is 4. For a message without a certificates field this must run before parseSignedData,
// which otherwise ends with NO_SIGNER_CERT even when no verification was asked for.
int PSignedDataProcess::addSignerCert(ByteString& bsCert) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addSignerCert", kLastEntered);
    if (!m_pAddedCerts) m_pAddedCerts = new (std::nothrow) ASN1Sequence();
    if (!m_pAddedCerts) return fail("m_pAddedCerts", 2, "The memory allocation is failed.");
    if (m_pAddedCerts->addComponent(bsCert, -1) != 0) return fail("m_pAddedCerts", 2, m_pAddedCerts->getErrorInfo());
    // Counted only after the component is stored, because readCandidate and the search loops take
    // this count as the number of readable entries.
    ++m_nAddedCertCnt;
    return 0;
}

// For detached signatures, call this before the signatures are checked. Parsing replaces the value
// only when the message carries content of its own.
void PSignedDataProcess::setContent(ByteString& bsContent) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setContent", kLastEntered);
    m_bsContent = bsContent;
}

// Supplies the digest of the content in place of the content. Bit 0x01 makes checkSignedAttrs
// compare m_bsContent directly with the messageDigest attribute and not hash it again. The caller
// must therefore have used the digest algorithm that the signer info names: a SHA-256 value can't
// match a signer that digests with SHA-1.
void PSignedDataProcess::setContent_Hash(ByteString& bsHash) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setContent_Hash", kLastEntered);
    m_bsContent = bsHash;
    m_ucContentOption |= 0x01;
}

// Decodes the message into the members and, when bVerify is set, checks the signers at once. With
// bVerify false the getters for decoded parts can be used, and processSignerInfos can be called
// later. Non-zero results name the step that failed. Members filled before that step keep their
// new values, so a failed call doesn't restore the earlier state.
int PSignedDataProcess::parseSignedData(ByteString& bsSignedData, bool bVerify) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseSignedData", kLastEntered);
    ASN1Sequence asnSeq;
    // The input outlives the parse: the generic reads point into it.
    const int inputLength = static_cast<int>(bsSignedData.getLength());
    if (asnSeq.fromASN1Object(bsSignedData.getBuffer(), inputLength, false) != 0) {
        return fail("asnSeq", 1, asnSeq.getErrorInfo());
    }
    RSignedData signedData;
    ByteString signedDataDer;
    // Two forms are accepted, told apart by their number of components. A ContentInfo wrapper has
    // exactly two, the type and the content. A bare SignedData has at least four: version, digest
    // algorithms, content info and signer infos. Anything without exactly two components is thus
    // decoded as a SignedData directly.
    if (asnSeq.getComponentCount() == 2) {
        RContentInfo contentInfo;
        if (contentInfo.fromASN1Object(bsSignedData.getBuffer(), inputLength, false) != 0) {
            return fail("asnSeq", 2, contentInfo.getErrorInfo());
        }
        ByteString contentType = contentInfo.getContentType();
        if (contentInfo.getErrorCode() != 0) return fail("contentInfo", 3, contentInfo.getErrorInfo());
        if (contentType != qx::oid::kSignedData) return fail("bsContentType", 4, "It is not signedData.");
        signedDataDer = contentInfo.getContent();
        logOpaque(m_pszFuncName, kLogSignedData, signedDataDer);
        if (signedData.fromASN1Object(signedDataDer.getBuffer(), static_cast<int>(signedDataDer.getLength()), false) !=
            0) {
            return fail("signedData", 5, signedData.getErrorInfo());
        }
    } else {
        signedDataDer = bsSignedData;
        logOpaque(m_pszFuncName, kLogSignedData, signedDataDer);
        if (signedData.fromASN1Object(signedDataDer.getBuffer(), static_cast<int>(signedDataDer.getLength()), false) !=
            0) {
            return fail("signedData", 6, signedData.getErrorInfo());
        }
    }
    m_bPKCS7 = signedData.isPKCS7() ? 1 : 0;
    m_nVersion = static_cast<int>(signedData.getVersion());
    // The version limit holds for the PKCS#7 form alone; a CMS message keeps whatever version it
    // states in m_nVersion. readSigner puts the same limit on each signer info.
    if (m_bPKCS7 && m_nVersion != 1) return fail("signedData", 1, "Only v1 signedData is supported.");
    RDigestAlgorithmIdentifiers* pDigestAlgorithmId = signedData.getDigestAlgorithms();
    // The decoded list belongs to the local signedData, which is gone when this method returns.
    // Encoding it and decoding it again into the member gives the getters a list of their own. The
    // signer infos are carried over in the same way further down.
    ByteString digestAlgs = pDigestAlgorithmId->toASN1Object();
    if (pDigestAlgorithmId->getErrorCode() != 0) {
        return fail("pDigestAlgorithmId", 2, pDigestAlgorithmId->getErrorInfo());
    }
    if (!m_pDigestAlgorithmIds) m_pDigestAlgorithmIds = new (std::nothrow) RDigestAlgorithmIdentifiers();
    if (!m_pDigestAlgorithmIds || m_pDigestAlgorithmIds->fromASN1Object(digestAlgs) != 0) {
        return fail("m_pDigestAlgorithmIds", 4,
                    m_pDigestAlgorithmIds ? m_pDigestAlgorithmIds->getErrorInfo() : ByteString());
    }
    // The two forms wrap the content differently, but both branches leave their result in
    // m_bsEContentType and m_bsContent, so the later checks can start from the same members.
    if (m_bPKCS7) {
        if (processContentInfo(signedData.getContentInfo()) != 0) {
            funcScope.reenter();
            return fail("this", 6, m_bsErrorInfo);
        }
    } else {
        if (processEncapContentInfo(signedData.getEncapContentInfo()) != 0) {
            funcScope.reenter();
            return fail("this", 5, m_bsErrorInfo);
        }
    }
    funcScope.reenter();
    // The certificates and crls fields as they came, [0] and [1] tags kept.
    ASN1Sequence fields;
    // A second, generic read of the same bytes. RSignedData gives the decoded sets, while
    // m_bsCertSet and m_bsCRLs are to hold the encoded fields as received, which componentWithTag
    // picks out here.
    if (fields.fromASN1Object(signedDataDer.getBuffer(), static_cast<int>(signedDataDer.getLength()), false) != 0) {
        return fail("signedData", 6, fields.getErrorInfo());
    }
    // Bit 0x01 says that the certificates field is present. m_bsCertSet has to be filled before
    // the call, since processCertificateSet refuses to run while it is empty.
    if (signedData.getBitMask() & 0x01) {
        m_bsCertSet = componentWithTag(fields, 0xA0);
        if (processCertificateSet(signedData.getCertificates()) != 0) {
            funcScope.reenter();
            return fail("this", 7, m_bsErrorInfo);
        }
        funcScope.reenter();
    } else if (m_nAddedCertCnt == 0) {
        return fail("pPubKeyInfo", NO_SIGNER_CERT, kNoSignerCert);
    }
    // Bit 0x02 says that the crls field is present. The CRLs are kept twice: m_bsCRLs is the
    // tagged field for getCRLs, and m_pCRLs is a list of the single elements, so that getCRL can
    // fetch one by index.
    if (signedData.getBitMask() & 0x02) {
        m_bsCRLs = componentWithTag(fields, 0xA1);
        if (m_bsCRLs.getLength() <= 0) return fail("pCrls", 8, "The CRLs does not exist.");
        // Built anew for each message. Adding to an existing list would shift the indexes that
        // getCRL uses.
        delete m_pCRLs;
        m_pCRLs = new (std::nothrow) ASN1Sequence();
        if (!m_pCRLs) return fail("m_pCRLs", 11, "The memory allocation is failed.");
        RCertificateRevocationLists* pCrls = signedData.getCrls();
        for (int i = 0; i < pCrls->count(); ++i) {
            ByteString crl = pCrls->get(i);
            if (pCrls->getErrorCode() != 0) return fail("pCrls", 10, pCrls->getErrorInfo());
            if (m_pCRLs->addComponent(crl, -1) != 0) return fail("m_pCRLs", 11, m_pCRLs->getErrorInfo());
        }
    }
    RSignerInfos* pSignerInfos = signedData.getSignerInfos();
    ByteString signerInfos = pSignerInfos->toASN1Object();
    if (!m_pSignerInfos) m_pSignerInfos = new (std::nothrow) RSignerInfos();
    if (pSignerInfos->getErrorCode() != 0 || !m_pSignerInfos || m_pSignerInfos->fromASN1Object(signerInfos) != 0) {
        // A list that failed to decode is dropped and the pointer set back to null. The getters
        // test that pointer, so they answer kNotParsed and don't read a half-filled list. The code
        // is returned explicitly because the clean-up has to come after fail has read the error
        // text from the object.
        fail("m_pSignerInfos", 13, m_pSignerInfos ? m_pSignerInfos->getErrorInfo() : ByteString());
        delete m_pSignerInfos;
        m_pSignerInfos = nullptr;
        return 13;
    }
    // The code of processSignerInfos is passed on unchanged, so a caller can tell SIGNATURE_FAILED
    // or NO_SIGNER_CERT from a decoding error.
    if (bVerify) {
        const int rc = processSignerInfos();
        if (rc != 0) return fail("this", rc, m_bsErrorInfo);
    }
    QX_SD_LOG("%s", kLogVerified);
    return 0;
}

// Takes content type and content from the inner ContentInfo of a PKCS#7 message. When the content
// is absent the signature is detached, and m_bsContent keeps what setContent or setContent_Hash
// put there.
int PSignedDataProcess::processContentInfo(RContentInfo* pContentInfo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "processContentInfo", kLastEntered);
    ByteString contentType = pContentInfo->getContentType();
    if (pContentInfo->getErrorCode() != 0) return fail("pContentInfo", 1, pContentInfo->getErrorInfo());
    m_bsEContentType = contentType;
    if (pContentInfo->getBitMask() & 0x01) {
        ByteString& content = pContentInfo->getContent();
        // Content of type data is an encoded OCTET STRING, and only its value is the content: 04
        // 03 61 62 63 becomes 61 62 63. Content of another type is stored with its outer tag and
        // length, which processSignerInfo removes before hashing. Unwrapping it here as well would
        // strip two layers.
        if (m_bsEContentType == qx::oid::kData) {
            ASN1OctetString octStr;
            if (octStr.fromASN1Object(content.getBuffer(), static_cast<int>(content.getLength()), false) != 0) {
                return fail("octStr", 2, octStr.getErrorInfo());
            }
            m_bsContent = octStr.getValue();
        } else {
            m_bsContent = content;
        }
    }
    return 0;
}

int PSignedDataProcess::processEncapContentInfo(REncapsulatedContentInfo* pEncapContentInfo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "processEncapContentInfo", kLastEntered);
    ByteString contentType = pEncapContentInfo->getContentType();
    if (pEncapContentInfo->getErrorCode() != 0) return fail("pEncapContentInfo", 1, pEncapContentInfo->getErrorInfo());
    m_bsEContentType = contentType;
    // Bit 0x01 marks embedded content. Without it the content supplied by the caller stays in
    // place.
    if (pEncapContentInfo->getBitMask() & 0x01) m_bsContent = pEncapContentInfo->getContent();
    return 0;
}

// Flattens the certificate set into m_pCerts, whose order gives the positions. A plain certificate
// adds one entry, while a user certificate with a path adds itself and then its path. A plain
// certificate followed by a pair with two path certificates gives 1 + 1 + 2 = 4 entries: the plain
// one at 0, the user certificate at 1, the path at 2 and 3. Positions therefore differ from the
// element indexes that getCerts takes.
int PSignedDataProcess::processCertificateSet(RCertificateSet* pCertSet) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "processCertificateSet", kLastEntered);
    if (m_bsCertSet.getLength() <= 0) return fail("pCertSet", 1, pCertSet->getErrorInfo());
    delete m_pCerts;
    m_pCerts = new (std::nothrow) ASN1Sequence();
    // Set to zero first and to the real count only at the end. If an element fails in between,
    // readCandidate doesn't treat the partial list as valid positions.
    m_nCertCnt = 0;
    if (!m_pCerts) return fail("m_pCerts", 2, "The memory allocation is failed.");
    const int count = pCertSet->count();
    QX_SD_LOG(kLogSignerCount, count);
    for (int i = 0; i < count; ++i) {
        ByteString element = pCertSet->get(i);
        if (pCertSet->getErrorCode() != 0) return fail("pCertSet", 2, pCertSet->getErrorInfo());
        RCertificateChoices certChoices;
        if (certChoices.fromASN1Object(element) != 0) return fail("certChoices", 1, certChoices.getErrorInfo());
        QX_SD_LOG_HEX(element, kLogSignerCert, i);
        switch (certChoices.getBitMask()) {
            case RCertificateChoices::CHOICE_CERTIFICATE:
                if (m_pCerts->addComponent(certChoices.getCertificate(), -1) != 0) {
                    return fail("m_pCerts", 2, m_pCerts->getErrorInfo());
                }
                break;
            // One extended certificate makes the whole set fail; it isn't skipped.
            case RCertificateChoices::CHOICE_EXTENDED_CERTIFICATE:
                return fail("extenedCert", 2, "extenedCert is not supported.");
            case RCertificateChoices::CHOICE_OTHER_1: {
                ByteString value = certChoices.getCertificates();
                ASN1Sequence sequence;
                if (sequence.fromASN1Object(value) != 0) return fail("sequence", 1, sequence.getErrorInfo());
                // This break leaves the switch, not the loop: a value that doesn't have the two
                // parts of a pair is passed over, and the next element is read.
                if (sequence.getComponentCount() != 2) break;
                RCertificates certs;
                if (certs.fromASN1Object(value) != 0) return fail("certs", 1, certs.getErrorInfo());
                RCertificate* pCert = certs.getUserCertificate();
                // The certificate's kept bytes are preferred to a new encoding, because
                // checkSigningCertificate later hashes this entry. A re-encoding that differs in a
                // single byte would give another hash. Encoding is the fallback when no bytes were
                // kept.
                ByteString user = pCert->getOrgCert();
                if (user.getLength() <= 0) {
                    user = pCert->toASN1Object();
                    if (pCert->getErrorCode() != 0) return fail("pCert", 3, pCert->getErrorInfo());
                }
                if (m_pCerts->addComponent(user, -1) != 0) return fail("m_pCerts", 2, m_pCerts->getErrorInfo());
                // Path certificates follow their user certificate directly. They count as signer
                // candidates like the rest, and getCaPubs returns those that no signer info has
                // claimed.
                RPCaPubs* pPath = certs.getCertificationPath();
                for (int j = 0; j < pPath->count(); ++j) {
                    ByteString pathCert = pPath->get(j);
                    if (pPath->getErrorCode() != 0 || m_pCerts->addComponent(pathCert, -1) != 0) {
                        return fail("m_pCerts", 2, m_pCerts->getErrorInfo());
                    }
                }
                break;
            }
            default:
                return fail("certChoices", 4, "Unknown certificate type.");
        }
    }
    m_nCertCnt = m_pCerts->getComponentCount();
    return 0;
}

// Maps a position to its certificate, embedded ones first. With m_nCertCnt = 3, position 2 reads
// m_pCerts[2] and position 4 reads m_pAddedCerts[1]. When nothing is embedded the first branch
// isn't taken for a position of 0 or more, so a null m_pCerts isn't touched. The two codes let
// each caller report the failing list in its own numbering.
int PSignedDataProcess::readCandidate(int nPosition, ByteString* pCert, int nCodeCerts, int nCodeAdded) {
    if (nPosition < m_nCertCnt) {
        *pCert = m_pCerts->getComponent(nPosition);
        if (m_pCerts->getErrorCode() != 0) return fail("m_pCerts", nCodeCerts, m_pCerts->getErrorInfo());
        return 0;
    }
    if (!m_pAddedCerts) return fail("m_pAddedCerts", nCodeAdded, "");
    *pCert = m_pAddedCerts->getComponent(nPosition - m_nCertCnt);
    if (m_pAddedCerts->getErrorCode() != 0) return fail("m_pAddedCerts", nCodeAdded, m_pAddedCerts->getErrorInfo());
    return 0;
}

int PSignedDataProcess::haveValidSignerIdentifier(RSignerIdentifier* pSignerId, int* pPosition,
                                                  ByteString* pPubKeyInfo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "haveValidSignerIdentifier", kLastEntered);
    // Finds the certificate that a signer identifier names and returns its position and encoded
    // public key. The comparison is by identifier alone. The first match wins, so an embedded
    // certificate comes before an added one with the same identifier. An unreadable certificate
    // met before the match ends the search with an error. With an unknown identifier kind nothing
    // matches, and the result is NO_SIGNER_CERT.
    const int selector = pSignerId->getBitMask();
    const int total = m_nCertCnt + m_nAddedCertCnt;
    for (int pos = 0; pos < total; ++pos) {
        ByteString der;
        const int rc = readCandidate(pos, &der, 1, 2);
        if (rc != 0) return rc;
        RCertificate cert;
        if (cert.fromASN1Object(der) != 0) return fail("cert", 3, cert.getErrorInfo());
        RTBSCertificate* pTBSCert = cert.getTBSCertificate();
        bool match = false;
        if (selector == RSignerIdentifier::CHOICE_ISSUER_AND_SERIAL) {
            RIssuerAndSerialNumber* pIssuerAndSerialNum = pSignerId->getIssuerAndSerialNumber();
            ByteString serial = pTBSCert->getSerialNumber(true);
            if (pTBSCert->getErrorCode() != 0) return fail("pTBSCert", 11, pTBSCert->getErrorInfo());
            // Issuer and serial number must both agree, since a serial number is unique only
            // within one issuer.
            match = pIssuerAndSerialNum->matches(pTBSCert->getIssuer(), serial);
        } else if (selector == RSignerIdentifier::CHOICE_SUBJECT_KEY_ID) {
            ByteString keyId = pSignerId->getSubjectKeyIdentifier();
            if (pSignerId->getErrorCode() != 0) return fail("pSignerId", 4, pSignerId->getErrorInfo());
            ByteString candidate;
            // Looks for the subjectKeyIdentifier extension. Its value is an OCTET STRING that
            // holds another encoded OCTET STRING, so it is decoded once more to reach the
            // identifier. The first such extension decides.
            RExtensions* pExtensions = pTBSCert->getExtensions();
            for (int i = 0; i < pExtensions->count(); ++i) {
                ByteString extDer = pExtensions->get(i);
                if (pExtensions->getErrorCode() != 0) return fail("pExtensions", 2, pExtensions->getErrorInfo());
                RExtension extension;
                if (extension.fromASN1Object(extDer) != 0) return fail("extension", 3, extension.getErrorInfo());
                if (extension.getExtensionID() != qx::oid::kSubjectKeyIdentifier) continue;
                ByteString value = extension.getExtensionValue();
                ASN1OctetString asnObj;
                if (asnObj.fromASN1Object(value) != 0) return fail("asnObj", 4, asnObj.getErrorInfo());
                candidate = asnObj.getValue();
                break;
            }
            // Without the extension the identifier is derived as the SHA-1 digest of the
            // subjectPublicKey bits, the common method from RFC 5280. It is 20 bytes long, so only
            // a 20-byte identifier in the signer info can match it.
            if (candidate.getLength() <= 0) {
                RSubjectPublicKeyInfo* pPubKeyInfoRec = pTBSCert->getSubjectPublicKeyInfo();
                ByteString keyBits = pPubKeyInfoRec->getSubjectPublicKey();
                if (pPubKeyInfoRec->getErrorCode() != 0) return fail("pPubKeyInfo", 5, pPubKeyInfoRec->getErrorInfo());
                QXHash hash;
                if (hash.DigestData(kSha1, keyBits, &candidate, 1) != 0) {
                    return fail("QXHash::DigestData", 6, hash.getErrorInfo());
                }
            }
            // The length test keeps an empty identifier in the signer info from matching anything.
            match = keyId.getLength() > 0 && keyId == candidate;
        }
        if (!match) continue;
        RSubjectPublicKeyInfo* pPubKeyInfoRec = pTBSCert->getSubjectPublicKeyInfo();
        *pPubKeyInfo = pPubKeyInfoRec->toASN1Object();
        if (pPubKeyInfoRec->getErrorCode() != 0) {
            const int code = selector == RSignerIdentifier::CHOICE_ISSUER_AND_SERIAL ? 12 : 7;
            return fail("pPubKeyInfo", code, pPubKeyInfoRec->getErrorInfo());
        }
        *pPosition = pos;
        return 0;
    }
    return fail("pPubKeyInfo", NO_SIGNER_CERT, kNoSignerCert);
}

int PSignedDataProcess::pssFlagOf(RSignerInfo* pSignerInfo, int nHashAlg, int* pPSS, int* pSaltLength) {
    *pPSS = 0;
    *pSaltLength = kPssDefaultSalt;
    // Tells verifyAs how to check a signature: *pPSS is 1 for RSASSA-PSS and 0 otherwise, and
    // *pSaltLength matters only in the first case. Both outputs have their defaults before
    // anything can fail. It must run after the digest algorithm is known, because the parameters
    // are compared with nHashAlg. It opens no name scope, so errors are recorded under the
    // caller's name.
    RAlgorithmIdentifier* pSignAlg = pSignerInfo->getSignatureAlgorithm();
    if (pSignAlg->getAlgorithm() != qx::oid::kRsassaPss) return 0;
    *pPSS = 1;
    RRSASSA_PSS_params rsa_pssParams;
    ByteString params = pSignAlg->getParameters();
    // Without parameters the salt length stays at 20.
    if (params.getLength() <= 0) return 0;
    if (rsa_pssParams.fromASN1Object(params) != 0) return fail("rsa_pssParams", 9, rsa_pssParams.getErrorInfo());
    // Bits of the optional fields: 0x01 hash algorithm, 0x02 mask generation, 0x04 salt length,
    // 0x08 trailer field. A field that isn't present skips its check below.
    const unsigned char present = rsa_pssParams.getBitMask();
    PAlgorithmUtil algUtil;
    // verifyAs hands a single hash identifier to the key, so parameters that name another hash
    // than the signer info's digest algorithm can't be honoured and are refused.
    if (present & 0x01) {
        int pssHash = 0;
        if (algUtil.parseHashAlgID(rsa_pssParams.getHashAlgorithm(), &pssHash) != 0 || pssHash != nHashAlg) {
            return fail("rsa_pssParams.hashAlg", 10, "The rsa_pssParams.hashAlg and digestAlg are different.");
        }
    }
    // The mask is made with MGF1 over the signature's own hash.
    if (present & 0x02) {
        RAlgorithmIdentifier* pMgf = rsa_pssParams.getMaskGenAlgorithm();
        ByteString mgfParams = pMgf->getParameters();
        RAlgorithmIdentifier mgfHash;
        int hash = 0;
        // The conditions run from left to right: the hash inside the parameters is decoded only
        // once the function is known to be MGF1, and it is looked up only after it has been
        // decoded.
        if (pMgf->getAlgorithm() != qx::oid::kMgf1 || mgfHash.fromASN1Object(mgfParams) != 0 ||
            algUtil.parseHashAlgID(&mgfHash, &hash) != 0 || hash != nHashAlg) {
            return fail("rsa_pssParams.maskGenAlg", 11, "The rsa_pssParams.maskGenAlg is not MGF1 with the digestAlg.");
        }
    }
    if (present & 0x08) {
        // 1 is the only trailer value that the PSS standard defines.
        if (rsa_pssParams.getTrailerField() != 1) {
            return fail("rsa_pssParams.trailerField", 11, "The rsa_pssParams.trailerField is not 1.");
        }
    }
    if (present & 0x04) {
        const long salt = rsa_pssParams.getSaltLength();
        // Checked while the value is still a long. 32 passes and is stored; -1 and 1025 are
        // refused before the cast to int.
        if (salt < 0 || salt > kPssMaxSalt) {
            return fail("rsa_pssParams.saltLength", 11, "The rsa_pssParams.saltLength is out of range.");
        }
        *pSaltLength = static_cast<int>(salt);
    }
    return 0;
}

ByteString& PSignedDataProcess::signedAttrsAsReceived(ByteString& bsSignerInfo, ByteString* pOut) {
    // The digest covers the signed attributes exactly as they were received,
    // re-tagged as a SET OF (RFC 5652 section 5.4).
    // They are the fourth field when present: the signer identifier before
    // them may itself be a constructed [0] (a key identifier in that form).
    pOut->empty();
    // The fields of a SignerInfo are version (0), signer identifier (1), digest algorithm (2) and
    // then the optional signed attributes (3). Without them index 3 is the signature algorithm,
    // whose tag is 0x30, so the test for 0xA0 fails and *pOut stays empty. Callers treat an empty
    // result as an error when the decoded signer info claims to have signed attributes.
    ASN1Sequence fields;
    unsigned char* p = nullptr;
    int len = 0;
    if (fields.fromASN1Object(bsSignerInfo) == 0 && fields.getComponent(3, &p, &len) == 0 && len > 0 && p[0] == 0xA0)
        pOut->setBuffer(p, len);
    // Only the identifier octet changes, for instance A0 5D ... to 31 5D ...; length and contents
    // remain as sent. Encoding the decoded attributes anew could reorder them or change a length
    // form, and a correct signature would then fail.
    if (pOut->getLength() > 0) pOut->setAt(0, 0x31);
    return *pOut;
}

int PSignedDataProcess::checkSigningCertificate(ByteString& bsValue, bool bV2, int nPosition) {
    // Checks that a signingCertificate attribute names the certificate at nPosition, the one whose
    // key checked the signature. This ties the signer's choice of certificate to the signature, so
    // that another certificate with the same key doesn't fit. bV2 selects the form of the
    // certificate identifier. Codes 20 to 24 follow the steps, and 24 means that the hashes
    // differ.
    RSigningCertificate signingCert;
    if (signingCert.fromASN1Object(bsValue) != 0) return fail("attribute", 20, signingCert.getErrorInfo());
    unsigned char* p = nullptr;
    int len = 0;
    // Only the first identifier is read. By the attribute's definition it stands for the signer's
    // own certificate, and further entries would describe others.
    if (signingCert.getCert(0, &p, &len) != 0) return fail("signingCert", 21, signingCert.getErrorInfo());
    // An ESSCertID always hashes with SHA-1; an ESSCertIDv2 with the hash it
    // names, SHA-256 when it names none.
    int hashAlg = kSha1;
    ByteString certHash;
    if (bV2) {
        RESSCertIDv2 essCertID;
        if (essCertID.fromASN1Object(p, len, true) != 0) return fail("essCertID", 21, essCertID.getErrorInfo());
        PAlgorithmUtil algUtil;
        if (algUtil.parseHashAlgID(essCertID.getHashAlgorithm(), &hashAlg) != 0) {
            return fail("essCertID", 21, algUtil.getErrorInfo());
        }
        certHash = essCertID.getCertHash();
    } else {
        RESSCertID essCertID;
        if (essCertID.fromASN1Object(p, len, true) != 0) return fail("essCertID", 21, essCertID.getErrorInfo());
        certHash = essCertID.getCertHash();
    }
    ByteString cert;
    if (readCandidate(nPosition, &cert, 22, 22) != 0) return 22;
    QXHash hash;
    ByteString digest;
    // The hash covers the complete encoded certificate, which is why the stored bytes have to be
    // the ones that were received.
    if (hash.DigestData(hashAlg, cert, &digest, 1) != 0) return fail("hash.DigestData", 23, hash.getErrorInfo());
    if (digest != certHash) return fail("Compare", 24, "Invalid CertHash value.");
    return 0;
}

// What the checks of one signer info share.
struct PSignedDataProcess::SignerCheck {
    // The number of the signer info, used for reading it from m_pSignerInfos and in the log
    // records.
    int index = 0;
    RSignerInfo signerInfo;
    // The encoding is kept beside the decoded object because signedAttrsAsReceived needs the
    // original bytes of the attributes.
    ByteString signerInfoDer;
    int position = 0;  // the signer's certificate
    ByteString pubKeyInfo;
    // Set by readSigner from the signer info's digest algorithm. It is used for the content
    // digest, the signature and the check of the PSS parameters.
    int hashAlg = 0;
    int pss = 0;
    int saltLength = 0;
    ByteString sig;  // the signature value
};

int PSignedDataProcess::processSignerInfos() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "processSignerInfos", kLastEntered);
    // Checks every signer info, with two kinds of failure. A structural error, such as a missing
    // certificate or a wrong content type, ends the run at once with its code. A signature or
    // message digest that doesn't match is kept in failText, and the run goes on. If signer 1 of 0
    // to 2 fails its signature, signer 2 is still examined, and the result is SIGNATURE_FAILED
    // with the text from signer 1, unless signer 2 meets a structural error.
    if (!m_pSignerInfos) return fail("m_pSignerInfos", 1, kNotParsed);
    delete[] m_pIsSigner;
    // One flag for each position, zeroed by the trailing parentheses. The extra element keeps the
    // array from having length zero. The size is fixed here, so certificates that are to take part
    // as candidates have to be added before this point.
    m_pIsSigner = new (std::nothrow) unsigned char[m_nCertCnt + m_nAddedCertCnt + 1]();
    if (!m_pIsSigner) return fail("m_pIsSigner", 2, "The memory allocation is failed.");
    ByteString failText;
    const int count = m_pSignerInfos->count();
    for (int i = 0; i < count; ++i) {
        funcScope.reenter();
        const int rc = processSignerInfo(i, &failText);
        if (rc != 0) return rc;
    }
    funcScope.reenter();
    // A message with no signer infos, such as one that only carries certificates, doesn't count as
    // verified.
    if (count == 0) return fail("signerInfo", 27, "The Data does not Signed. (Ther signerInfo is empty)");
    // The length of failText is the only sign of a kept failure, so whoever records one must never
    // leave the text empty.
    if (failText.getLength() > 0) return fail("verifySignature", SIGNATURE_FAILED, failText);
    return 0;
}

// Signer info i: its signer, its signature (over the signed attributes, which
// are then checked, or over the content) and its counter-signatures. A failed
// signature is kept in *pFailText, the first one only; the checks of a later
// signer whose signature fails then end there.
int PSignedDataProcess::processSignerInfo(int i, ByteString* pFailText) {
    // Records under the caller's name, also after a nested operation.
    const B514Q::FuncNameScope funcScope(m_pszFuncName, kLastEntered);
    SignerCheck c;
    c.index = i;
    // Fills certificate position, public key and digest algorithm, which the steps below depend
    // on.
    int rc = readSigner(c, funcScope);
    if (rc != 0) return rc;
    // D: what the content digest (or, without signed attributes, the
    // signature) covers.
    ByteString innerValue;
    ByteString* pData = &innerValue;
    // Chooses the covered bytes in three ways. With a digest supplied by the caller, data stays
    // empty, and checkSignedAttrs takes the digest from m_bsContent. PKCS#7 content of a type
    // other than data is reduced to its value, because the digest there leaves out the outer tag
    // and length: 30 03 02 01 05 gives 02 01 05. In other cases m_bsContent is used in place
    // through the pointer, without a copy.
    if (!(m_ucContentOption & 0x01)) {
        if (m_bPKCS7 && m_bsEContentType != qx::oid::kData) {
            ASN1Object asnObj;
            if (asnObj.fromASN1Object(m_bsContent) != 0) return fail("asnObj", 8, asnObj.getErrorInfo());
            innerValue = asnObj.getValue();
        } else {
            pData = &m_bsContent;
        }
    }
    ByteString& data = *pData;
    rc = pssFlagOf(&c.signerInfo, c.hashAlg, &c.pss, &c.saltLength);
    if (rc != 0) return rc;
    ByteString& signature = c.signerInfo.getSignature();
    c.sig = signature;
    // With signed attributes the signature covers them, and they in turn hold the digest of the
    // content. Without them the signature covers the content itself. Bit 0x01 stands for signed
    // and bit 0x02 for unsigned attributes.
    if (c.signerInfo.getBitMask() & 0x01) {
        bool goOn = true;
        rc = checkSignedAttrs(c, data, pFailText, &goOn);
        // goOn is false when this signature failed after an earlier failure had been kept. The 0
        // returned then isn't a success for the message, since pFailText already holds text.
        if (rc != 0 || !goOn) return rc;
    } else {
        if (!verifyKeepingFailure(c, data, pFailText)) return 0;
    }
    if (c.signerInfo.getBitMask() & 0x02) return processUnsignedAttrs(c, funcScope);
    return 0;
}

// The signer info decoded, its signer found among the certificates, its
// digest algorithm read.
int PSignedDataProcess::readSigner(SignerCheck& c, const B514Q::FuncNameScope& funcScope) {
    c.signerInfoDer = m_pSignerInfos->get(c.index);
    if (m_pSignerInfos->getErrorCode() != 0) return fail("m_pSignerInfos", 4, m_pSignerInfos->getErrorInfo());
    if (c.signerInfo.fromASN1Object(c.signerInfoDer) != 0) return fail("signerInfo", 5, c.signerInfo.getErrorInfo());
    // PKCS#7 defines version 1 for signer infos; the CMS form isn't restricted here.
    if (m_bPKCS7 && c.signerInfo.getVersion() != 1) return fail("this", 6, "Only v1 signerInfo supported.");
    int rc = haveValidSignerIdentifier(c.signerInfo.getSid(), &c.position, &c.pubKeyInfo);
    funcScope.reenter();
    if (rc != 0) return fail("this", rc, m_bsErrorInfo);
    PAlgorithmUtil algUtil;
    if (algUtil.parseHashAlgID(c.signerInfo.getDigestAlgorithm(), &c.hashAlg) != 0) {
        return fail("algUtil", 7, algUtil.getErrorInfo());
    }
    // The mark means that a signer info names this certificate. It is set before the signature is
    // checked and stays whatever that check gives. getCaPubs uses it to leave the signers out.
    m_pIsSigner[c.position] = 1;
    return 0;
}

// The signature over `covered`. True to go on with the signer's checks:
// it verifies, or its failure is the first and is kept in *pFailText.
bool PSignedDataProcess::verifyKeepingFailure(SignerCheck& c, ByteString& covered, ByteString* pFailText) {
    PPublicKey publicKey;
    if (verifyAs(publicKey, c.pubKeyInfo, covered, c.sig, c.hashAlg, c.pss, c.saltLength) == 0) return true;
    // The first failure keeps its text; a later one only ends the checks of its own signer.
    if (pFailText->getLength() > 0) return false;
    *pFailText = publicKey.getErrorInfo();
    // The key object may have no text to offer. An empty string would make processSignerInfos
    // report success, so a fixed text takes its place.
    if (pFailText->getLength() <= 0) *pFailText = "The signature does not verify.";
    return true;
}

// The signature over the signed attributes as received, then the attributes:
// content type, message digest of `data`, signing certificate.
int PSignedDataProcess::checkSignedAttrs(SignerCheck& c, ByteString& data, ByteString* pFailText, bool* pGoOn) {
    ByteString attrs;
    // The signature is checked against the received bytes. The decoded attributes are used further
    // down, and only for reading the values.
    signedAttrsAsReceived(c.signerInfoDer, &attrs);
    if (attrs.getLength() <= 0) return fail("pSignedAttrs", 10, c.signerInfo.getErrorInfo());
    if (!verifyKeepingFailure(c, attrs, pFailText)) {
        *pGoOn = false;
        return 0;
    }
    ByteString digest;
    // A digest supplied by the caller is taken as it is. Otherwise the content is hashed with the
    // algorithm of this signer info, so two signers of one message may use different hashes.
    if (m_ucContentOption & 0x01) {
        digest = m_bsContent;
    } else {
        QXHash hash;
        if (hash.DigestData(c.hashAlg, data, &digest, 1) != 0) {
            return fail("hash.DigestData()", 12, hash.getErrorInfo());
        }
    }
    const int i = c.index;
    logOpaque(m_pszFuncName, kLogContent, m_bsContent);
    QX_SD_LOG_HEX(c.signerInfoDer, kLogSignerInfo, i);
    QX_SD_LOG_HEX(attrs, kLogSignedAttrs, i);
    // The cast is needed because the logger takes variable arguments, through which a class object
    // can't be matched with %s.
    QX_SD_LOG(kLogHashOid, static_cast<char*>(c.signerInfo.getDigestAlgorithm()->getAlgorithm()));
    QX_SD_LOG_HEX(c.sig, kLogSignature, i);
    RAttributes* pSignedAttrs = c.signerInfo.getSignedAttres();
    // Tracks whether a messageDigest attribute was met at all. The signature covers only the
    // attributes, so without that one nothing would link it to the content. A missing attribute is
    // therefore treated like a digest that differs.
    bool sawDigest = false;
    for (int j = 0; j < pSignedAttrs->count(); ++j) {
        const int rc = checkSignedAttr(c, pSignedAttrs, j, digest, pFailText, &sawDigest);
        if (rc != 0) return rc;
    }
    if (!sawDigest && pFailText->getLength() <= 0) *pFailText = kDigestMismatch;
    return 0;
}

// Signed attribute j: the content type must be the content's, the message
// digest `digest` (a mismatch is kept in *pFailText), a signing certificate
// the signer's.
int PSignedDataProcess::checkSignedAttr(SignerCheck& c, RAttributes* pSignedAttrs, int j, ByteString& digest,
                                        ByteString* pFailText, bool* pSawDigest) {
    ByteString attrDer = pSignedAttrs->get(j);
    if (pSignedAttrs->getErrorCode() != 0) return fail("pSignedAttrs", 13, pSignedAttrs->getErrorInfo());
    RAttribute attribute;
    if (attribute.fromASN1Object(attrDer) != 0) return fail("attribute", 13, attribute.getErrorInfo());
    ByteString type = attribute.getAttrType();
    if (attribute.getErrorCode() != 0) return fail("attribute", 14, attribute.getErrorInfo());
    // Only the first value of an attribute is read. An attribute of any type without a value is an
    // error, even one that isn't examined below.
    ByteString value = attribute.getAttrValue(0);
    if (attribute.getErrorCode() != 0 || value.getLength() <= 0) return fail("attribute", 15, attribute.getErrorInfo());
    if (type == qx::oid::kContentType) {
        ASN1ObjectIdentifier asnOid;
        if (asnOid.fromASN1Object(value) != 0) return fail("asnOid", 16, asnOid.getErrorInfo());
        // A differing content type ends the whole run with code 17, while a differing digest below
        // is only kept as a failure text.
        if (asnOid.getOID(' ') != m_bsEContentType) {
            return fail("asnOid", 17, "SignedAttrs.ContentType are different from ContentInfo.ContentType.");
        }
    } else if (type == qx::oid::kMessageDigest) {
        ASN1OctetString asnOctet;
        if (asnOctet.fromASN1Object(value) != 0) return fail("asnOctet", 18, asnOctet.getErrorInfo());
        *pSawDigest = true;
        ByteString& received = asnOctet.getValue();
        if (received != digest) {
            if (pFailText->getLength() <= 0) *pFailText = kDigestMismatch;
        } else {
            QX_SD_LOG_HEX(received, kLogInnerDigest, c.index);
            QX_SD_LOG_HEX(digest, "%s", kLogContentDigest);
            QX_SD_LOG("%s", kLogSame);
        }
    } else if (type == qx::oid::kSigningCertificate || type == qx::oid::kSigningCertificateV2) {
        // The position found by readSigner goes along, so the attribute is compared with the
        // certificate whose key was used for the signature.
        return checkSigningCertificate(value, type == qx::oid::kSigningCertificateV2, c.position);
    }
    return 0;
}

// The counter-signatures among the unsigned attributes, each over the
// signer's signature value.
int PSignedDataProcess::processUnsignedAttrs(SignerCheck& c, const B514Q::FuncNameScope& funcScope) {
    // Goes through the unsigned attributes and checks each counterSignature by its first value;
    // other types must merely decode. A counter-signature that doesn't verify isn't kept for later
    // like a signer's own signature: its code ends the run at once.
    RAttributes* pUnsignedAttrs = c.signerInfo.getUnsignedAttrs();
    for (int j = 0; j < pUnsignedAttrs->count(); ++j) {
        ByteString attrDer = pUnsignedAttrs->get(j);
        if (pUnsignedAttrs->getErrorCode() != 0) return fail("pUnsignedAttrs", 25, pUnsignedAttrs->getErrorInfo());
        RAttribute attribute;
        if (attribute.fromASN1Object(attrDer) != 0) return fail("attribute", 24, attribute.getErrorInfo());
        ByteString type = attribute.getAttrType();
        if (attribute.getErrorCode() != 0) return fail("attribute", 25, attribute.getErrorInfo());
        if (type != qx::oid::kCountersignature) continue;
        ByteString value = attribute.getAttrValue(0);
        if (attribute.getErrorCode() != 0 || value.getLength() <= 0) {
            return fail("attribute", 26, attribute.getErrorInfo());
        }
        const int rc = processCounterSignature(value, c.sig);
        funcScope.reenter();
        if (rc != 0) return fail("this", rc, m_bsErrorInfo);
    }
    return 0;
}

int PSignedDataProcess::processCounterSignature(ByteString& bsCounterSignature, ByteString& bsSignature) {
    // Checks one chain of counter-signatures from the outside inwards. If the signer's signature
    // is s0, the first level signs s0 and yields s1, and a level nested in its unsigned attributes
    // signs s1. A nested level lies inside the bytes of the one above, so it is shorter each time
    // and the loop comes to an end. m_pIsSigner must already be allocated, which
    // processSignerInfos does before it gets here.
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "processCounterSignature", kLastEntered);
    // Working variables, since both move on with every level. The caller's signature value is
    // needed again when the signer has a second counterSignature attribute.
    ByteString value = bsCounterSignature;
    ByteString countersigned = bsSignature;
    // Nested counter-signatures are followed in a loop; each level signs the
    // signature value of the level above it.
    for (;;) {
        RSignerInfo counterSignature;
        if (counterSignature.fromASN1Object(value) != 0) {
            return fail("counterSignature", 1, counterSignature.getErrorInfo());
        }
        int position = 0;
        ByteString pubKeyInfo;
        int rc = haveValidSignerIdentifier(counterSignature.getSid(), &position, &pubKeyInfo);
        funcScope.reenter();
        if (rc != 0) return fail("this", rc, m_bsErrorInfo);
        PAlgorithmUtil algUtil;
        int hashAlg = 0;
        if (algUtil.parseHashAlgID(counterSignature.getDigestAlgorithm(), &hashAlg) != 0) {
            return fail("algUtil", 3, algUtil.getErrorInfo());
        }
        // Counter-signers are marked too, so getCaPubs doesn't return their certificates as CA
        // certificates.
        m_pIsSigner[position] = 1;
        int pss = 0, saltLength = 0;
        rc = pssFlagOf(&counterSignature, hashAlg, &pss, &saltLength);
        if (rc != 0) return rc;
        ByteString sig = counterSignature.getSignature();
        PPublicKey publicKey;
        if (!(counterSignature.getBitMask() & 0x01)) {
            // Without signed attributes the signature covers the signature value of the level
            // above directly.
            if (verifyAs(publicKey, pubKeyInfo, countersigned, sig, hashAlg, pss, saltLength) != 0) {
                return fail("pulicKey", SIGNATURE_FAILED, publicKey.getErrorInfo());
            }
            // A level without signed attributes can still carry the next
            // level, which is checked like any other.
            rc = nextCounterSignature(&counterSignature, &value);
            // An empty value means that there is no deeper level, and rc is then 0: the whole
            // chain has been checked.
            if (rc != 0 || value.getLength() <= 0) return rc;
            countersigned = sig;
            continue;
        }
        ByteString attrs;
        // Must happen before nextCounterSignature, which overwrites value with the next level.
        signedAttrsAsReceived(value, &attrs);
        if (attrs.getLength() <= 0) return fail("pSignedAttrs", 5, counterSignature.getErrorInfo());
        if (verifyAs(publicKey, pubKeyInfo, attrs, sig, hashAlg, pss, saltLength) != 0) {
            return fail("pulicKey", SIGNATURE_FAILED, publicKey.getErrorInfo());
        }
        QXHash hash;
        ByteString digest;
        // What a counter-signature covers is the signature value of the level above, not the
        // content of the message.
        if (hash.DigestData(hashAlg, countersigned, &digest, 1) != 0) {
            return fail("hash.DigestData()", 12, hash.getErrorInfo());
        }
        RAttributes* pSignedAttrs = counterSignature.getSignedAttres();
        bool digestMatched = false;
        for (int j = 0; j < pSignedAttrs->count(); ++j) {
            ByteString attrDer = pSignedAttrs->get(j);
            RAttribute attribute;
            if (pSignedAttrs->getErrorCode() != 0 || attribute.fromASN1Object(attrDer) != 0) {
                return fail("attribute", 7, attribute.getErrorInfo());
            }
            ByteString type = attribute.getAttrType();
            if (attribute.getErrorCode() != 0) return fail("attribute", 8, attribute.getErrorInfo());
            ByteString attrValue = attribute.getAttrValue(0);
            if (attribute.getErrorCode() != 0 || attrValue.getLength() <= 0) {
                return fail("attribute", 9, attribute.getErrorInfo());
            }
            // Other attributes only have to decode and hold a value. No content type is compared
            // at this level, since a counter-signature covers a signature value and has no content
            // type of its own.
            if (type != qx::oid::kMessageDigest) continue;
            ASN1OctetString asnOctet;
            if (asnOctet.fromASN1Object(attrValue) != 0) return fail("asnOctet", 11, asnOctet.getErrorInfo());
            // Each messageDigest attribute met has to match; one that differs ends the check even
            // if another one fits.
            if (asnOctet.getValue() != digest) return fail("Signed Attribute", 13, "Content Hash value is not same.");
            digestMatched = true;
        }
        if (!digestMatched) return fail("Signed Attribute", 13, "Content Hash value is not same.");
        rc = nextCounterSignature(&counterSignature, &value);
        if (rc != 0 || value.getLength() <= 0) return rc;
        countersigned = sig;
    }
}

// The first value of the first counterSignature attribute among the unsigned
// attributes of a counter-signature; empty when there is none.
int PSignedDataProcess::nextCounterSignature(RSignerInfo* pCounterSignature, ByteString* pNext) {
    pNext->empty();
    // Returns success with an empty *pNext when there are no unsigned attributes, which the caller
    // reads as the end of the chain.
    if (!(pCounterSignature->getBitMask() & 0x02)) return 0;
    RAttributes* pUnsignedAttrs = pCounterSignature->getUnsignedAttrs();
    // The loop stops at the first non-empty value, so further counterSignature attributes on the
    // same level aren't followed.
    for (int j = 0; j < pUnsignedAttrs->count() && pNext->getLength() <= 0; ++j) {
        ByteString attrDer = pUnsignedAttrs->get(j);
        RAttribute attribute;
        if (pUnsignedAttrs->getErrorCode() != 0 || attribute.fromASN1Object(attrDer) != 0) {
            return fail("attribute", 14, attribute.getErrorInfo());
        }
        ByteString type = attribute.getAttrType();
        if (attribute.getErrorCode() != 0) return fail("attribute", 15, attribute.getErrorInfo());
        if (type == qx::oid::kCountersignature) *pNext = attribute.getAttrValue(0);
    }
    return 0;
}

// ---- getters ----------------------------------------------------------------

int PSignedDataProcess::readSignerInfo(int nIndex, RSignerInfo* pSignerInfo) {
    // Shared by the getters for one signer info. It decodes the entry anew on each call into the
    // caller's object, so nothing is cached and the getters don't affect each other. The index
    // isn't tested here; the list reports a bad one through its error code. There is no name
    // scope, so an error appears under the name of the getter that called.
    if (!m_pSignerInfos) return fail("m_pSignerInfos", 1, kNotParsed);
    ByteString der = m_pSignerInfos->get(nIndex);
    if (m_pSignerInfos->getErrorCode() != 0) return fail("m_pSignerInfos", 2, m_pSignerInfos->getErrorInfo());
    if (pSignerInfo->fromASN1Object(der) != 0) return fail("signerInfo", 3, pSignerInfo->getErrorInfo());
    return 0;
}

// Counts signer infos, not certificates. Before a parse it gives 0 without recording an error,
// whereas getSignerInfoCnt records kNotParsed and also gives 0.
int PSignedDataProcess::getSignerCertCnt() { return m_pSignerInfos ? m_pSignerInfos->count() : 0; }

int PSignedDataProcess::getSignerInfoCnt() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignerInfoCnt", kLastEntered);
    if (!m_pSignerInfos) {
        fail("m_pSignerInfos", 1, kNotParsed);
        return 0;
    }
    return m_pSignerInfos->count();
}

int PSignedDataProcess::getSignerInfo(int nIndex, ByteString* pSignerInfo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignerInfo", kLastEntered);
    if (!m_pSignerInfos) return fail("m_pSignerInfos", 1, kNotParsed);
    ByteString der = m_pSignerInfos->get(nIndex);
    if (m_pSignerInfos->getErrorCode() != 0) return fail("m_pSignerInfos", 2, m_pSignerInfos->getErrorInfo());
    *pSignerInfo = der;
    return 0;
}

// Returns a reference to m_bsOutput, which getSignerAttribute writes as well, so the caller should
// copy the value before calling another getter. On failure the reference shows whatever an earlier
// call left there, and only m_nErrorCode tells the difference.
ByteString& PSignedDataProcess::getSignerCert(int nIndex) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignerCert", kLastEntered);
    RSignerInfo signerInfo;
    const int rc = readSignerInfo(nIndex, &signerInfo);
    if (rc != 0) {
        m_nErrorCode = rc;
        return m_bsOutput;
    }
    int position = 0;
    ByteString pubKeyInfo;
    // The certificate isn't stored with the signer info; it is searched for again in the same way
    // as during verification, so both arrive at the same position.
    if (haveValidSignerIdentifier(signerInfo.getSid(), &position, &pubKeyInfo) != 0) {
        funcScope.reenter();
        failAndSetErrorCode("this", 4, m_bsErrorInfo);
        return m_bsOutput;
    }
    funcScope.reenter();
    ByteString cert;
    const int readRc = readCandidate(position, &cert, 6, 7);
    if (readRc != 0) {
        m_nErrorCode = readRc;
        return m_bsOutput;
    }
    m_bsOutput = cert;
    return m_bsOutput;
}

int PSignedDataProcess::getCaPubs(ByteString* pCaPubs) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCaPubs", kLastEntered);
    // Returns the embedded certificates that no signer or counter-signer uses, encoded as one
    // list. The marks come from processSignerInfos, so a parse without verification isn't enough.
    // Certificates given through addSignerCert are left out. With three embedded certificates and
    // the signer at position 1, the result holds those at 0 and 2.
    if (!m_pIsSigner) return fail("m_pCerts", 1, "You must processSignerInfos.");
    RPCaPubs caPubs;
    for (int pos = 0; pos < m_nCertCnt; ++pos) {
        if (m_pIsSigner[pos]) continue;
        ByteString der = m_pCerts->getComponent(pos);
        if (m_pCerts->getErrorCode() != 0) return fail("m_pCerts", 1, m_pCerts->getErrorInfo());
        RCertificate cert;
        if (cert.fromASN1Object(der) != 0) return fail("cert", 2, cert.getErrorInfo());
        if (caPubs.add(&cert) != 0) return fail("caPubs", 3, caPubs.getErrorInfo());
    }
    // When every embedded certificate belongs to a signer, or none is embedded, the call fails
    // with code 5 and doesn't return an empty list.
    if (caPubs.count() == 0) return fail("caPubs", 5, "The CaPubs does not exist.");
    ByteString& enc = caPubs.toASN1Object();
    if (caPubs.getErrorCode() != 0) return fail("caPubs", 4, caPubs.getErrorInfo());
    *pCaPubs = enc;
    return 0;
}

int PSignedDataProcess::getSignerAttribute(bool bSigned, int nSignerIndex, int nAttrIndex, int* pCount,
                                           ByteString* pType, ByteString* pValue) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignerAttribute", kLastEntered);
    // Serves signed and unsigned attributes in two modes. With pCount set, it only counts, ignores
    // nAttrIndex and reports 0 for a missing set. With pCount null, it reads the attribute at
    // nAttrIndex, and a missing set is an error. pType and pValue may each be null when the caller
    // doesn't want that part. m_bsOutput is overwritten in the second mode.
    RSignerInfo signerInfo;
    const int rc = readSignerInfo(nSignerIndex, &signerInfo);
    if (rc != 0) return rc;
    const unsigned char bit = bSigned ? 0x01 : 0x02;
    RAttributes* pAttrs = bSigned ? signerInfo.getSignedAttres() : signerInfo.getUnsignedAttrs();
    const bool present = (signerInfo.getBitMask() & bit) != 0;
    if (pCount) {
        *pCount = present ? pAttrs->count() : 0;
        return 0;
    }
    // The presence test comes first, so an absent set gives the same error as an index outside 0
    // to count - 1.
    if (!present || nAttrIndex < 0 || nAttrIndex >= pAttrs->count()) {
        return fail("pAttrs", 4, "The attribute index is out of range.");
    }
    m_bsOutput = pAttrs->get(nAttrIndex);
    if (pAttrs->getErrorCode() != 0) return fail("pAttrs", 4, pAttrs->getErrorInfo());
    RAttribute attr;
    if (attr.fromASN1Object(m_bsOutput) != 0) return fail("attr", 5, attr.getErrorInfo());
    ByteString type = attr.getAttrType();
    if (attr.getErrorCode() != 0) return fail("attr", 6, attr.getErrorInfo());
    ByteString value = attr.getAttrValue(0);
    if (attr.getErrorCode() != 0) return fail("attr", 7, attr.getErrorInfo());
    if (pType) *pType = type;
    if (pValue) *pValue = value;
    return 0;
}

int PSignedDataProcess::getSigningTime(int nIndex, long* pTime) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSigningTime", kLastEntered);
    *pTime = 0;
    int count = 0;
    if (getSignerAttribute(true, nIndex, 0, &count, nullptr, nullptr) != 0) {
        funcScope.reenter();
        return fail("index", 1, m_bsErrorInfo);
    }
    for (int j = 0; j < count; ++j) {
        ByteString type, value;
        if (getSignerAttribute(true, nIndex, j, nullptr, &type, &value) != 0) {
            funcScope.reenter();
            return fail("index", 2, m_bsErrorInfo);
        }
        // The loop doesn't stop at a match, so with several such attributes the last one stands.
        if (type != qx::oid::kSigningTime) continue;
        RTime time;
        if (time.fromASN1Object(value) != 0) {
            funcScope.reenter();
            return fail("time", 3, time.getErrorInfo());
        }
        *pTime = time.getTime();
    }
    return 0;
}

int PSignedDataProcess::getTobeSignedData(ByteString* pContent) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getTobeSignedData", kLastEntered);
    *pContent = m_bsContent;
    return 0;
}

int PSignedDataProcess::getEContentType(ByteString* pContentType) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getEContentType", kLastEntered);
    *pContentType = m_bsEContentType;
    return 0;
}

int PSignedDataProcess::getSignerInfo_Version(int nIndex, int* pVersion) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignerInfo_Version", kLastEntered);
    RSignerInfo signerInfo;
    const int rc = readSignerInfo(nIndex, &signerInfo);
    if (rc != 0) return rc;
    *pVersion = static_cast<int>(signerInfo.getVersion());
    return 0;
}

int PSignedDataProcess::getSignerInfo_SID(int nIndex, int* pType) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignerInfo_SID", kLastEntered);
    RSignerInfo signerInfo;
    const int rc = readSignerInfo(nIndex, &signerInfo);
    if (rc != 0) return rc;
    // The numbers returned, 0 for issuer and serial number and 1 for a key identifier, belong to
    // this interface and are independent of the CHOICE constants. They tell the caller which of
    // the two getters below will succeed.
    switch (signerInfo.getSid()->getBitMask()) {
        case RSignerIdentifier::CHOICE_ISSUER_AND_SERIAL:
            *pType = 0;
            return 0;
        case RSignerIdentifier::CHOICE_SUBJECT_KEY_ID:
            *pType = 1;
            return 0;
        default:
            return fail("ucBitMask", 3, "Unknown SignerIdentifierType.");
    }
}

int PSignedDataProcess::getSignerInfo_SID_IssAndSerialNum(int nIndex, ByteString* pIssuer, ByteString* pSerial) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignerInfo_SID_IssAndSerialNum", kLastEntered);
    RSignerInfo signerInfo;
    const int rc = readSignerInfo(nIndex, &signerInfo);
    if (rc != 0) return rc;
    RSignerIdentifier* pSid = signerInfo.getSid();
    if (pSid->getBitMask() != RSignerIdentifier::CHOICE_ISSUER_AND_SERIAL) {
        return fail("ucBitMask", 3, "The signerIdentifierType is not IssuerAndSerialNumber.");
    }
    RIssuerAndSerialNumber* pIssuerAndSerialNum = pSid->getIssuerAndSerialNumber();
    ByteString issuer;
    // The issuer is returned as text and the serial number in the form that getSerialNumber(false)
    // gives. getIssuerAndSerialNumSignerInfo and getCertsByIssueandSerialNumber convert in the
    // same way before comparing, so both outputs can be passed to them.
    if (UDNSettings::RDN2Str(pIssuerAndSerialNum->getIssuer(), &issuer) != 0) {
        return fail("UDNSettings::RDN2Str", 3, "The Issuer name is wrong fomat.");
    }
    *pIssuer = issuer;
    *pSerial = pIssuerAndSerialNum->getSerialNumber(false);
    return 0;
}

int PSignedDataProcess::getSignerInfo_SID_SubjectKeyID(int nIndex, ByteString* pKeyId) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignerInfo_SID_SubjectKeyID", kLastEntered);
    RSignerInfo signerInfo;
    const int rc = readSignerInfo(nIndex, &signerInfo);
    if (rc != 0) return rc;
    RSignerIdentifier* pSignerID = signerInfo.getSid();
    if (pSignerID->getBitMask() != RSignerIdentifier::CHOICE_SUBJECT_KEY_ID) {
        return fail("ucBitMask", 5, "The signerIdentifierType is not SubjectKeyIdentifier.");
    }
    ByteString keyId = pSignerID->getSubjectKeyIdentifier();
    if (pSignerID->getErrorCode() != 0) return fail("pSignerID", 4, pSignerID->getErrorInfo());
    *pKeyId = keyId;
    return 0;
}

int PSignedDataProcess::algorithmOid(RAlgorithmIdentifier* pAlg, const char* label, ByteString* pOid) {
    // Common end of the two algorithm getters. *pOid is written only on success, and label is the
    // object name that appears in the error record.
    ByteString oid = pAlg->getAlgorithm();
    if (pAlg->getErrorCode() != 0) return fail(label, 4, pAlg->getErrorInfo());
    *pOid = oid;
    return 0;
}

int PSignedDataProcess::getSignerInfo_DigestAlg(int nIndex, ByteString* pOid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignerInfo_DigestAlg", kLastEntered);
    RSignerInfo signerInfo;
    const int rc = readSignerInfo(nIndex, &signerInfo);
    return rc != 0 ? rc : algorithmOid(signerInfo.getDigestAlgorithm(), "pDigestAlg", pOid);
}

int PSignedDataProcess::getSignerInfo_SignAlg(int nIndex, ByteString* pOid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignerInfo_SignAlg", kLastEntered);
    RSignerInfo signerInfo;
    const int rc = readSignerInfo(nIndex, &signerInfo);
    return rc != 0 ? rc : algorithmOid(signerInfo.getSignatureAlgorithm(), "pSignAlg", pOid);
}

int PSignedDataProcess::getSignerInfo_Signature(int nIndex, ByteString* pSignature) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignerInfo_Signature", kLastEntered);
    RSignerInfo signerInfo;
    const int rc = readSignerInfo(nIndex, &signerInfo);
    if (rc != 0) return rc;
    ByteString sig = signerInfo.getSignature();
    if (signerInfo.getErrorCode() != 0) return fail("signerInfo", 4, signerInfo.getErrorInfo());
    *pSignature = sig;
    return 0;
}

int PSignedDataProcess::getSignerInfo_SignedAttributes(int nIndex, ByteString* pAttrs) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignerInfo_SignedAttributes", kLastEntered);
    RSignerInfo signerInfo;
    const int rc = readSignerInfo(nIndex, &signerInfo);
    if (rc != 0) return rc;
    RAttributes* pSignedAttrs = signerInfo.getSignedAttres();
    if (!(signerInfo.getBitMask() & 0x01)) return fail("pSignedAttrs", 4, "The signer info has no signed attributes.");
    // This is a new encoding of the decoded attributes. The signature is checked over the received
    // bytes from signedAttrsAsReceived, so this result isn't the input for such a check.
    ByteString enc = pSignedAttrs->toASN1Object();
    if (pSignedAttrs->getErrorCode() != 0) return fail("pSignedAttrs", 4, pSignedAttrs->getErrorInfo());
    *pAttrs = enc;
    return 0;
}

int PSignedDataProcess::getSignerInfo_SignedAttributeCnt(int nIndex, int* pCount) {
    // pCount must not be null here: a null pointer would select the other mode of
    // getSignerAttribute, which reads the attribute at index 0.
    return getSignerAttribute(true, nIndex, 0, pCount, nullptr, nullptr);
}

int PSignedDataProcess::getSignerInfo_SignedAttribute(int nIndex, int nAttrIndex, ByteString* pType,
                                                      ByteString* pValue) {
    return getSignerAttribute(true, nIndex, nAttrIndex, nullptr, pType, pValue);
}

int PSignedDataProcess::getSignerInfo_UnSignedAttributeCnt(int nIndex, int* pCount) {
    return getSignerAttribute(false, nIndex, 0, pCount, nullptr, nullptr);
}

int PSignedDataProcess::getSignerInfo_UnSignedAttribute(int nIndex, int nAttrIndex, ByteString* pType,
                                                        ByteString* pValue) {
    return getSignerAttribute(false, nIndex, nAttrIndex, nullptr, pType, pValue);
}

int PSignedDataProcess::getSignerInfos(ByteString* pSignerInfos) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignerInfos", kLastEntered);
    if (!m_pSignerInfos) return fail("m_pSignerInfos", 1, kNotParsed);
    ByteString enc = m_pSignerInfos->toASN1Object();
    if (m_pSignerInfos->getErrorCode() != 0) return fail("m_pSignerInfos", 2, m_pSignerInfos->getErrorInfo());
    *pSignerInfos = enc;
    return 0;
}

int PSignedDataProcess::getDigestAlgorithmCnt() { return m_pDigestAlgorithmIds ? m_pDigestAlgorithmIds->count() : 0; }

int PSignedDataProcess::getDigestAlgorithmIdentifier(int nIndex, ByteString* pAlgId) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getDigestAlgorithmIdentifier", kLastEntered);
    if (!m_pDigestAlgorithmIds) return fail("m_pDigestAlgorithmIds", 1, kNotParsed);
    ByteString der = m_pDigestAlgorithmIds->get(nIndex);
    if (m_pDigestAlgorithmIds->getErrorCode() != 0) {
        return fail("m_pDigestAlgorithmIds", 1, m_pDigestAlgorithmIds->getErrorInfo());
    }
    *pAlgId = der;
    return 0;
}

int PSignedDataProcess::getDigestAlgorithm(int nIndex, ByteString* pOid) {
    ByteString der;
    // Called before this method opens its own scope, because the nested getter opens one too.
    // Errors recorded afterwards then carry this method's name, while an error of the nested call
    // keeps its own code.
    const int rc = getDigestAlgorithmIdentifier(nIndex, &der);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getDigestAlgorithm", kLastEntered);
    if (rc != 0) return rc;
    RAlgorithmIdentifier algId;
    if (algId.fromASN1Object(der) != 0) return fail("algId", 2, algId.getErrorInfo());
    ByteString oid = algId.getAlgorithm();
    if (algId.getErrorCode() != 0) return fail("algId", 3, algId.getErrorInfo());
    *pOid = oid;
    return 0;
}

int PSignedDataProcess::getCRLs(ByteString* pCRLs) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCRLs", kLastEntered);
    if (m_bsCRLs.getLength() <= 0) return fail("m_bsCRLs", 1, "The CRLs does not exist.");
    *pCRLs = m_bsCRLs;
    return 0;
}

int PSignedDataProcess::getCRLCnt() { return m_pCRLs ? m_pCRLs->getComponentCount() : 0; }

int PSignedDataProcess::getCRL(int nIndex, ByteString* pCRL) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCRL", kLastEntered);
    if (m_bsCRLs.getLength() <= 0 || !m_pCRLs) return fail("m_bsCRLs", 1, "The CRLs does not exist.");
    ByteString der = m_pCRLs->getComponent(nIndex);
    if (m_pCRLs->getErrorCode() != 0) return fail("m_pCRLs", 2, m_pCRLs->getErrorInfo());
    *pCRL = der;
    return 0;
}

int PSignedDataProcess::getCertSet(ByteString* pCertSet) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCertSet", kLastEntered);
    // The field comes back with its [0] tag, 0xA0, as it was received.
    if (m_bsCertSet.getLength() <= 0) return fail("m_bsCertSet", 1, "The SignedData does not have certificates.");
    *pCertSet = m_bsCertSet;
    return 0;
}

int PSignedDataProcess::getCerts(int nIndex, ByteString* pCertChoice) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCerts", kLastEntered);
    // nIndex counts the elements of the received set, before processCertificateSet flattens it.
    // With one plain certificate and one pair with a path of two, the valid indexes are 0 and 1,
    // although there are four positions. The element is returned in its encoded form whatever its
    // kind; getCert goes further and extracts the certificate.
    if (m_bsCertSet.getLength() <= 0) return fail("m_pCertSet", 1, "SignedData does not have certificates.");
    // The field keeps its [0] tag: read it as the SET it stands for.
    ByteString set = m_bsCertSet;
    set.setAt(0, 0x31);
    RCertificateSet certSet;
    if (certSet.fromASN1Object(set) != 0) return fail("certSet", 2, certSet.getErrorInfo());
    ByteString element = certSet.get(nIndex);
    if (certSet.getErrorCode() != 0) return fail("certSet", 3, certSet.getErrorInfo());
    *pCertChoice = element;
    return 0;
}

int PSignedDataProcess::getCert(int nIndex, ByteString* pCert) {
    ByteString element;
    const int rc = getCerts(nIndex, &element);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCert", kLastEntered);
    if (rc != 0) return fail("this", 1, m_bsErrorInfo);
    RCertificateChoices certChoices;
    if (certChoices.fromASN1Object(element) != 0) return fail("certChoices", 3, certChoices.getErrorInfo());
    if (certChoices.getBitMask() == RCertificateChoices::CHOICE_CERTIFICATE) {
        ByteString der = certChoices.getCertificate();
        if (certChoices.getErrorCode() != 0) return fail("certChoices", 4, certChoices.getErrorInfo());
        *pCert = der;
        return 0;
    }
    if (certChoices.getBitMask() == RCertificateChoices::CHOICE_OTHER_1) {
        // For a user certificate with its path, only the user certificate is returned. As in
        // processCertificateSet, the kept bytes come before a new encoding, so both methods give
        // the same certificate bytes.
        ByteString pair = certChoices.getCertificates();
        if (certChoices.getErrorCode() != 0) return fail("certChoices", 5, certChoices.getErrorInfo());
        RCertificates certs;
        if (certs.fromASN1Object(pair) != 0) return fail("certs", 6, certs.getErrorInfo());
        RCertificate* pUser = certs.getUserCertificate();
        ByteString der = pUser->getOrgCert();
        if (der.getLength() <= 0) {
            der = pUser->toASN1Object();
            if (pUser->getErrorCode() != 0) return fail("pCert", 8, pUser->getErrorInfo());
        }
        *pCert = der;
    }
    return 0;
}

int PSignedDataProcess::getIssuerAndSerialNumSignerInfo(ByteString& bsIssuer, ByteString& bsSerial,
                                                        ByteString* pSignerInfo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getIssuerAndSerialNumSignerInfo", kLastEntered);
    if (!m_pSignerInfos) return fail("m_pSignerInfos", 1, kNotParsed);
    for (int i = 0; i < m_pSignerInfos->count(); ++i) {
        RSignerInfo signerInfo;
        const int rc = readSignerInfo(i, &signerInfo);
        if (rc != 0) return rc;
        RSignerIdentifier* pSid = signerInfo.getSid();
        // Signer infos identified by a key identifier are passed over; getSubKeyIdentSignerInfo
        // finds those.
        if (pSid->getBitMask() != RSignerIdentifier::CHOICE_ISSUER_AND_SERIAL) continue;
        RIssuerAndSerialNumber* pIssuerAndSerialNum = pSid->getIssuerAndSerialNumber();
        ByteString issuer;
        if (UDNSettings::RDN2Str(pIssuerAndSerialNum->getIssuer(), &issuer) != 0) {
            return fail("UDNSettings::RDN2Str", 4, "Making DN sequence is failed.");
        }
        ByteString serial = pIssuerAndSerialNum->getSerialNumber(false);
        if (pIssuerAndSerialNum->getErrorCode() != 0) {
            return fail("pIssuerAndSerialNum", 5, pIssuerAndSerialNum->getErrorInfo());
        }
        // Names are compared by CompareByName and not byte by byte, while the serial number has to
        // be equal in the form of getSerialNumber(false). The first signer info that fits is
        // returned in its encoded form.
        if (UDNSettings::CompareByName(issuer, bsIssuer) == 0 && serial == bsSerial) {
            *pSignerInfo = m_pSignerInfos->get(i);
            return 0;
        }
    }
    return fail("DN&Serial", 6, "Not found");
}

int PSignedDataProcess::getSubKeyIdentSignerInfo(ByteString& bsKeyId, ByteString* pSignerInfo) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSubKeyIdentSignerInfo", kLastEntered);
    if (!m_pSignerInfos) return fail("m_pSignerInfos", 1, kNotParsed);
    for (int i = 0; i < m_pSignerInfos->count(); ++i) {
        RSignerInfo signerInfo;
        const int rc = readSignerInfo(i, &signerInfo);
        if (rc != 0) return rc;
        RSignerIdentifier* pSignerId = signerInfo.getSid();
        if (pSignerId->getBitMask() != RSignerIdentifier::CHOICE_SUBJECT_KEY_ID) continue;
        ByteString keyId = pSignerId->getSubjectKeyIdentifier();
        if (pSignerId->getErrorCode() != 0) return fail("pSignerId", 4, pSignerId->getErrorInfo());
        // The key identifier is compared as raw bytes against the one in the signer info. No
        // certificate is consulted, so this also works when the signer's certificate isn't
        // available.
        if (keyId == bsKeyId) {
            *pSignerInfo = m_pSignerInfos->get(i);
            return 0;
        }
    }
    return fail("bsSubKey", 5, "Signer info can not found.");
}

int PSignedDataProcess::getCertsByIssueandSerialNumber(ByteString& bsIssuer, ByteString& bsSerial, ByteString* pCert) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCertsByIssueandSerialNumber", kLastEntered);
    // Searches embedded certificates first and added ones after them, like the signer search, but
    // takes the issuer as text. An unreadable certificate before the match ends the search with an
    // error.
    const int total = m_nCertCnt + m_nAddedCertCnt;
    for (int pos = 0; pos < total; ++pos) {
        ByteString der;
        const int rc = readCandidate(pos, &der, 1, 2);
        if (rc != 0) return rc;
        RCertificate cert;
        if (cert.fromASN1Object(der) != 0) return fail("cert", 3, cert.getErrorInfo());
        RTBSCertificate* pTBSCert = cert.getTBSCertificate();
        ByteString issuer;
        if (UDNSettings::RDN2Str(pTBSCert->getIssuer(), &issuer) != 0) {
            return fail("UDNSettings::RDN2Str", 4, "Making DN string is failed.");
        }
        ByteString serial = pTBSCert->getSerialNumber(false);
        if (pTBSCert->getErrorCode() != 0) return fail("pTBSCert", 5, pTBSCert->getErrorInfo());
        if (UDNSettings::CompareByName(issuer, bsIssuer) == 0 && serial == bsSerial) {
            *pCert = der;
            return 0;
        }
    }
    return fail("m_pCertSet", 6, "There is not a certificate match for issuer and serialnumber.");
}

int PSignedDataProcess::getCertsBySubjectkey(ByteString& bsKeyId, ByteString* pCert) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCertsBySubjectkey", kLastEntered);
    const int total = m_nCertCnt + m_nAddedCertCnt;
    for (int pos = 0; pos < total; ++pos) {
        ByteString der;
        const int rc = readCandidate(pos, &der, 2, 3);
        if (rc != 0) return rc;
        RCertificate cert;
        if (cert.fromASN1Object(der) != 0) return fail("cert", 4, cert.getErrorInfo());
        RSubjectPublicKeyInfo* pPubKeyInfo = cert.getTBSCertificate()->getSubjectPublicKeyInfo();
        ByteString keyBits = pPubKeyInfo->getSubjectPublicKey();
        if (pPubKeyInfo->getErrorCode() != 0) return fail("pPubKeyInfo", 5, pPubKeyInfo->getErrorInfo());
        QXHash hash;
        ByteString digest;
        // The key identifier is computed for each candidate as the SHA-1 digest of its
        // subjectPublicKey bits. Unlike haveValidSignerIdentifier, this search doesn't look at the
        // subjectKeyIdentifier extension, so bsKeyId has to be that 20-byte digest.
        if (hash.DigestData(kSha1, keyBits, &digest, 1) != 0) return fail("hash.DigestData()", 6, hash.getErrorInfo());
        if (digest == bsKeyId) {
            *pCert = der;
            return 0;
        }
    }
    return fail("m_pCerts", 7, "There is not a certificate match for publickey.");
}

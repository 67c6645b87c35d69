/*
 * Builds a SignedData, in PKCS #7 or CMS form, from a content or its digest, signers, certificates
 * and CRLs. The setters record the content and raise flag bits; getTBSData turns these into the
 * octets to sign and keeps the signed attributes; addSignerInfo puts the attributes and signature
 * into a SignerInfo, and makeSignedData encodes the collected lists. With a private key at hand,
 * addSignerCert and addSignerCerts run the signing steps themselves. For a key held elsewhere,
 * getTBSData gives the octets to sign and composeSignedData takes the finished signature. Both
 * routes share m_nHashAlg, m_pSignedAttrs and the flags, so content and attribute settings must be
 * made before getTBSData runs.
 */
#include "PSignedData.h"

#include <algorithm>
#include <new>
#include <vector>

#include "ASN1Object.h"
#include "ASN1ObjectIdentifier.h"
#include "ASN1OctetString.h"
#include "ASN1Sequence.h"
#include "DerAssembly.h"
#include "ObjectIdentifiers.h"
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

namespace {

// Stands in wherever a caller passes 0 as the hash algorithm, and makes the key identifiers in
// addSignerInfo.
const int kSha1 = 1011;

const unsigned char kLogInfoBit = 0x10;  // INFO records are written
constexpr auto& kAllocFailed = qx::SignerInfoParts::kAllocFailed;

void logContent(const char* func, const char* label, ByteString& content) {
    // Contents can be anything a caller signs: only the length and a digest
    // of it reach the log.
    if (!(ULog::m_ucLogLevel & kLogInfoBit)) return;
    // Reached only when INFO records are written, so a large content is not hashed for nothing.
    QXHash hash;
    ByteString digest;
    // A failed digest still leaves a record with the label and the length.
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
    // Works in two passes, because a DER header states the length of what follows: the first adds
    // up the lengths, the second writes. For 200 content octets the OCTET STRING takes 1 + 2 + 200
    // = 203 octets and the [0] around it 206. With an 11-octet type the content info holds 217
    // octets and takes 220 in all.
    ASN1Sequence signedData;
    if (signedData.fromASN1Object(der.getBuffer(), static_cast<int>(der.getLength()), false) != 0) return 1;
    const int count = signedData.getComponentCount();
    // Version, digest algorithms, content info and signer infos are the mandatory components;
    // certificates and CRLs may add to the four.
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
        // A content info with more than its type is refused, since the appended [0] would then be
        // a second content.
        if (p[0] != 0x30 || info.fromASN1Object(p, n, false) != 0 || info.getComponentCount() != 1) return 1;
        infoLength = static_cast<unsigned long>(info.getLength()) + explicitTag;
        contentLength += DerAssembly::tlvLength(infoLength);
    }
    DerAssembly out;
    // contentInfo gets the length of the whole SignedData including its own header, as that
    // complete SEQUENCE is what the explicit tag encloses.
    if (pWrapType && out.contentInfo(*pWrapType, DerAssembly::tlvLength(contentLength)) != 0) return 1;
    if (out.header(0x30, contentLength) != 0) return 1;
    for (int i = 0; i < count; ++i) {
        unsigned char* p = nullptr;
        int n = 0;
        // The same component was read and checked in the first pass, so the results are not tested
        // again here or for the content info below.
        signedData.getComponent(i, &p, &n);
        if (i != 2) {
            out.add(p, n);
            continue;
        }
        ASN1Sequence info;
        info.fromASN1Object(p, n, false);
        if (out.header(0x30, infoLength) != 0) return 1;
        // Copies only what is inside the old SEQUENCE; its header was replaced by the one with the
        // larger length just written.
        out.add(info.contentPtr(), info.getLength());
        if (out.header(0xA0, octets) != 0) return 1;
        if (out.header(0x04, static_cast<unsigned long>(content.getLength())) != 0) return 1;
        out.add(content.getBuffer(), content.getLength());
    }
    return out.into(pOut);
}

}  // namespace

// The flag bytes start at zero and the setters raise bits in them. In m_ucContentFlags 0x02 marks
// a content type other than data, 0x04 a signer named by key identifier and 0x08 a content that is
// already a digest. In m_ucSignedAttrFlags 0x01 asks for signed attributes, 0x02 comes with the
// signing time and 0x04 with the signing certificate.
PSignedData::PSignedData()
    : m_pCertSet(nullptr),
      m_pDigestAlgID(nullptr),
      m_pSignerInfos(nullptr),
      m_pSignedAttrs(nullptr),
      m_pUnsignedAttrs(nullptr),
      m_pSignedData(nullptr),
      m_pCRLs(nullptr),
      m_pCallerSignedAttrs(nullptr),
      m_bsContentType(qx::oid::kData),
      m_ucContentFlags(0),
      m_ucSignedAttrFlags(0),
      m_ucOption(0),
      m_nSignerIdentifierMethod(1),
      m_nHashAlg(0),
      m_tSigningTime(0) {
    m_pszClassName = "PSignedData";
}

// The object owns these pointers, and those never set are null, which delete accepts. Lists handed
// out by a re-opened m_pSignedData are not deleted separately here.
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

// Decides how PKCS #7 content is treated: data goes into an OCTET STRING and is signed as it
// stands, while another type is taken as a finished DER value of which only the inner octets are
// signed.
bool PSignedData::isData() const { return m_bsContentType == qx::oid::kData; }

// The lists that signers, certificates, CRLs and digest algorithms go into:
// those of a re-opened SignedData, else the builder's own (made on first use).
RCertificateSet* PSignedData::certSet() {
    if (m_pSignedData) return m_pSignedData->getCertificates();
    // The nothrow allocation gives null on failure, so callers of this and the other list getters
    // test the pointer and report kAllocFailed.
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

// Method 1 names the signer by issuer and serial number, method 2 by subject key identifier. Any
// other value is refused and the earlier choice stays. It takes effect when addSignerInfo runs, so
// signers added before keep their form.
int PSignedData::setSignerIdentifierMethod(int nMethod) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSignerIdentifierMethod", kLastEntered);
    if (nMethod != 1 && nMethod != 2) {
        ByteString msg;
        msg.format2K("mode(%d) is unknown signer identifier method.", nMethod);
        return fail("mode", 1, msg);
    }
    m_nSignerIdentifierMethod = nMethod;
    return 0;
}

int PSignedData::setTobeSignedData(ByteString& bsContent, const char* pszContentType) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setTobeSignedData", kLastEntered);
    // Another type than data needs signed attributes, because CMS carries the content type there
    // under the signature; 0x02 also lifts the CMS version to 3 in makeSignedData. A null type
    // means data.
    if (pszContentType && ByteString(pszContentType) != qx::oid::kData) {
        m_bsContentType = pszContentType;
        m_ucContentFlags |= 0x02;
        m_ucSignedAttrFlags |= 0x01;
    } else {
        m_bsContentType = qx::oid::kData;
    }
    m_bsContent = bsContent;
    return 0;
}

// Keeps the digest in m_bsContent, where bit 0x08 tells getTBSData to use it directly instead of
// hashing it again. The content itself is not known here, so the message is marked detached.
int PSignedData::setTobeSignedData_Hash(ByteString& bsHash, int nHashAlg, const char* pszContentType) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setTobeSignedData_Hash", kLastEntered);
    m_bsContentType = pszContentType ? pszContentType : qx::oid::kData;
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
    // 0x03 is 0x01 for signed attributes plus 0x02 for the time, as the time can only travel as an
    // attribute. A null pTime leaves m_tSigningTime unchanged, which is 0 after construction.
    m_ucSignedAttrFlags |= 0x03;
    if (pTime) m_tSigningTime = *pTime;
}

void PSignedData::setSigningCertificate() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSigningCertificate", kLastEntered);
    // 0x05 is 0x01 for signed attributes plus 0x04 for the signing certificate.
    m_ucSignedAttrFlags |= 0x05;
}

// Asks for signed attributes without the time or certificate bits. Like the setters above it must
// run before getTBSData, which reads the flag to choose what is signed.
void PSignedData::setSignerInfoSignedAttrs() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSignerInfoSignedAttrs", kLastEntered);
    m_ucSignedAttrFlags |= 0x01;
}


// Keeps the digest algorithms a set: an OID already listed returns 0 and adds nothing, so two
// signers using the same hash share one entry. Only the OID is compared, not the parameters. In a
// re-opened message the search covers the entries it already has.
int PSignedData::addAlgToDigestAlgorithmIdentifiers(ByteString& bsDigestOid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addAlgToDigestAlgorithmIdentifiers", kLastEntered);
    RDigestAlgorithmIdentifiers* pDigestAlgs = digestAlgs();
    if (!pDigestAlgs) return fail("m_pDigestAlgID", 1, kAllocFailed);
    for (int i = 0; i < pDigestAlgs->count(); ++i) {
        ByteString& der = pDigestAlgs->get(i);
        if (pDigestAlgs->getErrorCode() != 0) return fail("pDigestAlgs", 2, pDigestAlgs->getErrorInfo());
        RAlgorithmIdentifier algorithmId;
        if (algorithmId.fromASN1Object(der) != 0) return fail("algorithmId", 3, algorithmId.getErrorInfo());
        ByteString& oid = algorithmId.getAlgorithm();
        if (algorithmId.getErrorCode() != 0) return fail("algorithmId", 4, algorithmId.getErrorInfo());
        if (oid == bsDigestOid) return 0;
    }
    RAlgorithmIdentifier digestAlg;
    PAlgorithmUtil algUtil;
    if (algUtil.makeDigestAlgID(bsDigestOid, &digestAlg) != 0) return fail("algUtil", 5, algUtil.getErrorInfo());
    if (pDigestAlgs->add(&digestAlg) != 0) return fail("pDigestAlgs", 6, pDigestAlgs->getErrorInfo());
    return 0;
}

// The caller passes the check numbers for a failed allocation and a failed add, so each public
// method keeps its own numbering: addSignerCert reports 6 and 7 here, addCert 3 and 4.
int PSignedData::appendCertificate(ByteString& bsCertTlv, int nCodeAlloc, int nCodeAdd) {
    RCertificateChoices certChoices;
    certChoices.setCertificate(bsCertTlv);
    RCertificateSet* pCertSet = certSet();
    if (!pCertSet) return fail("m_pCertSet", nCodeAlloc, kAllocFailed);
    if (pCertSet->add(&certChoices) != 0) return fail("pCertSet", nCodeAdd, pCertSet->getErrorInfo());
    return 0;
}

int PSignedData::addSignerCert(ByteString& bsCert, ByteString& bsPrivateKey, int nHashAlg) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addSignerCert", kLastEntered);
    const int hashAlg = nHashAlg ? nHashAlg : kSha1;
    PAlgorithmUtil algUtil;
    ByteString digestOid;
    // Comes before m_nHashAlg is assigned, so a code without an OID leaves the object as it was.
    if (algUtil.code2oid(hashAlg, &digestOid, 0) != 0) return fail("algUtil", 1, algUtil.getErrorInfo());
    // Must be set before addSignerInfo, which takes the hash for the digest, the signature and the
    // algorithm identifiers from this field.
    m_nHashAlg = hashAlg;
    if (addAlgToDigestAlgorithmIdentifiers(digestOid) != 0) return fail("this", 2, m_bsErrorInfo);
    if (addSignerInfo(bsCert, bsPrivateKey, digestOid) != 0) return fail("this", 3, m_bsErrorInfo);
    ASN1Sequence cert;
    if (cert.fromASN1Object(bsCert) != 0) return fail("cert", 4, cert.getErrorInfo());
    ByteString der = cert.toASN1Object();
    if (cert.getErrorCode() != 0) return fail("cert", 5, cert.getErrorInfo());
    return appendCertificate(der, 6, 7);
}

// Does the same as addSignerCert for a collection of certificates: the one getUserCertificate
// picks is the signer, and the whole collection goes into the message so that a receiver can build
// the chain.
int PSignedData::addSignerCerts(ByteString& bsCerts, ByteString& bsPrivateKey, int nHashAlg) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addSignerCerts", kLastEntered);
    const int hashAlg = nHashAlg ? nHashAlg : kSha1;
    PAlgorithmUtil algUtil;
    ByteString digestOid;
    if (algUtil.code2oid(hashAlg, &digestOid, 0) != 0) return fail("algUtil", 1, algUtil.getErrorInfo());
    m_nHashAlg = hashAlg;
    if (addAlgToDigestAlgorithmIdentifiers(digestOid) != 0) return fail("this", 2, m_bsErrorInfo);
    RCertificates certs;
    if (certs.fromASN1Object(bsCerts) != 0) return fail("certs", 3, certs.getErrorInfo());
    RCertificate* pCertificate = certs.getUserCertificate();
    ByteString userCert = pCertificate->toASN1Object();
    if (pCertificate->getErrorCode() != 0) return fail("pCertificate", 5, pCertificate->getErrorInfo());
    if (addSignerInfo(userCert, bsPrivateKey, digestOid) != 0) return fail("this", 6, m_bsErrorInfo);
    funcScope.reenter();
    RCertificateChoices certChoices;
    // One RCertificateChoices carries the whole collection, hence a single add below.
    if (certChoices.setCertificates(&certs) != 0) return fail("certChoices", 8, certChoices.getErrorInfo());
    RCertificateSet* pCertSet = certSet();
    if (!pCertSet) return fail("m_pCertSet", 9, kAllocFailed);
    if (pCertSet->add(&certChoices) != 0) return fail("pCertSet", 10, pCertSet->getErrorInfo());
    return 0;
}

// Adds a certificate without making it a signer. Both branches use check number 3 for a failed
// allocation and 4 for a failed add.
int PSignedData::addCert(ByteString& bsCert, bool bAttributeCert) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addCert", kLastEntered);
    if (bAttributeCert) {
        RCertificateChoices certChoices;
        if (certChoices.setAttributeCert(bsCert) != 0) return fail("certChoices", 1, certChoices.getErrorInfo());
        RCertificateSet* pCertSet = certSet();
        if (!pCertSet) return fail("m_pCertSet", 3, kAllocFailed);
        if (pCertSet->add(&certChoices) != 0) return fail("pCertSet", 4, pCertSet->getErrorInfo());
        return 0;
    }
    RCertificate cert;
    // An input that does not parse as a certificate is refused before the set is touched.
    if (cert.fromASN1Object(bsCert) != 0) return fail("cert", 2, cert.getErrorInfo());
    ByteString der = cert.getOrgCert();
    return appendCertificate(der, 3, 4);
}

int PSignedData::addCaPubs(ByteString& bsCaPubs) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addCaPubs", kLastEntered);
    RPCaPubs caPubs;
    if (caPubs.fromASN1Object(bsCaPubs) != 0) return fail("caPubs", 1, caPubs.getErrorInfo());
    RCertificateSet* pCertSet = certSet();
    if (!pCertSet) return fail("m_pCertSet", 2, kAllocFailed);
    // An empty list adds nothing and succeeds. A set that certSet just created then stays empty,
    // and makeSignedData leaves out an empty set. Each entry has to parse as a certificate; one
    // that does not ends the loop, with the entries before it already added.
    for (int i = 0; i < caPubs.count(); ++i) {
        ByteString der = caPubs.get(i);
        if (caPubs.getErrorCode() != 0) return fail("caPubs", 3, caPubs.getErrorInfo());
        RCertificate cert;
        if (cert.fromASN1Object(der) != 0) return fail("cert", 4, cert.getErrorInfo());
        RCertificateChoices certChoices;
        certChoices.setCertificate(cert.getOrgCert());
        if (pCertSet->add(&certChoices) != 0) return fail("pCertSet", 6, pCertSet->getErrorInfo());
    }
    return 0;
}

int PSignedData::addCRL(ByteString& bsCRL) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addCRL", kLastEntered);
    // The list may be created here even if the CRL then fails to parse, which is why
    // makeSignedData tests its count and not just the pointer.
    RCertificateRevocationLists* pCRLs = crls();
    if (!pCRLs) return fail("m_pCRLs", 1, kAllocFailed);
    RCertificateList crl;
    if (crl.fromASN1Object(bsCRL) != 0) return fail("crl", 2, crl.getErrorInfo());
    if (pCRLs->add(&crl) != 0) return fail("pCRLs", 3, pCRLs->getErrorInfo());
    return 0;
}

// Signs with a key at hand: getTBSData yields the octets, genSignature signs them, and the
// overload below stores the result. Nothing may call getTBSData between these steps, since the
// overload takes the attributes that call left in m_pSignedAttrs.
int PSignedData::addSignerInfo(ByteString& bsCert, ByteString& bsPrivateKey, ByteString& bsDigestOid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addSignerInfo", kLastEntered);
    (void)bsDigestOid;
    ByteString tbs;
    if (getTBSData(bsCert, &tbs, m_nHashAlg) != 0) return fail("this", 1, m_bsErrorInfo);
    RCertificate cert;
    if (cert.fromASN1Object(bsCert) != 0) return fail("cert", 2, cert.getErrorInfo());
    RSubjectPublicKeyInfo* pSubjectPublicKeyInfo = cert.getTBSCertificate()->getSubjectPublicKeyInfo();
    ByteString spki = pSubjectPublicKeyInfo->toASN1Object();
    ByteString& keyOid = pSubjectPublicKeyInfo->getAlgorithm()->getAlgorithm();
    if (pSubjectPublicKeyInfo->getErrorCode() != 0 || spki.getLength() <= 0) {
        return fail("pSubjectPublicKeyInfo", 3, pSubjectPublicKeyInfo->getErrorInfo());
    }
    // PSS applies only to a key marked rsaEncryption; with another key type the option changes
    // nothing. The overload below and composeSignedData repeat this test, and all three must
    // agree, or the algorithm named in the SignerInfo would not be the one used to sign.
    const bool pss = (m_ucOption & OPT_RSA_PSS) && keyOid == qx::oid::kRsaEncryption;
    PPrivateKey privateKey;
    ByteString signature;
    if (privateKey.genSignature(bsPrivateKey, m_nHashAlg, tbs, &signature, &spki, false, pss ? 1 : 0) != 0) {
        return fail("privateKey", 4, privateKey.getErrorInfo());
    }
    ULog::writeHex("INFO", __FILE__, __LINE__, m_pszFuncName, signature, "signature value");
    if (addSignerInfo(&cert, signature) != 0) return fail("this", 5, m_bsErrorInfo);
    return 0;
}

// Builds the SignerInfo around a finished signature, for both signing routes. The signature must
// cover what the latest getTBSData returned, since the hash and the attributes are taken from the
// state that call left.
int PSignedData::addSignerInfo(RCertificate* pCert, ByteString& bsSignature) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addSignerInfo", kLastEntered);
    RTBSCertificate* pTBSCert = pCert->getTBSCertificate();
    RSubjectPublicKeyInfo* pSubjectPublicKeyInfo = pTBSCert->getSubjectPublicKeyInfo();
    RSignerInfo signerInfo;
    RSignerIdentifier signerId;
    if (m_nSignerIdentifierMethod == 2) {
        // CMS ties the SignerInfo version to the identifier: 3 for a subject key identifier, 1 for
        // issuer and serial number. Bit 0x04 passes this on to makeSignedData, which then writes
        // SignedData version 3 unless OPT_PKCS7 is set.
        if (signerInfo.setVersion(3) != 0) return fail("signerInfo", 1, signerInfo.getErrorInfo());
        m_ucContentFlags |= 0x04;
        ByteString keyBits = pSubjectPublicKeyInfo->getSubjectPublicKey();
        if (pSubjectPublicKeyInfo->getErrorCode() != 0) {
            return fail("pSubjectPublicKeyInfo", 2, pSubjectPublicKeyInfo->getErrorInfo());
        }
        QXHash hash;
        ByteString keyId;
        // The identifier is computed from the public key, not read from a certificate extension,
        // and uses kSha1 whatever hash the signer uses.
        if (hash.DigestData(kSha1, keyBits, &keyId, 1) != 0) return fail("hash.DigestData()", 3, hash.getErrorInfo());
        if (signerId.setSubjectKeyIdentifier(keyId) != 0) return fail("signerId", 4, signerId.getErrorInfo());
        if (signerInfo.setSid(&signerId) != 0) return fail("signerInfo", 5, signerInfo.getErrorInfo());
    } else {
        if (signerInfo.setVersion(1) != 0) return fail("signerInfo", 6, signerInfo.getErrorInfo());
        RIssuerAndSerialNumber issuerAndSerialNum;
        if (issuerAndSerialNum.setIssuer(pTBSCert->getIssuer()) != 0) {
            return fail("pTBSCert", 7, issuerAndSerialNum.getErrorInfo());
        }
        ByteString serial = pTBSCert->getSerialNumber(false);
        if (pTBSCert->getErrorCode() != 0) return fail("pTBSCert", 8, pTBSCert->getErrorInfo());
        if (issuerAndSerialNum.setSerialNumber(serial) != 0) {
            return fail("issuerAndSerialNum", 9, issuerAndSerialNum.getErrorInfo());
        }
        if (signerId.setIssuerAndSerialNumber(&issuerAndSerialNum) != 0) {
            return fail("signerId", 10, signerId.getErrorInfo());
        }
        if (signerInfo.setSid(&signerId) != 0) return fail("signerInfo", 11, signerInfo.getErrorInfo());
    }
    PAlgorithmUtil algUtil;
    RAlgorithmIdentifier digestAlg;
    if (algUtil.makeDigestAlgID(m_nHashAlg, &digestAlg) != 0) return fail("signerInfo", 12, algUtil.getErrorInfo());
    if (signerInfo.setDigestAlgorithm(&digestAlg) != 0) return fail("signerInfo", 13, signerInfo.getErrorInfo());
    // These are the attributes the signature covers. Without the flag the signature is over the
    // content, and attributes stored here would make a verifier check the wrong octets.
    if ((m_ucSignedAttrFlags & 0x01) && m_pSignedAttrs) {
        if (signerInfo.setSignedAttres(m_pSignedAttrs) != 0) return fail("signerInfo", 15, signerInfo.getErrorInfo());
    }
    RAlgorithmIdentifier* pAlgId = pSubjectPublicKeyInfo->getAlgorithm();
    // A copy, because the PSS case changes it below and the certificate's own record must keep its
    // OID.
    ByteString keyOid = pAlgId->getAlgorithm();
    if (pAlgId->getErrorCode() != 0) return fail("pAlgId", 16, pAlgId->getErrorInfo());
    if ((m_ucOption & OPT_RSA_PSS) && keyOid == qx::oid::kRsaEncryption) keyOid = qx::oid::kRsassaPss;
    RAlgorithmIdentifier signAlg;
    // In PKCS #7 this field is the digestEncryptionAlgorithm, in CMS the signatureAlgorithm, so
    // each form has its own helper to make the identifier from key type and hash.
    if (m_ucOption & OPT_PKCS7) {
        if (algUtil.makeDigestEncAlgID(keyOid, m_nHashAlg, &signAlg) != 0) {
            return fail("algUtil", 17, algUtil.getErrorInfo());
        }
    } else if (algUtil.makeSignAlgID(keyOid, m_nHashAlg, &signAlg) != 0) {
        return fail("algUtil", 18, algUtil.getErrorInfo());
    }
    if (signerInfo.setSignatureAlgorithm(&signAlg) != 0) return fail("signerInfo", 19, signerInfo.getErrorInfo());
    if (signerInfo.setSignature(bsSignature) != 0) return fail("signerInfo", 20, signerInfo.getErrorInfo());
    if (m_pUnsignedAttrs && signerInfo.setUnsignedAttrs(m_pUnsignedAttrs) != 0) {
        return fail("signerInfo", 21, signerInfo.getErrorInfo());
    }
    RSignerInfos* pSignerInfos = signerInfos();
    if (!pSignerInfos) return fail("m_pSignerInfos", 22, kAllocFailed);
    if (pSignerInfos->add(&signerInfo) != 0) return fail("pSignerInfos", 23, pSignerInfos->getErrorInfo());
    return 0;
}

// Gives the octets to be signed and prepares the object for storing the signature: the
// certificate, the hash and the attributes are kept for addSignerInfo and composeSignedData. With
// bit 0x01 the result is the encoded attributes, which carry the content's digest; otherwise it is
// the content itself.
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
            // Re-encoding and comparing also catches octets after the value, which parsing alone
            // might let through.
            if (asnObj.fromASN1Object(m_bsContent) != 0 || asnObj.toASN1Object() != m_bsContent) {
                return fail("asnObj", 2, "The content is not asn.1 format.");
            }
            // PKCS #7 digests only the contents octets, without tag and length: for the content 30
            // 03 02 01 05 these are the three octets 02 01 05.
            inner = asnObj.getValue();
        } else {
            pData = &m_bsContent;
        }
        QXHash hash;
        if (hash.DigestData(m_nHashAlg, *pData, &digest, 1) != 0) {
            return fail("hash.DigestData()", 3, hash.getErrorInfo());
        }
    }
    logContent(m_pszFuncName, "content", m_bsContent);
    ByteString attrs;
    if (makeSignedAttrs(digest, &attrs) != 0) return fail("this", 4, m_bsErrorInfo);
    funcScope.reenter();
    if (attrs.getLength() > 0) {
        RAttributes* pAttrs = new (std::nothrow) RAttributes();
        if (!pAttrs) return fail("m_pSignedAttrs", 5, kAllocFailed);
        // Parsed into a new object first, so that a failure leaves the attributes of an earlier
        // call in place.
        if (pAttrs->fromASN1Object(attrs) != 0) {
            // The error text belongs to pAttrs, so it is recorded before the object is deleted.
            fail("m_pSignedAttrs", 6, pAttrs->getErrorInfo());
            delete pAttrs;
            return 6;
        }
        delete m_pSignedAttrs;
        m_pSignedAttrs = pAttrs;
        ULog::writeHex("INFO", __FILE__, __LINE__, m_pszFuncName, attrs, "signed attributes");
    }
    // A content given as a digest always takes this branch, since setTobeSignedData_Hash raises
    // 0x01 together with 0x08; the other branch would have no content to return.
    if (m_ucSignedAttrFlags & 0x01) {
        *pTBSData = attrs;
        // In a SignerInfo the attributes carry an implicit [0] tag, but the signature is made over
        // them as a SET OF, tag 0x31. Verifiers make the same replacement, so signing another
        // first octet would fail there. An empty result has no octet to replace.
        if (pTBSData->getLength() > 0) pTBSData->setAt(0, 0x31);
    } else {
        *pTBSData = *pData;
    }
    return 0;
}

// Finishes a signature made outside the object: checks it, adds the signer and its certificate,
// and encodes the message. getTBSData must have run before with the same settings, as it supplies
// the certificate, hash and attributes used here.
int PSignedData::composeSignedData(ByteString& bsSignature, ByteString* pSignedData) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "composeSignedData", kLastEntered);
    PAlgorithmUtil algUtil;
    ByteString digestOid;
    if (algUtil.code2oid(m_nHashAlg ? m_nHashAlg : kSha1, &digestOid, 0) != 0) {
        return fail("algUtil", 1, algUtil.getErrorInfo());
    }
    RCertificate cert;
    // An empty certificate means getTBSData has not stored one; the length test then skips the
    // parse and the call ends with check number 3.
    if (m_bsSignerCert.getLength() <= 0 || cert.fromASN1Object(m_bsSignerCert) != 0) {
        return fail("cert", 3, cert.getErrorInfo());
    }
    // The outside signature is checked with the kept certificate before a
    // SignedData that no one could verify is written.
    {
        // Rebuilds the octets getTBSData handed out, choosing by the same flags: attributes with
        // tag 0x31, the inner octets of a PKCS #7 value, or the plain content. A change to that
        // choice in one place has to be made in the other.
        ByteString tbs;
        if (m_ucSignedAttrFlags & 0x01) {
            if (!m_pSignedAttrs) return fail("m_pSignedAttrs", 9, "First, Use getTBSData().");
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
        const bool pss = (m_ucOption & OPT_RSA_PSS) && keyOid == qx::oid::kRsaEncryption;
        PPublicKey publicKey;
        if (publicKey.verifySignatureWithCert(m_bsSignerCert, tbs, bsSignature, m_nHashAlg, pss ? 1 : 0) != 0) {
            return fail("signature", 10, publicKey.getErrorInfo());
        }
    }
    // The lists are changed only from here on, so a refused signature leaves them untouched and
    // the caller can try again with another one.
    if (addAlgToDigestAlgorithmIdentifiers(digestOid) != 0) {
        funcScope.reenter();
        return fail("this", 2, m_bsErrorInfo);
    }
    if (addSignerInfo(&cert, bsSignature) != 0) return fail("this", 4, m_bsErrorInfo);
    funcScope.reenter();
    ByteString der = cert.getOrgCert();
    RCertificateChoices certChoices;
    certChoices.setCertificate(der);
    RCertificateSet* pCertSet = certSet();
    if (!pCertSet) return fail("m_pCertSet", 6, kAllocFailed);
    if (pCertSet->add(&certChoices) != 0) return fail("m_pCertSet", 7, pCertSet->getErrorInfo());
    if (makeSignedData(pSignedData) != 0) return fail("this", 8, m_bsErrorInfo);
    return 0;
}

// Encodes what has been collected; a re-opened message goes to makeReopenedSignedData instead.
// Having no signers is allowed, which gives a message that only carries certificates or CRLs.
int PSignedData::makeSignedData(ByteString* pSignedData) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeSignedData", kLastEntered);
    if (m_pSignedData) return makeReopenedSignedData(pSignedData);
    RSignedData signedData;
    long version = 1;
    // 0x06 covers 0x02, a content type other than data, and 0x04, a signer named by key
    // identifier; either one requires version 3 in CMS. Plain data signed with issuer and serial
    // number stays at 1, as does PKCS #7 output.
    if (!(m_ucOption & OPT_PKCS7) && (m_ucContentFlags & 0x06)) version = 3;
    if (signedData.setVersion(version) != 0) return fail("signedData", 1, signedData.getErrorInfo());
    // The digest algorithms are not OPTIONAL in SignedData, so without any an empty SET is
    // written. The signer infos below are handled alike.
    RDigestAlgorithmIdentifiers emptyDigestAlgs;
    if (signedData.setDigestAlgorithms(m_pDigestAlgID ? m_pDigestAlgID : &emptyDigestAlgs) != 0) {
        return fail("signedData", 4, signedData.getErrorInfo());
    }
    // A detached message names the content type but omits the content. Two other cases are not
    // spliced: an empty content, and a PKCS #7 content of another type, which is written as its
    // own DER value and not in an OCTET STRING.
    const bool detached = (m_ucOption & OPT_DETACHED) != 0;
    // An OCTET STRING content is not handed through the records, which would
    // copy it at every level of the encoding: the SignedData is written
    // without it and the content is put into its place when the octets are
    // assembled.
    const bool spliced = !detached && m_bsContent.getLength() > 0 && (!(m_ucOption & OPT_PKCS7) || isData());
    if (m_ucOption & OPT_PKCS7) {
        RContentInfo contentInfo;
        if (contentInfo.setContentType(m_bsContentType) != 0) return fail("signedData", 6, contentInfo.getErrorInfo());
        if (!detached && !spliced && m_bsContent.getLength() > 0) {
            ByteString contentTlv;
            if (isData()) {
                ASN1OctetString octets;
                octets.setValue(m_bsContent);
                contentTlv = octets.toASN1Object();
                if (octets.getErrorCode() != 0) return fail("signedData", 7, octets.getErrorInfo());
            } else {
                // Already a DER value, so it gets no OCTET STRING around it; getTBSData refuses to
                // sign a content of this kind that is anything else.
                contentTlv = m_bsContent;
            }
            contentInfo.setContent(contentTlv);
        }
        if (signedData.setContentInfo(&contentInfo) != 0) return fail("signedData", 8, signedData.getErrorInfo());
    } else {
        REncapsulatedContentInfo encapContInfo;
        if (encapContInfo.setContentType(m_bsContentType) != 0) {
            return fail("encapContInfo", 5, encapContInfo.getErrorInfo());
        }
        // Only an empty content that is not detached arrives here, since one with octets is
        // spliced in later.
        if (!detached && !spliced) encapContInfo.setContent(m_bsContent);
        if (signedData.setEncapContentInfo(&encapContInfo) != 0) {
            return fail("signedData", 6, signedData.getErrorInfo());
        }
    }
    // With no certificate at all the field is left out (it is OPTIONAL).
    if (m_pCertSet && m_pCertSet->count() > 0 && signedData.setCertificates(m_pCertSet) != 0) {
        return fail("signedData", 9, signedData.getErrorInfo());
    }
    if (m_pCRLs && m_pCRLs->count() > 0 && signedData.setCrls(m_pCRLs) != 0) {
        return fail("signedData", 11, signedData.getErrorInfo());
    }
    RSignerInfos emptySignerInfos;
    if (signedData.setSignerInfos(m_pSignerInfos ? m_pSignerInfos : &emptySignerInfos) != 0) {
        return fail("signedData", 12, signedData.getErrorInfo());
    }
    ByteString encoded = signedData.toASN1Object();
    if (signedData.getErrorCode() != 0 || encoded.getLength() <= 0) {
        return fail("signedData", 13, signedData.getErrorInfo());
    }
    // At this point encoded holds a content info with the type alone, the form withSignedContent
    // insists on. The ContentInfo wrapper is written in the same pass, so wrapInContentInfo, which
    // would copy the content again, is not used on this path.
    if (spliced) {
        const bool wrap = (m_ucOption & OPT_CONTENT_INFO) != 0;
        ByteString typeDer;
        if (wrap) {
            ASN1ObjectIdentifier contentType;
            if (contentType.setOID(qx::oid::kSignedData) != 0)
                return fail("contentInfo", 22, contentType.getErrorInfo());
            typeDer = contentType.toASN1Object();
        }
        ByteString assembled;
        // A null wrap type yields the bare SignedData.
        if (withSignedContent(encoded, m_bsContent, wrap ? &typeDer : nullptr, &assembled) != 0) {
            return fail("contentInfo", 23, "The content cannot be placed.");
        }
        ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "SignedData of %ld bytes", assembled.getLength());
        // Swapping hands the assembled buffer over without copying the message.
        pSignedData->swap(assembled);
        return 0;
    }
    if (m_ucOption & OPT_CONTENT_INFO) {
        ByteString wrapped;
        const int rc = wrapInContentInfo(encoded, &wrapped);
        // wrapInContentInfo has already recorded the failure under 22 or 23, the numbers the
        // spliced path uses for the same step, so its result is passed on as it is.
        if (rc != 0) return rc;
        encoded = wrapped;
    }
    ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "SignedData of %ld bytes", encoded.getLength());
    *pSignedData = encoded;
    return 0;
}

// Puts a finished SignedData into a ContentInfo with the signedData type. pOut is assigned only
// after the encoding succeeded, so a failure leaves the caller's value alone.
int PSignedData::wrapInContentInfo(ByteString& bsSignedData, ByteString* pOut) {
    RContentInfo contentInfo;
    if (contentInfo.setContentType(qx::oid::kSignedData) != 0)
        return fail("contentInfo", 22, contentInfo.getErrorInfo());
    contentInfo.setContent(bsSignedData);
    ByteString wrapped = contentInfo.toASN1Object();
    if (contentInfo.getErrorCode() != 0 || wrapped.getLength() <= 0) {
        return fail("contentInfo", 23, contentInfo.getErrorInfo());
    }
    *pOut = wrapped;
    return 0;
}

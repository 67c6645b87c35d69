/*
 * Builds a PKCS #7 SignedAndEnvelopedData: the content is encrypted under one symmetric key, that
 * key is wrapped for each recipient, and each signature is encrypted under it too. The setters and
 * add methods collect the input; make then runs once, fills the record objects held by this object
 * and writes m_bsOutput. For signing elsewhere, getTBSData registers the signer and hands out the
 * content, and composeSignedAndEnvelopedData checks the returned signature before running the same
 * make step. Failures of inner steps travel up through m_bsErrorInfo.
 */
#include "PSignedAndEnvelopedData.h"

#include <new>

#include "ASN1ObjectIdentifier.h"
#include "ContentCipher.h"
#include "DerAssembly.h"
#include "ObjectIdentifiers.h"
#include "PAlgorithmUtil.h"
#include "PEnvelopedData.h"
#include "PPrivateKey.h"
#include "PPublicKey.h"
#include "QXEncrypt.h"
#include "QXHash.h"
#include "RAlgorithmIdentifier.h"
#include "RCertificate.h"
#include "RCertificateList.h"
#include "RCertificateRevocationLists.h"
#include "RDigestAlgorithmIdentifiers.h"
#include "REncryptedContentInfo.h"
#include "RExtendedCertificateOrCertificate.h"
#include "RExtendedCertificatesAndCertificates.h"
#include "RIssuerAndSerialNumber.h"
#include "RPCaPubs.h"
#include "RRecipientInfo.h"
#include "RRecipientInfos.h"
#include "RSignedAndEnvelopedData.h"
#include "RSignerIdentifier.h"
#include "RSignerInfo.h"
#include "RSignerInfos.h"
#include "RSubjectPublicKeyInfo.h"
#include "RTBSCertificate.h"
#include "ULog.h"

using B514Q::ByteString;

namespace {

// Engine codes used as defaults when the setters are not called. kSha1 also replaces a hash code
// of 0 in addSigner.
const int kSha1 = 1011;
const int kSeed = 3020;
const int kModeCBC = 4;
const int kPKCS5Padding = 2;
const char kAllocFailed[] = "The memory allocation is failed.";

}  // namespace

// The record pointers start null and are filled on first use, so a null m_pCertificates or m_pCrls
// tells make that nothing of that kind was added.
PSignedAndEnvelopedData::PSignedAndEnvelopedData()
    : m_ucOption(0),
      m_nOAEPHashAlg(kSha1),
      m_nSymmetricAlg(kSeed),
      m_nMode(kModeCBC),
      m_bMade(false),
      m_bsContentType(qx::oid::kData),
      m_pRecipientInfos(nullptr),
      m_pSignerInfos(nullptr),
      m_pDigestAlgorithms(nullptr),
      m_pEncryptedContentInfo(nullptr),
      m_pCertificates(nullptr),
      m_pCrls(nullptr) {
    m_pszClassName = "PSignedAndEnvelopedData";
}

// The object owns all six records; those never made are null, which delete accepts.
PSignedAndEnvelopedData::~PSignedAndEnvelopedData() {
    delete m_pRecipientInfos;
    delete m_pSignerInfos;
    delete m_pDigestAlgorithms;
    delete m_pEncryptedContentInfo;
    delete m_pCertificates;
    delete m_pCrls;
}

// Only the hash algorithm is kept; the other two arguments are ignored. The value matters only
// under OPT_RSA_OAEP, when makeRecipientInfos passes it on.
void PSignedAndEnvelopedData::setOAEPParam(int nHashAlg, int, ByteString*) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setOAEPParam", kLastEntered);
    m_nOAEPHashAlg = nHashAlg;
}

// Nothing is checked here: an algorithm or mode that cannot be used shows up as a failure of the
// make step. A key given through setSessionKey must fit the algorithm chosen here.
void PSignedAndEnvelopedData::setSymmetricKeyAlg(int nAlgorithm, int nMode) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSymmetricKeyAlg", kLastEntered);
    m_nSymmetricAlg = nAlgorithm;
    m_nMode = nMode;
}

// The option bit keeps make from drawing a key of its own, which would overwrite these two values.
// Their lengths are not checked here.
void PSignedAndEnvelopedData::setSessionKey(ByteString& bsKey, ByteString& bsIV) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSessionKey", kLastEntered);
    m_bsKey = bsKey;
    m_bsIV = bsIV;
    m_ucOption |= OPT_SESSION_KEY;
}

// Without setSessionKey the key exists only after the make step has drawn it, so ask afterwards.
// Either pointer may be null.
void PSignedAndEnvelopedData::getSessionKey(ByteString* pKey, ByteString* pIV) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSessionKey", kLastEntered);
    if (pKey) *pKey = m_bsKey;
    if (pIV) *pIV = m_bsIV;
}

void PSignedAndEnvelopedData::setContent(ByteString& bsContent) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setContent", kLastEntered);
    m_bsContent = bsContent;
}

// This type labels the encrypted content inside the message, not the outer ContentInfo, whose type
// make sets itself. Null brings back the default.
void PSignedAndEnvelopedData::setContentType(const char* pszOid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setContentType", kLastEntered);
    m_bsContentType = pszOid ? pszOid : qx::oid::kData;
}

// The certificate is only stored; one that cannot be decoded surfaces in makeRecipientInfos as
// code 4109. Duplicates are kept, so a certificate added twice gets two recipient infos.
int PSignedAndEnvelopedData::addRecipient(ByteString& bsCert) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addRecipient", kLastEntered);
    m_recipients.push_back(bsCert);
    return 0;
}

// The certificate, as a plain-certificate element of the message's
// certificates.
int PSignedAndEnvelopedData::appendCertificate(ByteString& bsCert, int nCodeDecode, int nCodeWrap, int nCodeAppend) {
    // The three codes let each caller keep its own numbering: addSigner passes 10, 11 and 12,
    // addCaPubs 4, 5 and 6. No search for duplicates is made, so a certificate given both as a
    // signer's and in the CA set is added twice.
    RCertificate cert;
    if (cert.fromASN1Object(bsCert) != 0) return fail("cert", nCodeDecode, cert.getErrorInfo());
    RExtendedCertificateOrCertificate extCertOrCert;
    if (extCertOrCert.setCertificate(&cert) != 0) return fail("extCertOrCert", nCodeWrap, extCertOrCert.getErrorInfo());
    if (!m_pCertificates) m_pCertificates = new (std::nothrow) RExtendedCertificatesAndCertificates();
    if (!m_pCertificates) return fail("m_pCertificates", nCodeAppend, kAllocFailed);
    if (m_pCertificates->add(&extCertOrCert) != 0) {
        return fail("m_pCertificates", nCodeAppend, m_pCertificates->getErrorInfo());
    }
    return 0;
}

// An empty private key is accepted, as getTBSData relies on it; such a signer can only be
// completed with a signature supplied through composeSignedAndEnvelopedData.
int PSignedAndEnvelopedData::addSigner(ByteString& bsPrivateKey, ByteString& bsCert, int nHashAlg) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addSigner", kLastEntered);
    SignerEntry entry;
    entry.cert = bsCert;
    entry.privateKey = bsPrivateKey;
    entry.hashAlg = nHashAlg ? nHashAlg : kSha1;
    m_signers.push_back(entry);
    return appendCertificate(bsCert, 10, 11, 12);
}

// Despite its name this changes the object: each call registers another signer, so calling it
// twice for one certificate leads to two signer infos. The data to sign is the content itself,
// neither hashed nor wrapped in attributes, and setContent must therefore come first.
int PSignedAndEnvelopedData::getTBSData(ByteString& bsCert, ByteString* pTBSData, int nHashAlg) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getTBSData", kLastEntered);
    ByteString noKey;
    if (addSigner(noKey, bsCert, nHashAlg) != 0) {
        // addSigner opened its own scope on m_pszFuncName, so this one is entered again before
        // fail reports. The same step follows the nested calls in make.
        funcScope.reenter();
        return fail("this", 1, m_bsErrorInfo);
    }
    if (pTBSData) *pTBSData = m_bsContent;
    return 0;
}

int PSignedAndEnvelopedData::addCaPubs(ByteString& bsCaPubs) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addCaPubs", kLastEntered);
    RPCaPubs caPubs;
    if (caPubs.fromASN1Object(bsCaPubs) != 0) return fail("caPubs", 2, caPubs.getErrorInfo());
    // Certificates are appended one by one, and those before a failing one stay in the message's
    // set. An empty set adds nothing and returns 0.
    for (int i = 0; i < caPubs.count(); ++i) {
        ByteString der = caPubs.get(i);
        if (caPubs.getErrorCode() != 0) return fail("caPubs", 3, caPubs.getErrorInfo());
        const int rc = appendCertificate(der, 4, 5, 6);
        if (rc != 0) return rc;
    }
    return 0;
}

int PSignedAndEnvelopedData::addCRLs(ByteString& bsCRL) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addCRLs", kLastEntered);
    RCertificateList crl;
    if (crl.fromASN1Object(bsCRL) != 0) return fail("crl", 2, crl.getErrorInfo());
    if (!m_pCrls) m_pCrls = new (std::nothrow) RCertificateRevocationLists();
    if (!m_pCrls || m_pCrls->add(&crl) != 0) {
        return fail("m_pCrls", 3, m_pCrls ? m_pCrls->getErrorInfo() : ByteString(kAllocFailed));
    }
    // Set only once a CRL is really in the list; make writes the CRL field only when this bit is
    // set.
    m_ucOption |= OPT_CRLS;
    return 0;
}

// ---- the make step ----------------------------------------------------------

ByteString& PSignedAndEnvelopedData::makeSignedAndEnvelopedData() {
    const int rc = make();
    m_nErrorCode = rc;
    return m_bsOutput;
}

int PSignedAndEnvelopedData::make() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeSignedAndEnvelopedData", kLastEntered);
    // The records of one make stay in the object: a second run would append
    // to them and write every recipient and signer twice.
    if (m_bMade) return fail("this", 17, "The message has been made already. Use a new object.");
    // Set before the first step, so a run that fails midway cannot be repeated on the same object
    // either: its records may already be partly filled.
    m_bMade = true;
    if (!m_pSignerInfos) m_pSignerInfos = new (std::nothrow) RSignerInfos();
    if (!m_pSignerInfos) return fail("m_pSignerInfos", 1, kAllocFailed);
    if (!m_pRecipientInfos) m_pRecipientInfos = new (std::nothrow) RRecipientInfos();
    if (!m_pRecipientInfos) return fail("m_pRecipientInfos", 2, kAllocFailed);
    if (!m_pEncryptedContentInfo) m_pEncryptedContentInfo = new (std::nothrow) REncryptedContentInfo();
    if (!m_pEncryptedContentInfo) return fail("m_pEncryptedContentInfo", 3, kAllocFailed);
    if (!m_pDigestAlgorithms) m_pDigestAlgorithms = new (std::nothrow) RDigestAlgorithmIdentifiers();
    if (!m_pDigestAlgorithms) return fail("m_pDigestAlgorithms", 4, kAllocFailed);
    // The key has to exist before the next two steps, since makeRecipientInfos wraps it and
    // makeSignerInfos encrypts the signatures under it.
    if (!(m_ucOption & OPT_SESSION_KEY) && makeSessionKey() != 0) {
        funcScope.reenter();
        return fail("this", 5, m_bsErrorInfo);
    }
    // The codes of the recipient and signer steps go up unchanged, such as 4109 for an undecodable
    // recipient certificate, while the other inner steps get one fixed code here.
    int rc = makeRecipientInfos();
    funcScope.reenter();
    if (rc != 0) return fail("this", rc, m_bsErrorInfo);
    rc = makeSignerInfos();
    funcScope.reenter();
    if (rc != 0) return fail("this", rc, m_bsErrorInfo);
    if (makeDigestAlgorithms() != 0) {
        funcScope.reenter();
        return fail("this", 6, m_bsErrorInfo);
    }
    // The ciphertext is not handed through the records: they would copy it
    // at every level of the encoding. The message is written without it and
    // the ciphertext is written straight into its place in the assembled
    // octets, or, where its length cannot be known first, encrypted aside
    // and put into its place.
    ByteString cipher;
    qx::ContentCipher contentCipher(m_nSymmetricAlg, m_nMode, m_bsKey, m_bsIV, kPKCS5Padding);
    // A negative length means it cannot be told beforehand; makeEncryptedContentInfo then fills
    // cipher. For SEED in CBC, with 16-octet blocks and padding added even to full blocks, 100
    // octets of content give 112, and so do 96.
    long cipherLength = contentCipher.lengthOf(m_bsContent.getLength());
    if (makeEncryptedContentInfo(cipherLength < 0 ? &cipher : nullptr) != 0) {
        funcScope.reenter();
        return fail("this", 7, m_bsErrorInfo);
    }
    funcScope.reenter();
    RSignedAndEnvelopedData message;
    message.setVersion(1);
    if (message.setRecipientInfos(m_pRecipientInfos) != 0) {
        return fail("signedAndEnvelopedData", 8, message.getErrorInfo());
    }
    if (message.setDigestAlgorithms(m_pDigestAlgorithms) != 0) {
        return fail("signedAndEnvelopedData", 9, message.getErrorInfo());
    }
    if (message.setEncryptContentInfo(m_pEncryptedContentInfo) != 0) {
        return fail("signedAndEnvelopedData", 10, message.getErrorInfo());
    }
    // Stands in when no certificate was added, so that setCertificates is not handed a null
    // pointer.
    RExtendedCertificatesAndCertificates noCertificates;
    if (message.setCertificates(m_pCertificates ? m_pCertificates : &noCertificates) != 0) {
        return fail("signedAndEnvelopedData", 11, message.getErrorInfo());
    }
    if ((m_ucOption & OPT_CRLS) && m_pCrls && message.setCrls(m_pCrls) != 0) {
        return fail("signedAndEnvelopedData", 12, message.getErrorInfo());
    }
    if (message.setSignerInfos(m_pSignerInfos) != 0) return fail("signedAndEnvelopedData", 13, message.getErrorInfo());
    // This encoding still lacks the ciphertext, and its enclosing lengths do not count it; the
    // DerAssembly calls below produce the complete message.
    ByteString& encoded = message.toASN1Object();
    if (message.getErrorCode() != 0 || encoded.getLength() <= 0) {
        return fail("signedAndEnvelopedData", 14, message.getErrorInfo());
    }
    // ContentInfo { contentType, [0] EXPLICIT the message } under OPT_CONTENT_INFO.
    ByteString typeDer;
    if (m_ucOption & OPT_CONTENT_INFO) {
        ASN1ObjectIdentifier contentType;
        if (contentType.setOID(qx::oid::kSignedAndEnvelopedData) != 0) {
            return fail("contentInfo", 15, contentType.getErrorInfo());
        }
        typeDer = contentType.toASN1Object();
        if (contentType.getErrorCode() != 0 || typeDer.getLength() <= 0) {
            return fail("contentInfo", 16, contentType.getErrorInfo());
        }
    }
    // A null type makes the assembly write the bare message without the ContentInfo around it.
    const ByteString* pWrapType = (m_ucOption & OPT_CONTENT_INFO) ? &typeDer : nullptr;
    ByteString assembled;
    unsigned char* place = nullptr;
    // The order of the two calls matters: the first builds the message with a gap of cipherLength
    // octets and sets place, the second encrypts into that gap. If either fails, the half-filled
    // buffer is dropped and the content is encrypted aside instead.
    if (cipherLength >= 0 &&
        (DerAssembly::withEncryptedContentPlace(encoded, cipherLength, pWrapType, &assembled, &place) != 0 ||
         !contentCipher.into(m_bsContent.getBuffer(), m_bsContent.getLength(), place, cipherLength))) {
        ByteString().swap(assembled);
        // Sends this case into the next statement, the one also used when the length was unknown
        // from the start. By then cipher is filled on both ways.
        cipherLength = -1;
        QXEncrypt encrypt;
        if (encrypt.EncryptData(m_nSymmetricAlg, m_nMode, m_bsKey, m_bsIV, m_bsContent, &cipher, kPKCS5Padding) != 0) {
            return fail("this", 7, encrypt.getErrorInfo());
        }
    }
    if (cipherLength < 0 && DerAssembly::withEncryptedContent(encoded, cipher, pWrapType, &assembled) != 0) {
        return fail("signedAndEnvelopedData", 14, "The encrypted content cannot be placed.");
    }
    // The output is replaced only here, after every step has succeeded, so a failed run leaves
    // m_bsOutput as it was.
    m_bsOutput.swap(assembled);
    ULog::write("INFO", __FILE__, __LINE__, m_pszFuncName, "SignedAndEnvelopedData of %ld bytes",
                m_bsOutput.getLength());
    return 0;
}

int PSignedAndEnvelopedData::makeSessionKey() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeSessionKey", kLastEntered);
    // The enveloped-data builder draws keys of the same sizes from the same
    // generator.
    PEnvelopedData keys;
    // Fills both the key and the IV, with the algorithm code deciding their sizes; an algorithm
    // the builder does not know ends up as code 5 of make.
    if (keys.makeSymmetricKey(&m_bsKey, &m_bsIV, m_nSymmetricAlg) != 0) {
        return fail("m_nSymmetricAlg", 1, keys.getErrorInfo());
    }
    return 0;
}

int PSignedAndEnvelopedData::makeRecipientInfos() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeRecipientInfos", kLastEntered);
    if (m_recipients.empty()) return fail("m_pRecipients", 1, "Add Recipient!");
    // Recipient infos of version 0 naming the recipient by issuer and serial
    // number, written by the enveloped-data builder's key-transport step.
    PEnvelopedData transport;
    // One builder serves all recipients, so each gets the same content key wrapped under their own
    // public key.
    transport.setSymmetrickey(m_bsKey, m_bsIV);
    transport.choiceRecipientIdentifier(PEnvelopedData::ISSUERANDSERIALNUMBER);
    if (m_ucOption & OPT_RSA_OAEP) {
        // The builder has an option word of its own, so OPT_RSA_OAEP is not passed on as it is but
        // turned into the builder's bit.
        transport.addOption(0x01);
        transport.setOAEPParam(m_nOAEPHashAlg, 0, nullptr);
    }
    for (ByteString& certDer : m_recipients) {
        RCertificate cert;
        if (cert.fromASN1Object(certDer) != 0) return fail("cert", 4109, cert.getErrorInfo());
        ByteString recipientInfoDer;
        // The builder hands back DER, which is decoded again below to become a record of this
        // message. Its own codes are passed on, 9 being reported against the key algorithm and the
        // rest against the key information.
        const int rc = transport.recipientInfoIsKTRI(cert.getTBSCertificate(), &recipientInfoDer);
        if (rc != 0) return fail(rc == 9 ? "bsPubKeyAlg" : "bsPublickeyInfo", rc, transport.getErrorInfo());
        RRecipientInfo recipientInfo;
        if (recipientInfo.fromASN1Object(recipientInfoDer) != 0) {
            return fail("m_pRecipientInfos", 19, recipientInfo.getErrorInfo());
        }
        if (m_pRecipientInfos->addRecipientInfo(&recipientInfo) != 0) {
            return fail("m_pRecipientInfos", 20, m_pRecipientInfos->getErrorInfo());
        }
    }
    return 0;
}

int PSignedAndEnvelopedData::makeSignerInfos() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeSignerInfos", kLastEntered);
    if (m_signers.empty()) return fail("m_pSigners", 1, "Add Signer!");
    for (SignerEntry& entry : m_signers) {
        // The hash code must be one the engine knows; the signing service
        // hashes the content itself, so an empty input is enough to ask.
        QXHash hash;
        ByteString digest, none;
        if (hash.DigestData(entry.hashAlg, none, &digest, 1) != 0) {
            return fail("hash.DigestData()", 6, hash.getErrorInfo());
        }
        RCertificate cert;
        if (cert.fromASN1Object(entry.cert) != 0) return fail("cert", 9, cert.getErrorInfo());
        RTBSCertificate* pTBSCert = cert.getTBSCertificate();
        RAlgorithmIdentifier* pKeyAlg = pTBSCert->getSubjectPublicKeyInfo()->getAlgorithm();
        ByteString keyOid = pKeyAlg->getAlgorithm();
        if (pKeyAlg->getErrorCode() != 0) return fail("pKeyAlg", 15, pKeyAlg->getErrorInfo());
        // The PSS option touches only RSA keys. A signer with another kind of key keeps that key's
        // usual scheme, so signers of both kinds can share one message.
        const bool pss = (m_ucOption & OPT_RSA_PSS) && keyOid == qx::oid::kRsaEncryption;
        ByteString signature;
        // A signature made outside takes the place of signing here. The same value goes to every
        // signer, so this way suits a single signer; composeSignedAndEnvelopedData has checked it
        // against each certificate beforehand.
        if (m_bsSignature.getLength() > 0) {
            signature = m_bsSignature;
        } else {
            PPrivateKey privateKey;
            // genSignature takes the certificate through a non-const pointer; the copy keeps the
            // stored entry out of its reach.
            ByteString certCopy = entry.cert;
            const int rc =
                privateKey.genSignature(entry.privateKey, entry.hashAlg, m_bsContent, &signature, &certCopy, true,
                                        pss ? 1 : 0);
            if (rc != 0) return fail("privateKey", rc, privateKey.getErrorInfo());
        }
        // The signature value travels encrypted under the content key.
        QXEncrypt encrypt;
        ByteString encryptedDigest;
        // The recipient needs nothing extra to recover the signature: the unwrapped content key
        // and the IV from the content's algorithm identifier are enough.
        if (encrypt.EncryptData(m_nSymmetricAlg, m_nMode, m_bsKey, m_bsIV, signature, &encryptedDigest,
                                kPKCS5Padding) != 0) {
            return fail("encrypt", 8, encrypt.getErrorInfo());
        }
        ByteString serial = pTBSCert->getSerialNumber(false);
        if (pTBSCert->getErrorCode() != 0) return fail("pTBSCert", 10, pTBSCert->getErrorInfo());
        RIssuerAndSerialNumber issuerAndSerialNum;
        RSignerIdentifier signerId;
        if (issuerAndSerialNum.setIssuer(pTBSCert->getIssuer()) != 0 ||
            issuerAndSerialNum.setSerialNumber(serial) != 0 ||
            signerId.setIssuerAndSerialNumber(&issuerAndSerialNum) != 0) {
            return fail("signerId", 11, signerId.getErrorInfo());
        }
        RSignerInfo signerInfo;
        if (signerInfo.setVersion(1) != 0 || signerInfo.setSid(&signerId) != 0) {
            return fail("signerInfo", 12, signerInfo.getErrorInfo());
        }
        PAlgorithmUtil algUtil;
        RAlgorithmIdentifier digestAlg;
        if (algUtil.makeDigestAlgID(entry.hashAlg, &digestAlg) != 0) return fail("algUtil", 13, algUtil.getErrorInfo());
        if (signerInfo.setDigestAlgorithm(&digestAlg) != 0) return fail("signerInfo", 14, signerInfo.getErrorInfo());
        RAlgorithmIdentifier digestEncAlg;
        // The identifier must tell the scheme really used in signing. With pss set, the key's
        // plain RSA identifier would make a verifier expect the other padding.
        ByteString encOid = pss ? ByteString(qx::oid::kRsassaPss) : keyOid;
        if (algUtil.makeDigestEncAlgID(encOid, entry.hashAlg, &digestEncAlg) != 0) {
            return fail("digestEncryptionAlgorithm", 16, algUtil.getErrorInfo());
        }
        if (signerInfo.setSignatureAlgorithm(&digestEncAlg) != 0) {
            return fail("signerInfo", 17, signerInfo.getErrorInfo());
        }
        if (signerInfo.setSignature(encryptedDigest) != 0) return fail("signerInfo", 18, signerInfo.getErrorInfo());
        if (m_pSignerInfos->add(&signerInfo) != 0) return fail("m_pSignerInfos", 19, m_pSignerInfos->getErrorInfo());
    }
    return 0;
}

// Each hash algorithm is listed once, in the order of its first signer, so that a reader knows up
// front which digests to compute. Three signers with the codes 1011, 1011 and one other give two
// entries.
int PSignedAndEnvelopedData::makeDigestAlgorithms() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeDigestAlgorithms", kLastEntered);
    std::vector<int> seen;
    for (SignerEntry& entry : m_signers) {
        bool known = false;
        for (int h : seen) known = known || h == entry.hashAlg;
        if (known) continue;
        seen.push_back(entry.hashAlg);
        PAlgorithmUtil algUtil;
        RAlgorithmIdentifier digestAlg;
        if (algUtil.makeDigestAlgID(entry.hashAlg, &digestAlg) != 0) return fail("algUtil", 5, algUtil.getErrorInfo());
        if (m_pDigestAlgorithms->add(&digestAlg) != 0) {
            return fail("m_pDigestAlgorithms", 6, m_pDigestAlgorithms->getErrorInfo());
        }
    }
    return 0;
}

// Describes the encrypted content by type and algorithm. The ciphertext itself is not put into the
// record on either path, which is why make has to place it afterwards.
int PSignedAndEnvelopedData::makeEncryptedContentInfo(ByteString* pCipher) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeEncryptedContentInfo", kLastEntered);
    if (m_pEncryptedContentInfo->setContentType(m_bsContentType) != 0) {
        return fail("m_pEncryptedContentInfo", 1, m_pEncryptedContentInfo->getErrorInfo());
    }
    // Triple DES and RC2 have only a CBC identifier: content encrypted in
    // another mode would be labelled CBC and never open.
    if ((m_nSymmetricAlg == 3011 || m_nSymmetricAlg == 3050) && m_nMode != kModeCBC) {
        ByteString msg;
        msg.format2K("The nMode(%d) is not supported.", m_nMode);
        return fail("algUtil", 2, msg);
    }
    PAlgorithmUtil algUtil;
    RAlgorithmIdentifier contentEncryptionAlgorithm;
    // The IV becomes part of the algorithm identifier, so it must be final by now; changing m_bsIV
    // between this step and the encryption would leave a message that does not decrypt correctly.
    if (algUtil.makeSymmetricAlgID(m_nSymmetricAlg, m_nMode, m_bsIV, &contentEncryptionAlgorithm) != 0) {
        return fail("algUtil", 2, algUtil.getErrorInfo());
    }
    if (m_pEncryptedContentInfo->setContentEncryptionAlgorithm(&contentEncryptionAlgorithm) != 0) {
        return fail("m_pEncryptedContentInfo", 3, m_pEncryptedContentInfo->getErrorInfo());
    }
    // Without pCipher the caller writes the ciphertext into the message.
    QXEncrypt encrypt;
    if (pCipher &&
        encrypt.EncryptData(m_nSymmetricAlg, m_nMode, m_bsKey, m_bsIV, m_bsContent, pCipher, kPKCS5Padding) != 0) {
        return fail("encrypt", 4, encrypt.getErrorInfo());
    }
    return 0;
}

// ---- two-step signing -------------------------------------------------------

int PSignedAndEnvelopedData::verifyOutsideSignature(SignerEntry& entry) {
    RCertificate cert;
    if (cert.fromASN1Object(entry.cert) != 0) return fail("cert", 2, cert.getErrorInfo());
    ByteString keyOid = cert.getTBSCertificate()->getSubjectPublicKeyInfo()->getAlgorithm()->getAlgorithm();
    // The same rule as in makeSignerInfos. The two must change together, or a signature accepted
    // here as one scheme would be labelled as the other in the message.
    const bool pss = (m_ucOption & OPT_RSA_PSS) && keyOid == qx::oid::kRsaEncryption;
    PPublicKey publicKey;
    if (publicKey.verifySignatureWithCert(entry.cert, m_bsContent, m_bsSignature, entry.hashAlg, pss ? 1 : 0) != 0) {
        return fail("signature", 3, publicKey.getErrorInfo());
    }
    return 0;
}

// The second half of signing elsewhere. The signer must have been registered through getTBSData,
// and the content must be unchanged since then, or the check below fails. With no signer at all
// the loop does nothing and makeSignerInfos refuses the empty list.
int PSignedAndEnvelopedData::composeSignedAndEnvelopedData(ByteString& bsSignature, ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "composeSignedAndEnvelopedData", kLastEntered);
    m_bsSignature = bsSignature;
    // The outside signature is checked with each signer's certificate before
    // a message that no one could verify is made.
    for (SignerEntry& entry : m_signers) {
        // One failing signer stops everything before make is entered. m_bMade is then still false,
        // so the call can be repeated on the same object with another signature.
        if (verifyOutsideSignature(entry) != 0) {
            m_nErrorCode = 1;
            return fail("this", 1, m_bsErrorInfo);
        }
    }
    makeSignedAndEnvelopedData();
    funcScope.reenter();
    if (m_nErrorCode != 0) return fail("this", 1, m_bsErrorInfo);
    // pOut may be null; the message stays available in m_bsOutput.
    if (pOut) *pOut = m_bsOutput;
    return 0;
}

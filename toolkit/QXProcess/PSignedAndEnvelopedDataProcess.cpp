/*
 * Opens a signedAndEnvelopedData message, bare or inside a ContentInfo. A full parse decodes the
 * message, recovers the content key with the receiver's private key, decrypts the content,
 * collects the certificates and verifies the signers, in that order, since each stage reads
 * members the earlier ones filled. setReceiverInfo must come before a full parse. Where the
 * private key is held elsewhere, getEncryptedKey decodes the message and hands out the wrapped
 * key, and parseSignAndEnvDataByKey finishes with the unwrapped one. The getters then read the
 * decoded record, which stays in the object, or the certificates flagged during verification.
 */
#include "PSignedAndEnvelopedDataProcess.h"

#include <new>

#include "ASN1OctetString.h"
#include "ASN1Sequence.h"
#include "ObjectIdentifiers.h"
#include "PAlgorithmUtil.h"
#include "PPrivateKey.h"
#include "PPublicKey.h"
#include "QXEncrypt.h"
#include "RAlgorithmIdentifier.h"
#include "RCertificate.h"
#include "RCertificateRevocationLists.h"
#include "RContentInfo.h"
#include "RDigestAlgorithmIdentifiers.h"
#include "REncryptedContentInfo.h"
#include "RExtendedCertificateOrCertificate.h"
#include "RExtendedCertificatesAndCertificates.h"
#include "RIssuerAndSerialNumber.h"
#include "RKeyTransRecipientInfo.h"
#include "RPCaPubs.h"
#include "RRC2_CBC_Parameter.h"
#include "RRSAES_OAEP_params.h"
#include "RRSASSA_PSS_params.h"
#include "RRecipientIdentifier.h"
#include "RRecipientInfo.h"
#include "RRecipientInfos.h"
#include "RSignedAndEnvelopedData.h"
#include "RSignerIdentifier.h"
#include "RSignerInfo.h"
#include "RSignerInfos.h"
#include "RTBSCertificate.h"
#include "UDNSettings.h"

using B514Q::ByteString;

namespace {

// The hash assumed for RSAES-OAEP when the message's parameters name none, which is also the
// default in the standard's parameter syntax.
const int kSha1 = 1011;
// Handed to both decryptions, that of the content and that of each signature value, because both
// were padded to whole cipher blocks.
const int kPKCS5Padding = 2;
// Shared by the getters that need the decoded record; they report it with code 1 while
// m_pSignedAndEnvData is null.
const char kNotParsed[] = "First, Use parseSignedAndEnvelopedData()";
const char kNoSignerCert[] = "Signer Certificate does not exist. so, You can't verify signature.";
const char kWrongRecipientInfo[] = "Wrong ReciepientInfo format.";
const char kNoSigner[] = "The Data does not Signed. (Ther signerInfo is empty)";

}  // namespace

// The three pointers start null because the getters test them to tell whether a message has been
// decoded and its certificates collected.
PSignedAndEnvelopedDataProcess::PSignedAndEnvelopedDataProcess()
    : m_pSignedAndEnvData(nullptr), m_nSymmetricAlg(0), m_nMode(0), m_pCerts(nullptr), m_pIsSigner(nullptr) {
    m_pszClassName = "PSignedAndEnvelopedDataProcess";
}

// The object owns all three. The body runs before the members are destroyed, so the record goes
// while m_bsMessage, which it reads in place, still exists.
PSignedAndEnvelopedDataProcess::~PSignedAndEnvelopedDataProcess() {
    delete m_pSignedAndEnvData;
    delete m_pCerts;
    delete[] m_pIsSigner;
}

// Stores both values without looking at them. A certificate that cannot be decoded shows up later,
// as code 1 of processRecipientInfos, and an empty one as code 8 of the full parse.
int PSignedAndEnvelopedDataProcess::setReceiverInfo(ByteString& bsCert, ByteString& bsPrivateKey) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setReceiverInfo", kLastEntered);
    m_bsCert = bsCert;
    m_bsPrivateKey = bsPrivateKey;
    return 0;
}

// Copies the results out and leaves them in the object, so it can be called repeatedly; either
// pointer may be null. For large content takeContent avoids the second copy.
void PSignedAndEnvelopedDataProcess::getContent(ByteString* pContentType, ByteString* pContent) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getContent", kLastEntered);
    if (pContentType) *pContentType = m_bsContentType;
    if (pContent) *pContent = m_bsContent;
}

// Moves the content out by two swaps: the first leaves m_bsContent empty, the second gives the
// bytes to the caller, and what the caller's string held before is dropped with the local. A later
// getContent or takeContent therefore yields empty content.
void PSignedAndEnvelopedDataProcess::takeContent(ByteString* pContent) {
    if (!pContent) return;
    ByteString none;
    m_bsContent.swap(none);
    pContent->swap(none);
}

// Gives the algorithm, mode and IV as read by processEncryptedContent and the key that opened the
// content; each pointer may be null. Before an opening the algorithm and mode are 0.
void PSignedAndEnvelopedDataProcess::getSymmetricKey(int* pAlgorithm, int* pMode, ByteString* pKey, ByteString* pIV) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSymmetricKey", kLastEntered);
    if (pAlgorithm) *pAlgorithm = m_nSymmetricAlg;
    if (pMode) *pMode = m_nMode;
    if (pKey) *pKey = m_bsKey;
    if (pIV) *pIV = m_bsIV;
}

// Steps 1 and 2 of a parse: the bare message, decoded afresh. The object
// keeps one copy of the bare message and the record reads it in place.
int PSignedAndEnvelopedDataProcess::decode(ByteString& bsMessage) {
    ASN1Sequence asnSeq;
    if (asnSeq.fromASN1Object(bsMessage.getBuffer(), static_cast<int>(bsMessage.getLength()), false) != 0) {
        return fail("asnSeq", 1, asnSeq.getErrorInfo());
    }
    ByteString inner;
    // The component count tells the two forms apart: a ContentInfo here has exactly 2, its type
    // and its content, while a bare signedAndEnvelopedData has at least 5 mandatory fields. Any
    // other count is taken as bare and left for the record's own decoding to accept or reject.
    if (asnSeq.getComponentCount() == 2) {
        RContentInfo contentInfo;
        if (contentInfo.fromASN1Object(bsMessage.getBuffer(), static_cast<int>(bsMessage.getLength()), false) != 0) {
            return fail("asnSeq", 2, contentInfo.getErrorInfo());
        }
        ByteString type = contentInfo.getContentType();
        if (contentInfo.getErrorCode() != 0) return fail("contentInfo", 3, contentInfo.getErrorInfo());
        // The wrapper also carries other PKCS #7 types, so the type is compared before the inner
        // bytes are decoded as this one.
        if (type != qx::oid::kSignedAndEnvelopedData) {
            return fail("bsContentType", 4, "It is not signedAndEnvelopedData.");
        }
        // Swapping takes the inner bytes out of the local wrapper instead of copying a possibly
        // large message.
        inner.swap(contentInfo.getContent());
    } else {
        inner = bsMessage;
    }
    // The record read before points into the message it replaces.
    delete m_pSignedAndEnvData;
    // Cleared at once so that a failed allocation below leaves null, which the getters and the
    // destructor can handle, and not a pointer to the deleted record.
    m_pSignedAndEnvData = nullptr;
    // From here on m_bsMessage must not be changed or reallocated while the record lives, since
    // the record points into its buffer. The former message moves into the local and is released
    // on return.
    m_bsMessage.swap(inner);
    m_pSignedAndEnvData = new (std::nothrow) RSignedAndEnvelopedData();
    if (!m_pSignedAndEnvData) return fail("m_pSignedAndEnvData", 5, "The memory allocation is failed.");
    if (m_pSignedAndEnvData->fromASN1Object(m_bsMessage.getBuffer(), static_cast<int>(m_bsMessage.getLength()),
                                            false) != 0) {
        return fail("m_pSignedAndEnvData", 6, m_pSignedAndEnvData->getErrorInfo());
    }
    return 0;
}

// With bDecodeOnly it stops after decoding and needs no receiver, which is how getEncryptedKey
// uses it. Otherwise it returns 0 when the content was decrypted and each signer verified; a
// failure gives the code of the stage that ended it.
int PSignedAndEnvelopedDataProcess::parseSignedAndEnvelopedData(ByteString& bsMessage, bool bDecodeOnly) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseSignedAndEnvelopedData", kLastEntered);
    int rc = decode(bsMessage);
    if (rc != 0 || bDecodeOnly) return rc;
    // Checked before the recipients, so that an unknown version is reported as such and no private
    // key operation is spent on it. openWithKey repeats the test because the route by key does not
    // pass here.
    const long version = m_pSignedAndEnvData->getVersion();
    if (version < 0 || version > 1) {
        ByteString msg;
        msg.format2K("The version(%d) is not supported.", static_cast<int>(version));
        return fail("nVersion", 7, msg);
    }
    if (m_bsCert.getLength() <= 0) return fail("m_bsCert", 8, "First, use setReceiverInfo()");
    // The null argument asks for the key to be decrypted into m_bsKey and not handed out in
    // wrapped form.
    rc = processRecipientInfos(nullptr);
    // The nested call put its own name in m_pszFuncName; entering again makes the entry below
    // appear under this operation.
    funcScope.reenter();
    if (rc != 0) return fail("this", 9, m_bsErrorInfo);
    // The codes passed on belong to this operation's numbering: for example missing certificates
    // give 12 here, but 4 when parseSignAndEnvDataByKey calls the same helper.
    return openWithKey("nVersion", 7, 10, 12, 11, 13);
}

// Content, certificates and signers of a decoded message whose key is in
// m_bsKey, with the codes of the calling operation.
int PSignedAndEnvelopedDataProcess::openWithKey(const char* pszVersionLabel, int nCodeVersion, int nCodeContent,
                                                int nCodeCertsMissing, int nCodeCerts, int nCodeSigners) {
    // Records its entries under the calling operation's name.
    const B514Q::FuncNameScope funcScope(m_pszFuncName, kLastEntered);
    // For the route by key this is the first version check, as decoding alone does not make one.
    const long version = m_pSignedAndEnvData->getVersion();
    if (version < 0 || version > 1) {
        ByteString msg;
        msg.format2K("The version(%d) is not supported.", static_cast<int>(version));
        return fail(pszVersionLabel, nCodeVersion, msg);
    }
    // Has to run before the signers: it sets the algorithm, mode and IV that decrypt their
    // signature values, and the content those signatures cover.
    if (processEncryptedContent() != 0) {
        funcScope.reenter();
        return fail("this", nCodeContent, m_bsErrorInfo);
    }
    funcScope.reenter();
    // Bit 0x01 marks the optional certificates field as present. Signer certificates are looked up
    // there and nowhere else, so without it no signature can be verified and the opening ends
    // here.
    if (!(m_pSignedAndEnvData->getBitMask() & 0x01)) return fail("ucBitMask", nCodeCertsMissing, kNoSignerCert);
    // Builds the list that verifySigner searches and the flags it sets, so it must come before
    // processSignerInfos.
    if (processCertificates() != 0) {
        funcScope.reenter();
        return fail("this", nCodeCerts, m_bsErrorInfo);
    }
    funcScope.reenter();
    // A message nobody signed is not a verified one.
    if (m_pSignedAndEnvData->getSignerInfos()->count() == 0) return fail("signerInfo", NO_SIGNER, kNoSigner);
    if (processSignerInfos() != 0) {
        funcScope.reenter();
        return fail("this", nCodeSigners, m_bsErrorInfo);
    }
    return 0;
}

// Finds the RecipientInfo that names m_bsCert by issuer and serial number. With a pointer it hands
// out the encrypted key as it stands; with null it decrypts it with m_bsPrivateKey into m_bsKey.
// The loop does not stop at a match, so a malformed entry anywhere in the set fails the call, and
// with several matches the last one counts.
int PSignedAndEnvelopedDataProcess::processRecipientInfos(ByteString* pEncryptedKey) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "processRecipientInfos", kLastEntered);
    RCertificate cert;
    if (cert.fromASN1Object(m_bsCert) != 0) return fail("cert", 1, cert.getErrorInfo());
    RTBSCertificate* pTBSCert = cert.getTBSCertificate();
    // Read once ahead of the loop, since the same serial is compared with each recipient.
    ByteString serial = pTBSCert->getSerialNumber(false);
    if (pTBSCert->getErrorCode() != 0) return fail("cert", 1, pTBSCert->getErrorInfo());
    RRecipientInfos* pRecipientInfos = m_pSignedAndEnvData->getRecipientInfos();
    bool matched = false;
    for (int i = 0; i < pRecipientInfos->count(); ++i) {
        ByteString der = pRecipientInfos->get(i);
        if (pRecipientInfos->getErrorCode() != 0) return fail("this", 1, pRecipientInfos->getErrorInfo());
        RRecipientInfo recInfo;
        if (recInfo.fromASN1Object(der) != 0) return fail("recInfo", 2, recInfo.getErrorInfo());
        // Mask 1 is the key transport choice. Another kind of recipient ends the call even when it
        // is addressed to someone else.
        if (recInfo.getBitMask() != 1) return fail("recInfo", 3, kWrongRecipientInfo);
        ByteString ktriDer = recInfo.getKeyTransRecipientInfo();
        if (recInfo.getErrorCode() != 0) return fail("recInfo", 4, recInfo.getErrorInfo());
        RKeyTransRecipientInfo ktri;
        if (ktri.fromASN1Object(ktriDer) != 0) return fail("ktri", 5, ktri.getErrorInfo());
        const long version = ktri.getVersion();
        // Version 0 goes with a recipient named by issuer and serial number, the one form of
        // identifier accepted below.
        if (version != 0) {
            ByteString msg;
            msg.format2K("The version(%d) is not supported.", static_cast<int>(version));
            return fail("ktri", 6, msg);
        }
        RRecipientIdentifier* pRid = ktri.getRid();
        if (pRid->getBitMask() != 1) return fail("pRid", 7, kWrongRecipientInfo);
        ByteString iasDer = pRid->getIssuerAndSerialNumber();
        if (pRid->getErrorCode() != 0) return fail("pRid", 8, pRid->getErrorInfo());
        RIssuerAndSerialNumber issuerAndSerialNo;
        if (issuerAndSerialNo.fromASN1Object(iasDer) != 0) {
            return fail("issuerAndSerialNo", 9, issuerAndSerialNo.getErrorInfo());
        }
        // Issuer and serial must both agree, because a serial number is unique only within one
        // issuer.
        if (!issuerAndSerialNo.matches(pTBSCert->getIssuer(), serial)) continue;
        matched = true;
        ByteString encryptedKey = ktri.getEncryptedKey();
        if (ktri.getErrorCode() != 0) return fail("ktri", 12, ktri.getErrorInfo());
        // The two-step route ends here for this entry: no private key is touched, and the key
        // encryption algorithm is not examined.
        if (pEncryptedKey) {
            *pEncryptedKey = encryptedKey;
            continue;
        }
        RAlgorithmIdentifier* pEncryptionAlg = ktri.getKeyEncryptionAlgorithm();
        ByteString oid = pEncryptionAlg->getAlgorithm();
        if (pEncryptionAlg->getErrorCode() != 0) return fail("pEncryptionAlg", 11, pEncryptionAlg->getErrorInfo());
        int oaep = 0;
        // Holds unless the OAEP parameters carry a hash of their own. With oaep 0 the key is
        // decrypted as PKCS #1 v1.5.
        int hashAlg = kSha1;
        if (oid == qx::oid::kRsaesOaep) {
            oaep = 1;
            RRSAES_OAEP_params rsaesOAEPParams;
            if (rsaesOAEPParams.fromASN1Object(pEncryptionAlg->getParameters()) != 0) {
                return fail("rsaesOAEPParams", 13, rsaesOAEPParams.getErrorInfo());
            }
            // Bit 0x01 says the optional hash field is present; when it is absent hashAlg keeps
            // 1011.
            if (rsaesOAEPParams.getBitMask() & 0x01) {
                PAlgorithmUtil algUtil;
                if (algUtil.parseHashAlgID(rsaesOAEPParams.getHashAlgorithm(), &hashAlg) != 0) {
                    return fail("algUtil", 14, algUtil.getErrorInfo());
                }
            }
        }
        PPrivateKey privateKey;
        ByteString key;
        // The result of decrypt itself becomes this method's code, so the codes from this point
        // are not drawn from the numbering used above.
        const int rc = privateKey.decrypt(m_bsPrivateKey, encryptedKey, &key, oaep, hashAlg);
        if (rc != 0) return fail("privateKey", rc, privateKey.getErrorInfo());
        m_bsKey = key;
    }
    // Reached after the whole set has been read, so code 16 means that the entries were well
    // formed but none named this certificate.
    if (!matched) return fail("pIssuer", 16, "The certificate is not for recipient.");
    return 0;
}

// Reads the content type, cipher, mode and IV from the EncryptedContentInfo, then decrypts with
// m_bsKey. The key must be in place beforehand, either from processRecipientInfos or from
// parseSignAndEnvDataByKey.
int PSignedAndEnvelopedDataProcess::processEncryptedContent() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "processEncryptedContent", kLastEntered);
    REncryptedContentInfo* pEncContentInfo = m_pSignedAndEnvData->getEncryptContentInfo();
    ByteString contentType = pEncContentInfo->getContentType();
    if (pEncContentInfo->getErrorCode() != 0) return fail("pEncContentInfo", 1, pEncContentInfo->getErrorInfo());
    m_bsContentType = contentType;
    RAlgorithmIdentifier* pContentEncAlg = pEncContentInfo->getContentEncryptionAlgorithm();
    ByteString oid = pContentEncAlg->getAlgorithm();
    if (pContentEncAlg->getErrorCode() != 0) return fail("pContentEncAlg", 3, pContentEncAlg->getErrorInfo());
    int paramVersion = 0;
    // RC2-CBC carries a structure with an optional version and the IV, while for the other ciphers
    // the parameters are read as a plain OCTET STRING holding the IV. Decoding one as the other
    // would fail, so the algorithm decides.
    if (oid == qx::oid::kRc2Cbc) {
        RRC2_CBC_Parameter rc2CBCParameter;
        if (rc2CBCParameter.fromASN1Object(pContentEncAlg->getParameters()) != 0) {
            return fail("rc2CBCParameter", 6, rc2CBCParameter.getErrorInfo());
        }
        // An absent version leaves paramVersion at 0. It goes to oid2code along with the
        // identifier, which alone does not carry it.
        if (rc2CBCParameter.getBitMask() & 0x01) paramVersion = static_cast<int>(rc2CBCParameter.getVersion());
        ByteString iv = rc2CBCParameter.getIV();
        if (rc2CBCParameter.getErrorCode() != 0) return fail("rc2CBCParameter", 6, rc2CBCParameter.getErrorInfo());
        m_bsIV = iv;
    } else {
        ASN1OctetString param;
        if (param.fromASN1Object(pContentEncAlg->getParameters()) != 0) return fail("param", 6, param.getErrorInfo());
        m_bsIV = param.getValue();
    }
    PAlgorithmUtil algUtil;
    int algorithm = 0, mode = 0;
    if (algUtil.oid2code(static_cast<char*>(oid), &algorithm, &mode, paramVersion) != 0) {
        return fail("algUtil", 6, algUtil.getErrorInfo());
    }
    // Kept in members because verifySigner decrypts each signature value with the same algorithm
    // and mode, and getSymmetricKey reports them.
    m_nSymmetricAlg = algorithm;
    m_nMode = mode;
    // The ciphertext is decrypted where it lies in the message.
    long cipherLength = 0;
    const unsigned char* cipher = pEncContentInfo->encryptedContentData(&cipherLength);
    QXEncrypt encrypt;
    ByteString content;
    // The length test comes first and short-circuits the call, so a length that does not fit an
    // int never reaches the cast. For example 0x80000000 would turn negative where long has 64
    // bits.
    if (cipherLength > 0x7FFFFFFFL ||
        encrypt.DecryptData(m_nSymmetricAlg, m_nMode, m_bsKey.getBuffer(), static_cast<int>(m_bsKey.getLength()),
                            m_bsIV.getBuffer(), static_cast<int>(m_bsIV.getLength()),
                            const_cast<unsigned char*>(cipher), static_cast<int>(cipherLength), &content,
                            kPKCS5Padding) != 0) {
        return fail("encrypt.DecryptData()", 6, encrypt.getErrorInfo());
    }
    // Done after success, so a failed decryption does not put partial output into m_bsContent.
    m_bsContent.swap(content);
    return 0;
}

// Rebuilds m_pCerts from the certificates of the message, in their order, with one flag for each
// in m_pIsSigner. Position i means the same certificate in both, which verifySigner and the
// certificate getters rely on.
int PSignedAndEnvelopedDataProcess::processCertificates() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "processCertificates", kLastEntered);
    delete m_pCerts;
    delete[] m_pIsSigner;
    // Set to null before anything can fail, so that an early return does not leave the deleted
    // array for the destructor to delete again.
    m_pIsSigner = nullptr;
    m_pCerts = new (std::nothrow) ASN1Sequence();
    if (!m_pCerts) return fail("m_pCerts", 1, "Memory(m_pCerts) allocation is failed.");
    RExtendedCertificatesAndCertificates* pCertificates = m_pSignedAndEnvData->getCertificates();
    const int n = pCertificates->count();
    // An empty set is no error here: m_pCerts exists with no components and m_pIsSigner stays
    // null, which is why the getters test the two separately.
    if (n <= 0) return 0;
    // The trailing parentheses zero the array, so no certificate counts as a signer's until
    // verifySigner says so.
    m_pIsSigner = new (std::nothrow) unsigned char[static_cast<size_t>(n)]();
    if (!m_pIsSigner) return fail("m_pIsSigner", 2, "Memory(m_pIsSigner) allocation is failed.");
    for (int i = 0; i < n; ++i) {
        ByteString der = pCertificates->get(i);
        if (pCertificates->getErrorCode() != 0) return fail("pCertificates", 1, pCertificates->getErrorInfo());
        RExtendedCertificateOrCertificate extCertOrCert;
        if (extCertOrCert.fromASN1Object(der) != 0) return fail("extCertOrCert", 2, extCertOrCert.getErrorInfo());
        // The old PKCS #6 extended form is refused, since the later steps decode each component as
        // an ordinary X.509 certificate.
        if (extCertOrCert.getBitMask() != RExtendedCertificateOrCertificate::CHOICE_CERTIFICATE) {
            return fail("extCertOrCert", 3, "The extendedCertificate is not supported.");
        }
        RCertificate* pCert = extCertOrCert.getCertificate();
        ByteString certDer = pCert->toASN1Object();
        if (pCert->getErrorCode() != 0 || certDer.getLength() <= 0) {
            return fail("extCertOrCert", 4, pCert->getErrorInfo());
        }
        // Position -1 appends. If the loop fails part way the list is shorter than the flag array,
        // so indexing by the component count stays in bounds.
        if (m_pCerts->addComponent(certDer, -1) != 0) return fail("m_pCerts", 5, m_pCerts->getErrorInfo());
    }
    return 0;
}

// Verifies the signers in message order and stops at the first failure, so 0 means that all of
// them verified. Codes 1 and 2 arise here, those from 3 on in verifySigner.
int PSignedAndEnvelopedDataProcess::processSignerInfos() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "processSignerInfos", kLastEntered);
    RSignerInfos* pSignerInfos = m_pSignedAndEnvData->getSignerInfos();
    for (int i = 0; i < pSignerInfos->count(); ++i) {
        ByteString der = pSignerInfos->get(i);
        if (pSignerInfos->getErrorCode() != 0) return fail("pSignerInfos", 1, pSignerInfos->getErrorInfo());
        RSignerInfo signerInfo;
        if (signerInfo.fromASN1Object(der) != 0) return fail("signerInfo", 2, signerInfo.getErrorInfo());
        const int rc = verifySigner(&signerInfo);
        funcScope.reenter();
        if (rc != 0) return rc;
    }
    return 0;
}

// Checks one signer: reads its algorithms, decrypts its signature value with the content key,
// finds its certificate among m_pCerts and verifies over m_bsContent. It sets no function name of
// its own, so its entries appear under processSignerInfos.
int PSignedAndEnvelopedDataProcess::verifySigner(RSignerInfo* pSignerInfo) {
    const long version = pSignerInfo->getVersion();
    if (version < 0 || version > 1) {
        ByteString msg;
        msg.format2K("The SignerInfo version(%d) is not supported.", static_cast<int>(version));
        return fail("nVersion", 3, msg);
    }
    RSignerIdentifier* pSid = pSignerInfo->getSid();
    if (pSid->getBitMask() != RSignerIdentifier::CHOICE_ISSUER_AND_SERIAL) {
        return fail("pSid", 4, "Wrong SignerInfo format.");
    }
    RIssuerAndSerialNumber* pIssAndSerialNo = pSid->getIssuerAndSerialNumber();
    ByteString issuerText;
    // Acts as a check on the issuer: a name that cannot be turned into text ends the signer with
    // code 5.
    if (UDNSettings::RDN2Str(pIssAndSerialNo->getIssuer(), &issuerText) != 0) {
        return fail("UDNSettings::RDN2Str()", 5, "Make DNString by RDNSequence is failed.");
    }
    PAlgorithmUtil algUtil;
    int hashAlg = 0;
    if (algUtil.parseHashAlgID(pSignerInfo->getDigestAlgorithm(), &hashAlg) != 0) {
        return fail("algUtil", 7, algUtil.getErrorInfo());
    }
    RAlgorithmIdentifier* pDigestEncAlg = pSignerInfo->getSignatureAlgorithm();
    ByteString encOid = pDigestEncAlg->getAlgorithm();
    if (pDigestEncAlg->getErrorCode() != 0) return fail("pDigestEncAlg", 8, pDigestEncAlg->getErrorInfo());
    int pss = 0;
    if (encOid == qx::oid::kRsassaPss) {
        RRSASSA_PSS_params rsa_pssParams;
        if (rsa_pssParams.fromASN1Object(pDigestEncAlg->getParameters()) != 0) {
            return fail("rsa_pssParams", 9, rsa_pssParams.getErrorInfo());
        }
        if (rsa_pssParams.getBitMask() & 0x01) {
            int pssHash = 0;
            // A hash named in the PSS parameters must equal the signer's digest algorithm, because
            // the verification below is given a single hash code for both.
            if (algUtil.parseHashAlgID(rsa_pssParams.getHashAlgorithm(), &pssHash) != 0 || pssHash != hashAlg) {
                return fail("rsa_pssParams.hashAlg", 9, "The rsa_pssParams.hashAlg and digestAlg are different.");
            }
        }
        pss = 1;
    }
    ByteString encryptedDigest = pSignerInfo->getSignature();
    if (pSignerInfo->getErrorCode() != 0) return fail("signerInfo", 11, pSignerInfo->getErrorInfo());
    QXEncrypt encrypt;
    ByteString signature;
    // Uses the same key and IV as the content. The result is the plain signature, which is what
    // the public key operation needs.
    if (encrypt.DecryptData(m_nSymmetricAlg, m_nMode, m_bsKey, m_bsIV, encryptedDigest, &signature,
                            kPKCS5Padding) != 0) {
        return fail("encrypt.DecryptData()", 12, encrypt.getErrorInfo());
    }
    ByteString serial = pIssAndSerialNo->getSerialNumber(false);
    int position = -1;
    // Stops at the first match through the position test. With certificates CA, A, B and a signer
    // named by B's issuer and serial, the third turn sets position to 2.
    for (int i = 0; m_pCerts && i < m_pCerts->getComponentCount() && position < 0; ++i) {
        ByteString certDer = m_pCerts->getComponent(i);
        RCertificate cert;
        if (m_pCerts->getErrorCode() != 0 || cert.fromASN1Object(certDer) != 0) {
            return fail("signerInfo", 13, cert.getErrorInfo());
        }
        RTBSCertificate* pTBSCert = cert.getTBSCertificate();
        ByteString certSerial = pTBSCert->getSerialNumber(false);
        if (pTBSCert->getErrorCode() != 0) return fail("signerInfo", 13, pTBSCert->getErrorInfo());
        if (pIssAndSerialNo->matches(pTBSCert->getIssuer(), certSerial)) position = i;
    }
    // A signer without a certificate in the message fails the whole opening, even if other signers
    // have verified.
    if (position < 0) return fail("signerInfo", 13, kNoSignerCert);
    ByteString signerCert = m_pCerts->getComponent(position);
    PPublicKey pubKey;
    // The signature is checked over the content itself, so m_bsContent must still hold what
    // processEncryptedContent left there.
    if (pubKey.verifySignatureWithCert(signerCert, m_bsContent, signature, hashAlg, pss) != 0) {
        return fail("pubKey", 14, pubKey.getErrorInfo());
    }
    // Only a certificate whose signature verified counts as a signer's.
    m_pIsSigner[position] = 1;
    return 0;
}

// ---- signer certificates ----------------------------------------------------

int PSignedAndEnvelopedDataProcess::getSignerCertCnt() {
    if (!m_pCerts || !m_pIsSigner) return 0;
    int n = 0;
    for (int i = 0; i < m_pCerts->getComponentCount(); ++i) n += m_pIsSigner[i] ? 1 : 0;
    return n;
}

// nIndex counts through the flagged certificates in the order they have in the message, not in the
// order of the SignerInfos. With CA, A, B where only B signed, index 0 gives B and index 1 fails
// with code 3.
int PSignedAndEnvelopedDataProcess::getSignerCert(int nIndex, ByteString* pCert) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignerCert", kLastEntered);
    if (!m_pCerts) return fail("m_pCerts", 1, "Use parseSignedAndEnvelopedData() at first.");
    int seen = 0;
    for (int i = 0; m_pIsSigner && i < m_pCerts->getComponentCount(); ++i) {
        if (!m_pIsSigner[i]) continue;
        // The counter advances for each flagged certificate, whether or not it is the one wanted.
        // A negative index matches none and falls through to the range error.
        if (seen++ != nIndex) continue;
        ByteString der = m_pCerts->getComponent(i);
        if (m_pCerts->getErrorCode() != 0) return fail("m_pCerts", 2, m_pCerts->getErrorInfo());
        if (pCert) *pCert = der;
        return 0;
    }
    ByteString msg;
    msg.format2K("nIndex(%d) is exceed the SignerCnt(%d).", nIndex, getSignerCertCnt());
    return fail("nIndex", 3, msg);
}

// Gathers the certificates not flagged as a verified signer's into one RPCaPubs encoding. With CA,
// A, B where only B signed, the result holds CA and A; nothing here tests whether they are CA
// certificates.
int PSignedAndEnvelopedDataProcess::getCaPubs(ByteString* pCaPubs) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCaPubs", kLastEntered);
    if (!m_pCerts) return fail("m_pCerts", 1, "Use parseSignedAndEnvelopedData() at first.");
    RPCaPubs caPubs;
    for (int i = 0; i < m_pCerts->getComponentCount(); ++i) {
        if (m_pIsSigner && m_pIsSigner[i]) continue;
        ByteString der = m_pCerts->getComponent(i);
        if (m_pCerts->getErrorCode() != 0) return fail("m_pCerts", 2, m_pCerts->getErrorInfo());
        RCertificate cert;
        if (cert.fromASN1Object(der) != 0) return fail("cert", 3, cert.getErrorInfo());
        if (caPubs.add(&cert) != 0) return fail("caPubs", 4, caPubs.getErrorInfo());
    }
    // Having nothing left over is reported as code 6 and not as an empty result, so a message
    // carrying just its signers' certificates ends here.
    if (caPubs.count() == 0) return fail("caPubs", 6, "There is not CaPubs.");
    ByteString der = caPubs.toASN1Object();
    if (caPubs.getErrorCode() != 0) return fail("caPubs", 5, caPubs.getErrorInfo());
    if (pCaPubs) *pCaPubs = der;
    return 0;
}

// ---- field getters ----------------------------------------------------------

int PSignedAndEnvelopedDataProcess::getVersion(int* pVersion) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getVersion", kLastEntered);
    if (!m_pSignedAndEnvData) return fail("m_pSignedAndEnvData", 1, kNotParsed);
    if (pVersion) *pVersion = static_cast<int>(m_pSignedAndEnvData->getVersion());
    return 0;
}

// Returns the count directly, so 0 can mean either an empty set or that nothing was decoded; the
// recorded error tells the two apart.
int PSignedAndEnvelopedDataProcess::getDigestAlgCnt() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getDigestAlgCnt", kLastEntered);
    if (!m_pSignedAndEnvData) {
        fail("m_pSignedAndEnvData", 1, kNotParsed);
        return 0;
    }
    return m_pSignedAndEnvData->getDigestAlgorithms()->count();
}

// Decodes the AlgorithmIdentifier at nIndex afresh and gives its object identifier without the
// parameters. The set is the message's own list; verification takes the hash from each SignerInfo
// instead.
int PSignedAndEnvelopedDataProcess::getDigestAlg(int nIndex, ByteString* pOid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getDigestAlg", kLastEntered);
    if (!m_pSignedAndEnvData) return fail("m_pSignedAndEnvData", 1, kNotParsed);
    RDigestAlgorithmIdentifiers* pDigestAlgs = m_pSignedAndEnvData->getDigestAlgorithms();
    if (nIndex < 0 || nIndex >= pDigestAlgs->count()) {
        return fail("nIndex", 2, "The nIndex is exceed ths digestAlgCount.");
    }
    ByteString der = pDigestAlgs->get(nIndex);
    if (pDigestAlgs->getErrorCode() != 0) return fail("pDigestAlgs", 4, pDigestAlgs->getErrorInfo());
    RAlgorithmIdentifier algID;
    if (algID.fromASN1Object(der) != 0) return fail("algID", 3, algID.getErrorInfo());
    ByteString oid = algID.getAlgorithm();
    if (algID.getErrorCode() != 0) return fail("algID", 3, algID.getErrorInfo());
    if (pOid) *pOid = oid;
    return 0;
}

// Counts the entries in the decoded message whether or not they verified, so it already works
// after a decode without a key.
int PSignedAndEnvelopedDataProcess::getSignerInfoCnt(int* pCount) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignerInfoCnt", kLastEntered);
    if (!m_pSignedAndEnvData) return fail("m_pSignedAndEnvData", 1, kNotParsed);
    if (pCount) *pCount = m_pSignedAndEnvData->getSignerInfos()->count();
    return 0;
}

// Common first step of the SignerInfo getters: checks that a message is decoded and the index in
// range, then decodes the entry into the caller's object. It uses codes 1 to 3, so callers number
// their own failures from 4 or reuse 3, and its entries appear under the getter's name.
int PSignedAndEnvelopedDataProcess::readSignerInfo(int nIndex, RSignerInfo* pSignerInfo) {
    if (!m_pSignedAndEnvData) return fail("m_pSignedAndEnvData", 1, kNotParsed);
    RSignerInfos* pSignerInfos = m_pSignedAndEnvData->getSignerInfos();
    if (nIndex < 0 || nIndex >= pSignerInfos->count()) {
        return fail("nIndex", 2, "The Index is exceed the SignerInfoCnt");
    }
    ByteString der = pSignerInfos->get(nIndex);
    if (pSignerInfos->getErrorCode() != 0 || pSignerInfo->fromASN1Object(der) != 0) {
        return fail("signerInfo", 3, pSignerInfo->getErrorInfo());
    }
    return 0;
}

int PSignedAndEnvelopedDataProcess::getSignerInfo_Version(int nIndex, int* pVersion) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignerInfo_Version", kLastEntered);
    RSignerInfo signerInfo;
    const int rc = readSignerInfo(nIndex, &signerInfo);
    if (rc != 0) return rc;
    if (pVersion) *pVersion = static_cast<int>(signerInfo.getVersion());
    return 0;
}

// One body for both algorithm getters, with bDigest choosing the field. It sets no function name,
// so errors are recorded under whichever getter called it.
int PSignedAndEnvelopedDataProcess::signerInfoAlgorithm(int nIndex, bool bDigest, ByteString* pOid) {
    RSignerInfo signerInfo;
    const int rc = readSignerInfo(nIndex, &signerInfo);
    if (rc != 0) return rc;
    RAlgorithmIdentifier* pAlg = bDigest ? signerInfo.getDigestAlgorithm() : signerInfo.getSignatureAlgorithm();
    ByteString oid = pAlg->getAlgorithm();
    if (pAlg->getErrorCode() != 0) return fail("signerInfo", 3, pAlg->getErrorInfo());
    if (pOid) *pOid = oid;
    return 0;
}

int PSignedAndEnvelopedDataProcess::getSignerInfo_DigestAlg(int nIndex, ByteString* pOid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignerInfo_DigestAlg", kLastEntered);
    return signerInfoAlgorithm(nIndex, true, pOid);
}

int PSignedAndEnvelopedDataProcess::getSignerInfo_SignAlg(int nIndex, ByteString* pOid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignerInfo_SignAlg", kLastEntered);
    return signerInfoAlgorithm(nIndex, false, pOid);
}

// Gives the issuer as text and the serial number, the pair by which verifySigner finds the
// certificate. Both outputs are written after the last check, so a failure leaves the caller's
// strings untouched.
int PSignedAndEnvelopedDataProcess::getSignerInfo_IssAndSerialNum(int nIndex, ByteString* pIssuerDN,
                                                                  ByteString* pSerial) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignerInfo_IssAndSerialNum", kLastEntered);
    RSignerInfo signerInfo;
    const int rc = readSignerInfo(nIndex, &signerInfo);
    if (rc != 0) return rc;
    RSignerIdentifier* pSid = signerInfo.getSid();
    if (pSid->getBitMask() != RSignerIdentifier::CHOICE_ISSUER_AND_SERIAL) {
        return fail("pSid", 4, "Wrong SignerInfo format.");
    }
    RIssuerAndSerialNumber* pIssAndSerialNo = pSid->getIssuerAndSerialNumber();
    ByteString issuer;
    if (UDNSettings::RDN2Str(pIssAndSerialNo->getIssuer(), &issuer) != 0) {
        return fail("UDNSettings::RDN2Str()", 5, "Make DNString by RDNSequence is failed.");
    }
    ByteString serial = pIssAndSerialNo->getSerialNumber(false);
    if (pIssAndSerialNo->getErrorCode() != 0) return fail("pIssAndSerialNo", 6, pIssAndSerialNo->getErrorInfo());
    if (pIssuerDN) *pIssuerDN = issuer;
    if (pSerial) *pSerial = serial;
    return 0;
}

// Reads the type from the decoded record, so unlike getContent it has an answer before the content
// is decrypted.
int PSignedAndEnvelopedDataProcess::getEncContentType(ByteString* pOid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getEncContentType", kLastEntered);
    if (!m_pSignedAndEnvData) return fail("m_pSignedAndEnvData", 1, kNotParsed);
    REncryptedContentInfo* pEncContentInfo = m_pSignedAndEnvData->getEncryptContentInfo();
    ByteString type = pEncContentInfo->getContentType();
    if (pEncContentInfo->getErrorCode() != 0) return fail("pEncContentInfo", 2, pEncContentInfo->getErrorInfo());
    if (pOid) *pOid = type;
    return 0;
}

int PSignedAndEnvelopedDataProcess::getCrlCnt(int* pCount) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCrlCnt", kLastEntered);
    if (!m_pSignedAndEnvData) return fail("m_pSignedAndEnvData", 1, kNotParsed);
    if (pCount)
        *pCount = (m_pSignedAndEnvData->getBitMask() & 0x02) ? m_pSignedAndEnvData->getCrls()->count() : 0;
    return 0;
}

int PSignedAndEnvelopedDataProcess::getCRL(int nIndex, ByteString* pCRL) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getCRL", kLastEntered);
    if (!m_pSignedAndEnvData) return fail("m_pSignedAndEnvData", 1, kNotParsed);
    if (!(m_pSignedAndEnvData->getBitMask() & 0x02)) return fail("m_pSignedAndEnvData", 4, "The CRLs does not exist.");
    RCertificateRevocationLists* pCRLs = m_pSignedAndEnvData->getCrls();
    // Valid indexes run from 0 to the count less 1, so a field that is present but empty rejects
    // index 0 with code 2.
    if (nIndex < 0 || nIndex >= pCRLs->count()) return fail("m_pSignedAndEnvData", 2, "The index is exceed the CRLCnt");
    ByteString der = pCRLs->get(nIndex);
    if (pCRLs->getErrorCode() != 0) return fail("pCRLs", 3, pCRLs->getErrorInfo());
    if (pCRL) *pCRL = der;
    return 0;
}

// ---- two-step opening -------------------------------------------------------

int PSignedAndEnvelopedDataProcess::getEncryptedKey(ByteString& bsMessage, ByteString& bsCert,
                                                    ByteString* pEncryptedKey) {
    // First step of an opening where the private key is out of reach. It replaces the stored
    // certificate, decodes the message and returns the matching recipient's key still encrypted;
    // the decoded record stays for parseSignAndEnvDataByKey.
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getEncryptedKey", kLastEntered);
    m_bsCert = bsCert;
    // Decoding alone is asked for, as a full parse would go on to decrypt with the private key.
    if (parseSignedAndEnvelopedData(bsMessage, true) != 0) {
        funcScope.reenter();
        return fail("this", 1, m_bsErrorInfo);
    }
    ByteString encryptedKey;
    // The non-null pointer keeps processRecipientInfos from decrypting, so m_bsKey is not changed
    // on this route.
    if (processRecipientInfos(&encryptedKey) != 0) {
        funcScope.reenter();
        return fail("this", 2, m_bsErrorInfo);
    }
    if (pEncryptedKey) *pEncryptedKey = encryptedKey;
    return 0;
}

// Second step: bsKey is the content key already unwrapped, not the value getEncryptedKey returned.
// It works on the message decoded last, so no other message may be decoded on this object between
// the two steps.
int PSignedAndEnvelopedDataProcess::parseSignAndEnvDataByKey(ByteString& bsKey) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseSignAndEnvDataByKey", kLastEntered);
    if (!m_pSignedAndEnvData) return fail("m_pSignedAndEnvData", 1, kNotParsed);
    m_bsKey = bsKey;
    // Runs the same stages as a full parse after the recipients, numbered for this operation:
    // version 1, content 2, certificates 3, certificates missing 4, signers 5. Code 1 is shared
    // with the case of no decoded message.
    return openWithKey("nVersion", 1, 2, 4, 3, 5);
}

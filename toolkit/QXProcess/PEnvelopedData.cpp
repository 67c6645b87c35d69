#include "PEnvelopedData.h"

#include <cstring>

#include "ASN1Integer.h"
#include "ASN1Null.h"
#include "ASN1ObjectIdentifier.h"
#include "ASN1Sequence.h"
#include "ContentCipher.h"
#include "DerAssembly.h"
#include "ObjectIdentifiers.h"
#include "PAlgorithmUtil.h"
#include "PKEKAlgorithm.h"
#include "PPublicKey.h"
#include "QXEncrypt.h"
#include "QXHash.h"
#include "QXRandom.h"
#include "RAlgorithmIdentifier.h"
#include "RAttribute.h"
#include "RAttributes.h"
#include "RCertificate.h"
#include "RCertificateRevocationLists.h"
#include "RCertificateSet.h"
#include "REncryptedContentInfo.h"
#include "REnvelopedData.h"
#include "RIssuerAndSerialNumber.h"
#include "RKEKIdentifier.h"
#include "RKEKRecipientInfo.h"
#include "RKeyTransRecipientInfo.h"
#include "ROriginatorInfo.h"
#include "RRSAES_OAEP_params.h"
#include "RRecipientIdentifier.h"
#include "RRecipientInfo.h"
#include "RRecipientInfos.h"
#include "RSubjectPublicKeyInfo.h"
#include "RTBSCertificate.h"

namespace {

const int kSHA1 = 1011;
const int kSHA1Random = 2020;
const int kModeCBC = 4;
const int kPKCS5Padding = 2;
const int kRC2Version40 = 160;

// Key and IV lengths of the content ciphers.
struct CipherSize {
    int code;
    int key;
    int iv;
};

const CipherSize kCipherSizes[] = {
    {3000, 8, 8},   {3010, 16, 8},  {3011, 24, 8},  {3020, 16, 16}, {3050, 5, 8},   {3090, 16, 16},
    {3091, 16, 16}, {3092, 24, 16}, {3093, 32, 16}, {3110, 16, 16}, {3121, 24, 16}, {3122, 32, 16},
};

const CipherSize* cipherSize(int code) {
    for (const CipherSize& c : kCipherSizes)
        if (c.code == code) return &c;
    return nullptr;
}

// ---- assembling the message around the ciphertext ----

// ContentInfo { the content type TLV, [0] EXPLICIT content }.
int wrapContent(B514Q::ByteString& typeDer, B514Q::ByteString& content, B514Q::ByteString* pOut) {
    DerAssembly out;
    if (out.contentInfo(typeDer, static_cast<unsigned long>(content.getLength())) != 0) return 1;
    out.add(content.getBuffer(), content.getLength());
    return out.into(pOut);
}

}  // namespace

PEnvelopedData::PEnvelopedData()
    : m_ucFlags(0),
      m_ucOption(0),
      m_nOAEPHashAlg(kSHA1),
      m_nRecIdentifier(SUBJECT_KEY_IDENTIFIER),
      m_nRecipientType(KEY_TRANS_RECIPIENT_INFO),
      m_nOriginatorIdentifierorKey(SUBJECT_KEY_IDENTIFIER),
      m_nSymmetricAlgorithmId(3000),
      m_nMode(kModeCBC),
      m_pRecipientInfos(nullptr),
      m_bsContentType(qx::oid::kData),
      m_pOriginatorInfo(nullptr),
      m_pUnprotectedAttrs(nullptr) {
    m_pszClassName = "PEnvelopedData";
}

PEnvelopedData::~PEnvelopedData() {
    delete m_pRecipientInfos;
    delete m_pOriginatorInfo;
    delete m_pUnprotectedAttrs;
}

void PEnvelopedData::setAlgorithm(int nAlgorithm, int nMode) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setAlgorithm", kLastEntered);
    m_nSymmetricAlgorithmId = nAlgorithm;
    m_nMode = nMode == 0 ? kModeCBC : nMode;
}

void PEnvelopedData::addOption(unsigned char ucOption) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addOption", kLastEntered);
    m_ucOption |= ucOption;
}

void PEnvelopedData::setOAEPParam(int nHashAlg, int, B514Q::ByteString*) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setOAEPParam", kLastEntered);
    m_nOAEPHashAlg = nHashAlg;
}

int PEnvelopedData::choiceRecipientType(int nType) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "choiceRecipientType", kLastEntered);
    if (nType < KEY_TRANS_RECIPIENT_INFO || nType > KEK_RECIPIENT_INFO) {
        return fail("m_nRecipientType", 1,
                    "input error(input KEY_TRANS_RECIPIENT_INFO or KEY_AGREE_RECIPIENT_INFO or KEK_RECIPIENT_INFO)");
    }
    m_nRecipientType = nType;
    return 0;
}

int PEnvelopedData::choiceRecipientIdentifier(int nIdentifier) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "choiceRecipientIdentifier", kLastEntered);
    if (nIdentifier != ISSUERANDSERIALNUMBER && nIdentifier != SUBJECT_KEY_IDENTIFIER) {
        return fail("m_nRecIdentifier", 1, "input error(input ISSUERANDSERIALNUMBER or SUBJECT_KEY_IDENTIFIER)");
    }
    m_nRecIdentifier = nIdentifier;
    return 0;
}

int PEnvelopedData::choiceOriginatorIdentifierorKey(int nIdentifier) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "choiceOriginatorIdentifierorKey", kLastEntered);
    if (nIdentifier < ISSUER_ANDSERIAL_NUMBER || nIdentifier > ORIGINATOR_PUBLIC_KEY) {
        return fail("m_nOriginatorIdentifierorKey", 1,
                    "input error(input ISSUER_ANDSERIAL_NUMBER or SUBJECT_KEY_IDENTIFIER or ORIGINATOR_PUBLIC_KEY)");
    }
    m_nOriginatorIdentifierorKey = nIdentifier;
    return 0;
}

void PEnvelopedData::setOriginatorInfo(B514Q::ByteString& bsFirst, B514Q::ByteString& bsSecond) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setOriginatorInfo", kLastEntered);
    m_bsOriginatorFirst = bsFirst;
    m_bsOriginatorSecond = bsSecond;
}

int PEnvelopedData::setOriginatorCertset(B514Q::ByteString& bsCertSet) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setOriginatorCertset", kLastEntered);
    RCertificateSet certSet;
    if (certSet.fromASN1Object(bsCertSet) != 0) return fail("certSet", 1, certSet.getErrorInfo());
    if (!m_pOriginatorInfo) m_pOriginatorInfo = new ROriginatorInfo;
    if (m_pOriginatorInfo->setCerts(&certSet) != 0) {
        return fail("m_pOriginatorInfo", 3, m_pOriginatorInfo->getErrorInfo());
    }
    m_ucFlags |= 0x01;
    return 0;
}

int PEnvelopedData::setOriginatorCrls(B514Q::ByteString& bsCrls) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setOriginatorCrls", kLastEntered);
    RCertificateRevocationLists certificateRevocationLists;
    if (certificateRevocationLists.fromASN1Object(bsCrls) != 0) {
        return fail("certificateRevocationLists", 1, certificateRevocationLists.getErrorInfo());
    }
    if (!m_pOriginatorInfo) m_pOriginatorInfo = new ROriginatorInfo;
    if (m_pOriginatorInfo->setCrls(&certificateRevocationLists) != 0) {
        return fail("m_pOriginatorInfo", 2, m_pOriginatorInfo->getErrorInfo());
    }
    m_ucFlags |= 0x01;
    return 0;
}

int PEnvelopedData::addUnProtectedAttr(const char* pszType, B514Q::ByteString& bsValue) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addUnProtectedAttr", kLastEntered);
    RAttribute attribute;
    if (attribute.setAttrType(pszType ? pszType : "") != 0) return fail("attribute", 1, attribute.getErrorInfo());
    attribute.addAttrValue(bsValue);
    if (!m_pUnprotectedAttrs) m_pUnprotectedAttrs = new RAttributes;
    if (m_pUnprotectedAttrs->add(&attribute) != 0) {
        return fail("m_pUnprotectedAttrs", 3, m_pUnprotectedAttrs->getErrorInfo());
    }
    m_ucFlags |= 0x02;
    return 0;
}

int PEnvelopedData::addUnProtectedAttr(B514Q::ByteString& bsAttribute) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addUnProtectedAttr", kLastEntered);
    RAttribute attr;
    if (attr.fromASN1Object(bsAttribute) != 0) return fail("attr", 1, attr.getErrorInfo());
    if (!m_pUnprotectedAttrs) m_pUnprotectedAttrs = new RAttributes;
    if (m_pUnprotectedAttrs->add(&attr) != 0) {
        return fail("m_pUnprotectedAttrs", 3, m_pUnprotectedAttrs->getErrorInfo());
    }
    m_ucFlags |= 0x02;
    return 0;
}

void PEnvelopedData::setSymmetrickey(B514Q::ByteString& bsKey, B514Q::ByteString& bsIv) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSymmetrickey", kLastEntered);
    m_bsKey = bsKey;
    m_bsIv = bsIv;
}

void PEnvelopedData::getSymmetricKey(B514Q::ByteString* pKey, B514Q::ByteString* pIv) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSymmetricKey", kLastEntered);
    if (pKey) *pKey = m_bsKey;
    if (pIv) *pIv = m_bsIv;
}

void PEnvelopedData::setEncryptedContent(B514Q::ByteString& bsContent) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setEncryptedContent", kLastEntered);
    m_bsContent = bsContent;
}

void PEnvelopedData::setEncryptedContentType(const char* pszOid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setEncryptedContentType", kLastEntered);
    m_bsContentType = pszOid ? pszOid : "";
}

int PEnvelopedData::makeSymmetricKey(B514Q::ByteString* pKey, B514Q::ByteString* pIv, int nAlgorithm) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeSymmetricKey", kLastEntered);
    const CipherSize* size = cipherSize(nAlgorithm);
    if (!size) return fail("nEncAlg", 1, "Unknown symmetric algoritm.");
    QXRandom rand;
    B514Q::ByteString key, iv;
    if (rand.GenerateRandom(kSHA1Random, size->key, &key) != 0 || rand.GenerateRandom(kSHA1Random, size->iv, &iv) != 0) {
        return fail("random", 2, rand.getErrorInfo());
    }
    if (pKey) pKey->swap(key);
    if (pIv) pIv->swap(iv);
    return 0;
}

int PEnvelopedData::addRecipientByCert(B514Q::ByteString& bsCert) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addRecipientByCert", kLastEntered);
    if (addRecipient(bsCert, nullptr) != 0) return fail("this", 1, m_bsErrorInfo);
    return 0;
}

int PEnvelopedData::addRecipient(B514Q::ByteString& bsRecipient, B514Q::ByteString* pKeyEncryptionKey) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addRecipient", kLastEntered);
    if (m_bsKey.isEmpty()) {
        if (makeSymmetricKey(&m_bsKey, &m_bsIv, m_nSymmetricAlgorithmId) != 0) return fail("this", 1, m_bsErrorInfo);
    }
    B514Q::ByteString recipientInfoDer;
    if (m_nRecipientType == KEK_RECIPIENT_INFO) {
        // An empty key-encryption key would have the wrap draw a key that
        // nobody keeps: no recipient could ever unwrap.
        if (!pKeyEncryptionKey || pKeyEncryptionKey->isEmpty()) {
            return fail("pKeyEncryptionKey", 2, "KeyEncrytionKey does not set.");
        }
        if (recipientInfoIsKEKRI(bsRecipient, *pKeyEncryptionKey, &recipientInfoDer) != 0) {
            return fail("this", 3, m_bsErrorInfo);
        }
    } else {
        RCertificate cert;
        if (cert.fromASN1Object(bsRecipient) != 0) return fail("cert", 4, cert.getErrorInfo());
        if (m_nRecipientType == KEY_TRANS_RECIPIENT_INFO) {
            if (recipientInfoIsKTRI(cert.getTBSCertificate(), &recipientInfoDer) != 0) {
                return fail("this", 10, m_bsErrorInfo);
            }
        } else if (m_nRecipientType == KEY_AGREE_RECIPIENT_INFO) {
            recipientInfoIsKARI(cert.getTBSCertificate(), &recipientInfoDer);
            return fail("this", 12, m_bsErrorInfo);
        } else {
            return fail("m_nRecipientType", 13, "The recipientType is not chosen.");
        }
    }
    RRecipientInfo recipientInfo;
    if (recipientInfo.fromASN1Object(recipientInfoDer) != 0) {
        return fail("recipientInfo", 14, recipientInfo.getErrorInfo());
    }
    if (!m_pRecipientInfos) m_pRecipientInfos = new RRecipientInfos;
    if (m_pRecipientInfos->addRecipientInfo(&recipientInfo) != 0) {
        return fail("m_pRecipientInfos", 16, m_pRecipientInfos->getErrorInfo());
    }
    return 0;
}

int PEnvelopedData::recipientInfoIsKARI(RTBSCertificate*, B514Q::ByteString*) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "recipientInfoIsKARI", kLastEntered);
    return fail("Algorithm", 51, "The KARI recipientInfoType is not supported.");
}

int PEnvelopedData::recipientInfoIsKTRI(RTBSCertificate* pTBSCert, B514Q::ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "recipientInfoIsKTRI", kLastEntered);
    RSubjectPublicKeyInfo* pSubjectPublicKeyInfo = pTBSCert->getSubjectPublicKeyInfo();
    B514Q::ByteString bsPubKeyAlg = pSubjectPublicKeyInfo->getAlgorithm()->getAlgorithm();
    if (bsPubKeyAlg != qx::oid::kRsaEncryption) {
        B514Q::ByteString msg;
        msg.format2K("Invalid keyEncryptionAlgorithm (%s).", static_cast<char*>(bsPubKeyAlg));
        return fail("bsPubKeyAlg", 9, msg);
    }
    if (m_bsKey.isEmpty()) return fail("m_bsKey", 14, "Symmetric key is not set!");
    B514Q::ByteString bsPublickeyInfo = pSubjectPublicKeyInfo->toASN1Object();
    if (pSubjectPublicKeyInfo->getErrorCode() != 0) {
        return fail("subjectPublicKeyInfo", 15, pSubjectPublicKeyInfo->getErrorInfo());
    }
    RKeyTransRecipientInfo ktri;
    RRecipientIdentifier recipientId;
    if (m_nRecIdentifier == SUBJECT_KEY_IDENTIFIER) {
        ktri.setVersion(2);
        m_ucFlags |= 0x04;
        B514Q::ByteString bits = pSubjectPublicKeyInfo->getSubjectPublicKey();
        if (pSubjectPublicKeyInfo->getErrorCode() != 0) {
            return fail("subjectPublicKeyInfo", 2, pSubjectPublicKeyInfo->getErrorInfo());
        }
        QXHash hash;
        B514Q::ByteString keyId;
        if (hash.DigestData(kSHA1, bits, &keyId, 1) != 0) return fail("hash", 3, hash.getErrorInfo());
        if (recipientId.setSubjectKeyIdentifier(keyId) != 0) return fail("recipientId", 4, recipientId.getErrorInfo());
    } else {
        ktri.setVersion(0);
        B514Q::ByteString serial = pTBSCert->getSerialNumber(false);
        if (pTBSCert->getErrorCode() != 0) return fail("tbsCert", 6, pTBSCert->getErrorInfo());
        RIssuerAndSerialNumber issuerAndSerialNum;
        if (issuerAndSerialNum.setIssuer(pTBSCert->getIssuer()) != 0) {
            return fail("issuerAndSerialNum", 7, issuerAndSerialNum.getErrorInfo());
        }
        if (issuerAndSerialNum.setSerialNumber(serial) != 0 || recipientId.setIssuerAndSerialNumber(&issuerAndSerialNum) != 0) {
            return fail("recipientId", 8, recipientId.getErrorInfo());
        }
    }
    if (ktri.setRid(&recipientId) != 0) return fail("ktri", 9, ktri.getErrorInfo());
    RAlgorithmIdentifier keyEncAlgId;
    B514Q::ByteString encryptedKey;
    PPublicKey publicKey;
    if (!(m_ucOption & 0x01)) {
        ASN1Null null;
        B514Q::ByteString nullDer = null.toASN1Object();
        if (keyEncAlgId.setAlgorithm(bsPubKeyAlg, false) != 0) {
            return fail("keyEncAlgId", 11, keyEncAlgId.getErrorInfo());
        }
        keyEncAlgId.setParameters(nullDer);
        if (publicKey.encrypt(bsPublickeyInfo, m_bsKey, &encryptedKey, 0, m_nOAEPHashAlg) != 0) {
            return fail("bsPublickeyInfo", 17, publicKey.getErrorInfo());
        }
    } else {
        if (keyEncAlgId.setAlgorithm(qx::oid::kRsaesOaep, false) != 0) {
            return fail("keyEncAlgId", 10, keyEncAlgId.getErrorInfo());
        }
        RRSAES_OAEP_params rsaesOAEPParams;
        if (m_nOAEPHashAlg != kSHA1) {
            PAlgorithmUtil algUtil;
            RAlgorithmIdentifier hashAlg;
            if (algUtil.makeDigestAlgID(m_nOAEPHashAlg, &hashAlg) != 0) {
                return fail("algUtil", 11, algUtil.getErrorInfo());
            }
            RAlgorithmIdentifier maskGenAlg;
            if (maskGenAlg.setAlgorithm(qx::oid::kMgf1, false) != 0) {
                return fail("hashAlg", 12, maskGenAlg.getErrorInfo());
            }
            B514Q::ByteString hashAlgDer = hashAlg.toASN1Object();
            if (hashAlg.getErrorCode() != 0) return fail("hashAlg", 13, hashAlg.getErrorInfo());
            maskGenAlg.setParameters(hashAlgDer);
            if (rsaesOAEPParams.setHashAlgorithm(&hashAlg) != 0) {
                return fail("algUtil", 14, rsaesOAEPParams.getErrorInfo());
            }
            if (rsaesOAEPParams.setMaskGenAlgorithm(&maskGenAlg) != 0) {
                return fail("rsaesOAEPParams", 15, rsaesOAEPParams.getErrorInfo());
            }
        }
        B514Q::ByteString paramsDer = rsaesOAEPParams.toASN1Object();
        if (rsaesOAEPParams.getErrorCode() != 0) return fail("rsaesOAEPParams", 15, rsaesOAEPParams.getErrorInfo());
        keyEncAlgId.setParameters(paramsDer);
        if (publicKey.encrypt(bsPublickeyInfo, m_bsKey, &encryptedKey, 1, m_nOAEPHashAlg) != 0) {
            return fail("bsPublickeyInfo", 16, publicKey.getErrorInfo());
        }
    }
    if (ktri.setKeyEncryptionAlgorithm(&keyEncAlgId) != 0) return fail("ktri", 13, ktri.getErrorInfo());
    if (ktri.setEncryptedKey(encryptedKey) != 0) return fail("ktri", 18, ktri.getErrorInfo());
    RRecipientInfo recipientInfo;
    if (recipientInfo.setKeyTransRecipientInfo(&ktri) != 0) {
        return fail("recipientInfo", 19, recipientInfo.getErrorInfo());
    }
    B514Q::ByteString& der = recipientInfo.toASN1Object();
    if (recipientInfo.getErrorCode() != 0) return fail("recipientInfo", 20, recipientInfo.getErrorInfo());
    if (pOut) *pOut = der;
    return 0;
}

int PEnvelopedData::recipientInfoIsKEKRI(B514Q::ByteString& bsKeyId, B514Q::ByteString& bsKEK,
                                         B514Q::ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "recipientInfoIsKEKRI", kLastEntered);
    RKEKRecipientInfo kekri;
    kekri.setVersion(4);
    m_ucFlags |= 0x04;
    RKEKIdentifier kekid;
    if (kekid.setKeyIdentifier(bsKeyId) != 0 || kekri.setKekid(&kekid) != 0) {
        return fail("kekri", 1, kekri.getErrorInfo());
    }
    if (m_bsKey.isEmpty()) return fail("m_bsKey", 2, "Content encryption key does not set.");
    PKEKAlgorithm kekAlgo;
    kekAlgo.setKeyEncryptionKey(bsKEK);
    RAlgorithmIdentifier keyEncAlgId;
    B514Q::ByteString wrapped;
    if (m_nSymmetricAlgorithmId == 3011) {
        if (keyEncAlgId.setAlgorithm(qx::oid::kCms3DesWrap, false) != 0) {
            return fail("keyEncAlgId", 3, keyEncAlgId.getErrorInfo());
        }
        if (kekAlgo.wrapTripleDESKey(m_bsKey, &wrapped) != 0) return fail("kekAlgo", 4, kekAlgo.getErrorInfo());
    } else if (m_nSymmetricAlgorithmId == 3050) {
        if (keyEncAlgId.setAlgorithm(qx::oid::kCmsRc2Wrap, false) != 0) {
            return fail("keyEncAlgId", 5, keyEncAlgId.getErrorInfo());
        }
        ASN1Integer asnInt;
        asnInt.setInteger(kRC2Version40);
        B514Q::ByteString versionDer = asnInt.toASN1Object();
        if (asnInt.getErrorCode() != 0) return fail("asnInt", 7, asnInt.getErrorInfo());
        keyEncAlgId.setParameters(versionDer);
        if (kekAlgo.wrapRC2Key(m_bsKey, 3050, &wrapped) != 0) return fail("kekAlgo", 8, kekAlgo.getErrorInfo());
    } else {
        return fail("nKeyAlgo", 9, "Not supported key encrtyption algorithm.");
    }
    if (kekri.setKeyEncryptionAlgorithm(&keyEncAlgId) != 0) return fail("kekri", 10, kekri.getErrorInfo());
    if (kekri.setencryptedKey(wrapped) != 0) return fail("kekri", 11, kekri.getErrorInfo());
    RRecipientInfo recipientInfo;
    if (recipientInfo.setKEKRecipientInfo(&kekri) != 0) return fail("recipientInfo", 12, recipientInfo.getErrorInfo());
    B514Q::ByteString& der = recipientInfo.toASN1Object();
    if (recipientInfo.getErrorCode() != 0) return fail("recipientInfo", 13, recipientInfo.getErrorInfo());
    if (pOut) *pOut = der;
    return 0;
}

int PEnvelopedData::makeEnvelopedData(B514Q::ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeEnvelopedData", kLastEntered);
    if (!m_pRecipientInfos) return fail("m_pRecipientInfos", 1, "First, use addRecipient or addRecipientByCert");
    REnvelopedData envelopedData;
    if (envelopedData.setVersion(m_ucFlags != 0 ? 2 : 0) != 0) {
        return fail("m_nCMSVersion", 2, envelopedData.getErrorInfo());
    }
    if ((m_ucFlags & 0x01) && m_pOriginatorInfo && envelopedData.setOriginatorInfo(m_pOriginatorInfo) != 0) {
        return fail("m_pOriginatorInfo", 3, envelopedData.getErrorInfo());
    }
    if (envelopedData.setRecipientInfos(m_pRecipientInfos) != 0) {
        return fail("m_pRecipientInfos", 4, envelopedData.getErrorInfo());
    }
    REncryptedContentInfo encryptedContentInfo;
    if (encryptedContentInfo.setContentType(m_bsContentType) != 0) {
        return fail("m_bsContentType", 5, encryptedContentInfo.getErrorInfo());
    }
    // 3DES and RC2 have one identifier, the CBC one: another mode would be
    // written as CBC and never read back.
    if ((m_nSymmetricAlgorithmId == 3011 || m_nSymmetricAlgorithmId == 3050) && m_nMode != kModeCBC) {
        B514Q::ByteString msg;
        msg.format2K("The nMode(%d) is not supported.", m_nMode);
        return fail("findSymetricAlgOid", 6, msg);
    }
    PAlgorithmUtil algUtil;
    RAlgorithmIdentifier contentEncryptionAlgorithm;
    if (algUtil.makeSymmetricAlgID(m_nSymmetricAlgorithmId, m_nMode, m_bsIv, &contentEncryptionAlgorithm) != 0) {
        return fail("findSymetricAlgOid", 6, algUtil.getErrorInfo());
    }
    if (encryptedContentInfo.setContentEncryptionAlgorithm(&contentEncryptionAlgorithm) != 0) {
        return fail("encryptedContentInfo", 7, encryptedContentInfo.getErrorInfo());
    }
    // The ciphertext is not handed through the records: they would copy it
    // at every level of the encoding. The message is written without it and
    // the ciphertext is written straight into its place in the assembled
    // octets, or, where its length cannot be known first, encrypted aside
    // and put into its place.
    B514Q::ByteString cipher;
    qx::ContentCipher contentCipher(m_nSymmetricAlgorithmId, m_nMode, m_bsKey, m_bsIv, kPKCS5Padding);
    long cipherLength = -1;
    auto encryptAside = [this](B514Q::ByteString* pCipher) {
        QXEncrypt encrypt;
        return encrypt.EncryptData(m_nSymmetricAlgorithmId, m_nMode, m_bsKey, m_bsIv, m_bsContent, pCipher,
                                   kPKCS5Padding);
    };
    if (!(m_ucOption & 0x04)) {
        cipherLength = contentCipher.lengthOf(m_bsContent.getLength());
        if (cipherLength < 0 && encryptAside(&cipher) != 0) return fail("encrypt", 8, "Encryption Error");
    }
    if (envelopedData.setEncryptedContentInfo(&encryptedContentInfo) != 0) {
        return fail("envelopedData", 10, envelopedData.getErrorInfo());
    }
    if ((m_ucFlags & 0x02) && m_pUnprotectedAttrs && envelopedData.setUnprotectedAttrs(m_pUnprotectedAttrs) != 0) {
        return fail("envelopedData", 11, envelopedData.getErrorInfo());
    }
    B514Q::ByteString& der = envelopedData.toASN1Object();
    if (envelopedData.getErrorCode() != 0) return fail("envelopedData", 12, envelopedData.getErrorInfo());
    // ContentInfo { contentType, [0] EXPLICIT the message } under option 0x02.
    const bool wrap = (m_ucOption & 0x02) != 0;
    B514Q::ByteString typeDer;
    if (wrap) {
        ASN1ObjectIdentifier contentType;
        if (contentType.setOID(qx::oid::kEnvelopedData) != 0) {
            return fail("contentInfo", 13, contentType.getErrorInfo());
        }
        typeDer = contentType.toASN1Object();
        if (contentType.getErrorCode() != 0) return fail("contentInfo", 14, contentType.getErrorInfo());
    }
    B514Q::ByteString outer;
    if (m_ucOption & 0x04) {
        if (!wrap) {
            outer.swap(der);
        } else if (wrapContent(typeDer, der, &outer) != 0) {
            return fail("contentInfo", 14, "The ContentInfo cannot be written.");
        }
    } else {
        unsigned char* place = nullptr;
        if (cipherLength >= 0 &&
            (DerAssembly::withEncryptedContentPlace(der, cipherLength, wrap ? &typeDer : nullptr, &outer, &place) != 0 ||
             !contentCipher.into(m_bsContent.getBuffer(), m_bsContent.getLength(), place, cipherLength))) {
            B514Q::ByteString().swap(outer);
            cipherLength = -1;
            if (encryptAside(&cipher) != 0) return fail("encrypt", 8, "Encryption Error");
        }
        if (cipherLength < 0 && DerAssembly::withEncryptedContent(der, cipher, wrap ? &typeDer : nullptr, &outer) != 0) {
            return fail("encryptedContentInfo", 9, "The encrypted content cannot be placed.");
        }
    }
    if (pOut) pOut->swap(outer);
    return 0;
}


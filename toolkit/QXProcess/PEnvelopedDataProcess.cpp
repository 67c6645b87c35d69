#include "PEnvelopedDataProcess.h"

#include <cstring>

#include "ASN1Integer.h"
#include "ASN1ObjectIdentifier.h"
#include "ASN1OctetString.h"
#include "ASN1Sequence.h"
#include "DerCursor.h"
#include "ObjectIdentifiers.h"
#include "PAlgorithmUtil.h"
#include "PKEKAlgorithm.h"
#include "PPrivateKey.h"
#include "QXEncrypt.h"
#include "QXHash.h"
#include "RAlgorithmIdentifier.h"
#include "RAttribute.h"
#include "RAttributes.h"
#include "RCertificate.h"
#include "RCertificateChoices.h"
#include "RCertificateSet.h"
#include "RContentInfo.h"
#include "REncryptedContentInfo.h"
#include "REnvelopedData.h"
#include "RIssuerAndSerialNumber.h"
#include "RKEKIdentifier.h"
#include "RKEKRecipientInfo.h"
#include "RKeyTransRecipientInfo.h"
#include "ROriginatorInfo.h"
#include "RRC2_CBC_Parameter.h"
#include "RRDNSequence.h"
#include "RRSAES_OAEP_params.h"
#include "RRecipientIdentifier.h"
#include "RRecipientInfo.h"
#include "RRecipientInfos.h"
#include "RSubjectPublicKeyInfo.h"
#include "RTBSCertificate.h"
#include "UDNSettings.h"

namespace {

const char kNotInRecipientInfosText[] = "Your information does not exist in RecipientInfos";
const char kNoAttributes[] = "UnprotectedAttributes value is not exist.";

const int kSHA1 = 1011;
const int kPKCS5Padding = 2;
const int kRC2Version40 = 160;
const int kAbsent = 0x1000;

// SHA-1 of the subjectPublicKey bits of a SubjectPublicKeyInfo: 0, 1 (bits),
// 2 (hash) with the failing object's text in inner.
int keyIdOf(RSubjectPublicKeyInfo* pInfo, B514Q::ByteString* pKeyId, B514Q::ByteString* pInner) {
    B514Q::ByteString bits = pInfo->getSubjectPublicKey();
    if (pInfo->getErrorCode() != 0) {
        *pInner = pInfo->getErrorInfo();
        return 1;
    }
    QXHash hash;
    if (hash.DigestData(kSHA1, bits, pKeyId, 1) != 0) {
        *pInner = hash.getErrorInfo();
        return 2;
    }
    return 0;
}

// A copy of public content (the ciphertext of the caller's message), which
// is released unwiped: 0, or the ByteString's code.
int keepPublic(const unsigned char* pData, long nLength, B514Q::ByteString* pOut) {
    const int rc = pOut->setPublicBuffSize(nLength);
    if (rc != 0) return rc;
    if (nLength > 0) std::memcpy(pOut->getBuffer(), pData, static_cast<size_t>(nLength));
    return pOut->setLength(nLength);
}

}  // namespace

PEnvelopedDataProcess::PEnvelopedDataProcess()
    : m_nAlgorithm(0), m_nMode(0), m_pCertSet(nullptr), m_pRecInfos(nullptr), m_pUnprotectedAttrs(nullptr) {
    m_pszClassName = "PEnvelopedDataProcess";
}

PEnvelopedDataProcess::~PEnvelopedDataProcess() {
    delete m_pCertSet;
    delete m_pRecInfos;
    delete m_pUnprotectedAttrs;
}

int PEnvelopedDataProcess::setRecipientIdentifier(B514Q::ByteString& bsCert, B514Q::ByteString& bsPrivateKey) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setRecipientIdentifier", kLastEntered);
    RCertificate certificate;
    if (certificate.fromASN1Object(bsCert) != 0) return fail("certificate", 1, certificate.getErrorInfo());
    RTBSCertificate* pTBSCert = certificate.getTBSCertificate();
    B514Q::ByteString serial = pTBSCert->getSerialNumber(false);
    if (pTBSCert->getErrorCode() != 0) return fail("pTBSCert", 2, pTBSCert->getErrorInfo());
    B514Q::ByteString issuerDN;
    if (UDNSettings::RDN2Str(pTBSCert->getIssuer(), &issuerDN) != 0) {
        return fail("UDNSettings::RDN2Str", 3, "Make DN String failed.");
    }
    B514Q::ByteString issuerName = pTBSCert->getIssuer()->toASN1Object();
    B514Q::ByteString keyId, inner;
    const int rc = keyIdOf(pTBSCert->getSubjectPublicKeyInfo(), &keyId, &inner);
    if (rc != 0) return fail(rc == 1 ? "pSubjectPubKeyInfo" : "pHash", rc + 3, inner);
    m_bsSerialNumber = serial;
    m_bsIssuerDN = issuerDN;
    m_bsIssuerName = issuerName;
    m_bsKeyId = keyId;
    m_bsPrivateKey = bsPrivateKey;
    return 0;
}

int PEnvelopedDataProcess::setRecipientIdentifier(B514Q::ByteString& bsIssuerDN, B514Q::ByteString& bsSerialNumber,
                                                  B514Q::ByteString& bsPrivateKey) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setRecipientIdentifier", kLastEntered);
    m_bsIssuerDN = bsIssuerDN;
    m_bsSerialNumber = bsSerialNumber;
    m_bsIssuerName.empty();
    m_bsKeyId.empty();
    m_bsPrivateKey = bsPrivateKey;
    return 0;
}

void PEnvelopedDataProcess::setKEKInfo(B514Q::ByteString& bsKEKId, B514Q::ByteString& bsKEK) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setKEKInfo", kLastEntered);
    m_bsKEKId = bsKEKId;
    m_bsKEK = bsKEK;
}

int PEnvelopedDataProcess::getPureEnvData(B514Q::ByteString& bsIn, B514Q::ByteString* pOut) {
    const unsigned char* data = nullptr;
    long length = 0;
    const int rc = pureEnvData(bsIn, &data, &length);
    if (rc != 0) return rc;
    B514Q::ByteString bare(data, length);
    m_bsOutput.swap(bare);
    if (pOut) *pOut = m_bsOutput;
    return 0;
}

int PEnvelopedDataProcess::pureEnvData(B514Q::ByteString& bsIn, const unsigned char** pData, long* pLength) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getPureEnvData", kLastEntered);
    ASN1Sequence asnSeq;
    if (asnSeq.fromASN1Object(bsIn.getBuffer(), static_cast<int>(bsIn.getLength()), false) != 0) {
        return fail("asnSeq", 1, asnSeq.getErrorInfo());
    }
    if (asnSeq.getComponentCount() != 2) {
        *pData = bsIn.getBuffer();
        *pLength = bsIn.getLength();
        return 0;
    }
    // ContentInfo { contentType, [0] EXPLICIT content }: the content is
    // looked at where it lies, never copied.
    unsigned char* type = nullptr;
    unsigned char* wrapper = nullptr;
    int typeLength = 0, wrapperLength = 0;
    ASN1ObjectIdentifier contentType;
    if (asnSeq.getComponent(0, &type, &typeLength) != 0 || asnSeq.getComponent(1, &wrapper, &wrapperLength) != 0 ||
        contentType.fromASN1Object(type, typeLength, false) != 0) {
        return fail("asnSeq", 2, asnSeq.getErrorCode() ? asnSeq.getErrorInfo() : contentType.getErrorInfo());
    }
    B514Q::ByteString bsContentType = contentType.getOID(' ');
    if (contentType.getErrorCode() != 0) return fail("contentInfo", 3, contentType.getErrorInfo());
    if (bsContentType != qx::oid::kEnvelopedData) return fail("bsContentType", 4, "It is not envelopedData.");
    qx::DerCursor in(wrapper, wrapperLength);
    long contentLength = -1;
    if (wrapper[0] == 0xA0 && in.skipHeader(nullptr)) contentLength = qx::elementLength(in.position(), in.remaining());
    if (contentLength <= 0) return fail("asnSeq", 2, "The content of the ContentInfo is not one element in [0].");
    *pData = in.position();
    *pLength = contentLength;
    return 0;
}

int PEnvelopedDataProcess::copyUnprotectedAttrs(RAttributes* pAttributes) {
    if (!m_pUnprotectedAttrs) m_pUnprotectedAttrs = new RAttributes;
    m_pUnprotectedAttrs->clear();
    const int n = pAttributes->count();
    for (int i = 0; i < n; ++i) {
        if (m_pUnprotectedAttrs->add(pAttributes->get(i)) != 0) {
            return fail("m_pUnprotectedAttrs", 19, m_pUnprotectedAttrs->getErrorInfo());
        }
    }
    return 0;
}

int PEnvelopedDataProcess::parseEnvelopedData(B514Q::ByteString& bsEnvelopedData) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseEnvelopedData", kLastEntered);
    const unsigned char* bare = nullptr;
    long bareLength = 0;
    int rc = pureEnvData(bsEnvelopedData, &bare, &bareLength);
    if (rc != 0) return fail("this", rc, m_bsErrorInfo);
    REnvelopedData envelopedData;
    if (envelopedData.fromASN1Object(bare, static_cast<int>(bareLength), false) != 0) {
        return fail("envelopedData", 2, envelopedData.getErrorInfo());
    }
    if (envelopedData.getBitMask() & 0x01) {
        ROriginatorInfo* pOriginatorInfo = envelopedData.getOriginatorInfo();
        if (pOriginatorInfo->getBitMask() & 0x01) {
            RCertificateSet* pCertSet = new RCertificateSet;
            const int n = pOriginatorInfo->getCerts()->count();
            for (int i = 0; i < n; ++i) {
                RCertificateChoices choice;
                if (choice.fromASN1Object(pOriginatorInfo->getCerts()->get(i)) != 0 || pCertSet->add(&choice) != 0) {
                    delete pCertSet;
                    return fail("m_pCertSet", 5, choice.getErrorInfo());
                }
            }
            delete m_pCertSet;
            m_pCertSet = pCertSet;
        }
    }
    RRecipientInfos* pRecipientInfos = envelopedData.getRecipientInfos();
    if (pRecipientInfos->count() <= 0) return fail("pRecipientInfos", 6, kNotInRecipientInfosText);
    rc = findMyRecipientInfo(pRecipientInfos);
    if (rc != 0) return fail("this", rc, m_bsErrorInfo);
    REncryptedContentInfo* pEncryptedContentInfo = envelopedData.getEncryptedContentInfo();
    B514Q::ByteString contentType = pEncryptedContentInfo->getContentType();
    if (pEncryptedContentInfo->getErrorCode() != 0) {
        return fail("pEncryptedContentInfo", 7, pEncryptedContentInfo->getErrorInfo());
    }
    m_bsContentType = contentType;
    RAlgorithmIdentifier* pContentEncryptionAlgId = pEncryptedContentInfo->getContentEncryptionAlgorithm();
    B514Q::ByteString oid = pContentEncryptionAlgId->getAlgorithm();
    if (pContentEncryptionAlgId->getErrorCode() != 0) {
        return fail("pContentEncryptionAlgId", 8, pContentEncryptionAlgId->getErrorInfo());
    }
    int paramVersion = 0;
    if (oid == qx::oid::kRc2Cbc) {
        RRC2_CBC_Parameter rc2CBCParameter;
        if (rc2CBCParameter.fromASN1Object(pContentEncryptionAlgId->getParameters()) != 0) {
            return fail("rc2CBCParameter", 9, rc2CBCParameter.getErrorInfo());
        }
        if (rc2CBCParameter.getBitMask() & 0x01) {
            paramVersion = static_cast<int>(rc2CBCParameter.getVersion());
            if (rc2CBCParameter.getErrorCode() != 0) return fail("rc2CBCParameter", 10, rc2CBCParameter.getErrorInfo());
        }
        B514Q::ByteString iv = rc2CBCParameter.getIV();
        if (rc2CBCParameter.getErrorCode() != 0) return fail("rc2CBCParameter", 11, rc2CBCParameter.getErrorInfo());
        m_bsIv = iv;
    } else if (!(pContentEncryptionAlgId->getBitMask() & 0x01)) {
        if (oid != qx::oid::kNeatCbc) return fail("m_bsIv", 13, "IV does not exist.");
        m_bsIv.setBuffSize(16);
        m_bsIv.setLength(16);
        for (int i = 0; i < 16; ++i) m_bsIv.setAt(i, 0);
    } else {
        ASN1OctetString asnParam;
        if (asnParam.fromASN1Object(pContentEncryptionAlgId->getParameters()) != 0) {
            return fail("asnParam", 14, asnParam.getErrorInfo());
        }
        B514Q::ByteString iv = asnParam.getValue();
        if (asnParam.getErrorCode() != 0) return fail("asnParam", 15, asnParam.getErrorInfo());
        m_bsIv = iv;
    }
    PAlgorithmUtil algUtil;
    if (algUtil.oid2code(oid, &m_nAlgorithm, &m_nMode, paramVersion) != 0) {
        return fail("algUtil", 16, algUtil.getErrorInfo());
    }
    if (pEncryptedContentInfo->getBitMask() & 0x01) {
        long length = 0;
        const unsigned char* content = pEncryptedContentInfo->encryptedContentData(&length);
        if (keepPublic(content, length, &m_bsEncryptedContent) != 0 && length > 0) {
            return fail("pEncryptedContentInfo", 17, "The encrypted content cannot be kept.");
        }
    }
    if (envelopedData.getBitMask() & 0x02) {
        rc = copyUnprotectedAttrs(envelopedData.getUnprotectedAttrs());
        if (rc != 0) return rc;
    }
    return 0;
}

int PEnvelopedDataProcess::findMyRecipientInfo(RRecipientInfos* pRecipientInfos) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "findMyRecipientInfo", kLastEntered);
    const int n = pRecipientInfos->count();
    for (int i = 0; i < n; ++i) {
        unsigned char* data = nullptr;
        int length = 0;
        if (pRecipientInfos->get(i, &data, &length) != 0 || length <= 0) {
            return fail("pRecipientInfos", 1, pRecipientInfos->getErrorInfo());
        }
        bool found = false;
        int rc = 0, code = 0;
        switch (data[0]) {
            case 0x30:
                rc = findInKeyTransRecipientInfo(data, length, &found);
                code = rc;
                break;
            case 0xA2:
                rc = findInKEKRecipientInfo(data, length, &found);
                code = 5;
                break;
            default:
                // Key agreement, password, other and unknown kinds: not
                // for this toolkit, whoever they name.
                continue;
        }
        if (!found) continue;  // someone else's entry, or one that cannot be read
        if (rc != 0) return fail("this", code, m_bsErrorInfo);
        return 0;
    }
    return fail("pRecipientInfos", kNotInRecipientInfos, kNotInRecipientInfosText);
}

int PEnvelopedDataProcess::findInKeyTransRecipientInfo(unsigned char* pData, int nLength, bool* pFound) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "findInKeyTransRecipientInfo", kLastEntered);
    *pFound = false;
    RKeyTransRecipientInfo keyTransRecipientInfo;
    if (keyTransRecipientInfo.fromASN1Object(pData, nLength, false) != 0) {
        return fail("keyTransRecipientInfo", 1, keyTransRecipientInfo.getErrorInfo());
    }
    RRecipientIdentifier* pRecipientId = keyTransRecipientInfo.getRid();
    bool own = false;
    if (pRecipientId->getBitMask() == RRecipientIdentifier::CHOICE_ISSUER_AND_SERIAL) {
        B514Q::ByteString ias = pRecipientId->getIssuerAndSerialNumber();
        if (pRecipientId->getErrorCode() != 0) return fail("pRecipientId", 2, pRecipientId->getErrorInfo());
        RIssuerAndSerialNumber issuerAndSerialNum;
        if (issuerAndSerialNum.fromASN1Object(ias) != 0) {
            return fail("issuerAndSerialNum", 3, issuerAndSerialNum.getErrorInfo());
        }
        if (!m_bsIssuerName.isEmpty()) {
            // With the own certificate: names compared as trust decisions compare them.
            RRDNSequence ownIssuer;
            own = ownIssuer.fromASN1Object(m_bsIssuerName) == 0 &&
                  issuerAndSerialNum.matches(&ownIssuer, m_bsSerialNumber);
        } else {
            B514Q::ByteString issuerDN;
            if (UDNSettings::RDN2Str(issuerAndSerialNum.getIssuer(), &issuerDN) != 0) {
                return fail("UDNSettings::RDN2Str", 4, "Make DN String failed.");
            }
            B514Q::ByteString serial = issuerAndSerialNum.getSerialNumber(false);
            if (issuerAndSerialNum.getErrorCode() != 0) {
                return fail("issuerAndSerialNum", 5, issuerAndSerialNum.getErrorInfo());
            }
            own = !m_bsSerialNumber.isEmpty() && UDNSettings::CompareByName(issuerDN, m_bsIssuerDN) == 0 &&
                  serial == m_bsSerialNumber;
        }
    } else if (pRecipientId->getBitMask() == RRecipientIdentifier::CHOICE_SUBJECT_KEY_ID) {
        B514Q::ByteString skid = pRecipientId->getSubjectKeyIdentifier();
        if (pRecipientId->getErrorCode() != 0) return fail("pRecipientId", 6, pRecipientId->getErrorInfo());
        ASN1OctetString asnSubjectKeyId;
        if (asnSubjectKeyId.fromASN1Object(skid) != 0) {
            return fail("asnSubjectKeyId", 7, asnSubjectKeyId.getErrorInfo());
        }
        own = !m_bsKeyId.isEmpty() && asnSubjectKeyId.getValue() == m_bsKeyId;
    } else {
        return fail("pRecipientId", 8, "Unknown recipient identifier.");
    }
    if (!own) return 0;
    *pFound = true;
    B514Q::ByteString& encryptedKey = keyTransRecipientInfo.getEncryptedKey();
    if (keyTransRecipientInfo.getErrorCode() != 0) {
        return fail("keyTransRecipientInfo", 9, keyTransRecipientInfo.getErrorInfo());
    }
    m_bsEncryptedKey = encryptedKey;
    if (m_bsPrivateKey.isEmpty()) return 0;
    int oaep = 0, hashAlg = kSHA1;
    RAlgorithmIdentifier* pKeyEncAlg = keyTransRecipientInfo.getKeyEncryptionAlgorithm();
    if (pKeyEncAlg->getAlgorithm() == qx::oid::kRsaesOaep) {
        oaep = 1;
        RRSAES_OAEP_params rsaesOAEPParams;
        if ((pKeyEncAlg->getBitMask() & 0x01) && rsaesOAEPParams.fromASN1Object(pKeyEncAlg->getParameters()) != 0) {
            return fail("rsaesOAEPParams", 10, rsaesOAEPParams.getErrorInfo());
        }
        if (rsaesOAEPParams.getBitMask() & 0x01) {
            PAlgorithmUtil algUtil;
            if (algUtil.parseHashAlgID(rsaesOAEPParams.getHashAlgorithm(), &hashAlg) != 0) {
                return fail("algUtil", 11, algUtil.getErrorInfo());
            }
        }
    }
    PPrivateKey privateKey;
    B514Q::ByteString key;
    const int rc = privateKey.decrypt(m_bsPrivateKey, m_bsEncryptedKey, &key, oaep, hashAlg);
    if (rc != 0) return fail("privateKey", rc, privateKey.getErrorInfo());
    m_bsKey.swap(key);
    return 0;
}

int PEnvelopedDataProcess::findInKEKRecipientInfo(unsigned char* pData, int nLength, bool* pFound) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "findInKEKRecipientInfo", kLastEntered);
    *pFound = false;
    RKEKRecipientInfo kekRecipientInfo;
    if (kekRecipientInfo.fromASN1Object(pData, nLength, false) != 0) {
        return fail("kekRecipientInfo", 1, kekRecipientInfo.getErrorInfo());
    }
    if (kekRecipientInfo.getVersion() != 4) return fail("kekRecipientInfo", 2, "kekRecipientInfo version must be 4.");
    if (m_bsKEKId.isEmpty() || kekRecipientInfo.getKekid()->getKeyIdentifier() != m_bsKEKId) return 0;
    *pFound = true;
    RAlgorithmIdentifier* pAlgorithmId = kekRecipientInfo.getKeyEncryptionAlgorithm();
    B514Q::ByteString oid = pAlgorithmId->getAlgorithm();
    if (pAlgorithmId->getErrorCode() != 0) return fail("pAlgorithmId", 3, pAlgorithmId->getErrorInfo());
    B514Q::ByteString wrapped = kekRecipientInfo.getencryptedKey();
    if (kekRecipientInfo.getErrorCode() != 0) return fail("kekRecipientInfo", 4, kekRecipientInfo.getErrorInfo());
    PKEKAlgorithm kekAlgo;
    kekAlgo.setKeyEncryptionKey(m_bsKEK);
    B514Q::ByteString key;
    if (oid == qx::oid::kCms3DesWrap) {
        if (kekAlgo.unwrapTripleDESKey(wrapped, &key) != 0) return fail("kekAlgo", 4, kekAlgo.getErrorInfo());
    } else if (oid == qx::oid::kCmsRc2Wrap) {
        ASN1Integer asnInt;
        if (!(pAlgorithmId->getBitMask() & 0x01)) return fail("pAlgorithmId", 5, "The RC2 wrap parameters are absent.");
        if (asnInt.fromASN1Object(pAlgorithmId->getParameters()) != 0) return fail("asnInt", 6, asnInt.getErrorInfo());
        const long version = asnInt.getInteger();
        if (asnInt.getErrorCode() != 0 || version != kRC2Version40) {
            B514Q::ByteString msg;
            msg.format2K("lRC2Version(%ld) is not supported.", version);
            return fail("lRC2Version", 7, msg);
        }
        if (kekAlgo.unwrapRC2Key(wrapped, 3050, &key) != 0) return fail("kekAlgo", 8, kekAlgo.getErrorInfo());
    } else {
        return fail("this", 10, "Unknown Key encryption algorithm.");
    }
    m_bsKey.swap(key);
    return 0;
}

int PEnvelopedDataProcess::findInKeyAgreeRecipientInfo(unsigned char*, int, bool* pFound) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "findInKeyAgreeRecipientInfo", kLastEntered);
    if (pFound) *pFound = false;
    return fail("keyAgreeRecipientInfo", 30, "The keyAgreeRecipientInfo is not supported.");
}

int PEnvelopedDataProcess::getContent(B514Q::ByteString* pContent) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getContent", kLastEntered);
    if (m_bsEncryptedContent.isEmpty()) return fail("encrypt", 1, "The encrypted content does not exist.");
    QXEncrypt encrypt;
    B514Q::ByteString plain;
    if (encrypt.DecryptData(m_nAlgorithm, m_nMode, m_bsKey, m_bsIv, m_bsEncryptedContent, &plain, kPKCS5Padding) !=
        0) {
        return fail("encrypt", 2, encrypt.getErrorInfo());
    }
    if (pContent) pContent->swap(plain);
    return 0;
}

int PEnvelopedDataProcess::getContentType(B514Q::ByteString* pContentType) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getContentType", kLastEntered);
    if (m_bsContentType.isEmpty()) return fail("m_bsContentType", 1, "ContentType is empty.");
    if (pContentType) *pContentType = m_bsContentType;
    return 0;
}

void PEnvelopedDataProcess::getSymmetricKey(int* pAlgorithm, int* pMode, B514Q::ByteString* pKey,
                                            B514Q::ByteString* pIv) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSymmetricKey", kLastEntered);
    if (pAlgorithm) *pAlgorithm = m_nAlgorithm;
    if (pMode) *pMode = m_nMode;
    if (pKey) *pKey = m_bsKey;
    if (pIv) *pIv = m_bsIv;
}

void PEnvelopedDataProcess::getSymmetricKey(B514Q::ByteString* pKey, B514Q::ByteString* pIv) {
    getSymmetricKey(nullptr, nullptr, pKey, pIv);
}

void PEnvelopedDataProcess::getEncryptedKey(B514Q::ByteString* pEncryptedKey) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getEncryptedKey", kLastEntered);
    if (pEncryptedKey) *pEncryptedKey = m_bsEncryptedKey;
}

void PEnvelopedDataProcess::setDecryptedKey(B514Q::ByteString& bsKey) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setDecryptedKey", kLastEntered);
    m_bsKey = bsKey;
}

int PEnvelopedDataProcess::getUnprotectedAttributeCnt(int* pCount) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getUnprotectedAttributeCnt", kLastEntered);
    if (!m_pUnprotectedAttrs || m_pUnprotectedAttrs->count() == 0) {
        return fail("m_pUnprotectedAttrs", kAbsent, kNoAttributes);
    }
    if (pCount) *pCount = m_pUnprotectedAttrs->count();
    return 0;
}

int PEnvelopedDataProcess::getUnprotectedAttribute(int nIndex, B514Q::ByteString* pType, B514Q::ByteString* pValue) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getUnprotectedAttribute", kLastEntered);
    if (!m_pUnprotectedAttrs || m_pUnprotectedAttrs->count() == 0) {
        return fail("m_pUnprotectedAttrs", kAbsent, kNoAttributes);
    }
    unsigned char* data = nullptr;
    int length = 0;
    if (nIndex < 0 || m_pUnprotectedAttrs->get(nIndex, &data, &length) != 0) {
        return fail("pUnprotectedAttrs", 2, m_pUnprotectedAttrs->getErrorInfo());
    }
    RAttribute attribute;
    if (attribute.fromASN1Object(data, length, true) != 0) return fail("attribute", 3, attribute.getErrorInfo());
    B514Q::ByteString type = attribute.getAttrType();
    if (attribute.getErrorCode() != 0) return fail("attribute", 4, attribute.getErrorInfo());
    B514Q::ByteString value = attribute.getAttrValue(0);
    if (attribute.getErrorCode() != 0) return fail("attribute", 5, attribute.getErrorInfo());
    if (pType) pType->swap(type);
    if (pValue) pValue->swap(value);
    return 0;
}

int PEnvelopedDataProcess::getRecipientCnt(B514Q::ByteString& bsEnvelopedData, int* pCount) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getRecipientCnt", kLastEntered);
    if (pCount) *pCount = 0;
    const unsigned char* bare = nullptr;
    long bareLength = 0;
    int rc = pureEnvData(bsEnvelopedData, &bare, &bareLength);
    if (rc != 0) return fail("this", rc, m_bsErrorInfo);
    REnvelopedData envData;
    if (envData.fromASN1Object(bare, static_cast<int>(bareLength), false) != 0) {
        return fail("envData", 2, envData.getErrorInfo());
    }
    if (!m_pRecInfos) m_pRecInfos = new RRecipientInfos;
    m_pRecInfos->clear();
    RRecipientInfos* pRecipientInfos = envData.getRecipientInfos();
    // The whole SET, elements in received order.
    B514Q::ByteString set = pRecipientInfos->toASN1Object();
    if (pRecipientInfos->getErrorCode() != 0 || m_pRecInfos->fromASN1Object(set) != 0) {
        return fail("m_pRecInfos", 4, m_pRecInfos->getErrorInfo());
    }
    if (envData.getBitMask() & 0x02) {
        rc = copyUnprotectedAttrs(envData.getUnprotectedAttrs());
        if (rc != 0) return rc;
    }
    if (pCount) *pCount = m_pRecInfos->count();
    return 0;
}

int PEnvelopedDataProcess::getRecipientInfoType(int nIndex, int* pType) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getRecipientInfoType", kLastEntered);
    int type = 0;
    if (getRecipientInfo(nIndex, &type, nullptr, nullptr, false) != 0) return fail("this", 1, m_bsErrorInfo);
    if (pType) *pType = type;
    return 0;
}

int PEnvelopedDataProcess::getRecipientInfo_ktri_IssAndSerialNum(int nIndex, B514Q::ByteString* pIssuerDN,
                                                                 B514Q::ByteString* pSerialNumber, bool bKeepSign) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getRecipientInfo_ktri_IssAndSerialNum", kLastEntered);
    int type = 1;
    if (getRecipientInfo(nIndex, &type, pIssuerDN, pSerialNumber, bKeepSign) != 0) {
        return fail("this", 1, m_bsErrorInfo);
    }
    return 0;
}

int PEnvelopedDataProcess::getRecipientInfo_ktri_SubjectKeyID(int nIndex, B514Q::ByteString* pKeyId) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getRecipientInfo_ktri_SubjectKeyID", kLastEntered);
    int type = 2;
    if (getRecipientInfo(nIndex, &type, pKeyId, nullptr, false) != 0) return fail("this", 1, m_bsErrorInfo);
    return 0;
}

int PEnvelopedDataProcess::getRecipientInfo(int nIndex, int* pType, B514Q::ByteString* pFirst,
                                            B514Q::ByteString* pSecond, bool bKeepSign) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getRecipientInfo", kLastEntered);
    if (!m_pRecInfos) return fail("m_pRecInfos", 1, "First use getRecipientCnt.");
    if (nIndex < 0 || nIndex >= m_pRecInfos->count()) return fail("nIndex", 2, "The Index exceed the recipient count.");
    unsigned char* data = nullptr;
    int length = 0;
    if (m_pRecInfos->get(nIndex, &data, &length) != 0) return fail("m_pRecInfos", 3, m_pRecInfos->getErrorInfo());
    RRecipientInfo recInfo;
    if (recInfo.fromASN1Object(data, length, false) != 0) return fail("recInfo", 4, recInfo.getErrorInfo());
    int kind = 0;
    RKeyTransRecipientInfo keyTransInfo;
    if (recInfo.getBitMask() == RRecipientInfo::CHOICE_KTRI) {
        if (keyTransInfo.fromASN1Object(recInfo.getKeyTransRecipientInfo()) != 0) {
            return fail("keyTransInfo", 4, keyTransInfo.getErrorInfo());
        }
        kind = keyTransInfo.getRid()->getBitMask();
    }
    RRecipientIdentifier* pRid = keyTransInfo.getRid();
    if (kind == RRecipientIdentifier::CHOICE_ISSUER_AND_SERIAL) {
        if (*pType == 0) {
            *pType = 1;
            return 0;
        }
        if (*pType != 1) return fail("pType", 5, "Use getRecipientInfo_ktri_IssAndSerialNum");
        RIssuerAndSerialNumber issAndSerialNum;
        if (issAndSerialNum.fromASN1Object(pRid->getIssuerAndSerialNumber()) != 0) {
            return fail("issAndSerialNum", 6, issAndSerialNum.getErrorInfo());
        }
        B514Q::ByteString issuerDN;
        if (UDNSettings::RDN2Str(issAndSerialNum.getIssuer(), &issuerDN) != 0) {
            return fail("UDNSettings::RDN2Str", 7, "RDN2Str is failed.");
        }
        B514Q::ByteString serial = issAndSerialNum.getSerialNumber(bKeepSign);
        if (issAndSerialNum.getErrorCode() != 0 && !bKeepSign) {
            return fail("issAndSerialNum", 8, issAndSerialNum.getErrorInfo());
        }
        if (pFirst) pFirst->swap(issuerDN);
        if (pSecond) pSecond->swap(serial);
        return 0;
    }
    if (kind == RRecipientIdentifier::CHOICE_SUBJECT_KEY_ID) {
        if (*pType == 0) {
            *pType = 2;
            return 0;
        }
        if (*pType != 2) return fail("recInfo", 9, "Use getRecipientInfo_ktri_SubjectKeyID");
        ASN1OctetString octStr;
        if (octStr.fromASN1Object(pRid->getSubjectKeyIdentifier()) != 0) {
            return fail("octStr", 10, octStr.getErrorInfo());
        }
        if (pFirst) *pFirst = octStr.getValue();
        return 0;
    }
    if (*pType == 0) return fail("recInfo", 11, "Unsupported recipient info type is used.");
    return 0;
}

int PEnvelopedDataProcess::findOriginaterPubKey(int nKind, B514Q::ByteString& bsIdentifier, B514Q::ByteString* pOut) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "findOriginaterPubKey", kLastEntered);
    if (!m_pCertSet) return fail("m_pCertSet", 1, "You need Originaotr certificate.");
    const int n = m_pCertSet->count();
    for (int i = 0; i < n; ++i) {
        unsigned char* data = nullptr;
        int length = 0;
        if (m_pCertSet->get(i, &data, &length) != 0) return fail("m_pCertSet", 2, m_pCertSet->getErrorInfo());
        RCertificateChoices certChoices;
        if (certChoices.fromASN1Object(data, length, true) != 0) {
            return fail("certChoices", 3, certChoices.getErrorInfo());
        }
        if (certChoices.getBitMask() != RCertificateChoices::CHOICE_CERTIFICATE) {
            return fail("certChoices", 4, "Not support except x509Certficate.");
        }
        B514Q::ByteString certDer = certChoices.getCertificate();
        if (certChoices.getErrorCode() != 0) return fail("certChoices", 5, certChoices.getErrorInfo());
        RCertificate cert;
        if (cert.fromASN1Object(certDer) != 0) return fail("cert", 6, cert.getErrorInfo());
        RTBSCertificate* pTBSCert = cert.getTBSCertificate();
        RSubjectPublicKeyInfo* pSubjectPubKeyInfo = pTBSCert->getSubjectPublicKeyInfo();
        if (nKind == 1) {
            RIssuerAndSerialNumber issuerAndSerialNumber;
            if (issuerAndSerialNumber.fromASN1Object(bsIdentifier) != 0) {
                return fail("issuerAndSerialNumber", 7, issuerAndSerialNumber.getErrorInfo());
            }
            B514Q::ByteString idDN, certDN;
            if (UDNSettings::RDN2Str(issuerAndSerialNumber.getIssuer(), &idDN) != 0) {
                return fail("UDNSettings::RDN2Str", 8, "Make DN String failed.");
            }
            B514Q::ByteString idSerial = issuerAndSerialNumber.getSerialNumber(false);
            if (issuerAndSerialNumber.getErrorCode() != 0) {
                return fail("issuerAndSerialNumber", 9, issuerAndSerialNumber.getErrorInfo());
            }
            if (UDNSettings::RDN2Str(pTBSCert->getIssuer(), &certDN) != 0) {
                return fail("UDNSettings::RDN2Str", 10, "Make DN String failed.");
            }
            B514Q::ByteString certSerial = pTBSCert->getSerialNumber(false);
            if (pTBSCert->getErrorCode() != 0) return fail("pTBSCert", 11, pTBSCert->getErrorInfo());
            if (UDNSettings::CompareByName(idDN, certDN) != 0 || idSerial != certSerial) continue;
            B514Q::ByteString spki = pSubjectPubKeyInfo->toASN1Object();
            if (pSubjectPubKeyInfo->getErrorCode() != 0) {
                return fail("pSubjectPubKeyInfo", 12, pSubjectPubKeyInfo->getErrorInfo());
            }
            if (pOut) pOut->swap(spki);
            return 0;
        }
        if (nKind == 2) {
            ASN1OctetString asnSubjectKeyId;
            if (asnSubjectKeyId.fromASN1Object(bsIdentifier) != 0) {
                return fail("asnSubjectKeyId", 13, asnSubjectKeyId.getErrorInfo());
            }
            B514Q::ByteString keyId = asnSubjectKeyId.getValue();
            if (asnSubjectKeyId.getErrorCode() != 0) return fail("asnSubjectKeyId", 14, asnSubjectKeyId.getErrorInfo());
            B514Q::ByteString bits = pSubjectPubKeyInfo->getSubjectPublicKey();
            if (pSubjectPubKeyInfo->getErrorCode() != 0) {
                return fail("pSubjectPubKeyInfo", 15, pSubjectPubKeyInfo->getErrorInfo());
            }
            QXHash hash;
            B514Q::ByteString digest;
            if (hash.DigestData(kSHA1, bits, &digest, 1) != 0) return fail("pHash", 16, hash.getErrorInfo());
            if (digest != keyId) continue;
            if (pOut) pOut->swap(bits);
            return 0;
        }
    }
    return fail("bExist", 17, "Find Orifinator publickey is failed.");
}

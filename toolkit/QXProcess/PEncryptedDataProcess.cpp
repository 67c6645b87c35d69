#include "PEncryptedDataProcess.h"

#include "ASN1Object.h"
#include "ASN1OctetString.h"
#include "ASN1Sequence.h"
#include "ObjectIdentifiers.h"
#include "PAlgorithmUtil.h"
#include "QXEncrypt.h"
#include "RAlgorithmIdentifier.h"
#include "RContentInfo.h"
#include "REncryptedContentInfo.h"
#include "REncryptedData.h"
#include "RRC2_CBC_Parameter.h"

namespace {

const int kPKCS5Padding = 2;

}  // namespace

PEncryptedDataProcess::PEncryptedDataProcess() : m_nSymmetricAlg(0), m_nMode(0) {
    m_pszClassName = "PEncryptedDataProcess";
}

PEncryptedDataProcess::~PEncryptedDataProcess() {}

void PEncryptedDataProcess::setSessionKey(B514Q::ByteString& bsKey, B514Q::ByteString& bsIV) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSessionKey", kLastEntered);
    m_bsKey = bsKey;
    m_bsIV = bsIV;
}

void PEncryptedDataProcess::getSessionKey(int* pAlgorithm, int* pMode, B514Q::ByteString* pKey,
                                          B514Q::ByteString* pIV) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSessionKey", kLastEntered);
    if (pAlgorithm) *pAlgorithm = m_nSymmetricAlg;
    if (pMode) *pMode = m_nMode;
    if (pKey) *pKey = m_bsKey;
    if (pIV) *pIV = m_bsIV;
}

int PEncryptedDataProcess::parseEncryptedData(B514Q::ByteString& bsEncryptedData) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "parseEncryptedData", kLastEntered);
    {
        ASN1Sequence asnSeq;
        if (asnSeq.fromASN1Object(bsEncryptedData.getBuffer(), static_cast<int>(bsEncryptedData.getLength()), false) !=
            0) {
            return fail("asnSeq", 1, asnSeq.getErrorInfo());
        }
        if (asnSeq.getComponentCount() > 0 && asnSeq.getTag(0) == ASN1_TAG_OID) {
            RContentInfo contentInfo;
            if (contentInfo.fromASN1Object(bsEncryptedData) != 0) return fail("asnSeq", 2, contentInfo.getErrorInfo());
            B514Q::ByteString bsContentType = contentInfo.getContentType();
            if (contentInfo.getErrorCode() != 0) return fail("contentInfo", 3, contentInfo.getErrorInfo());
            if (bsContentType != qx::oid::kEncryptedData) return fail("bsContentType", 4, "It is not encryptedData.");
            bsEncryptedData.swap(contentInfo.getContent());
        }
    }
    REncryptedData encryptedData;
    if (encryptedData.fromASN1Object(bsEncryptedData.getBuffer(), static_cast<int>(bsEncryptedData.getLength()),
                                     false) != 0) {
        return fail("encryptedData", 5, encryptedData.getErrorInfo());
    }
    if (encryptedData.getVersion() != 0) return fail("encryptedData", 6, "Only support version 0.");
    REncryptedContentInfo* pEncryptedContentInfo = encryptedData.getEncryptedContentInfo();
    m_bsContentType = pEncryptedContentInfo->getContentType();
    RAlgorithmIdentifier* pContentEncryptionAlgId = pEncryptedContentInfo->getContentEncryptionAlgorithm();
    B514Q::ByteString oid = pContentEncryptionAlgId->getAlgorithm();
    if (pContentEncryptionAlgId->getErrorCode() != 0) {
        return fail("pContentEncryptionAlgId", 7, pContentEncryptionAlgId->getErrorInfo());
    }
    int paramVersion = 0;
    if (oid == qx::oid::kRc2Cbc) {
        RRC2_CBC_Parameter rc2CBCParameter;
        if (rc2CBCParameter.fromASN1Object(pContentEncryptionAlgId->getParameters()) != 0) {
            return fail("rc2CBCParameter", 8, rc2CBCParameter.getErrorInfo());
        }
        if (rc2CBCParameter.getBitMask() & 0x01) {
            paramVersion = static_cast<int>(rc2CBCParameter.getVersion());
            if (rc2CBCParameter.getErrorCode() != 0) return fail("rc2CBCParameter", 9, rc2CBCParameter.getErrorInfo());
        }
        m_bsIV = rc2CBCParameter.getIV();
        if (rc2CBCParameter.getErrorCode() != 0) return fail("rc2CBCParameter", 10, rc2CBCParameter.getErrorInfo());
    } else {
        if (!(pContentEncryptionAlgId->getBitMask() & 0x01)) return fail("m_bsIV", 12, "IV does not exist.");
        ASN1OctetString asnParam;
        if (asnParam.fromASN1Object(pContentEncryptionAlgId->getParameters()) != 0) {
            return fail("asnParam", 13, asnParam.getErrorInfo());
        }
        m_bsIV = asnParam.getValue();
        if (asnParam.getErrorCode() != 0) return fail("asnParam", 14, asnParam.getErrorInfo());
    }
    PAlgorithmUtil algUtil;
    if (algUtil.oid2code(oid, &m_nSymmetricAlg, &m_nMode, paramVersion) != 0) {
        return fail("algUtil", 15, algUtil.getErrorInfo());
    }
    B514Q::ByteString& cipher = pEncryptedContentInfo->getEncryptedContent();
    if (pEncryptedContentInfo->getErrorCode() != 0) {
        return fail("pEncryptedContentInfo", 16, pEncryptedContentInfo->getErrorInfo());
    }
    QXEncrypt encrypt;
    B514Q::ByteString plain;
    if (encrypt.DecryptData(m_nSymmetricAlg, m_nMode, m_bsKey, m_bsIV, cipher, &plain, kPKCS5Padding) != 0) {
        m_bsContent.empty();
        return fail("encrypt", 17, encrypt.getErrorInfo());
    }
    m_bsContent.swap(plain);
    return 0;
}

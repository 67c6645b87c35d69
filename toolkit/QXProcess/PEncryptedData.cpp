#include "PEncryptedData.h"

#include "ObjectIdentifiers.h"
#include "PAlgorithmUtil.h"
#include "QXEncrypt.h"
#include "RAlgorithmIdentifier.h"
#include "RContentInfo.h"
#include "REncryptedContentInfo.h"
#include "REncryptedData.h"

namespace {

const int kModeECB = 3;
const int kModeCBC = 4;
const int kPKCS5Padding = 2;

}  // namespace

PEncryptedData::PEncryptedData()
    : m_ucOption(0), m_nSymmetricAlg(3020), m_nMode(kModeCBC), m_bsContentType(qx::oid::kData) {
    m_pszClassName = "PEncryptedData";
}

PEncryptedData::~PEncryptedData() {}

void PEncryptedData::setSymmetricAlg(int nAlgorithm, int nMode) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSymmetricAlg", kLastEntered);
    m_nSymmetricAlg = nAlgorithm;
    m_nMode = nMode;
}

void PEncryptedData::addOption(unsigned char ucOption) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addOption", kLastEntered);
    m_ucOption |= ucOption;
}

void PEncryptedData::setSessionKey(B514Q::ByteString& bsKey, B514Q::ByteString& bsIV) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSessionKey", kLastEntered);
    m_bsKey = bsKey;
    m_bsIV = bsIV;
}

void PEncryptedData::setToBeEncryptData(B514Q::ByteString bsContent) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setToBeEncryptData", kLastEntered);
    m_bsContent.swap(bsContent);
}

void PEncryptedData::setContentType(const char* pszOid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setContentType", kLastEntered);
    m_bsContentType = pszOid ? pszOid : "";
}

B514Q::ByteString PEncryptedData::makeEncryptedData() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeEncryptedData", kLastEntered);
    m_bsOutput.empty();
    const int rc = make();
    if (rc != 0) m_nErrorCode = rc;
    return m_bsOutput;
}

int PEncryptedData::make() {
    if (m_bsKey.isEmpty()) return fail("m_bsKey", 1, "Set Key.");
    if (m_nSymmetricAlg == 0 || m_nMode == 0) {
        return fail("m_nSymmetricAlg", 2, "Set SymmetricAlg and Encryption Mode.");
    }
    if (m_bsIV.isEmpty() && m_nMode != kModeECB) return fail("m_bsIV", 3, "Set IV.");
    // 3DES and RC2 have one identifier, the CBC one: another mode would be
    // written as CBC and never read back.
    if ((m_nSymmetricAlg == 3011 || m_nSymmetricAlg == 3050) && m_nMode != kModeCBC) {
        B514Q::ByteString msg;
        msg.format2K("The nMode(%d) is not supported.", m_nMode);
        return fail("algUtil", 5, msg);
    }
    PAlgorithmUtil algUtil;
    RAlgorithmIdentifier contentEncryptionAlgorithm;
    if (algUtil.makeSymmetricAlgID(m_nSymmetricAlg, m_nMode, m_bsIV, &contentEncryptionAlgorithm) != 0) {
        return fail("algUtil", 5, algUtil.getErrorInfo());
    }
    REncryptedContentInfo encryptedContentInfo;
    if (encryptedContentInfo.setContentType(m_bsContentType) != 0 ||
        encryptedContentInfo.setContentEncryptionAlgorithm(&contentEncryptionAlgorithm) != 0) {
        return fail("encryptedContentInfo", 6, encryptedContentInfo.getErrorInfo());
    }
    QXEncrypt encrypt;
    B514Q::ByteString cipher;
    if (encrypt.EncryptData(m_nSymmetricAlg, m_nMode, m_bsKey, m_bsIV, m_bsContent, &cipher, kPKCS5Padding) != 0) {
        return fail("encrypt.EncryptData()", 7, encrypt.getErrorInfo());
    }
    if (encryptedContentInfo.setEncryptedContent(cipher) != 0) {
        return fail("encryptedContentInfo", 8, encryptedContentInfo.getErrorInfo());
    }
    REncryptedData encryptedData;
    if (encryptedData.setVersion(0) != 0 || encryptedData.setEncryptedContentInfo(&encryptedContentInfo) != 0) {
        return fail("encryptedData", 9, encryptedData.getErrorInfo());
    }
    B514Q::ByteString& der = encryptedData.toASN1Object();
    if (encryptedData.getErrorCode() != 0) return fail("encryptedData", 10, encryptedData.getErrorInfo());
    if (m_ucOption != 0) {
        m_bsOutput.swap(der);
        return 0;
    }
    RContentInfo contentInfo;
    if (contentInfo.setContentType(qx::oid::kEncryptedData) != 0) {
        return fail("signedData", 11, contentInfo.getErrorInfo());
    }
    contentInfo.setContent(der);
    B514Q::ByteString& outer = contentInfo.toASN1Object();
    if (contentInfo.getErrorCode() != 0) return fail("contentInfo", 12, contentInfo.getErrorInfo());
    m_bsOutput.swap(outer);
    return 0;
}

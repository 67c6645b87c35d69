#include "PKeyRecovResProcess.h"

#include "PCMPCodeBase.h"
#include "PCMPUtil.h"
#include "PCryptUtil.h"
#include "PPKIHeader.h"
#include "PPKIProtection.h"
#include "QXAlgo.h"
#include "RAlgorithmIdentifier.h"
#include "RCertOrEncCert.h"
#include "RCertificate.h"
#include "RCertifiedKeyPair.h"
#include "REncryptedValue.h"
#include "RKeyRecRepContent.h"
#include "RPKIBody.h"
#include "RPKIHeader.h"
#include "RPKIMessage.h"
#include "RPKIStatusInfo.h"

#define QX_PROC_FAIL(member, code, inner) \
    setErrorInfo(__FILE__, __LINE__, m_pszClassName, m_pszFuncName, (member), (code), (inner))

using B514Q::ByteString;

namespace {

const int kKrp = 10;
const int kOFB = 6;
const char kRefused[] = "키 복구 요청이 다음 오류로 인해 거절되었습니다. : ";
const char kRecovered[] = "Issuing certificate is succeed.";

}  // namespace

PKeyRecovResProcess::PKeyRecovResProcess() : m_nStatus(0), m_pCMPCodeBase(nullptr) {
    m_pszClassName = "PKeyRecovResProcess";
}

PKeyRecovResProcess::PKeyRecovResProcess(PCMPCodeBase* session) : PKeyRecovResProcess() {
    m_pCMPCodeBase = session;
}

PKeyRecovResProcess::~PKeyRecovResProcess() {}

int PKeyRecovResProcess::fail(const char* member, int code, const char* inner) {
    QX_PROC_FAIL(member, code, inner);
    m_nErrorCode = code;
    return code;
}

int PKeyRecovResProcess::processKRP(ByteString& answer) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "processKRP");
    m_nErrorCode = 0;
    m_nStatus = 0;
    m_bsStatusString.empty();
    PCMPCodeBase* s = m_pCMPCodeBase;
    RPKIMessage message;
    if (!s || message.fromASN1Object(answer.getBuffer(), static_cast<int>(answer.getLength()), true) != 0)
        return fail("pkiMessage", 1, s ? static_cast<char*>(message.getErrorInfo()) : "The session is not set.");
    RPKIHeader* header = message.getHeader();
    const char* nonceText = "";
    const int nonceRc = PCMPUtil::checkAnswerNonces(header, s, &nonceText);
    if (nonceRc != 0) return fail(nonceRc == 2 ? "genNameUtil" : "m_pCMPCodeBase", nonceRc, nonceText);

    RPKIBody* body = message.getBody();
    if (body->getBitMask() != kKrp) return fail("pPKIBody", 6, "The PKI body is not KRP.");
    ByteString content;
    if (PCMPUtil::bodyContent(body, &content) != 0) return fail("pPKIBody", 7, body->getErrorInfo());
    RKeyRecRepContent keyRecRepContent;
    if (keyRecRepContent.fromASN1Object(content) != 0)
        return fail("keyRecRepContent", 8, keyRecRepContent.getErrorInfo());
    RPKIStatusInfo* status = keyRecRepContent.getStatus();
    m_nStatus = static_cast<int>(status->getPKIStatus());
    if (m_nStatus != 0) {
        m_bsStatusString = kRefused;
        PCMPUtil::appendFreeTexts(status->getPKIFreeText(), &m_bsStatusString);
        return 0;
    }

    if (!(message.getBitMask() & 0x01)) return fail("pkiMessage", 9, "Protection does not exist.");
    ByteString oid = message.getHeader()->getProtectionAlg()->getAlgorithm();
    if (oid != PPKIHeader::kPasswordBasedMacOid)
        return fail("pkiProtection", 9, "The krp is not protected by a PasswordBasedMac.");
    PPKIProtection protection;
    if (protection.verifyPKIProtection(&message, s->m_bsAuthCode) != 0)
        return fail("pkiProtection", 9, protection.getErrorInfo());

    const int pairs = keyRecRepContent.getKeyPairHistCount();
    if (pairs == 0)
        return fail("certResponse", 10, "Private key and certificate for key management does not exist.");
    if (pairs != 1) return fail("keyRecRepContent", 11, "The key pair counter is not 1.");
    ByteString pairDer = keyRecRepContent.getKeyPairHist(0);
    RCertifiedKeyPair certifiedKeyPair;
    if (keyRecRepContent.getErrorCode() != 0 || certifiedKeyPair.fromASN1Object(pairDer) != 0)
        return fail("certifiedKeyPair", 12, certifiedKeyPair.getErrorInfo());
    if (!(certifiedKeyPair.getBitMask() & 0x01))
        return fail("pCertKeyPair", 13, "Private key for key menagement is not in message.");
    ByteString encValue = certifiedKeyPair.getPrivateKey()->toASN1Object();
    if (certifiedKeyPair.getPrivateKey()->getErrorCode() != 0 || encValue.getLength() == 0)
        return fail("pEncValue", 14, certifiedKeyPair.getPrivateKey()->getErrorInfo());
    QXAlgo algo;
    {
        ByteString signKey, plain, symmKey;
        if (s->getSignPrivateKeyInfo(&signKey) != 0) return fail("cryptUtil", 15, s->getErrorInfo());
        PCryptUtil cryptUtil;
        const int rc = cryptUtil.decryptEncryptedValue(algo.SY_DES(), kOFB, signKey, encValue, &plain, &symmKey);
        signKey.erase();
        symmKey.erase();
        if (rc != 0) {
            plain.erase();
            return fail("cryptUtil", 15, cryptUtil.getErrorInfo());
        }
        // The exports hand out a PrivateKeyInfo: a bare key is wrapped.
        ByteString rsa("RSA"), keyInfo, text;
        ByteString& name = s->m_bsKmAlgName.getLength() != 0 ? s->m_bsKmAlgName : rsa;
        const int wrapRc = PCMPUtil::wrapPrivateKey(plain, name, s->m_nKmAlgInfo, &keyInfo, &text);
        plain.erase();
        if (wrapRc != 0) return fail("privateKeyInfo", 20, text);
        const int setRc = s->setKmKey(keyInfo);
        keyInfo.erase();
        if (setRc != 0) return fail("m_pCMPCodeBase", 21, s->getErrorInfo());
    }
    // The KM certificate is DES-OFB whatever the CA profile.
    ByteString inner;
    const int rc = PCMPUtil::storeKmCertificate(certifiedKeyPair.getCertOrEncCert(), s, algo.SY_DES(), kOFB, &inner);
    static const int kCodes[] = {0, 18, 16, 17, 19};
    static const char* const kMembers[] = {"", "pCert", "pEncValue", "cryptUtil", "certOrEncCert"};
    if (rc != 0) return fail(kMembers[rc], kCodes[rc], inner);
    m_nStatus = 0;
    m_bsStatusString = kRecovered;
    return 0;
}

/*
 * Takes a CA's key recovery answer through a fixed chain of checks, most of which end the call
 * with an error code of their own. Inherited steps read the message and compare its nonces; the
 * body is then decoded, its status examined and its MAC verified, and only after that are the key
 * and its certificate handed to the steps that open and store them. The authorization code and the
 * KM algorithm name come from the session, so a session must be set before processKRP runs.
 */
#include "PKeyRecovResProcess.h"

#include "ObjectIdentifiers.h"
#include "PCMPCodeBase.h"
#include "PCMPUtil.h"
#include "QXAlgo.h"
#include "RCertifiedKeyPair.h"
#include "RKeyRecRepContent.h"
#include "RPKIBody.h"
#include "RPKIMessage.h"
#include "RPKIStatusInfo.h"

using B514Q::ByteString;

namespace {

// The body's getBitMask gives the number of the chosen alternative, and krp has tag 10 in the CMP
// PKIBody.
const int kKrp = 10;
const int kOFB = 6;
const char kRefused[] = "키 복구 요청이 다음 오류로 인해 거절되었습니다. : ";
const char kRecovered[] = "Issuing certificate is succeed.";

}  // namespace

PKeyRecovResProcess::PKeyRecovResProcess() { m_pszClassName = "PKeyRecovResProcess"; }

// Delegates to the default constructor so that the class name is set on this path too.
PKeyRecovResProcess::PKeyRecovResProcess(PCMPCodeBase* session) : PKeyRecovResProcess() {
    m_pCMPCodeBase = session;
}

PKeyRecovResProcess::~PKeyRecovResProcess() {}

// Kept for the export table; the class fails through failAndSetErrorCode.
int PKeyRecovResProcess::fail(const char* member, int code, const char* inner) {
    return failAndSetErrorCode(member, code, inner);
}

int PKeyRecovResProcess::processKRP(ByteString& answer) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "processKRP");
    startAnswer();
    RPKIMessage message;
    if (readAnswer(answer, message) != 0 || checkNonces(message.getHeader()) != 0) return m_nErrorCode;
    PCMPCodeBase* s = m_pCMPCodeBase;

    RPKIBody* body = message.getBody();
    if (body->getBitMask() != kKrp) return failAndSetErrorCode("pPKIBody", 6, "The PKI body is not KRP.");
    ByteString content;
    if (PCMPUtil::bodyContent(body, &content) != 0) return failAndSetErrorCode("pPKIBody", 7, body->getErrorInfo());
    RKeyRecRepContent keyRecRepContent;
    if (keyRecRepContent.fromASN1Object(content) != 0)
        return failAndSetErrorCode("keyRecRepContent", 8, keyRecRepContent.getErrorInfo());
    RPKIStatusInfo* status = keyRecRepContent.getStatus();
    m_nStatus = static_cast<int>(status->getPKIStatus());
    // Any status but 0 stops here, before the protection is looked at, and still returns 0. A
    // caller must read getStatus before it counts on a recovered key.
    if (m_nStatus != 0) {
        refuse(m_nStatus, kRefused, status->getPKIFreeText());
        return 0;
    }

    ByteString oid;
    if (protectionAlgorithm(message, "pkiMessage", 9, &oid) != 0) return m_nErrorCode;
    // Tested before the verification, so that an answer protected in another way never reaches
    // verifyProtection with the authorization code.
    if (oid != qx::oid::kPasswordBasedMac)
        return failAndSetErrorCode("pkiProtection", 9, "The krp is not protected by a PasswordBasedMac.");
    if (verifyProtection(message, s->m_bsAuthCode, "pkiProtection", 9) != 0) return m_nErrorCode;

    const int pairs = keyRecRepContent.getKeyPairHistCount();
    // Exactly one pair is accepted: 0 pairs give code 10 and 2 pairs give 11, so index 0 exists
    // below.
    if (pairs == 0)
        return failAndSetErrorCode("certResponse", 10,
                                   "Private key and certificate for key management does not exist.");
    if (pairs != 1) return failAndSetErrorCode("keyRecRepContent", 11, "The key pair counter is not 1.");
    ByteString pairDer = keyRecRepContent.getKeyPairHist(0);
    RCertifiedKeyPair certifiedKeyPair;
    // getKeyPairHist returns the bytes and not a code, hence the separate look at the error code
    // before they are decoded.
    if (keyRecRepContent.getErrorCode() != 0 || certifiedKeyPair.fromASN1Object(pairDer) != 0)
        return failAndSetErrorCode("certifiedKeyPair", 12, certifiedKeyPair.getErrorInfo());
    if (!(certifiedKeyPair.getBitMask() & 0x01))
        return failAndSetErrorCode("pCertKeyPair", 13, "Private key for key menagement is not in message.");
    // Codes for the failing steps of openCaMadeKmKey. They jump from 15 to 20 because 16 to 19
    // belong to storeKmCertificate.
    static const KmKeyCodes kKeyCodes = {14, 15, 20, 21};
    ByteString rsa("RSA");
    // The session's name wins unless it is empty. The fallback is a named local because the
    // reference must stay valid for the call below.
    ByteString& name = s->m_bsKmAlgName.getLength() != 0 ? s->m_bsKmAlgName : rsa;
    if (openCaMadeKmKey(certifiedKeyPair.getPrivateKey(), name, kKeyCodes) != 0) return m_nErrorCode;
    // The KM certificate is DES-OFB whatever the CA profile.
    static const int kCertCodes[] = {0, 18, 16, 17, 19};
    QXAlgo algo;
    if (storeKmCertificate(certifiedKeyPair.getCertOrEncCert(), algo.SY_DES(), kOFB, kCertCodes) != 0)
        return m_nErrorCode;
    m_nStatus = 0;
    m_bsStatusString = kRecovered;
    return 0;
}

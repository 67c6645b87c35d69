/*
 * Takes an rp apart in a fixed order: decoding, nonce, body type, presence of a status, signature,
 * and then the statuses themselves. The outcome is twofold. The return code of processRP tells
 * whether the answer could be processed, while m_nStatus and m_bsStatusString tell what the CA
 * decided, so a caller has to look at both.
 */
#include "PRevocationResProcess.h"

#include "ObjectIdentifiers.h"
#include "PCMPCodeBase.h"
#include "PCMPUtil.h"
#include "PPKIProtection.h"
#include "PPublicKey.h"
#include "RPCaPubs.h"
#include "RPKIBody.h"
#include "RPKIHeader.h"
#include "RPKIMessage.h"
#include "RPKIStatusInfo.h"
#include "RRevRepContent.h"

using B514Q::ByteString;

namespace {

// The number of the rp choice in the CMP PKIBody.
const int kRp = 12;
// The most CA certificates tried for the signature.
const int kMaxCandidates = 64;
const char kRefused[] = "인증서 폐지 요청이 다음 오류로 인해 거절되었습니다.. : ";
const char kRevoked[] = "폐기 요청한 인증서 세트가 폐지 되었습니다.";

}  // namespace

PRevocationResProcess::PRevocationResProcess() { m_pszClassName = "PRevocationResProcess"; }

PRevocationResProcess::PRevocationResProcess(PCMPCodeBase* session) : PRevocationResProcess() {
    m_pCMPCodeBase = session;
}

PRevocationResProcess::~PRevocationResProcess() {}

// Kept for the export table; the class fails through failAndSetErrorCode.
int PRevocationResProcess::fail(const char* member, int code, const char* inner) {
    return failAndSetErrorCode(member, code, inner);
}

int PRevocationResProcess::checkProtection(RPKIMessage& message) {
    PCMPCodeBase* s = m_pCMPCodeBase;
    ByteString oid;
    if (protectionAlgorithm(message, "pkiProtection", 7, &oid) != 0) return m_nErrorCode;
    // A password-based MAC is refused along with a missing algorithm, since the search below needs
    // a public key to verify with.
    if (oid.getLength() == 0 || oid == qx::oid::kPasswordBasedMac)
        return failAndSetErrorCode("pkiProtection", 7, "The rp is not signed.");
    ByteString& revoked = s->m_bsGenCert == "km" ? s->m_bsKmCert : s->m_bsSignCert;
    RPCaPubs caPubs;
    const int extra = message.getExtraCertsCount();
    // The two sources are not mixed: a single extra certificate is enough to keep the session's CA
    // set from being consulted.
    const bool fromSession = extra == 0;
    if (fromSession && (s->m_bsCaPubs.getLength() == 0 || caPubs.fromASN1Object(s->m_bsCaPubs) != 0))
        return failAndSetErrorCode("pkiProtection", 7, "No CA certificate to verify the rp with.");
    const int count = fromSession ? caPubs.count() : extra;
    for (int i = 0; i < count && i < kMaxCandidates; ++i) {
        ByteString cert = fromSession ? caPubs.get(i) : message.getExtraCerts(i);
        if (cert.getLength() == 0) continue;
        PPublicKey publicKey;
        // Candidates that isIssuerCert does not accept as issuer of the revoked certificate, or
        // whose key cannot be read, are passed over. The first one left settles the result,
        // whether its key verifies the protection or not.
        if (publicKey.isIssuerCert(cert, revoked, false) != 0) continue;
        ByteString keyInfo;
        if (publicKey.getPublicKeyInfoFromCert(cert, &keyInfo) != 0) continue;
        PPKIProtection protection;
        if (protection.verifyPKIProtection(&message, keyInfo) == 0) return 0;
        return failAndSetErrorCode("pkiProtection", 7, protection.getErrorInfo());
    }
    return failAndSetErrorCode("pkiProtection", 7,
                               "No certificate of the CA that issued the certificates verifies the rp.");
}

int PRevocationResProcess::processRP(ByteString& answer) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "processRP");
    startAnswer();
    RPKIMessage message;
    if (readAnswer(answer, message) != 0) return m_nErrorCode;
    PCMPCodeBase* s = m_pCMPCodeBase;
    RPKIHeader* header = message.getHeader();
    if (header->getBitMask() & 0x0020) s->m_bsRecipNonce = header->getSenderNonce();
    // The answer must be bound to this rr.
    if (!(header->getBitMask() & 0x0040) || header->getRecipNonce() != s->m_bsSenderNonce)
        return failAndSetErrorCode("pPKIHeader", 2,
                                   "The RecipNonce is different from SenderNonce corresponding rr message.");
    RPKIBody* body = message.getBody();
    if (body->getBitMask() != kRp) return failAndSetErrorCode("pPKIBody", 3, "This is not a rp messsage.");
    ByteString content;
    RRevRepContent revRep;
    if (PCMPUtil::bodyContent(body, &content) != 0 || revRep.fromASN1Object(content) != 0)
        return failAndSetErrorCode("revRep", 5, revRep.getErrorInfo());
    const int count = revRep.getStatusCount();
    if (count < 1) return failAndSetErrorCode("revRep", 4, "There is not status information.");
    // The signature comes before the loop because the loop sets the status and text shown to the
    // user.
    if (checkProtection(message) != 0) return m_nErrorCode;
    for (int i = 0; i < count; ++i) {
        ByteString der = revRep.getStatus(i);
        if (revRep.getErrorCode() != 0) return failAndSetErrorCode("revRep", 5, revRep.getErrorInfo());
        RPKIStatusInfo status;
        if (status.fromASN1Object(der) != 0) return failAndSetErrorCode("pkiStatusInfo", 6, status.getErrorInfo());
        const int value = static_cast<int>(status.getPKIStatus());
        // Any value but 0 counts as a refusal, even 1. With statuses 0, 2, 3 the result is 2; the
        // third is still decoded, so a malformed later entry fails with code 6.
        if (value == 0 || m_nStatus != 0) continue;
        refuse(value, kRefused, status.getPKIFreeText());
    }
    if (m_nStatus == 0) m_bsStatusString = kRevoked;
    return 0;
}

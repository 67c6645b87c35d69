/*
 * Decodes a CMP answer and checks its nonces, then reads the status of the responses, then
 * verifies the protection, and only after that writes results into the session. The body tag, 1 or
 * 8, sets keyUpdate, which picks the verification key in checkProtection and tells storeKm whether
 * a private key must be present. storeCaPubs and storeKm write the CA certificates and the KM
 * results, while processPKIMessage stores the remaining certificates itself. Helpers report
 * failure through m_nErrorCode, which processPKIMessage passes on; the outcome of a readable
 * answer is left in m_nStatus and m_bsStatusString.
 */
#include "PInitResProcess.h"

#include <cstdio>
#include <vector>

#include "ObjectIdentifiers.h"
#include "PCMPCodeBase.h"
#include "PCMPUtil.h"
#include "QXAlgo.h"
#include "RCertOrEncCert.h"
#include "RCertRepMessage.h"
#include "RCertResponse.h"
#include "RCertifiedKeyPair.h"
#include "RPCaPubs.h"
#include "RPKIBody.h"
#include "RPKIMessage.h"
#include "RPKIStatusInfo.h"

using B514Q::ByteString;

namespace {

// Choice tags of the CMP PKIBody for ip and kup; processPKIMessage compares them with the tag it
// finds in the message.
const int kIp = 1;
const int kKup = 8;
const int kCBC = 4;
const int kOFB = 6;
const char kRefused[] = "인증서 발급 요청이 다음 오류로 인해 거절되었습니다. : ";
const char kIssued[] = "Issuing certificate is succeed.";

}  // namespace

PInitResProcess::PInitResProcess() { m_pszClassName = "PInitResProcess"; }

PInitResProcess::PInitResProcess(PCMPCodeBase* session) : PInitResProcess() { m_pCMPCodeBase = session; }

PInitResProcess::~PInitResProcess() {}

// Kept for the export table; the class fails through failAndSetErrorCode.
int PInitResProcess::fail(const char* member, int code, const char* inner) {
    return failAndSetErrorCode(member, code, inner);
}

// Any failure of processPKIMessage is reported under code 1, with its error info passed along as
// the inner text.
int PInitResProcess::processIP(ByteString& answer) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "processIP");
    if (processPKIMessage(answer, kIp) != 0) return failAndSetErrorCode("this", 1, getErrorInfo());
    return 0;
}

int PInitResProcess::processKUP(ByteString& answer) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "processKUP");
    if (processPKIMessage(answer, kKup) != 0) return failAndSetErrorCode("this", 1, getErrorInfo());
    return 0;
}

// Algorithm and body type must agree: an ip (keyUpdate false) passes only with PasswordBasedMac, a
// kup only with some other algorithm. The comparison of the two booleans refuses both mismatches
// at once, before a key is chosen.
int PInitResProcess::checkProtection(RPKIMessage& message, bool keyUpdate) {
    PCMPCodeBase* s = m_pCMPCodeBase;
    ByteString oid;
    if (protectionAlgorithm(message, "pkiMessage", 11, &oid) != 0) return m_nErrorCode;
    // The kind follows the body: a MAC keyed by the CA's public key would
    // prove nothing.
    if ((oid == qx::oid::kPasswordBasedMac) == keyUpdate)
        return failAndSetErrorCode("pkiProtection", 10, "The protection algorithm does not suit the body type.");
    ByteString& key = keyUpdate ? s->m_bsCaPubKeyInfo : s->m_bsAuthCode;
    // Without the CA's public key a kup cannot be verified, so it is refused here with a text that
    // points to the earlier general response.
    if (keyUpdate && key.getLength() == 0)
        return failAndSetErrorCode("pkiProtection", 10, "The CA certificate of the general response is not known.");
    return verifyProtection(message, key, "pkiProtection", 10);
}

// Decodes the content afresh, encodes its caPubs and reads that into an RPCaPubs, which is encoded
// again after setPrimiviteType. The session receives this second encoding, and only once it has
// succeeded, so a failure leaves the earlier m_bsCaPubs in place.
int PInitResProcess::storeCaPubs(ByteString& content) {
    PCMPCodeBase* s = m_pCMPCodeBase;
    RCertRepMessage rep;
    if (rep.fromASN1Object(content) != 0) return failAndSetErrorCode("certRepMessage", 7, rep.getErrorInfo());
    ByteString der = rep.getCaPubs()->toASN1Object();
    if (rep.getCaPubs()->getErrorCode() != 0 || der.getLength() == 0)
        return failAndSetErrorCode("pCaPubs", 12, rep.getCaPubs()->getErrorInfo());
    RPCaPubs caPubs;
    if (caPubs.fromASN1Object(der) != 0) return failAndSetErrorCode("caPubs", 13, caPubs.getErrorInfo());
    caPubs.setPrimiviteType();
    ByteString plain = caPubs.toASN1Object();
    if (caPubs.getErrorCode() != 0 || plain.getLength() == 0)
        return failAndSetErrorCode("caPubs", 14, caPubs.getErrorInfo());
    s->m_bsCaPubs = plain;
    return 0;
}

int PInitResProcess::storeKm(RCertResponse& response, bool keyUpdate) {
    PCMPCodeBase* s = m_pCMPCodeBase;
    if (!(response.getBitMask() & 0x01))
        return failAndSetErrorCode("certResponse", 17, "Private key for key management does not exist.");
    RCertifiedKeyPair* pair = response.getCertifiedKeyPair();
    // A private key is expected only when the CA generates KM keys and this is either an ip or a
    // kup with new keys. A kup that keeps its keys therefore goes straight to the certificate.
    const bool caMadeKey = !s->isKmKeyGenUser() && (!keyUpdate || s->isKeyUpdateWithNewKey());
    static const KmKeyCodes kKeyCodes = {19, 20, 0, 34};
    if (caMadeKey) {
        if (!(pair->getBitMask() & 0x01))
            return failAndSetErrorCode("pCertKeyPair", 18, "Private key for key menagement is not in message.");
        // The key is opened before the certificate is handled, so a key that cannot be opened ends
        // the method with no KM certificate stored by it.
        if (openCaMadeKmKey(pair->getPrivateKey(), s->m_bsKmAlgName, kKeyCodes) != 0) return m_nErrorCode;
    }
    QXAlgo algo;
    // CA type 3 selects SEED in CBC mode for the certificate step, other types DES in OFB mode.
    // Algorithm and mode must change together.
    const bool seed = s->m_nCAType == 3;
    static const int kCertCodes[] = {0, 30, 28, 29, 31};
    return storeKmCertificate(pair->getCertOrEncCert(), seed ? algo.SY_SEED() : algo.SY_DES(), seed ? kCBC : kOFB,
                              kCertCodes);
}

int PInitResProcess::processPKIMessage(ByteString& answer, int /*bodyType*/) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "processPKIMessage");
    startAnswer();
    RPKIMessage message;
    if (readAnswer(answer, message) != 0 || checkNonces(message.getHeader()) != 0) return m_nErrorCode;
    PCMPCodeBase* s = m_pCMPCodeBase;

    RPKIBody* body = message.getBody();
    const int tag = body->getBitMask();
    if (tag != kIp && tag != kKup) return failAndSetErrorCode("pPKIBody", 6, "Unknown PKI body type.");
    const bool keyUpdate = tag == kKup;
    ByteString content;
    RCertRepMessage rep;
    if (PCMPUtil::bodyContent(body, &content) != 0 || rep.fromASN1Object(content) != 0)
        return failAndSetErrorCode("certRepMessage", 7, rep.getErrorInfo());
    const int count = rep.getResponseCount();
    if (count < 1) return failAndSetErrorCode("certRepMessage", 8, "There is no response.");
    // More responses than certReqIds exist cannot all be answers.
    if (count > PCMPCodeBase::kMaxOtherCertCnt + 2)
        return failAndSetErrorCode("pCert", 32, "There are more responses than requests.");

    // Every response is read and its status examined before anything is
    // taken: a refusal of any request refuses the answer.
    std::vector<RCertResponse> responses(static_cast<size_t>(count));
    // The first response has its own error codes (8 and 9), later ones share 15 and 16. A status
    // other than 0 ends the method with result 0, so callers must look at getStatus to tell a
    // refusal from an issue.
    for (int i = 0; i < count; ++i) {
        ByteString der = rep.getResponse(i);
        if (rep.getErrorCode() != 0 || der.getLength() == 0)
            return failAndSetErrorCode("certRepMessage", i == 0 ? 8 : 15, rep.getErrorInfo());
        if (responses[i].fromASN1Object(der) != 0)
            return failAndSetErrorCode("certResponse", i == 0 ? 9 : 16, responses[i].getErrorInfo());
        RPKIStatusInfo* status = responses[i].getStatus();
        const int value = static_cast<int>(status->getPKIStatus());
        if (i == 0) m_nStatus = value;
        if (value != 0) {
            refuse(value, kRefused, status->getPKIFreeText());
            return 0;
        }
    }

    // Must stay ahead of the session writes below: caPubs and certificates are taken only from a
    // message whose protection verified.
    if (checkProtection(message, keyUpdate) != 0) return m_nErrorCode;
    if ((rep.getBitMask() & 0x01) && storeCaPubs(content) != 0) return m_nErrorCode;

    const int otherCnt = s->getOtherCertCnt();
    const bool kmRequested = s->m_bsGenCert != "sign";
    // Indexed by certReqId: 0 sign, 1 KM, then the other slots. With two other certificates it has
    // four entries, and ids 0 to 3 are accepted; id 3 belongs to slot 1.
    std::vector<bool> answered(static_cast<size_t>(otherCnt) + 2, false);
    for (int i = 0; i < count; ++i) {
        RCertResponse& response = responses[i];
        const long id = response.getCertReqId();
        if (id < 0 || id > 1L + otherCnt) {
            char text[80];
            std::snprintf(text, sizeof text, "The certReqId %ld was not requested.", id);
            return failAndSetErrorCode("pCert", 32, text);
        }
        if (id == 1) {
            if (storeKm(response, keyUpdate) != 0) return m_nErrorCode;
            answered[1] = true;
            continue;
        }
        // A response with no key pair is passed over here and leaves its answered entry false, so
        // the loop at the end reports it with code 35. For the KM response storeKm reports the
        // same lack itself with code 17.
        if (!(response.getBitMask() & 0x01)) continue;
        RCertOrEncCert* certOrEncCert = response.getCertifiedKeyPair()->getCertOrEncCert();
        // Only the KM certificate may arrive encrypted, since the other branches have no step that
        // decrypts one.
        if (certOrEncCert->getBitMask() != RCertOrEncCert::CHOICE_CERTIFICATE)
            return failAndSetErrorCode("pCert", id == 0 ? 16 : 33, "The certificate is not a plain certificate.");
        ByteString cert = PCMPUtil::untagged(certOrEncCert->getCertificate()->toASN1Object());
        if (certOrEncCert->getCertificate()->getErrorCode() != 0 || cert.getLength() == 0)
            return failAndSetErrorCode("pCert", id == 0 ? 16 : 33, certOrEncCert->getCertificate()->getErrorInfo());
        if (id == 0)
            s->m_bsSignCert = cert;
        else
            s->m_pOtherCert[id - 2] = cert;
        answered[static_cast<size_t>(id)] = true;
    }
    // Id 1 may stay unanswered when m_bsGenCert is "sign", because no KM certificate was requested
    // then. The other ids up to otherCnt + 1 must have delivered a certificate.
    for (int id = 0; id < otherCnt + 2; ++id) {
        if (id == 1 && !kmRequested) continue;
        if (answered[static_cast<size_t>(id)]) continue;
        char text[80];
        std::snprintf(text, sizeof text, "The certificate of certReqId %d is missing.", id);
        return failAndSetErrorCode("certResponse", 35, text);
    }
    m_nStatus = 0;
    m_bsStatusString = kIssued;
    return 0;
}

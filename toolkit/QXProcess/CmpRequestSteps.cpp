#include "CmpRequestSteps.h"

#include <new>

#include "PCMPCodeBase.h"
#include "PCMPUtil.h"
#include "PCertUtil2.h"
#include "PPKIHeader.h"
#include "PPKIProtection.h"
#include "QXRandom.h"
#include "RPKIBody.h"
#include "RPKIMessage.h"

using B514Q::ByteString;

namespace {

const int kSHA1Random = 2020;
const int kNonceLength = 128;

}  // namespace

namespace qx {

CmpRequestSteps::CmpRequestSteps() : m_pCMPCodeBase(nullptr), m_pPKIMessage(nullptr) {}

CmpRequestSteps::~CmpRequestSteps() { delete m_pPKIMessage; }

int CmpRequestSteps::newMessage(bool keep, const char* allocText) {
    m_nErrorCode = 0;
    m_bsOutput.empty();
    if (keep) {
        if (!m_pPKIMessage) m_pPKIMessage = new (std::nothrow) RPKIMessage();
        if (!m_pPKIMessage || !m_pCMPCodeBase) return fail("m_pPKIMessage", 1, allocText);
        return 0;
    }
    delete m_pPKIMessage;
    m_pPKIMessage = new (std::nothrow) RPKIMessage();
    if (!m_pPKIMessage || !m_pCMPCodeBase) {
        delete m_pPKIMessage;
        m_pPKIMessage = nullptr;
        return fail("m_pPKIMessage", 1, allocText);
    }
    return 0;
}

int CmpRequestSteps::drawSenderNonce(int code) {
    PCMPCodeBase* s = m_pCMPCodeBase;
    QXRandom random;
    if (random.GenerateRandom(kSHA1Random, kNonceLength, &s->m_bsSenderNonce) != 0 ||
        s->m_bsSenderNonce.getLength() != kNonceLength)
        return fail("pkiHeader", code, random.getErrorInfo());
    return 0;
}

int CmpRequestSteps::setParties(PPKIHeader& header, ByteString& senderKID, ByteString& recipNonce, int code) {
    PCMPCodeBase* s = m_pCMPCodeBase;
    ByteString none;
    if (header.setSenderInfo(s->m_bsSenderDN, senderKID, s->m_bsSenderNonce) != 0)
        return fail("pkiHeader", code, header.getErrorInfo());
    if (header.setRecipientInfo(s->m_bsRecipientDN, none, recipNonce) != 0)
        return fail("pkiHeader", code + 1, header.getErrorInfo());
    return 0;
}

int CmpRequestSteps::setSignProtection(PPKIHeader& header, ByteString& cert, int utilCode, int signCode) {
    PCertUtil2 certUtil;
    ByteString keyInfo = certUtil.getSubjectPublicKeyInfo(cert);
    if (certUtil.getErrorCode() != 0 || keyInfo.getLength() == 0)
        return fail("certUtil", utilCode, certUtil.getErrorInfo());
    if (header.setProtectionAlg_SIGN(keyInfo, m_pCMPCodeBase->getHashAlg(), false) != 0)
        return fail("pkiHeader", signCode, header.getErrorInfo());
    return 0;
}

int CmpRequestSteps::headerAndBodyFailed(int rc) {
    if (rc == 0) return 0;
    fail("this", 1, getErrorInfo());
    m_bsOutput.empty();
    return 1;
}

ByteString& CmpRequestSteps::protectAndEncode(RPKIMessage* message, ByteString& key, ByteString& cert,
                                              int protectCode, int encodeCode, const char* encodeMember) {
    PPKIProtection protection;
    const int rc = protection.genPKIProtection(message, key, cert);
    key.erase();
    if (rc != 0) {
        fail("pkiProtection", protectCode, protection.getErrorInfo());
        return m_bsOutput;
    }
    ByteString inner;
    if (PCMPUtil::encodeMessage(message, &m_bsOutput, &inner) != 0) fail(encodeMember, encodeCode, inner);
    return m_bsOutput;
}

ByteString& CmpRequestSteps::protectedPart(int built) {
    if (headerAndBodyFailed(built) != 0) return m_bsOutput;
    ByteString inner;
    const int rc = PCMPUtil::protectedPart(m_pPKIMessage, &m_bsOutput, &inner);
    if (rc != 0) fail("protectedPart", rc, inner);
    return m_bsOutput;
}

ByteString& CmpRequestSteps::compose(ByteString& protection, bool bodyRequired) {
    m_nErrorCode = 0;
    m_bsOutput.empty();
    if (!m_pPKIMessage || (bodyRequired && m_pPKIMessage->getBody()->getBitMask() == RPKIBody::CHOICE_NONE)) {
        fail("m_pPKIMessage", 1, "No message has been built.");
        return m_bsOutput;
    }
    m_pPKIMessage->setProtection(protection);
    ByteString inner;
    if (PCMPUtil::encodeMessage(m_pPKIMessage, &m_bsOutput, &inner) != 0) fail("m_pPKIMessage", 1, inner);
    return m_bsOutput;
}

}  // namespace qx

#include "PKeyRecovReq.h"

#include "PCMPCodeBase.h"
#include "PPKIBody.h"
#include "PPKIHeader.h"
#include "PPKIProtection.h"
#include "RCertReqMessages.h"
#include "RCertReqMsg.h"
#include "RPKIBody.h"
#include "RPKIMessage.h"

#define QX_PROC_FAIL(member, code, inner) \
    setErrorInfo(__FILE__, __LINE__, m_pszClassName, m_pszFuncName, (member), (code), (inner))

using B514Q::ByteString;

namespace {

const int kKrr = 9;
const int kProfileNone = 0;

}  // namespace

PKeyRecovReq::PKeyRecovReq() : m_pCMPCodeBase(nullptr) { m_pszClassName = "PKeyRecovReq"; }

PKeyRecovReq::PKeyRecovReq(PCMPCodeBase* session) : PKeyRecovReq() { m_pCMPCodeBase = session; }

PKeyRecovReq::~PKeyRecovReq() {}

int PKeyRecovReq::fail(const char* member, int code, const char* inner) {
    QX_PROC_FAIL(member, code, inner);
    m_nErrorCode = code;
    m_bsOutput.empty();
    return code;
}

ByteString& PKeyRecovReq::makeKRR() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeKRR");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    PCMPCodeBase* s = m_pCMPCodeBase;
    if (!s) {
        fail("pkiHeader", 2, "The session is not set.");
        return m_bsOutput;
    }
    RPKIMessage message;
    PPKIHeader header;
    ByteString none;
    if (header.setSenderInfo(s->m_bsSenderDN, s->m_bsRefNum, s->m_bsSenderNonce) != 0) {
        fail("pkiHeader", 2, header.getErrorInfo());
        return m_bsOutput;
    }
    if (header.setRecipientInfo(s->m_bsRecipientDN, none, s->m_bsRecipNonce) != 0) {
        fail("pkiHeader", 3, header.getErrorInfo());
        return m_bsOutput;
    }
    if (header.setProtectionAlg_PBM(s->getHashAlg(), kProfileNone) != 0) {
        fail("pkiHeader", 4, header.getErrorInfo());
        return m_bsOutput;
    }
    if (header.setPKIHeader(&message) != 0) {
        fail("m_pPKIMessage", 5, header.getErrorInfo());
        return m_bsOutput;
    }
    PPKIBody pkiBodyProcess;
    RCertReqMsg msg;
    if (pkiBodyProcess.composePKIBody(&msg, s, kKrr) != 0) {
        fail("pkiBodyProcess", 6, pkiBodyProcess.getErrorInfo());
        return m_bsOutput;
    }
    RCertReqMessages certReqMessages;
    if (certReqMessages.add(&msg) != 0) {
        fail("certReqMessages", 7, certReqMessages.getErrorInfo());
        return m_bsOutput;
    }
    RPKIBody body;
    if (body.setKeyRecoveryRequest(&certReqMessages) != 0) {
        fail("pkiBody", 8, body.getErrorInfo());
        return m_bsOutput;
    }
    if (message.setBody(&body) != 0) {
        fail("pkiMessage", 9, message.getErrorInfo());
        return m_bsOutput;
    }
    PPKIProtection protection;
    if (protection.genPKIProtection(&message, s->m_bsAuthCode, s->m_bsOldSignCert) != 0) {
        fail("pkiProtection", 10, protection.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput = message.toASN1Object();
    if (message.getErrorCode() != 0 || m_bsOutput.getLength() == 0) fail("pkiMessage", 11, message.getErrorInfo());
    return m_bsOutput;
}

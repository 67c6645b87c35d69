#include "PKeyRecovReq.h"

#include "PCMPCodeBase.h"
#include "PPKIBody.h"
#include "PPKIHeader.h"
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

PKeyRecovReq::PKeyRecovReq() { m_pszClassName = "PKeyRecovReq"; }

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
    if (setParties(header, s->m_bsRefNum, s->m_bsRecipNonce, 2) != 0) return m_bsOutput;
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
    ByteString key = s->m_bsAuthCode;
    return protectAndEncode(&message, key, s->m_bsOldSignCert, 10, 11, "pkiMessage");
}

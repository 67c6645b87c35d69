/*
 * Assembles a krr message from the session in a fixed order: header with parties and MAC
 * algorithm, then the body with its single certificate request, then protection and encoding. Each
 * step has its own error code from 2 to 11, and the first failure ends makeKRR. The result is
 * returned by reference to m_bsOutput, so the next call on the same object replaces it.
 */
#include "PKeyRecovReq.h"

#include "PCMPCodeBase.h"
#include "PPKIBody.h"
#include "PPKIHeader.h"
#include "RCertReqMessages.h"
#include "RCertReqMsg.h"
#include "RPKIBody.h"
#include "RPKIMessage.h"

using B514Q::ByteString;

namespace {

const int kKrr = 9;
const int kProfileNone = 0;

}  // namespace

PKeyRecovReq::PKeyRecovReq() { m_pszClassName = "PKeyRecovReq"; }

PKeyRecovReq::PKeyRecovReq(PCMPCodeBase* session) : PKeyRecovReq() { m_pCMPCodeBase = session; }

PKeyRecovReq::~PKeyRecovReq() {}

// Kept for the export table; the class fails through failOutput.
int PKeyRecovReq::fail(const char* member, int code, const char* inner) {
    failOutput(member, code, inner);
    return code;
}

ByteString& PKeyRecovReq::makeKRR() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeKRR");
    // Clears the previous run's code and output, because the setParties failure path returns
    // m_bsOutput as it stands.
    m_nErrorCode = 0;
    m_bsOutput.empty();
    PCMPCodeBase* s = m_pCMPCodeBase;
    if (!s) return failOutput("pkiHeader", 2, "The session is not set.");
    RPKIMessage message;
    PPKIHeader header;
    if (setParties(header, s->m_bsRefNum, s->m_bsRecipNonce, 2) != 0) return m_bsOutput;
    if (header.setProtectionAlg_PBM(s->getHashAlg(), kProfileNone) != 0) {
        return failOutput("pkiHeader", 4, header.getErrorInfo());
    }
    if (header.setPKIHeader(&message) != 0) return failOutput("m_pPKIMessage", 5, header.getErrorInfo());
    PPKIBody pkiBodyProcess;
    RCertReqMsg msg;
    if (pkiBodyProcess.composePKIBody(&msg, s, kKrr) != 0) {
        return failOutput("pkiBodyProcess", 6, pkiBodyProcess.getErrorInfo());
    }
    RCertReqMessages certReqMessages;
    if (certReqMessages.add(&msg) != 0) return failOutput("certReqMessages", 7, certReqMessages.getErrorInfo());
    RPKIBody body;
    if (body.setKeyRecoveryRequest(&certReqMessages) != 0) return failOutput("pkiBody", 8, body.getErrorInfo());
    if (message.setBody(&body) != 0) return failOutput("pkiMessage", 9, message.getErrorInfo());
    ByteString key = s->m_bsAuthCode;
    // Comes last because CMP protection covers header and body, so a change to either afterwards
    // would invalidate it.
    return protectAndEncode(&message, key, s->m_bsOldSignCert, 10, 11, "pkiMessage");
}

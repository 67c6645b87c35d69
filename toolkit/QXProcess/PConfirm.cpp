#include "PConfirm.h"

#include <new>

#include "PCMPCodeBase.h"
#include "PCMPUtil.h"
#include "PCertUtil2.h"
#include "PPKIHeader.h"
#include "PPKIProtection.h"
#include "RPKIBody.h"
#include "RPKIMessage.h"

#define QX_PROC_FAIL(member, code, inner) \
    setErrorInfo(__FILE__, __LINE__, m_pszClassName, m_pszFuncName, (member), (code), (inner))

using B514Q::ByteString;

PConfirm::PConfirm() : m_pCMPCodeBase(nullptr), m_pPKIMessage(nullptr) { m_pszClassName = "PConfirm"; }

PConfirm::PConfirm(PCMPCodeBase* session) : PConfirm() { m_pCMPCodeBase = session; }

PConfirm::~PConfirm() { delete m_pPKIMessage; }

int PConfirm::fail(const char* member, int code, const char* inner) {
    QX_PROC_FAIL(member, code, inner);
    m_nErrorCode = code;
    return code;
}

int PConfirm::makePKIHeaderAndBody(bool keyUpdate) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makePKIHeaderAndBody");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    delete m_pPKIMessage;
    m_pPKIMessage = new (std::nothrow) RPKIMessage();
    if (!m_pPKIMessage || !m_pCMPCodeBase) {
        delete m_pPKIMessage;
        m_pPKIMessage = nullptr;
        return fail("m_pPKIMessage", 1, "The memory allocation is failed.");
    }
    PCMPCodeBase* s = m_pCMPCodeBase;
    PPKIHeader header;
    ByteString none;
    if (header.setSenderInfo(s->m_bsSenderDN, s->m_bsRefNum, s->m_bsSenderNonce) != 0)
        return fail("pkiHeader", 2, header.getErrorInfo());
    if (header.setRecipientInfo(s->m_bsRecipientDN, none, s->m_bsRecipNonce) != 0)
        return fail("pkiHeader", 3, header.getErrorInfo());
    if (keyUpdate) {
        PCertUtil2 certUtil;
        ByteString keyInfo = certUtil.getSubjectPublicKeyInfo(s->m_bsOldSignCert);
        if (certUtil.getErrorCode() != 0 || keyInfo.getLength() == 0)
            return fail("certUtil", 5, certUtil.getErrorInfo());
        if (header.setProtectionAlg_SIGN(keyInfo, s->m_nHashAlg, false) != 0)
            return fail("pkiHeader", 6, header.getErrorInfo());
    } else if (header.setProtectionAlg_PBM(s->m_nHashAlg, s->m_nCAType) != 0) {
        return fail("pkiHeader", 4, header.getErrorInfo());
    }
    if (header.setPKIHeader(m_pPKIMessage) != 0) return fail("pkiHeader", 7, header.getErrorInfo());
    RPKIBody body;
    if (body.setPKIConfirmContent() != 0) return fail("pkiBody", 8, body.getErrorInfo());
    if (m_pPKIMessage->setBody(&body) != 0) return fail("pkiBody", 9, m_pPKIMessage->getErrorInfo());
    return 0;
}

ByteString& PConfirm::makeConfirm(bool keyUpdate) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeConfirm");
    if (makePKIHeaderAndBody(keyUpdate) != 0) {
        fail("this", 1, getErrorInfo());
        m_bsOutput.empty();
        return m_bsOutput;
    }
    PCMPCodeBase* s = m_pCMPCodeBase;
    ByteString key;
    if (keyUpdate) {
        if (s->getOldSignPrivateKeyInfo(&key) != 0) {
            fail("pkiProtection", 2, s->getErrorInfo());
            return m_bsOutput;
        }
    } else if (s->m_bsSymmetricKey.getLength() != 0) {
        key = PCMPUtil::lowerHex(s->m_bsSymmetricKey);
    } else {
        key = s->m_bsAuthCode;
    }
    ByteString& cert = s->m_bsOldSignCert.getLength() != 0 ? s->m_bsOldSignCert : s->m_bsSignCert;
    PPKIProtection protection;
    const int rc = protection.genPKIProtection(m_pPKIMessage, key, cert);
    key.erase();
    if (rc != 0) {
        fail("pkiProtection", 2, protection.getErrorInfo());
        return m_bsOutput;
    }
    ByteString inner;
    if (PCMPUtil::encodeMessage(m_pPKIMessage, &m_bsOutput, &inner) != 0) fail("m_pPKIMessage", 3, inner);
    return m_bsOutput;
}

ByteString& PConfirm::makeCONF_ProtectedPart() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeCONF_ProtectedPart");
    if (makePKIHeaderAndBody(true) != 0) {
        fail("this", 1, getErrorInfo());
        m_bsOutput.empty();
        return m_bsOutput;
    }
    ByteString inner;
    const int rc = PCMPUtil::protectedPart(m_pPKIMessage, &m_bsOutput, &inner);
    if (rc != 0) fail("protectedPart", rc, inner);
    return m_bsOutput;
}

ByteString& PConfirm::composeCONF(ByteString& protection) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "composeCONF");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    if (!m_pPKIMessage) {
        fail("m_pPKIMessage", 1, "No message has been built.");
        return m_bsOutput;
    }
    m_pPKIMessage->setProtection(protection);
    ByteString inner;
    if (PCMPUtil::encodeMessage(m_pPKIMessage, &m_bsOutput, &inner) != 0) fail("m_pPKIMessage", 1, inner);
    return m_bsOutput;
}

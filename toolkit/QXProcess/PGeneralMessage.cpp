#include "PGeneralMessage.h"

#include <new>

#include "PCMPCodeBase.h"
#include "PCertUtil2.h"
#include "PPKIHeader.h"
#include "PPKIProtection.h"
#include "QXBigNum.h"
#include "QXRandom.h"
#include "RGenMsgContent.h"
#include "RInfoTypeAndValue.h"
#include "RPKIBody.h"
#include "RPKIMessage.h"
#include "PCMPUtil.h"

#define QX_PROC_FAIL(member, code, inner) \
    setErrorInfo(__FILE__, __LINE__, m_pszClassName, m_pszFuncName, (member), (code), (inner))

using B514Q::ByteString;

const char PGeneralMessage::kCaProtEncCertOid[] = "1 3 6 1 5 5 7 4 1";
const char PGeneralMessage::kCaKmCertOid[] = "1 2 410 200005 1 10 1";

namespace {

const int kSHA1Random = 2020;
const int kNonceLength = 128;

}  // namespace

PGeneralMessage::PGeneralMessage() : m_pCMPCodeBase(nullptr), m_pPKIMessage(nullptr) {
    m_pszClassName = "PGeneralMessage";
}

PGeneralMessage::PGeneralMessage(PCMPCodeBase* session) : PGeneralMessage() { m_pCMPCodeBase = session; }

PGeneralMessage::~PGeneralMessage() { delete m_pPKIMessage; }

int PGeneralMessage::fail(const char* member, int code, const char* inner) {
    QX_PROC_FAIL(member, code, inner);
    m_nErrorCode = code;
    return code;
}

int PGeneralMessage::makePKIHeaderAndBody() {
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
    const bool byReference = s->m_bsRefNum.getLength() != 0;

    ByteString senderKID;
    if (byReference) {
        senderKID = s->m_bsRefNum;
    } else if (s->m_nCAType == 1) {
        senderKID = PCMPUtil::lowerHex(s->m_bsOldSignSerial);
    } else if (s->m_nCAType >= 2 && s->m_nCAType <= 4) {
        QXBigNum bigNum;
        if (bigNum.hex2Dec(s->m_bsOldSignSerial, &senderKID) != 0) return fail("m_pPKIMessage", 1, "");
    } else {
        senderKID = s->m_bsOldSignSerial;
    }

    QXRandom random;
    if (random.GenerateRandom(kSHA1Random, kNonceLength, &s->m_bsSenderNonce) != 0 ||
        s->m_bsSenderNonce.getLength() != kNonceLength)
        return fail("pkiHeader", 2, random.getErrorInfo());

    PPKIHeader header;
    ByteString none;
    if (header.setSenderInfo(s->m_bsSenderDN, senderKID, s->m_bsSenderNonce) != 0)
        return fail("pkiHeader", 2, header.getErrorInfo());
    if (header.setRecipientInfo(s->m_bsRecipientDN, none, none) != 0)
        return fail("pkiHeader", 3, header.getErrorInfo());
    if (byReference) {
        if (header.setProtectionAlg_PBM(s->m_nHashAlg, s->m_nCAType) != 0)
            return fail("pkiHeader", 5, header.getErrorInfo());
    } else {
        PCertUtil2 certUtil;
        ByteString keyInfo = certUtil.getSubjectPublicKeyInfo(s->m_bsOldSignCert);
        if (certUtil.getErrorCode() != 0 || keyInfo.getLength() == 0)
            return fail("certUtil", 6, certUtil.getErrorInfo());
        if (header.setProtectionAlg_SIGN(keyInfo, s->m_nHashAlg, false) != 0)
            return fail("pkiHeader", 7, header.getErrorInfo());
        if (s->m_nReqCertTemplate & 1) {
            ByteString text("keep_validity=true$");
            if (header.setFreeText(text) != 0) return fail("pkiHeader", 4, header.getErrorInfo());
        }
    }
    if (header.setPKIHeader(m_pPKIMessage) != 0) return fail("pkiHeader", 8, header.getErrorInfo());

    RInfoTypeAndValue info;
    if (info.setInfoType(kCaProtEncCertOid) != 0) return fail("infoTypeAndValue", 9, info.getErrorInfo());
    RGenMsgContent content;
    if (content.add(&info) != 0) return fail("genMsgContent", 10, content.getErrorInfo());
    RPKIBody body;
    if (body.setGeneralMessage(&content) != 0) return fail("pkiBody", 11, body.getErrorInfo());
    if (m_pPKIMessage->setBody(&body) != 0) return fail("m_pPKIMessage", 12, m_pPKIMessage->getErrorInfo());
    return 0;
}

ByteString& PGeneralMessage::makeGENM() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeGENM");
    if (makePKIHeaderAndBody() != 0) {
        fail("this", 1, getErrorInfo());
        m_bsOutput.empty();
        return m_bsOutput;
    }
    PCMPCodeBase* s = m_pCMPCodeBase;
    ByteString key;
    if (s->m_bsRefNum.getLength() != 0) {
        key = s->m_bsAuthCode;
    } else if (s->getOldSignPrivateKeyInfo(&key) != 0) {
        fail("pkiProtection", 2, s->getErrorInfo());
        return m_bsOutput;
    }
    PPKIProtection protection;
    const int rc = protection.genPKIProtection(m_pPKIMessage, key, s->m_bsOldSignCert);
    key.erase();
    if (rc != 0) {
        fail("pkiProtection", 2, protection.getErrorInfo());
        return m_bsOutput;
    }
    ByteString inner;
    if (PCMPUtil::encodeMessage(m_pPKIMessage, &m_bsOutput, &inner) != 0) fail("m_pPKIMessage", 3, inner);
    return m_bsOutput;
}

ByteString& PGeneralMessage::makeGENM_ProtectedPart() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeGENM_ProtectedPart");
    if (makePKIHeaderAndBody() != 0) {
        fail("this", 1, getErrorInfo());
        m_bsOutput.empty();
        return m_bsOutput;
    }
    ByteString inner;
    const int rc = PCMPUtil::protectedPart(m_pPKIMessage, &m_bsOutput, &inner);
    if (rc != 0) fail("protectedPart", rc, inner);
    return m_bsOutput;
}

ByteString& PGeneralMessage::composeGENM(ByteString& protection) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "composeGENM");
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

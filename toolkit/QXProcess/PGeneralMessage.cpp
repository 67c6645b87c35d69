#include "PGeneralMessage.h"

#include "ObjectIdentifiers.h"
#include "PCMPCodeBase.h"
#include "PPKIHeader.h"
#include "QXBigNum.h"
#include "RGenMsgContent.h"
#include "RInfoTypeAndValue.h"
#include "RPKIBody.h"
#include "RPKIMessage.h"
#include "PCMPUtil.h"

using B514Q::ByteString;

const char PGeneralMessage::kCaProtEncCertOid[] = "1 3 6 1 5 5 7 4 1";
const char PGeneralMessage::kCaKmCertOid[] = "1 2 410 200005 1 10 1";

PGeneralMessage::PGeneralMessage() { m_pszClassName = "PGeneralMessage"; }

PGeneralMessage::PGeneralMessage(PCMPCodeBase* session) : PGeneralMessage() { m_pCMPCodeBase = session; }

PGeneralMessage::~PGeneralMessage() {}

// Kept for the export table; the class fails through failAndSetErrorCode.
int PGeneralMessage::fail(const char* member, int code, const char* inner) {
    return failAndSetErrorCode(member, code, inner);
}

int PGeneralMessage::makePKIHeaderAndBody() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makePKIHeaderAndBody");
    if (newMessage(false, "The memory allocation is failed.") != 0) return m_nErrorCode;
    PCMPCodeBase* s = m_pCMPCodeBase;
    const bool byReference = s->m_bsRefNum.getLength() != 0;

    ByteString senderKID;
    if (byReference) {
        senderKID = s->m_bsRefNum;
    } else if (s->m_nCAType == 1) {
        senderKID = PCMPUtil::lowerHex(s->m_bsOldSignSerial);
    } else if (s->m_nCAType >= 2 && s->m_nCAType <= 4) {
        QXBigNum bigNum;
        if (bigNum.hex2Dec(s->m_bsOldSignSerial, &senderKID) != 0) return failAndSetErrorCode("m_pPKIMessage", 1, "");
    } else {
        senderKID = s->m_bsOldSignSerial;
    }

    if (drawSenderNonce(2) != 0) return m_nErrorCode;

    PPKIHeader header;
    ByteString none;
    if (setParties(header, senderKID, none, 2) != 0) return m_nErrorCode;
    if (byReference) {
        if (header.setProtectionAlg_PBM(s->m_nHashAlg, s->m_nCAType) != 0)
            return failAndSetErrorCode("pkiHeader", 5, header.getErrorInfo());
    } else {
        if (setSignProtection(header, s->m_bsOldSignCert, 6, 7) != 0) return m_nErrorCode;
        if (s->m_nReqCertTemplate & 1) {
            ByteString text("keep_validity=true$");
            if (header.setFreeText(text) != 0) return failAndSetErrorCode("pkiHeader", 4, header.getErrorInfo());
        }
    }
    if (header.setPKIHeader(m_pPKIMessage) != 0) return failAndSetErrorCode("pkiHeader", 8, header.getErrorInfo());

    RInfoTypeAndValue info;
    if (info.setInfoType(qx::oid::kItCaProtEncCert) != 0)
        return failAndSetErrorCode("infoTypeAndValue", 9, info.getErrorInfo());
    RGenMsgContent content;
    if (content.add(&info) != 0) return failAndSetErrorCode("genMsgContent", 10, content.getErrorInfo());
    RPKIBody body;
    if (body.setGeneralMessage(&content) != 0) return failAndSetErrorCode("pkiBody", 11, body.getErrorInfo());
    if (m_pPKIMessage->setBody(&body) != 0)
        return failAndSetErrorCode("m_pPKIMessage", 12, m_pPKIMessage->getErrorInfo());
    return 0;
}

ByteString& PGeneralMessage::makeGENM() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeGENM");
    if (headerAndBodyFailed(makePKIHeaderAndBody()) != 0) return m_bsOutput;
    PCMPCodeBase* s = m_pCMPCodeBase;
    ByteString key;
    if (s->m_bsRefNum.getLength() != 0) {
        key = s->m_bsAuthCode;
    } else if (s->getOldSignPrivateKeyInfo(&key) != 0) {
        failAndSetErrorCode("pkiProtection", 2, s->getErrorInfo());
        return m_bsOutput;
    }
    return protectAndEncode(m_pPKIMessage, key, s->m_bsOldSignCert, 2, 3, "m_pPKIMessage");
}

ByteString& PGeneralMessage::makeGENM_ProtectedPart() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeGENM_ProtectedPart");
    return protectedPart(makePKIHeaderAndBody());
}

ByteString& PGeneralMessage::composeGENM(ByteString& protection) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "composeGENM");
    return compose(protection, false);
}

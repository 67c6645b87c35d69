/*
 * Assembles a PKI confirmation message from the state held in the session object, which must be
 * set before a build starts. The one-step path builds header and body, picks the key and then
 * protects and encodes. The split path hands out the part to be protected and later takes the
 * finished protection back. Failures are recorded through failAndSetErrorCode.
 */
#include "PConfirm.h"

#include "PCMPCodeBase.h"
#include "PCMPUtil.h"
#include "PPKIHeader.h"
#include "RPKIBody.h"
#include "RPKIMessage.h"

using B514Q::ByteString;

PConfirm::PConfirm() { m_pszClassName = "PConfirm"; }

PConfirm::PConfirm(PCMPCodeBase* session) : PConfirm() { m_pCMPCodeBase = session; }

PConfirm::~PConfirm() {}

// Kept for the export table; the class fails through failAndSetErrorCode.
int PConfirm::fail(const char* member, int code, const char* inner) {
    return failAndSetErrorCode(member, code, inner);
}

// The keyUpdate flag picks the protection algorithm written into the header, so makeConfirm must
// choose its key by the same flag or the two will disagree.
int PConfirm::makePKIHeaderAndBody(bool keyUpdate) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makePKIHeaderAndBody");
    if (newMessage(false, "The memory allocation is failed.") != 0) return m_nErrorCode;
    PCMPCodeBase* s = m_pCMPCodeBase;
    PPKIHeader header;
    if (setParties(header, s->m_bsRefNum, s->m_bsRecipNonce, 2) != 0) return m_nErrorCode;
    if (keyUpdate) {
        if (setSignProtection(header, s->m_bsOldSignCert, 5, 6) != 0) return m_nErrorCode;
    } else if (header.setProtectionAlg_PBM(s->m_nHashAlg, s->m_nCAType) != 0) {
        return failAndSetErrorCode("pkiHeader", 4, header.getErrorInfo());
    }
    if (header.setPKIHeader(m_pPKIMessage) != 0) return failAndSetErrorCode("pkiHeader", 7, header.getErrorInfo());
    RPKIBody body;
    if (body.setPKIConfirmContent() != 0) return failAndSetErrorCode("pkiBody", 8, body.getErrorInfo());
    if (m_pPKIMessage->setBody(&body) != 0) return failAndSetErrorCode("pkiBody", 9, m_pPKIMessage->getErrorInfo());
    return 0;
}

ByteString& PConfirm::makeConfirm(bool keyUpdate) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeConfirm");
    // Failures here still return a reference to m_bsOutput, so the caller has to consult the error
    // state.
    if (headerAndBodyFailed(makePKIHeaderAndBody(keyUpdate)) != 0) return m_bsOutput;
    PCMPCodeBase* s = m_pCMPCodeBase;
    ByteString key;
    if (keyUpdate) {
        if (s->getOldSignPrivateKeyInfo(&key) != 0) {
            failAndSetErrorCode("pkiProtection", 2, s->getErrorInfo());
            return m_bsOutput;
        }
    } else if (s->m_bsSymmetricKey.getLength() != 0) {
        // The MAC secret is the text, not the raw bytes: 0x0A 0xFF becomes the four characters
        // 0aff.
        key = PCMPUtil::lowerHex(s->m_bsSymmetricKey);
    } else {
        key = s->m_bsAuthCode;
    }
    // This choice depends on whether an old certificate is present, not on keyUpdate.
    ByteString& cert = s->m_bsOldSignCert.getLength() != 0 ? s->m_bsOldSignCert : s->m_bsSignCert;
    return protectAndEncode(m_pPKIMessage, key, cert, 2, 3, "m_pPKIMessage");
}

ByteString& PConfirm::makeCONF_ProtectedPart() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeCONF_ProtectedPart");
    // Passing true fixes the split path to the signature form.
    return protectedPart(makePKIHeaderAndBody(true));
}

ByteString& PConfirm::composeCONF(ByteString& protection) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "composeCONF");
    // Unlike makeCONF_ProtectedPart, this does not call makePKIHeaderAndBody itself.
    return compose(protection, false);
}

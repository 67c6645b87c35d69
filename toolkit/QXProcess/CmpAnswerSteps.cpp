/*
 * Provides the steps for handling a CMP answer: decoding it, checking nonces and protection,
 * recording a refusal, and storing a key-management key or certificate in the session. A step that
 * can fail returns 0 or goes through fail with a member name, a code and a text; several take the
 * codes from the caller, so one step can serve callers with different numbering. The session
 * pointer starts out null and readAnswer is the step that tests it, so it must be set and
 * readAnswer passed before the key is opened.
 */
#include "CmpAnswerSteps.h"

#include "PCMPCodeBase.h"
#include "PCMPUtil.h"
#include "PCryptUtil.h"
#include "PPKIProtection.h"
#include "QXAlgo.h"
#include "RAlgorithmIdentifier.h"
#include "REncryptedValue.h"
#include "RPKIHeader.h"
#include "RPKIMessage.h"

using B514Q::ByteString;

namespace {

const int kOFB = 6;

}  // namespace

namespace qx {

CmpAnswerSteps::CmpAnswerSteps() : m_pCMPCodeBase(nullptr), m_nStatus(0) {}

CmpAnswerSteps::~CmpAnswerSteps() {}

// Clears the code and status of the previous answer, which would otherwise be read as this one's.
void CmpAnswerSteps::startAnswer() {
    m_nErrorCode = 0;
    m_nStatus = 0;
    m_bsStatusString.empty();
}

int CmpAnswerSteps::readAnswer(ByteString& answer, RPKIMessage& message) {
    PCMPCodeBase* s = m_pCMPCodeBase;
    if (!s || message.fromASN1Object(answer.getBuffer(), static_cast<int>(answer.getLength()), true) != 0)
        return fail("pkiMessage", 1, s ? static_cast<char*>(message.getErrorInfo()) : "The session is not set.");
    return 0;
}

int CmpAnswerSteps::checkNonces(RPKIHeader* header) {
    const char* nonceText = "";
    // The result is passed on as the error code; 2 names genNameUtil as the failing member, any
    // other failure the session.
    const int nonceRc = PCMPUtil::checkAnswerNonces(header, m_pCMPCodeBase, &nonceText);
    if (nonceRc != 0) return fail(nonceRc == 2 ? "genNameUtil" : "m_pCMPCodeBase", nonceRc, nonceText);
    return 0;
}

// Only records the status and text and returns nothing, so the caller still has to end with its
// own code.
void CmpAnswerSteps::refuse(int status, const char* prefix, RPKIFreeText* text) {
    m_nStatus = status;
    m_bsStatusString = prefix;
    PCMPUtil::appendFreeTexts(text, &m_bsStatusString);
}

int CmpAnswerSteps::protectionAlgorithm(RPKIMessage& message, const char* member, int code, ByteString* oid) {
    // Bit 0x01 tells whether the message carries protection. It is tested before the header's
    // algorithm is read, and on failure oid is left alone.
    if (!(message.getBitMask() & 0x01)) return fail(member, code, "Protection does not exist.");
    *oid = message.getHeader()->getProtectionAlg()->getAlgorithm();
    return 0;
}

int CmpAnswerSteps::verifyProtection(RPKIMessage& message, ByteString& key, const char* member, int code) {
    PPKIProtection protection;
    if (protection.verifyPKIProtection(&message, key) != 0) return fail(member, code, protection.getErrorInfo());
    return 0;
}

int CmpAnswerSteps::openCaMadeKmKey(REncryptedValue* value, ByteString& algName, const KmKeyCodes& codes) {
    PCMPCodeBase* s = m_pCMPCodeBase;
    ByteString encValue = value->toASN1Object();
    if (value->getErrorCode() != 0 || encValue.getLength() == 0)
        return fail("pEncValue", codes.value, value->getErrorInfo());
    QXAlgo algo;
    ByteString signKey, plain, symmKey;
    if (s->getSignPrivateKeyInfo(&signKey) != 0) return fail("cryptUtil", codes.decrypt, s->getErrorInfo());
    PCryptUtil cryptUtil;
    const int rc = cryptUtil.decryptEncryptedValue(algo.SY_DES(), kOFB, signKey, encValue, &plain, &symmKey);
    // Erased before rc is looked at, so the failure path leaves no copy of either key in these
    // buffers. The plain key and keyInfo below are treated the same way.
    signKey.erase();
    symmKey.erase();
    if (rc != 0) {
        plain.erase();
        return fail("cryptUtil", codes.decrypt, cryptUtil.getErrorInfo());
    }
    // The exports hand out a PrivateKeyInfo: a bare key is wrapped.
    ByteString keyInfo, text;
    const int wrapRc = PCMPUtil::wrapPrivateKey(plain, algName, s->m_nKmAlgInfo, &keyInfo, &text);
    plain.erase();
    // A nonzero codes.wrap stands for every wrapping failure. With 0 the helper's own code goes
    // out and picks the member: 21 and 24 have their own names, 22 gives asnOid, 25
    // privateKeyInfo. The test for 21 must precede the one for 23 and below.
    if (wrapRc != 0 && codes.wrap != 0) return fail("privateKeyInfo", codes.wrap, text);
    if (wrapRc != 0) {
        const char* member = wrapRc == 21   ? "m_pCMPCodeBase->m_nAlgInfo"
                             : wrapRc == 24 ? "m_pCMPCodeBase->m_bsAlgName"
                             : wrapRc <= 23 ? "asnOid"
                                            : "privateKeyInfo";
        return fail(member, wrapRc, text);
    }
    const int setRc = s->setKmKey(keyInfo);
    keyInfo.erase();
    if (setRc != 0) return fail("m_pCMPCodeBase", codes.store, s->getErrorInfo());
    return 0;
}

int CmpAnswerSteps::storeKmCertificate(RCertOrEncCert* certOrEncCert, int symAlg, int mode, const int (&codes)[5]) {
    static const char* const kMembers[] = {"", "pCert", "pEncValue", "cryptUtil", "certOrEncCert"};
    ByteString inner;
    // The result indexes both tables, so it must stay within 0 to 4: 2 reports pEncValue with
    // codes[2]. Entry 0 means success and is not read.
    const int rc = PCMPUtil::storeKmCertificate(certOrEncCert, m_pCMPCodeBase, symAlg, mode, &inner);
    if (rc != 0) return fail(kMembers[rc], codes[rc], inner);
    return 0;
}

}  // namespace qx

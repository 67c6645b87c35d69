/*
 * Builds the rr in m_pPKIMessage and delivers it in one of two ways. makeRR signs it with a key
 * taken from the session and encodes it. makeRR_ProtectedPart gives out the part to be signed
 * elsewhere, and composeRR takes the finished protection back. Both makeRR and
 * makeRR_ProtectedPart run makePKIHeaderAndBody, which draws a new nonce, so a protection computed
 * over one build does not fit the next.
 */
#include "PRevocationReq.h"

#include "PCMPCodeBase.h"
#include "PCertUtil2.h"
#include "PPKIHeader.h"
#include "RCertTemplate.h"
#include "RPKIBody.h"
#include "RPKIMessage.h"
#include "RRevDetails.h"
#include "RRevReqContent.h"

using B514Q::ByteString;

PRevocationReq::PRevocationReq() : m_ulReasonFlags(0) {
    m_pszClassName = "PRevocationReq";
}

PRevocationReq::PRevocationReq(PCMPCodeBase* session) : PRevocationReq() { m_pCMPCodeBase = session; }

PRevocationReq::~PRevocationReq() {}

// Kept for the export table; the class fails through failAndSetErrorCode.
int PRevocationReq::fail(const char* member, int code, const char* inner) {
    return failAndSetErrorCode(member, code, inner);
}

// The codes follow from base: with base 7 (sign certificate) a failure gives 7, 8 or 9, with 10
// (KM) 10 to 12, with 14 (others) 14 to 16. A new caller needs three free codes. reason must hold
// at least two octets, as both are read.
int PRevocationReq::addDetails(RRevReqContent& content, ByteString& serial, ByteString& reason, int base) {
    RCertTemplate tmpl;
    if (tmpl.setSerialNumber(serial) != 0) return failAndSetErrorCode("certTemplate", base, tmpl.getErrorInfo());
    RRevDetails details;
    // No reason flag set: the optional revocationReason stays out.
    const bool noReason = reason.getBuffer()[0] == 0 && reason.getBuffer()[1] == 0;
    if (details.setCertDetails(&tmpl) != 0 || (!noReason && details.setRevocationReason(reason) != 0))
        return failAndSetErrorCode("revDetails", base + 1, details.getErrorInfo());
    if (content.add(&details) != 0) return failAndSetErrorCode("revReq", base + 2, content.getErrorInfo());
    return 0;
}

int PRevocationReq::makePKIHeaderAndBody() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makePKIHeaderAndBody");
    // The message is made once and built again in place.
    if (newMessage(true, "The memory(m_pPKIMessage) allocation is failed.") != 0) return m_nErrorCode;
    PCMPCodeBase* s = m_pCMPCodeBase;

    if (drawSenderNonce(2) != 0) return m_nErrorCode;
    PPKIHeader header;
    ByteString none;
    if (setParties(header, none, none, 2) != 0) return m_nErrorCode;
    // This choice decides which certificate the header's protection is set for and whether the
    // sign certificate gets an entry; makeRR repeats the test for the key, so the two must stay in
    // step.
    const bool kmOnly = s->m_bsGenCert == "km";
    if (setSignProtection(header, kmOnly ? s->m_bsKmCert : s->m_bsSignCert, 4, 5) != 0) return m_nErrorCode;
    if (header.setPKIHeader(m_pPKIMessage) != 0) return failAndSetErrorCode("m_pPKIMessage", 6, header.getErrorInfo());

    // High octet first, so that ReasonFlags bit 0 is the top bit of the first octet: key
    // compromise, 0x4000, becomes 40 00 and AA compromise, 0x0080, becomes 00 80.
    const unsigned char flags[2] = {static_cast<unsigned char>((m_ulReasonFlags >> 8) & 0xff),
                                    static_cast<unsigned char>(m_ulReasonFlags & 0xff)};
    ByteString reason(flags, 2);
    RRevReqContent content;
    if (!kmOnly && addDetails(content, s->m_bsSignSerial, reason, 7) != 0) return m_nErrorCode;
    if (s->m_bsKmCert.getLength() != 0 && addDetails(content, s->m_bsKmSerial, reason, 10) != 0) return m_nErrorCode;
    for (int i = 0; i < s->getOtherCertCnt(); ++i) {
        PCertUtil2 otherUtil;
        // The session holds serial numbers for the sign and KM certificates; for the others it is
        // read from the certificate. One that yields none stops the build, so no certificate is
        // silently left out of the request.
        ByteString serial = otherUtil.getSerialNo(s->m_pOtherCert[i], false);
        if (otherUtil.getErrorCode() != 0 || serial.getLength() == 0)
            return failAndSetErrorCode("certUtil", 13, otherUtil.getErrorInfo());
        if (addDetails(content, serial, reason, 14) != 0) return m_nErrorCode;
    }
    RPKIBody body;
    if (body.setRevocationRequest(&content) != 0) return failAndSetErrorCode("pkiBody", 17, body.getErrorInfo());
    if (m_pPKIMessage->setBody(&body) != 0)
        return failAndSetErrorCode("m_pPKIMessage", 18, m_pPKIMessage->getErrorInfo());
    return 0;
}

ByteString& PRevocationReq::makeRR() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makrRR");
    if (headerAndBodyFailed(makePKIHeaderAndBody()) != 0) return m_bsOutput;
    PCMPCodeBase* s = m_pCMPCodeBase;
    ByteString key;
    const int keyRc = s->m_bsGenCert == "km" ? s->getKmPrivateKeyInfo(&key) : s->getSignPrivateKeyInfo(&key);
    if (keyRc != 0) {
        failAndSetErrorCode("pkiProtection", 2, s->getErrorInfo());
        return m_bsOutput;
    }
    return protectAndEncode(m_pPKIMessage, key, s->m_bsSignCert, 2, 3, "m_pPKIMessage");
}

ByteString& PRevocationReq::makeRR_ProtectedPart() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeRR_ProtectedPart");
    return protectedPart(makePKIHeaderAndBody());
}

ByteString& PRevocationReq::composeRR(ByteString& protection) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "composeRR");
    return compose(protection, true);
}

#include "PRevocationReq.h"

#include <new>

#include "PCMPCodeBase.h"
#include "PCMPUtil.h"
#include "PCertUtil2.h"
#include "PPKIHeader.h"
#include "PPKIProtection.h"
#include "QXRandom.h"
#include "RCertTemplate.h"
#include "RPKIBody.h"
#include "RPKIMessage.h"
#include "RRevDetails.h"
#include "RRevReqContent.h"

#define QX_PROC_FAIL(member, code, inner) \
    setErrorInfo(__FILE__, __LINE__, m_pszClassName, m_pszFuncName, (member), (code), (inner))

using B514Q::ByteString;

namespace {

const int kSHA1Random = 2020;
const int kNonceLength = 128;

}  // namespace

PRevocationReq::PRevocationReq() : m_pCMPCodeBase(nullptr), m_pPKIMessage(nullptr), m_ulReasonFlags(0) {
    m_pszClassName = "PRevocationReq";
}

PRevocationReq::PRevocationReq(PCMPCodeBase* session) : PRevocationReq() { m_pCMPCodeBase = session; }

PRevocationReq::~PRevocationReq() { delete m_pPKIMessage; }

int PRevocationReq::fail(const char* member, int code, const char* inner) {
    QX_PROC_FAIL(member, code, inner);
    m_nErrorCode = code;
    return code;
}

int PRevocationReq::addDetails(RRevReqContent& content, ByteString& serial, ByteString& reason, int base) {
    RCertTemplate tmpl;
    if (tmpl.setSerialNumber(serial) != 0) return fail("certTemplate", base, tmpl.getErrorInfo());
    RRevDetails details;
    // No reason flag set: the optional revocationReason stays out.
    const bool noReason = reason.getBuffer()[0] == 0 && reason.getBuffer()[1] == 0;
    if (details.setCertDetails(&tmpl) != 0 || (!noReason && details.setRevocationReason(reason) != 0))
        return fail("revDetails", base + 1, details.getErrorInfo());
    if (content.add(&details) != 0) return fail("revReq", base + 2, content.getErrorInfo());
    return 0;
}

int PRevocationReq::makePKIHeaderAndBody() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makePKIHeaderAndBody");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    if (!m_pPKIMessage) m_pPKIMessage = new (std::nothrow) RPKIMessage();
    if (!m_pPKIMessage || !m_pCMPCodeBase)
        return fail("m_pPKIMessage", 1, "The memory(m_pPKIMessage) allocation is failed.");
    PCMPCodeBase* s = m_pCMPCodeBase;

    QXRandom random;
    if (random.GenerateRandom(kSHA1Random, kNonceLength, &s->m_bsSenderNonce) != 0 ||
        s->m_bsSenderNonce.getLength() != kNonceLength)
        return fail("pkiHeader", 2, random.getErrorInfo());
    PPKIHeader header;
    ByteString none;
    if (header.setSenderInfo(s->m_bsSenderDN, none, s->m_bsSenderNonce) != 0)
        return fail("pkiHeader", 2, header.getErrorInfo());
    if (header.setRecipientInfo(s->m_bsRecipientDN, none, none) != 0)
        return fail("pkiHeader", 3, header.getErrorInfo());
    const bool kmOnly = s->m_bsGenCert == "km";
    PCertUtil2 certUtil;
    ByteString keyInfo = certUtil.getSubjectPublicKeyInfo(kmOnly ? s->m_bsKmCert : s->m_bsSignCert);
    if (certUtil.getErrorCode() != 0 || keyInfo.getLength() == 0) return fail("certUtil", 4, certUtil.getErrorInfo());
    if (header.setProtectionAlg_SIGN(keyInfo, s->m_nHashAlg, false) != 0)
        return fail("pkiHeader", 5, header.getErrorInfo());
    if (header.setPKIHeader(m_pPKIMessage) != 0) return fail("m_pPKIMessage", 6, header.getErrorInfo());

    const unsigned char flags[2] = {static_cast<unsigned char>((m_ulReasonFlags >> 8) & 0xff),
                                    static_cast<unsigned char>(m_ulReasonFlags & 0xff)};
    ByteString reason(flags, 2);
    RRevReqContent content;
    if (!kmOnly && addDetails(content, s->m_bsSignSerial, reason, 7) != 0) return m_nErrorCode;
    if (s->m_bsKmCert.getLength() != 0 && addDetails(content, s->m_bsKmSerial, reason, 10) != 0) return m_nErrorCode;
    for (int i = 0; i < s->getOtherCertCnt(); ++i) {
        PCertUtil2 otherUtil;
        ByteString serial = otherUtil.getSerialNo(s->m_pOtherCert[i], false);
        if (otherUtil.getErrorCode() != 0 || serial.getLength() == 0)
            return fail("certUtil", 13, otherUtil.getErrorInfo());
        if (addDetails(content, serial, reason, 14) != 0) return m_nErrorCode;
    }
    RPKIBody body;
    if (body.setRevocationRequest(&content) != 0) return fail("pkiBody", 17, body.getErrorInfo());
    if (m_pPKIMessage->setBody(&body) != 0) return fail("m_pPKIMessage", 18, m_pPKIMessage->getErrorInfo());
    return 0;
}

ByteString& PRevocationReq::makeRR() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makrRR");
    if (makePKIHeaderAndBody() != 0) {
        fail("this", 1, getErrorInfo());
        m_bsOutput.empty();
        return m_bsOutput;
    }
    PCMPCodeBase* s = m_pCMPCodeBase;
    ByteString key;
    const int keyRc = s->m_bsGenCert == "km" ? s->getKmPrivateKeyInfo(&key) : s->getSignPrivateKeyInfo(&key);
    if (keyRc != 0) {
        fail("pkiProtection", 2, s->getErrorInfo());
        return m_bsOutput;
    }
    PPKIProtection protection;
    const int rc = protection.genPKIProtection(m_pPKIMessage, key, s->m_bsSignCert);
    key.erase();
    if (rc != 0) {
        fail("pkiProtection", 2, protection.getErrorInfo());
        return m_bsOutput;
    }
    ByteString inner;
    if (PCMPUtil::encodeMessage(m_pPKIMessage, &m_bsOutput, &inner) != 0) fail("m_pPKIMessage", 3, inner);
    return m_bsOutput;
}

ByteString& PRevocationReq::makeRR_ProtectedPart() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "makeRR_ProtectedPart");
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

ByteString& PRevocationReq::composeRR(ByteString& protection) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "composeRR");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    if (!m_pPKIMessage || m_pPKIMessage->getBody()->getBitMask() == RPKIBody::CHOICE_NONE) {
        fail("m_pPKIMessage", 1, "No message has been built.");
        return m_bsOutput;
    }
    m_pPKIMessage->setProtection(protection);
    ByteString inner;
    if (PCMPUtil::encodeMessage(m_pPKIMessage, &m_bsOutput, &inner) != 0) fail("m_pPKIMessage", 1, inner);
    return m_bsOutput;
}

#include "RCertReqMsg.h"

RCertReqMsg::RCertReqMsg() : m_ucBitMask(0) { m_pszClassName = "RCertReqMsg"; }

RCertReqMsg::RCertReqMsg(B514Q::ByteString& encoding) : RCertReqMsg() { m_nErrorCode = fromASN1Object(encoding); }

RCertReqMsg::~RCertReqMsg() {}

const qx::RecordLayout& RCertReqMsg::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RCertReqMsg, m_certReq)
            .tag(ASN1_TAG_SEQUENCE, "certReq component is not ASN1_TAG_SEQUENCE")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(RCertReqMsg, m_pop).optionalTagged(0x01).fetchCode(6).decodeCode(7).encodeCode(2),
        QX_FIELD(RCertReqMsg, m_regInfo).optionalAny(0x02).fetchCode(8).decodeCode(9).encodeCode(3),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 4).atLeast(1, "At least 1 component is required.");
    return l;
}

int RCertReqMsg::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RCertReqMsg::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RCertReqMsg::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RCertReqMsg::setCertReq(RCertRequest* certReq) { return QX_DEEP_COPY("setCertReq", certReq, m_certReq); }

int RCertReqMsg::setPop(RProofOfPossession* pop) {
    int rc = QX_DEEP_COPY("setPop", pop, m_pop);
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}

int RCertReqMsg::setPop(B514Q::ByteString& der) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPop");
    RProofOfPossession trial;
    if (trial.fromASN1Object(der) != 0) return fail("m_pop", 1, trial.getErrorInfo());
    m_pop.fromASN1Object(der);
    m_ucBitMask |= 0x01;
    return 0;
}

B514Q::ByteString& RCertReqMsg::getRegInfo(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getRegInfo");
    m_nErrorCode = 0;
    unsigned char* p = nullptr;
    int len = 0;
    if (m_regInfo.getComponent(index, &p, &len) != 0) {
        failAndSetErrorCode("m_regInfo", 1, m_regInfo.getErrorInfo());
        m_bsOutput.empty();
        return m_bsOutput;
    }
    m_bsOutput.setBuffer(p, len);
    return m_bsOutput;
}

int RCertReqMsg::addRegInfo(RAttributeTypeAndValue* attribute) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addRegInfo");
    if (!attribute) return fail("data", 1, "The argument is NULL pointer.");
    m_bsOutput = attribute->toASN1Object();
    if (attribute->getErrorCode() > 0 || m_regInfo.addComponent(m_bsOutput, -1) != 0) {
        return fail("data", 1, attribute->getErrorInfo());
    }
    m_ucBitMask |= 0x02;
    return 0;
}

#include "RPKIBody.h"

#include "RPKIMessage.h"

RPKIBody::RPKIBody() : m_ucBitMask(CHOICE_NONE) { m_pszClassName = "RPKIBody"; }

RPKIBody::RPKIBody(B514Q::ByteString& encoding) : RPKIBody() { m_nErrorCode = fromASN1Object(encoding); }

RPKIBody::~RPKIBody() {}

int RPKIBody::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// The selector is the alternative's tag number, 0 to 23; the whole [n]
// EXPLICIT element is kept, its contents unread.
const qx::ChoiceLayout& RPKIBody::layout() {
    static const qx::ChoiceAlternative alternatives[] = {
        {0, 0},   {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 5},   {6, 6},   {7, 7},
        {8, 8},   {9, 9},   {10, 10}, {11, 11}, {12, 12}, {13, 13}, {14, 14}, {15, 15},
        {16, 16}, {17, 17}, {18, 18}, {19, 19}, {20, 20}, {21, 21}, {22, 22}, {23, 23},
    };
    static const qx::ChoiceLayout l = QX_CHOICE(alternatives)
                                          .parseCode(1, "asnPKIBody")
                                          .wholeInputOnly()
                                          .explicitOnly(2, "The PKIBody tag type is not EXPLICIT.")
                                          .noneSelectorIs(CHOICE_NONE)
                                          .unknownKeepsTagNumber()
                                          .unknownCode(3, "Unknown component is chosen. (or Any component does not chosen.)",
                                                       "asnPKIBody")
                                          .storeCode(1, "m_body")
                                          .noneChosenMessage("AnyComponent is not chosen.");
    return l;
}

int RPKIBody::fromASN1Object(const unsigned char* data, int length, bool /*copy*/) {
    startDecode(*this);
    return decodeChoice(layout(), data, length, &m_ucBitMask, m_body);
}

B514Q::ByteString& RPKIBody::toASN1Object() { return encodeChoice(layout(), m_ucBitMask, m_body); }

B514Q::ByteString& RPKIBody::bodyIf(int tagNo, const char* func) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    if (m_ucBitMask != tagNo) {
        m_bsOutput.empty();
        failAndSetErrorCode("m_ucBitMask", 1, "The body holds another alternative.");
        return m_bsOutput;
    }
    m_nErrorCode = 0;
    return m_body;
}

template <class L, class A>
int RPKIBody::setAlternative(A* content, int tagNo, const char* func, const char* label) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    int rc = QX_STORE_RETAGGED(L, content, label, tagNo, true, m_body);
    if (rc == 0) m_ucBitMask = static_cast<unsigned char>(tagNo);
    return rc;
}

int RPKIBody::setInitializationRequest(RCertReqMessages* c) {
    return setAlternative<RCertReqMessages>(c, 0, "setInitializationRequest", "ir");
}
int RPKIBody::setInitializationResponse(RCertRepMessage* c) {
    return setAlternative<RCertRepMessage>(c, 1, "setInitializationResponse", "ip");
}
int RPKIBody::setCertificationRequest(RCertReqMessages* c) {
    return setAlternative<RCertReqMessages>(c, 2, "setCertificationRequest", "cr");
}
int RPKIBody::setCertificationResponse(RCertRepMessage* c) {
    return setAlternative<RCertRepMessage>(c, 3, "setCertificationResponse", "cp");
}
int RPKIBody::setPKCSCertificationRequest(RCertificationRequest* c) {
    return setAlternative<RCertificationRequest>(c, 4, "setPKCSCertificationRequest", "p10cr");
}
int RPKIBody::setKeyUpdateRequest(RCertReqMessages* c) {
    return setAlternative<RCertReqMessages>(c, 7, "setKeyUpdateRequest", "kur");
}
int RPKIBody::setKeyUpdateResponse(RCertRepMessage* c) {
    return setAlternative<RCertRepMessage>(c, 8, "setKeyUpdateResponse", "kup");
}
int RPKIBody::setKeyRecoveryRequest(RCertReqMessages* c) {
    return setAlternative<RCertReqMessages>(c, 9, "setKeyRecoveryRequest", "krr");
}
int RPKIBody::setKeyRecoveryResponse(RKeyRecRepContent* c) {
    return setAlternative<RKeyRecRepContent>(c, 10, "setKeyRecoveryResponse", "krp");
}
int RPKIBody::setRevocationRequest(RRevReqContent* c) {
    return setAlternative<RRevReqContent>(c, 11, "setRevocationRequest", "rr");
}
int RPKIBody::setRevocationResponse(RRevRepContent* c) {
    return setAlternative<RRevRepContent>(c, 12, "setRevocationResponse", "rp");
}
int RPKIBody::setCrossCertRequest(RCertReqMessages* c) {
    return setAlternative<RCertReqMessages>(c, 13, "setCrossCertRequest", "ccr");
}
int RPKIBody::setCrossCertResponse(RCertRepMessage* c) {
    return setAlternative<RCertRepMessage>(c, 14, "setCrossCertResponse", "ccp");
}
int RPKIBody::setCaKeyUpdateAnn(RCAKeyUpdAnnContent* c) {
    return setAlternative<RCAKeyUpdAnnContent>(c, 15, "setCaKeyUpdateAnn", "ckuann");
}
int RPKIBody::setCertificateAnn(RCertificate* c) { return setAlternative<RCertificate>(c, 16, "setCertificateAnn", "cann"); }
int RPKIBody::setNestedMessage(RPKIMessage* m) { return setAlternative<RPKIMessage>(m, 20, "setNestedMessage", "nested"); }
int RPKIBody::setGeneralMessage(RGenMsgContent* c) {
    return setAlternative<RGenMsgContent>(c, 21, "setGeneralMessage", "genm");
}
int RPKIBody::setGeneralResponse(RGenMsgContent* c) {
    return setAlternative<RGenMsgContent>(c, 22, "setGeneralResponse", "genp");
}
int RPKIBody::setErrorMessage(RErrorMsgContent* c) {
    return setAlternative<RErrorMsgContent>(c, 23, "setErrorMessage", "error");
}

int RPKIBody::setPKIConfirmContent() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPKIConfirmContent");
    static const unsigned char kConf[] = {0xB3, 0x02, 0x05, 0x00};
    if (m_body.setBuffer(kConf, sizeof kConf) != 0) return fail("conf", 1, "The memory allocation is failed.");
    m_ucBitMask = 19;
    return 0;
}

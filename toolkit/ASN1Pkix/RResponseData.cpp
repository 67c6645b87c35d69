#include "RResponseData.h"

RResponseData::RResponseData() : m_ucBitMask(0) {
    m_pszClassName = "RResponseData";
    m_version.setInteger(0);
}

RResponseData::RResponseData(B514Q::ByteString& encoding) : RResponseData() { m_nErrorCode = fromASN1Object(encoding); }

RResponseData::~RResponseData() {}

// The encoder puts [0] on the version and [1] on the extensions. The version
// is taken only when more than three components remain for it: a
// three-component ResponseData reads its first as the ResponderID whatever
// its tag.
const qx::RecordLayout& RResponseData::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RResponseData, m_version)
            .defaultContext(0, 0x01, qx::Tagging::Explicit)
            .recognisedByPosition()
            .parentTagged()
            .fetchCode(3).decodeCode(4)
            .encodeCode(1),
        QX_FIELD(RResponseData, m_responderID).fetchCode(5).decodeCode(6).encodeCode(2),
        QX_FIELD_CHECKED_TIME(RResponseData, m_producedAt)
            .tag(ASN1_TAG_GENERALIZEDTIME, "producedAt component is not ASN1_TAG_GENERALIZEDTIME.")
            .fetchCode(7).decodeCode(8).tagCode(9)
            .encodeCode(3),
        QX_FIELD(RResponseData, m_responses)
            .tag(ASN1_TAG_SEQUENCE, "responses component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(10).decodeCode(11).tagCode(12)
            .encodeCode(4),
        QX_FIELD(RResponseData, m_responseExtensions)
            .optionalContext(1, 0x02, qx::Tagging::Explicit)
            .parentTagged()
            .fetchCode(13).decodeCode(14)
            .encodeCode(5),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 6).atLeast(3, "At least 3 components are required.");
    return l;
}

int RResponseData::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int RResponseData::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

B514Q::ByteString& RResponseData::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RResponseData::setVersion(long version) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setVersion");
    if (m_version.setInteger(version) != 0) return fail("m_version", 1, m_version.getErrorInfo());
    m_version.setExplicit(0, 0x80);
    m_ucBitMask |= 0x01;
    return 0;
}

int RResponseData::setResponderID(RResponderID* responderId) {
    return QX_DEEP_COPY("setResponderID", responderId, m_responderID);
}

int RResponseData::setProducedAt(long instant) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setProducedAt");
    if (m_producedAt.setGMTTime(instant, 0) != 0) return fail("m_producedAt", 1, m_producedAt.getErrorInfo());
    return 0;
}

B514Q::ByteString& RResponseData::getResponses(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getResponses");
    m_nErrorCode = 0;
    unsigned char* p = nullptr;
    int len = 0;
    if (m_responses.getComponent(index, &p, &len) != 0) {
        m_bsOutput.empty();
        failAndSetErrorCode("m_responses", 1, m_responses.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput.setBuffer(p, len);
    return m_bsOutput;
}

int RResponseData::addResponses(RSingleResponse* response) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addResponses");
    if (!response) return fail("data", 1, "The argument is NULL pointer.");
    m_bsOutput = response->toASN1Object();
    if (response->getErrorCode() != 0) return fail("data", 1, response->getErrorInfo());
    if (m_responses.addComponent(m_bsOutput, -1) != 0) return fail("m_responses", 1, m_responses.getErrorInfo());
    return 0;
}

int RResponseData::setResponseExtensions(RExtensions* extensions) {
    int rc = QX_DEEP_COPY("setResponseExtensions", extensions, m_responseExtensions);
    if (rc != 0) return rc;
    m_responseExtensions.setExplicit(1, 0x80);
    m_ucBitMask |= 0x02;
    return 0;
}

#include "RTBSRequest.h"

RTBSRequest::RTBSRequest() : m_ucBitMask(0) {
    m_pszClassName = "RTBSRequest";
    m_version.setInteger(0);
}

RTBSRequest::RTBSRequest(B514Q::ByteString& encoding) : RTBSRequest() { m_nErrorCode = fromASN1Object(encoding); }

RTBSRequest::~RTBSRequest() {}

// The version and the extensions keep the tagging they were read or set with;
// the requestor name is held without its [1], which the encoder puts around it.
// An optional component is looked for only while more components remain than
// the request list needs: a TBSRequest of one component reads it as the list
// whatever its tag.
const qx::RecordLayout& RTBSRequest::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RTBSRequest, m_version)
            .defaultContext(0, 0x01, qx::Tagging::Explicit)
            .recognisedByPosition()
            .fetchCode(3).decodeCode(4).encodeCode(1),
        QX_FIELD(RTBSRequest, m_requestorName)
            .optionalContext(1, 0x02, qx::Tagging::Explicit)
            .recognisedByPosition()
            .parentTagged()
            .fetchCode(5).decodeCode(8)
            .encodeCode(2),
        QX_FIELD(RTBSRequest, m_requestList)
            .tag(ASN1_TAG_SEQUENCE, "requestList component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(9).decodeCode(10).tagCode(11)
            .encodeCode(4),
        QX_FIELD(RTBSRequest, m_requestExtensions)
            .optionalContext(2, 0x04, qx::Tagging::Explicit)
            .recognisedByPosition()
            .fetchCode(12).decodeCode(13)
            .encodeCode(5),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 6).atLeast(1, "At least 1 component is required.");
    return l;
}

int RTBSRequest::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

int RTBSRequest::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

B514Q::ByteString& RTBSRequest::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

void RTBSRequest::setVersion(long version) {
    m_version.setInteger(version);
    m_version.setExplicit(0, 0x80);
    m_ucBitMask |= 0x01;
}

int RTBSRequest::setRequestorName(RGeneralName* name) {
    // The member carries the [1] it is written with, so that a name handed
    // out by another request's getter (which carries it too) is taken off it.
    m_requestorName.setExplicit(1, 0x80);
    int rc = QX_DEEP_COPY("setRequestorName", name, m_requestorName);
    if (rc == 0) m_ucBitMask |= 0x02;
    return rc;
}

B514Q::ByteString& RTBSRequest::getRequestList(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getRequestList");
    unsigned char* p = nullptr;
    int len = 0;
    if (m_requestList.getComponent(index, &p, &len) != 0) {
        m_bsOutput.empty();
        failAndSetErrorCode("m_requestList", 1, m_requestList.getErrorInfo());
        return m_bsOutput;
    }
    m_bsOutput.setBuffer(p, len);
    return m_bsOutput;
}

int RTBSRequest::addRequestList(RRequest* request) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addRequestList");
    if (!request) return fail("data", 1, "The argument is NULL pointer.");
    m_bsOutput = request->toASN1Object();
    if (request->getErrorCode() != 0) return fail("data", 1, request->getErrorInfo());
    if (m_requestList.addComponent(m_bsOutput, -1) != 0) return fail("m_requestList", 1, m_requestList.getErrorInfo());
    return 0;
}

int RTBSRequest::setRequestExtensions(RExtensions* extensions) {
    int rc = QX_DEEP_COPY("setRequestExtensions", extensions, m_requestExtensions);
    if (rc != 0) return rc;
    m_requestExtensions.setExplicit(2, 0x80);
    m_ucBitMask |= 0x04;
    return 0;
}

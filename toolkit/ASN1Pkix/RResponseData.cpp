#include "RResponseData.h"

RResponseData::RResponseData() : m_ucBitMask(0) {
    m_pszClassName = "RResponseData";
    m_version.setInteger(0);
}

RResponseData::RResponseData(B514Q::ByteString& encoding) : RResponseData() { m_nErrorCode = fromASN1Object(encoding); }

RResponseData::~RResponseData() {}

// The encoder puts [0] on the version and [1] on the extensions.
const qx::RecordLayout& RResponseData::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RResponseData, m_version)
            .defaultContext(0, 0x01, qx::Tagging::Explicit)
            .parentTagged()
            .codes(3, 4)
            .encodeCode(1),
        QX_FIELD(RResponseData, m_responderID).codes(5, 6).encodeCode(2),
        QX_FIELD_CHECKED_TIME(RResponseData, m_producedAt)
            .tag(ASN1_TAG_GENERALIZEDTIME, "producedAt component is not ASN1_TAG_GENERALIZEDTIME.")
            .codes(7, 8, 9)
            .encodeCode(3),
        QX_FIELD(RResponseData, m_responses)
            .tag(ASN1_TAG_SEQUENCE, "responses component is not ASN1_TAG_SEQUENCE.")
            .codes(10, 11, 12)
            .encodeCode(4),
        QX_FIELD(RResponseData, m_responseExtensions)
            .optionalContext(1, 0x02, qx::Tagging::Explicit)
            .parentTagged()
            .codes(13, 14)
            .encodeCode(5),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 6).atLeast(3, "At least 3 components are required.");
    return l;
}

int RResponseData::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Hand-written over the field table until the shared skeleton reads a DEFAULT
// field by position: the version is taken only when more than three
// components remain for it, so a three-component ResponseData reads its first
// component as the ResponderID whatever its tag.
int RResponseData::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    const qx::RecordLayout& L = layout();
    ASN1Sequence asnSeq;
    if (asnSeq.fromASN1Object(data, length, copy) != 0) {
        setErrorInfo(L.file, L.countLine, m_pszClassName, m_pszFuncName, "asnSeq", 1, asnSeq.getErrorInfo());
        return 1;
    }
    m_ucTaggedType = asnSeq.getTaggedType();
    if (m_ucTaggedType != 0) {
        m_nOptionTagNo = asnSeq.getOptionTagNo();
        m_ucClass = asnSeq.getClass();
    }
    const int n = asnSeq.getComponentCount();
    if (n < L.count) {
        setErrorInfo(L.file, L.countLine, m_pszClassName, m_pszFuncName, L.countLabel, 2, L.countMessage);
        return 2;
    }
    int i = 0;
    auto hasContextTag = [&](int tagNo) { return i < n && asnSeq.getTag(i) == -2 && asnSeq.getOptionNo(i) == tagNo; };
    for (int k = 0; k < L.fieldCount; ++k) {
        const qx::FieldSpec& f = L.fields[k];
        void* m = f.locate(this);
        if (f.presence == qx::Presence::Mandatory) {
            if (f.universalTag != qx::kNoTag && asnSeq.getTag(i) != f.universalTag) {
                setErrorInfo(L.file, f.line, m_pszClassName, m_pszFuncName, f.tagLabel, f.codeTag, f.tagMessage);
                return f.codeTag;
            }
        } else if (!hasContextTag(f.contextTag) || (f.presence == qx::Presence::Default && n <= L.count)) {
            continue;
        }
        unsigned char* p = nullptr;
        int len = 0;
        if (asnSeq.getComponent(i, &p, &len) != 0) {
            setErrorInfo(L.file, f.line, m_pszClassName, m_pszFuncName, "asnSeq", f.codeFetch, asnSeq.getErrorInfo());
            return f.codeFetch;
        }
        // The extensions are a SEQUENCE under [n]: a primitive [n] would be
        // read as an implicit tag and written back constructed, as bytes that
        // then read as an explicit wrapper.
        if (&f == &L.fields[L.fieldCount - 1] && len > 0 && !(p[0] & 0x20)) {
            setErrorInfo(L.file, f.line, m_pszClassName, m_pszFuncName, f.label, f.codeDecode,
                         "A SEQUENCE under a primitive tag.");
            return f.codeDecode;
        }
        if (f.ops->decode(m, p, len, copy) != 0) {
            setErrorInfo(L.file, f.line, m_pszClassName, m_pszFuncName, f.label, f.codeDecode, f.ops->errorInfo(m));
            return f.codeDecode;
        }
        if (f.presence != qx::Presence::Mandatory) m_ucBitMask |= f.bit;
        ++i;
    }
    if (keepComponentsFrom(asnSeq, i) != 0) {
        setErrorInfo(L.file, L.countLine, m_pszClassName, m_pszFuncName, "asnSeq", 1, asnSeq.getErrorInfo());
        return 1;
    }
    return 0;
}

B514Q::ByteString& RResponseData::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RResponseData::setVersion(long version) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setVersion");
    if (m_version.setInteger(version) != 0) {
        QX_REC_FAIL("m_version", 1, m_version.getErrorInfo());
        return 1;
    }
    m_version.setExplicit(0, 0x80);
    m_ucBitMask |= 0x01;
    return 0;
}

int RResponseData::setResponderID(RResponderID* responderId) {
    return QX_DEEP_COPY("setResponderID", responderId, m_responderID);
}

int RResponseData::setProducedAt(long instant) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setProducedAt");
    if (m_producedAt.setGMTTime(instant, 0) != 0) {
        QX_REC_FAIL("m_producedAt", 1, m_producedAt.getErrorInfo());
        return 1;
    }
    return 0;
}

B514Q::ByteString& RResponseData::getResponses(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getResponses");
    m_nErrorCode = 0;
    unsigned char* p = nullptr;
    int len = 0;
    if (m_responses.getComponent(index, &p, &len) != 0) {
        m_bsOutput.empty();
        QX_REC_FAIL("m_responses", 1, m_responses.getErrorInfo());
        m_nErrorCode = 1;
        return m_bsOutput;
    }
    m_bsOutput.setBuffer(p, len);
    return m_bsOutput;
}

int RResponseData::addResponses(RSingleResponse* response) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addResponses");
    if (!response) {
        QX_REC_FAIL("data", 1, "The argument is NULL pointer.");
        return 1;
    }
    m_bsOutput = response->toASN1Object();
    if (response->getErrorCode() != 0) {
        QX_REC_FAIL("data", 1, response->getErrorInfo());
        return 1;
    }
    if (m_responses.addComponent(m_bsOutput, -1) != 0) {
        QX_REC_FAIL("m_responses", 1, m_responses.getErrorInfo());
        return 1;
    }
    return 0;
}

int RResponseData::setResponseExtensions(RExtensions* extensions) {
    int rc = QX_DEEP_COPY("setResponseExtensions", extensions, m_responseExtensions);
    if (rc != 0) return rc;
    m_responseExtensions.setExplicit(1, 0x80);
    m_ucBitMask |= 0x02;
    return 0;
}

#include "RNoticeReference.h"

#include "ASN1Integer.h"

RNoticeReference::RNoticeReference() { m_pszClassName = "RNoticeReference"; }

RNoticeReference::RNoticeReference(B514Q::ByteString& encoding) : RNoticeReference() {
    m_nErrorCode = fromASN1Object(encoding);
}

RNoticeReference::~RNoticeReference() {}

const qx::RecordLayout& RNoticeReference::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RNoticeReference, m_organization).fetchCode(3).decodeCode(4).encodeCode(1),
        QX_FIELD(RNoticeReference, m_noticeNumbers)
            .tag(ASN1_TAG_SEQUENCE, "noticeNumbers component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(5)
            .decodeCode(6)
            .tagCode(7)
            .encodeCode(2),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 3).exactly(2, "The number of components is not 2.", "asnSeq");
    return l;
}

int RNoticeReference::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int RNoticeReference::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RNoticeReference::toASN1Object() { return encodeFields(layout(), 0); }

int RNoticeReference::setOrganization(RDisplayText* organization) {
    return QX_DEEP_COPY("setOrganization", organization, m_organization);
}

B514Q::ByteString& RNoticeReference::getNoticeNumber(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getNoticeNumber");
    m_nErrorCode = 0;
    m_bsOutput = m_noticeNumbers.getComponent(index);
    if (m_noticeNumbers.getErrorCode() != 0) {
        m_bsOutput.empty();
        failAndSetErrorCode("m_noticeNumbers", 1, m_noticeNumbers.getErrorInfo());
        return m_bsOutput;
    }
    ASN1Integer asnNoticeNumbers;
    if (asnNoticeNumbers.fromASN1Object(m_bsOutput) != 0) {
        failAndSetErrorCode("asnNoticeNumbers", 2, asnNoticeNumbers.getErrorInfo());
        return m_bsOutput;
    }
    if (asnNoticeNumbers.getBigInteger(m_bsOutput, false) < 0) {
        failAndSetErrorCode("asnNoticeNumbers", 3, "Notice Number is Negative.");
    }
    return m_bsOutput;
}

int RNoticeReference::getNoticeNumber(int index, long* value) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getNoticeNumber");
    m_bsOutput = m_noticeNumbers.getComponent(index);
    if (m_noticeNumbers.getErrorCode() != 0) return fail("m_noticeNumbers", 1, m_noticeNumbers.getErrorInfo());
    ASN1Integer asnNoticeNumbers;
    if (asnNoticeNumbers.fromASN1Object(m_bsOutput) != 0) {
        return fail("asnNoticeNumbers", 2, asnNoticeNumbers.getErrorInfo());
    }
    long v = asnNoticeNumbers.getInteger();
    if (asnNoticeNumbers.getErrorCode() != 0) {
        // Never a 0 for a number that does not fit: the octets stay in the output.
        return fail("asnNoticeNumbers", 3, asnNoticeNumbers.getErrorInfo());
    }
    if (value) *value = v;
    return 0;
}

int RNoticeReference::appendNumber(ASN1Object& number) {
    B514Q::ByteString& der = number.toASN1Object();
    if (number.getErrorCode() != 0) return fail("asnNoticeNumbers", 2, number.getErrorInfo());
    if (m_noticeNumbers.addComponent(der, -1) != 0) return fail("m_noticeNumbers", 2, m_noticeNumbers.getErrorInfo());
    return 0;
}

int RNoticeReference::addNoticeNumber(long value) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addNoticeNumber");
    ASN1Integer asnNoticeNumbers;
    asnNoticeNumbers.setInteger(value);
    return appendNumber(asnNoticeNumbers);
}

int RNoticeReference::addNoticeNumber(B514Q::ByteString& content) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addNoticeNumber");
    if (content.getLength() == 0) {
        // An INTEGER has at least one content octet.
        return fail("asnNoticeNumbers", 2, "The notice number is empty.");
    }
    ASN1Integer asnNoticeNumbers;
    asnNoticeNumbers.ASN1Object::setValue(content.getBuffer(), content.getLength());
    return appendNumber(asnNoticeNumbers);
}

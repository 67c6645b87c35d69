#include "RPBEParameter.h"

RPBEParameter::RPBEParameter() { m_pszClassName = "RPBEParameter"; }

RPBEParameter::RPBEParameter(B514Q::ByteString& encoding) : RPBEParameter() { m_nErrorCode = fromASN1Object(encoding); }

RPBEParameter::~RPBEParameter() {}

const qx::RecordLayout& RPBEParameter::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RPBEParameter, m_salt)
            .tag(ASN1_TAG_OCTETSTRING, "salt component is not ASN1_TAG_OCTETSTRING.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(RPBEParameter, m_iterationCount)
            .tag(ASN1_TAG_INTEGER, "iterationCount component is not ASN1_TAG_INTEGER.")
            .fetchCode(6)
            .decodeCode(7)
            .tagCode(8)
            .encodeCode(2),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 3).exactly(2, "The number of components is not 2.", "asnSeq").tagAfterCount();
    return l;
}

int RPBEParameter::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    int rc = decodeFields(layout(), data, length, copy, nullptr);
    if (rc != 0) return rc;
    if (!iterationCountInRange(m_iterationCount)) {
        return fail("m_iterationCount", 9, "The iteration count is out of range.");
    }
    return 0;
}

int RPBEParameter::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RPBEParameter::toASN1Object() { return encodeFields(layout(), 0); }

B514Q::ByteString& RPBEParameter::getSalt() {
    m_nErrorCode = 0;
    return m_salt.getValue();
}

int RPBEParameter::setSalt(B514Q::ByteString& salt) { return m_salt.setValue(salt); }

long RPBEParameter::getIterationCount() { return QX_INT_VALUE("getIterationCount", m_iterationCount); }

int RPBEParameter::setIterationCount(long count) { return m_iterationCount.setInteger(count); }

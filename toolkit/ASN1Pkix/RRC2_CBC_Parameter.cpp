#include "RRC2_CBC_Parameter.h"

#include "ASN1Sequence.h"

RRC2_CBC_Parameter::RRC2_CBC_Parameter() : m_ucBitMask(0) { m_pszClassName = "RRC2_CBC_Parameter"; }

RRC2_CBC_Parameter::RRC2_CBC_Parameter(B514Q::ByteString& encoding) : RRC2_CBC_Parameter() {
    m_nErrorCode = fromASN1Object(encoding);
}

RRC2_CBC_Parameter::~RRC2_CBC_Parameter() {}

#define QX_RC2_IV                                                               \
    QX_FIELD(RRC2_CBC_Parameter, m_iv)                                          \
        .tag(ASN1_TAG_OCTETSTRING, "iv component is not ASN1_TAG_OCTETSTRING.") \
        .fetchCode(5)                                                           \
        .decodeCode(6)                                                          \
        .tagCode(7)                                                             \
        .encodeCode(2)

const qx::RecordLayout& RRC2_CBC_Parameter::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RRC2_CBC_Parameter, m_rc2ParameterVersion)
            .optionalUniversal(ASN1_TAG_INTEGER, 0x01)
            .fetchCode(3)
            .decodeCode(4)
            .encodeCode(1),
        QX_RC2_IV,
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3).atLeast(1, "At least 1 component is required.", "asnSeq");
    return l;
}

// A single component is always the IV.
const qx::RecordLayout& RRC2_CBC_Parameter::ivOnlyLayout() {
    static const qx::FieldSpec fields[] = {QX_RC2_IV};
    static const qx::RecordLayout l = QX_LAYOUT(fields, 3).atLeast(1, "At least 1 component is required.", "asnSeq");
    return l;
}

#undef QX_RC2_IV

int RRC2_CBC_Parameter::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    ASN1Sequence asnSeq;
    bool single = asnSeq.fromASN1Object(data, length, false) == 0 && asnSeq.getComponentCount() == 1;
    return decodeFields(single ? ivOnlyLayout() : layout(), data, length, copy, &m_ucBitMask);
}

int RRC2_CBC_Parameter::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RRC2_CBC_Parameter::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

long RRC2_CBC_Parameter::getVersion() { return QX_INT_VALUE("getVersion", m_rc2ParameterVersion); }

int RRC2_CBC_Parameter::setVersion(int version) {
    int rc = m_rc2ParameterVersion.setInteger(version);
    m_ucBitMask |= 0x01;
    return rc;
}

B514Q::ByteString& RRC2_CBC_Parameter::getIV() {
    m_nErrorCode = 0;
    return m_iv.getValue();
}

int RRC2_CBC_Parameter::setIV(B514Q::ByteString& iv) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setIV");
    if (iv.getLength() != 8) return fail("data", 1, "iv's length must be 8.");
    return m_iv.setValue(iv);
}

#include "RAnotherName.h"

#include "DerCursor.h"

RAnotherName::RAnotherName() { m_pszClassName = "RAnotherName"; }

RAnotherName::RAnotherName(B514Q::ByteString& encoding) : RAnotherName() { m_nErrorCode = fromASN1Object(encoding); }

RAnotherName::~RAnotherName() {}

const qx::RecordLayout& RAnotherName::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RAnotherName, m_typeId)
            .tag(ASN1_TAG_OID, "typeId component is not ASN1_TAG_OID.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(RAnotherName, m_value).fetchCode(6).decodeCode(6),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 2).exactly(2, "The number of components is not 2.");
    return l;
}

int RAnotherName::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    int code = decodeFields(layout(), data, length, copy, nullptr);
    if (code != 0) return code;
    // The value must be the context-specific [0] wrapper (the table checks
    // universal tags only) and one whole TLV (a component cut off by the end
    // of the SEQUENCE is not); a refused value is not kept.
    if (!qx::isSingleElement(m_value.getBuffer(), m_value.getLength())) {
        m_value.empty();
        return fail("asnSeq", 6, "ASN1 Format(Length) Error");
    }
    unsigned char id = m_value.getBuffer()[0];
    if ((id & 0xC0) == 0 || (id & 0x1F) != 0) {
        m_value.empty();
        return fail("asnSeq", 7, "value component option tag is not 0.");
    }
    return 0;
}

int RAnotherName::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RAnotherName::toASN1Object() { return encodeFields(layout(), 0); }

B514Q::ByteString& RAnotherName::getTypeId() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getTypeId");
    m_nErrorCode = 0;
    m_bsOutput = m_typeId.getOID(' ');
    if (m_typeId.getErrorCode() != 0) {
        failAndSetErrorCode("m_typeId", 1, m_typeId.getErrorInfo());
        m_bsOutput.empty();
    }
    return m_bsOutput;
}

int RAnotherName::setTypeId(const char* oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setTypeId");
    if (!oid || m_typeId.setOID(oid) != 0) {
        return fail("m_typeId", 1,
                    oid ? static_cast<const char*>(m_typeId.getErrorInfo()) : "The argument is NULL pointer.");
    }
    return 0;
}

int RAnotherName::setTypeId(B514Q::ByteString& oid) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setTypeId");
    if (m_typeId.setOID(oid) != 0) return fail("m_typeId", 1, m_typeId.getErrorInfo());
    return 0;
}

int RAnotherName::setValue(B514Q::ByteString& valueTlv) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setValue");
    ASN1Object asnObject;
    long n = valueTlv.getLength();
    if (n > 0x7FFFFFFFL || asnObject.fromASN1Object(valueTlv.getBuffer(), static_cast<int>(n), false) != 0) {
        return fail("asnObject", 1, asnObject.getErrorInfo());
    }
    long extent = qx::elementLength(valueTlv.getBuffer(), n);
    if (extent <= 0) return fail("asnObject", 1, "ASN1 Format(Length) Error");
    ASN1Object wrapper;
    wrapper.setValue(valueTlv.getBuffer(), extent);
    wrapper.setExplicit(0, 0x80);
    B514Q::ByteString& enc = wrapper.toASN1Object();
    if (wrapper.getErrorCode() != 0 || enc.getLength() == 0) return fail("asnObject", 2, wrapper.getErrorInfo());
    m_value = enc;
    return 0;
}

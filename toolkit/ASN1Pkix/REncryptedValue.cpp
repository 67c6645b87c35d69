#include "REncryptedValue.h"

REncryptedValue::REncryptedValue() : m_ucBitMask(0) { m_pszClassName = "REncryptedValue"; }

REncryptedValue::REncryptedValue(B514Q::ByteString& encoding) : REncryptedValue() {
    m_nErrorCode = fromASN1Object(encoding);
}

REncryptedValue::~REncryptedValue() {}

const qx::RecordLayout& REncryptedValue::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(REncryptedValue, m_intendedAlg)
            .optionalContext(0, 0x01, qx::Tagging::Explicit)
            .fetchCode(3).decodeCode(4)
            .encodeCode(1),
        QX_FIELD(REncryptedValue, m_symmAlg).optionalContext(1, 0x02, qx::Tagging::Explicit).fetchCode(5).decodeCode(6).encodeCode(2),
        QX_FIELD(REncryptedValue, m_encSymmKey)
            .optionalContext(2, 0x04, qx::Tagging::Explicit)
            .fetchCode(7).decodeCode(8)
            .encodeCode(3),
        QX_FIELD(REncryptedValue, m_keyAlg).optionalContext(3, 0x08, qx::Tagging::Explicit).fetchCode(9).decodeCode(10).encodeCode(4),
        QX_FIELD(REncryptedValue, m_valueHint)
            .optionalContext(4, 0x10, qx::Tagging::Explicit)
            .fetchCode(11).decodeCode(12)
            .encodeCode(5),
        QX_FIELD(REncryptedValue, m_encValue)
            .tag(ASN1_TAG_BITSTRING, "encValue component is not ASN1_TAG_BITSTRING.")
            .fetchCode(13).decodeCode(14).tagCode(15)
            .encodeCode(6),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 7).atLeast(1, "At least 1 component is required.", "asnSeq");
    return l;
}

int REncryptedValue::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int REncryptedValue::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& REncryptedValue::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

B514Q::ByteString& REncryptedValue::bitsOf(ASN1BitString& member, const char* func, const char* label) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    m_nErrorCode = 0;
    int unused = 0;
    m_bsOutput = member.getBitString(&unused);
    if (member.getErrorCode() != 0) failAndSetErrorCode(label, 1, member.getErrorInfo());
    return m_bsOutput;
}

B514Q::ByteString& REncryptedValue::getEncValue() { return bitsOf(m_encValue, "getEncValue", "m_encValue"); }

B514Q::ByteString& REncryptedValue::getEncSymmKey() { return bitsOf(m_encSymmKey, "getEncSymmKey", "m_encSymmKey"); }

B514Q::ByteString& REncryptedValue::getValueHint() {
    m_nErrorCode = 0;
    m_bsOutput = m_valueHint.getValue();
    return m_bsOutput;
}

int REncryptedValue::setEncValue(B514Q::ByteString& bits) {
    m_encValue.setBitString(bits, false);
    return 0;
}

void REncryptedValue::setEncSymmKey(B514Q::ByteString& bits) {
    m_encSymmKey.setBitString(bits, false);
    m_encSymmKey.setExplicit(2, 0x80);
    m_ucBitMask |= 0x04;
}

void REncryptedValue::setValueHint(B514Q::ByteString& hint) {
    m_valueHint.setValue(hint);
    m_valueHint.setExplicit(4, 0x80);
    m_ucBitMask |= 0x10;
}

int REncryptedValue::setAlgorithm(const char* func, RAlgorithmIdentifier* arg, RAlgorithmIdentifier& member,
                                  const char* label, int tagNo, unsigned char bit) {
    int rc = deepCopy(__FILE__, __LINE__, func, arg, member, label);
    if (rc != 0) return rc;
    member.setExplicit(tagNo, 0x80);
    m_ucBitMask |= bit;
    return 0;
}

int REncryptedValue::setIntendedAlg(RAlgorithmIdentifier* algorithm) {
    return setAlgorithm("setIntendedAlg", algorithm, m_intendedAlg, "m_intendedAlg", 0, 0x01);
}

int REncryptedValue::setSymmAlg(RAlgorithmIdentifier* algorithm) {
    return setAlgorithm("setSymmAlg", algorithm, m_symmAlg, "m_symmAlg", 1, 0x02);
}

int REncryptedValue::setKeyAlg(RAlgorithmIdentifier* algorithm) {
    return setAlgorithm("setKeyAlg", algorithm, m_keyAlg, "m_keyAlg", 3, 0x08);
}

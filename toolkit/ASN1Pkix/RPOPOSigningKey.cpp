#include "RPOPOSigningKey.h"

RPOPOSigningKey::RPOPOSigningKey() : m_ucBitMask(0) { m_pszClassName = "RPOPOSigningKey"; }

RPOPOSigningKey::RPOPOSigningKey(B514Q::ByteString& encoding) : RPOPOSigningKey() {
    m_nErrorCode = fromASN1Object(encoding);
}

RPOPOSigningKey::~RPOPOSigningKey() {}

const qx::RecordLayout& RPOPOSigningKey::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RPOPOSigningKey, m_poposkInput)
            .optionalContext(0, 0x01, qx::Tagging::Implicit)
            .parentTagged()
            .recognisedByPosition()
            .fetchCode(3).decodeCode(4)
            .encodeCode(1),
        QX_FIELD(RPOPOSigningKey, m_algorithmIdentifier)
            .tag(ASN1_TAG_SEQUENCE, "algorithmIdentifier component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(5).decodeCode(6).tagCode(7)
            .encodeCode(2),
        QX_FIELD(RPOPOSigningKey, m_signature)
            .tag(ASN1_TAG_BITSTRING, "signature component is not ASN1_TAG_BITSTRING.")
            .fetchCode(8).decodeCode(9).tagCode(10)
            .encodeCode(3),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 4).atLeast(2, "At least 2 components are required.").implicitType();
    return l;
}

int RPOPOSigningKey::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RPOPOSigningKey::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RPOPOSigningKey::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

B514Q::ByteString& RPOPOSigningKey::getSignature() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSignature");
    int unused = 0;
    m_bsOutput = m_signature.getBitString(&unused);
    if (m_signature.getErrorCode() != 0) failAndSetErrorCode("m_signature", 1, m_signature.getErrorInfo());
    return m_bsOutput;
}

int RPOPOSigningKey::setSignature(B514Q::ByteString& signature) {
    m_signature.setBitString(signature, false);
    return 0;
}

int RPOPOSigningKey::setAlgorithmIdentifier(RAlgorithmIdentifier* algorithm) {
    return QX_DEEP_COPY("setAlgorithmIdentifier", algorithm, m_algorithmIdentifier);
}

int RPOPOSigningKey::setPOPOSigningKeyInput(RPOPOSigningKeyInput* input) {
    int rc = QX_DEEP_COPY_TAGGED("setPOPOSigningKeyInput", input, m_poposkInput, 0);
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}

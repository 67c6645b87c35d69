#include "RPKIMessage.h"

RPKIMessage::RPKIMessage() : m_ucBitMask(0) { m_pszClassName = "RPKIMessage"; }

RPKIMessage::RPKIMessage(B514Q::ByteString& encoding) : RPKIMessage() { m_nErrorCode = fromASN1Object(encoding); }

RPKIMessage::~RPKIMessage() {}

const qx::RecordLayout& RPKIMessage::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RPKIMessage, m_header)
            .tag(ASN1_TAG_SEQUENCE, "header component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(RPKIMessage, m_body).fetchCode(6).decodeCode(7).encodeCode(2),
        QX_FIELD(RPKIMessage, m_protection).optionalContext(0, 0x01, qx::Tagging::Explicit).fetchCode(8).decodeCode(9).encodeCode(3),
        QX_FIELD(RPKIMessage, m_extraCerts)
            .optionalContext(1, 0x02, qx::Tagging::Explicit)
            .parentTagged()
            .fetchCode(10).decodeCode(11)
            .encodeCode(4),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 5).atLeast(2, "At least 2 components are required.", "asnSeq");
    return l;
}

int RPKIMessage::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RPKIMessage::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RPKIMessage::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

int RPKIMessage::setHeader(RPKIHeader* header) { return QX_DEEP_COPY("setHeader", header, m_header); }

int RPKIMessage::setBody(RPKIBody* body) { return QX_DEEP_COPY("setBody", body, m_body); }

void RPKIMessage::setProtection(B514Q::ByteString& protection) {
    m_protection.setBitString(protection, false);
    m_protection.setExplicit(0, 0x80);
    m_ucBitMask |= 0x01;
}

B514Q::ByteString& RPKIMessage::getProtection() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getProtection");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    if (!(m_ucBitMask & 0x01) || m_protection.getLength() <= 0) {
        failAndSetErrorCode("m_protection", 1, "The protection is not present.");
        return m_bsOutput;
    }
    int unused = 0;
    m_bsOutput = m_protection.getBitString(&unused);
    if (m_protection.getErrorCode() != 0) {
        m_bsOutput.empty();
        failAndSetErrorCode("m_protection", 1, m_protection.getErrorInfo());
    }
    return m_bsOutput;
}

int RPKIMessage::addExtraCerts(RCertificate* certificate) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "addExtraCerts");
    int rc = QX_APPEND_ENCODING(m_extraCerts, certificate);
    if (rc == 0) m_ucBitMask |= 0x02;
    return rc;
}

B514Q::ByteString& RPKIMessage::getExtraCerts(int index) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getExtraCerts");
    return copyEntry(m_extraCerts, "m_extraCerts", (m_ucBitMask & 0x02) ? index : -1, 1, true);
}

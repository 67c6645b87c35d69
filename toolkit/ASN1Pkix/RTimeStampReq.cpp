#include "RTimeStampReq.h"

RTimeStampReq::RTimeStampReq() : m_ucBitMask(0) {
    m_pszClassName = "RTimeStampReq";
    m_certReq.setBoolean(false);
}

RTimeStampReq::RTimeStampReq(B514Q::ByteString& encoding) : RTimeStampReq() { m_nErrorCode = fromASN1Object(encoding); }

RTimeStampReq::~RTimeStampReq() {}

const qx::RecordLayout& RTimeStampReq::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RTimeStampReq, m_version)
            .tag(ASN1_TAG_INTEGER, "version component is not ASN1_TAG_INTEGER.")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(RTimeStampReq, m_messageImprint)
            .tag(ASN1_TAG_SEQUENCE, "messageImprint component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(6).decodeCode(7).tagCode(8)
            .encodeCode(2),
        QX_FIELD(RTimeStampReq, m_reqPolicy).optionalUniversal(ASN1_TAG_OID, 0x01).fetchCode(9).decodeCode(10).encodeCode(3),
        QX_FIELD(RTimeStampReq, m_nonce).optionalUniversal(ASN1_TAG_INTEGER, 0x02).fetchCode(11).decodeCode(12).encodeCode(4),
        QX_FIELD(RTimeStampReq, m_certReq).optionalUniversal(ASN1_TAG_BOOLEAN, 0x04).fetchCode(13).decodeCode(14).encodeCode(5),
        QX_FIELD(RTimeStampReq, m_extensions)
            .optionalContext(0, 0x08, qx::Tagging::Implicit)
            .fetchCode(16).decodeCode(17)
            .encodeCode(6),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 7).atLeast(2, "At least 2 components are required.", "count");
    return l;
}

int RTimeStampReq::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RTimeStampReq::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// certReq is DEFAULT FALSE: a FALSE (content octet 00) is left out, unless
// components kept behind the fields follow it; any other value present is
// written as held. Left out before a kept BOOLEAN, the FALSE would make that
// BOOLEAN read as certReq; a content octet of 01, left out, would be lost.
B514Q::ByteString& RTimeStampReq::toASN1Object() {
    unsigned char mask = m_ucBitMask;
    const bool isFalse = m_certReq.getLength() > 0 && m_certReq.contentPtr()[0] == 0x00;
    if (isFalse && m_bsKeptComponents.getLength() == 0) mask = static_cast<unsigned char>(mask & ~0x04);
    return encodeFields(layout(), mask);
}

B514Q::ByteString& RTimeStampReq::getNonce() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getNonce");
    m_bsOutput.empty();
    if (!(m_ucBitMask & 0x02)) return m_bsOutput;
    if (m_nonce.getBigInteger(m_bsOutput, false) < 0) failAndSetErrorCode("m_nonce", 1, "Nonce is not negative");
    return m_bsOutput;
}

long RTimeStampReq::getIntNonce() { return (m_ucBitMask & 0x02) ? m_nonce.getInteger() : 0; }

bool RTimeStampReq::getCertReq() const { return (m_ucBitMask & 0x04) && m_certReq.getBoolean(); }

int RTimeStampReq::setVersion(long version) {
    m_version.setInteger(version);
    return 0;
}

int RTimeStampReq::setMessageImprint(RMessageImprint* imprint) {
    return QX_DEEP_COPY("setMessageImprint", imprint, m_messageImprint);
}

int RTimeStampReq::setReqPolicy(ASN1ObjectIdentifier* policy) {
    int rc = QX_DEEP_COPY("setReqPolicy", policy, m_reqPolicy);
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}

int RTimeStampReq::setNonce(B514Q::ByteString& nonce) {
    m_nonce.setBigInteger(nonce, 0);
    m_ucBitMask |= 0x02;
    return 0;
}

int RTimeStampReq::setNonce(long nonce) {
    m_nonce.setInteger(nonce);
    m_ucBitMask |= 0x02;
    return 0;
}

int RTimeStampReq::setCertReq(bool certReq) {
    m_certReq.setBoolean(certReq);
    m_ucBitMask |= 0x04;
    return 0;
}

int RTimeStampReq::setExtensions(RExtensions* extensions) {
    int rc = QX_DEEP_COPY_TAGGED("setExtensions", extensions, m_extensions, 0);
    if (rc == 0) m_ucBitMask |= 0x08;
    return rc;
}

#include "RAccuracy.h"

RAccuracy::RAccuracy() : m_ucBitMask(0) { m_pszClassName = "RAccuracy"; }

RAccuracy::RAccuracy(B514Q::ByteString& encoding) : RAccuracy() { m_nErrorCode = fromASN1Object(encoding); }

RAccuracy::~RAccuracy() {}

const qx::RecordLayout& RAccuracy::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RAccuracy, m_seconds).optionalUniversal(ASN1_TAG_INTEGER, 0x01).fetchCode(3).decodeCode(4).encodeCode(1),
        QX_FIELD(RAccuracy, m_millis).optionalContext(0, 0x02, qx::Tagging::Explicit).fetchCode(5).decodeCode(6).encodeCode(2),
        QX_FIELD(RAccuracy, m_micros).optionalContext(1, 0x04, qx::Tagging::Explicit).fetchCode(7).decodeCode(8).encodeCode(3),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 4);
    return l;
}

int RAccuracy::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RAccuracy::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RAccuracy::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

long RAccuracy::getSeconds() { return (m_ucBitMask & 0x01) ? m_seconds.getInteger() : 0; }
long RAccuracy::getMillis() { return (m_ucBitMask & 0x02) ? m_millis.getInteger() : 0; }
long RAccuracy::getMicros() { return (m_ucBitMask & 0x04) ? m_micros.getInteger() : 0; }

int RAccuracy::setValue(ASN1Integer& member, long value, int tagNo, unsigned char bit, const char* func,
                        const char* label) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, func);
    if (member.setInteger(value) != 0) return fail(label, 1, member.getErrorInfo());
    if (tagNo >= 0)
        member.setExplicit(tagNo, 0x80);
    else
        member.setPrimiviteType();
    m_ucBitMask |= bit;
    return 0;
}

int RAccuracy::setSeconds(long seconds) { return setValue(m_seconds, seconds, -1, 0x01, "setSeconds", "m_seconds"); }
int RAccuracy::setMillis(long millis) { return setValue(m_millis, millis, 0, 0x02, "setMillis", "m_millis"); }
int RAccuracy::setMicros(long micros) { return setValue(m_micros, micros, 1, 0x04, "setMicros", "m_micros"); }

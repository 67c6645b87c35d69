#include "RAuthorityKeyIdentifier.h"

namespace {

const char* const kPairLabel = "authorityCertIssuer and authorityCertSerialNumber";
const char* const kPairMessage =
    "authorityCertIssuer and authorityCertSerialNumber shall both be present or both be absent";

}  // namespace

RAuthorityKeyIdentifier::RAuthorityKeyIdentifier() : m_ucBitMask(0) { m_pszClassName = "RAuthorityKeyIdentifier"; }

RAuthorityKeyIdentifier::RAuthorityKeyIdentifier(B514Q::ByteString& encoding) : RAuthorityKeyIdentifier() {
    m_nErrorCode = fromASN1Object(encoding);
}

RAuthorityKeyIdentifier::~RAuthorityKeyIdentifier() {}

// keyIdentifier and the serial number keep the tagging they were read or set
// with; the issuer list is read IMPLICIT or from inside an EXPLICIT [1] and is
// given [1] IMPLICIT when encoding.
const qx::RecordLayout& RAuthorityKeyIdentifier::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RAuthorityKeyIdentifier, m_keyIdentifier)
            .optionalContext(0, 0x01, qx::Tagging::None)
            .fetchCode(2)
            .decodeCode(3)
            .encodeCode(1),
        QX_FIELD(RAuthorityKeyIdentifier, m_authorityCertIssuer)
            .optionalContext(1, 0x02, qx::Tagging::Implicit)
            .parentTagged()
            .implicitOrWrappedList()
            .fetchCode(4)
            .decodeCode(5)
            .encodeCode(2),
        QX_FIELD(RAuthorityKeyIdentifier, m_authorityCertSerialNumber)
            .optionalContext(2, 0x04, qx::Tagging::None)
            .fetchCode(6)
            .decodeCode(7)
            .encodeCode(3),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 5);
    return l;
}

int RAuthorityKeyIdentifier::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// The table, then the rule that the issuer and the serial number come together.
int RAuthorityKeyIdentifier::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    if (int rc = decodeFields(layout(), data, length, copy, &m_ucBitMask)) return rc;
    if (((m_ucBitMask & 0x02) != 0) != ((m_ucBitMask & 0x04) != 0)) return fail(kPairLabel, 4, kPairMessage);
    return 0;
}

B514Q::ByteString& RAuthorityKeyIdentifier::toASN1Object() {
    if (((m_ucBitMask & 0x02) != 0) != ((m_ucBitMask & 0x04) != 0)) {
        const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
        m_bsOutput.empty();
        failAndSetErrorCode(kPairLabel, 4, kPairMessage);
        return m_bsOutput;
    }
    return encodeFields(layout(), m_ucBitMask);
}

B514Q::ByteString& RAuthorityKeyIdentifier::getKeyIdentifier() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getKeyIdentifier");
    m_nErrorCode = 0;
    if (m_bsOutput.setBuffer(m_keyIdentifier.getValue().getBuffer(), m_keyIdentifier.getValue().getLength()) != 0) {
        failAndSetErrorCode("m_keyIdentifier", 1, "The memory allocation is failed.");
    }
    return m_bsOutput;
}

int RAuthorityKeyIdentifier::setKeyIdentifier(B514Q::ByteString& keyIdentifier) {
    m_keyIdentifier.setValue(keyIdentifier);
    m_keyIdentifier.setImplicit(0, 0x80);
    m_ucBitMask |= 0x01;
    return 0;
}

int RAuthorityKeyIdentifier::setAuthorityCertIssuer(RGeneralNames* issuer) {
    int rc = QX_DEEP_COPY("setAuthorityCertIssuer", issuer, m_authorityCertIssuer);
    if (rc != 0) return rc;
    m_ucBitMask |= 0x02;
    return 0;
}

B514Q::ByteString& RAuthorityKeyIdentifier::getAuthorityCertSerialNumber() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getAuthorityCertSerialNumber");
    m_nErrorCode = 0;
    if (m_authorityCertSerialNumber.getBigInteger(m_bsOutput, false) < 0) {
        failAndSetErrorCode("m_authorityCertSerialNumber", 1, "Serial Number is Negative");
    }
    return m_bsOutput;
}

long RAuthorityKeyIdentifier::getIntAuthorityCertSerialNumber() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getIntAuthorityCertSerialNumber");
    m_nErrorCode = 0;
    long v = m_authorityCertSerialNumber.getInteger();
    if (m_authorityCertSerialNumber.getErrorCode() != 0) {
        failAndSetErrorCode("m_authorityCertSerialNumber", 1, m_authorityCertSerialNumber.getErrorInfo());
        return -1;
    }
    return v;
}

int RAuthorityKeyIdentifier::setAuthorityCertSerialNumber(B514Q::ByteString& serial) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setAuthorityCertSerialNumber");
    if (serial.getLength() <= 0) return fail("m_authorityCertSerialNumber", 1, "The INTEGER octets are empty.");
    m_authorityCertSerialNumber.setBigInteger(serial, 0);
    m_authorityCertSerialNumber.setImplicit(2, 0x80);
    m_ucBitMask |= 0x04;
    return 0;
}

int RAuthorityKeyIdentifier::setAuthorityCertSerialNumber(long serial) {
    m_authorityCertSerialNumber.setInteger(serial);
    m_authorityCertSerialNumber.setImplicit(2, 0x80);
    m_ucBitMask |= 0x04;
    return 0;
}

#include "RAuthorityKeyIdentifier.h"

#include "ASN1Sequence.h"
#include "DerCursor.h"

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
// with; the issuer list is given [1] IMPLICIT when encoding.
const qx::RecordLayout& RAuthorityKeyIdentifier::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RAuthorityKeyIdentifier, m_keyIdentifier)
            .optionalContext(0, 0x01, qx::Tagging::Implicit)
            .fetchCode(2)
            .decodeCode(3)
            .encodeCode(1),
        QX_FIELD(RAuthorityKeyIdentifier, m_authorityCertIssuer)
            .optionalContext(1, 0x02, qx::Tagging::Implicit)
            .parentTagged()
            .fetchCode(4)
            .decodeCode(5)
            .encodeCode(2),
        QX_FIELD(RAuthorityKeyIdentifier, m_authorityCertSerialNumber)
            .optionalContext(2, 0x04, qx::Tagging::Implicit)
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

// The [1] component: the IMPLICIT form (the GeneralName elements directly
// inside [1]) or an EXPLICIT wrapper around a SEQUENCE OF GeneralName. A
// GeneralName never starts with a universal SEQUENCE, so the first content
// octet tells the two apart.
int RAuthorityKeyIdentifier::decodeIssuer(const unsigned char* p, int len, bool copy) {
    qx::DerCursor component(p, len);
    if (component.skipHeader(nullptr) && component.peekIdentifier() == 0x30) {
        // EXPLICIT: decode the inner SEQUENCE OF as an untagged list
        return m_authorityCertIssuer.fromASN1Object(component.position(), static_cast<int>(component.remaining()),
                                                    copy);
    }
    m_authorityCertIssuer.setImplicitType();
    return m_authorityCertIssuer.fromASN1Object(p, len, copy);
}

// Decoded by hand over its field table: the [1] issuer list comes IMPLICIT
// or as an EXPLICIT wrapper around a SEQUENCE OF (decodeIssuer), a field shape
// the skeleton does not have.
int RAuthorityKeyIdentifier::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    const qx::RecordLayout& L = layout();
    ASN1Sequence asnSeq;
    if (asnSeq.fromASN1Object(data, length, copy) != 0) {
        setErrorInfo(L.file, L.countLine, m_pszClassName, m_pszFuncName, "asnSeq", 1, asnSeq.getErrorInfo());
        return 1;
    }
    keepTaggingOf(asnSeq);
    const int n = asnSeq.getComponentCount();
    int i = 0;
    for (int k = 0; k < L.fieldCount; ++k) {
        const qx::FieldSpec& f = L.fields[k];
        if (!(i < n && asnSeq.getTag(i) == -2 && asnSeq.getOptionNo(i) == f.contextTag)) continue;
        unsigned char* p = nullptr;
        int len = 0;
        if (asnSeq.getComponent(i, &p, &len) != 0) {
            setErrorInfo(L.file, f.line, m_pszClassName, m_pszFuncName, "asnSeq", f.codeFetch, asnSeq.getErrorInfo());
            return f.codeFetch;
        }
        void* m = f.locate(this);
        const int rc = (m == &m_authorityCertIssuer) ? decodeIssuer(p, len, copy) : f.ops->decode(m, p, len, copy);
        if (rc != 0) {
            setErrorInfo(L.file, f.line, m_pszClassName, m_pszFuncName, f.label, f.codeDecode, f.ops->errorInfo(m));
            return f.codeDecode;
        }
        m_ucBitMask |= f.bit;
        ++i;
    }
    if (((m_ucBitMask & 0x02) != 0) != ((m_ucBitMask & 0x04) != 0)) {
        QX_REC_FAIL(kPairLabel, 4, kPairMessage);
        return 4;
    }
    return 0;
}

B514Q::ByteString& RAuthorityKeyIdentifier::toASN1Object() {
    if (((m_ucBitMask & 0x02) != 0) != ((m_ucBitMask & 0x04) != 0)) {
        const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
        m_bsOutput.empty();
        QX_REC_FAIL(kPairLabel, 4, kPairMessage);
        m_nErrorCode = 4;
        return m_bsOutput;
    }
    return encodeFields(layout(), m_ucBitMask);
}

B514Q::ByteString& RAuthorityKeyIdentifier::getKeyIdentifier() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getKeyIdentifier");
    m_nErrorCode = 0;
    if (m_bsOutput.setBuffer(m_keyIdentifier.getValue().getBuffer(), m_keyIdentifier.getValue().getLength()) != 0) {
        QX_REC_FAIL("m_keyIdentifier", 1, "The memory allocation is failed.");
        m_nErrorCode = 1;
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
        QX_REC_FAIL("m_authorityCertSerialNumber", 1, "Serial Number is Negative");
        m_nErrorCode = 1;
    }
    return m_bsOutput;
}

long RAuthorityKeyIdentifier::getIntAuthorityCertSerialNumber() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getIntAuthorityCertSerialNumber");
    m_nErrorCode = 0;
    long v = m_authorityCertSerialNumber.getInteger();
    if (m_authorityCertSerialNumber.getErrorCode() != 0) {
        QX_REC_FAIL("m_authorityCertSerialNumber", 1, m_authorityCertSerialNumber.getErrorInfo());
        m_nErrorCode = 1;
        return -1;
    }
    return v;
}

int RAuthorityKeyIdentifier::setAuthorityCertSerialNumber(B514Q::ByteString& serial) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setAuthorityCertSerialNumber");
    if (serial.getLength() <= 0) {
        QX_REC_FAIL("m_authorityCertSerialNumber", 1, "The INTEGER octets are empty.");
        return 1;
    }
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

#include "RIssuerAndSerialNumber.h"

#include "ASN1Null.h"
#include "ASN1Sequence.h"
#include "UDNSettings.h"

RIssuerAndSerialNumber::RIssuerAndSerialNumber() : m_ucBitMask(0) { m_pszClassName = "RIssuerAndSerialNumber"; }

RIssuerAndSerialNumber::RIssuerAndSerialNumber(B514Q::ByteString& encoding) : RIssuerAndSerialNumber() {
    m_nErrorCode = fromASN1Object(encoding);
}

RIssuerAndSerialNumber::~RIssuerAndSerialNumber() {}

int RIssuerAndSerialNumber::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Hand-written: the issuer is a Name or a NULL in its place (the NULL leaves
// bit 0x01 clear), an alternative of two universal types in one field.
int RIssuerAndSerialNumber::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    ASN1Sequence asnSeq;
    if (asnSeq.fromASN1Object(data, length, copy) != 0) return fail("asnSeq", 1, asnSeq.getErrorInfo());
    keepTaggingOf(asnSeq);
    unsigned char* p = nullptr;
    int len = 0;
    const int issuerTag = asnSeq.getTag(0);
    if (issuerTag == ASN1_TAG_SEQUENCE) {
        if (asnSeq.getComponent(0, &p, &len) != 0) return fail("asnSeq", 2, asnSeq.getErrorInfo());
        if (m_issuer.fromASN1Object(p, len, copy) != 0) return fail("m_issuer", 3, m_issuer.getErrorInfo());
        m_ucBitMask |= 0x01;
    } else if (issuerTag != ASN1_TAG_NULLTAG) {
        return fail("asnSeq", 4, "issuer component is not ASN1_TAG_SEQUENCE or ASN1_TAG_NULLTAG.");
    }
    if (int rc = QX_READ_COMPONENT(asnSeq, 1, m_serialNumber,
                                   qx::component()
                                       .tag(ASN1_TAG_INTEGER, "serialNumber component is not ASN1_TAG_INTEGER.")
                                       .fetchCode(5)
                                       .decodeCode(6)
                                       .tagCode(7),
                                   copy))
        return rc;
    return QX_KEEP_REST(asnSeq, 2, false);
}

B514Q::ByteString& RIssuerAndSerialNumber::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    ASN1Sequence asnSeq;
    if (m_ucBitMask & 0x01) {
        B514Q::ByteString& issuer = m_issuer.toASN1Object();
        if (m_issuer.getErrorCode() != 0) {
            failAndSetErrorCode("m_issuer", 1, m_issuer.getErrorInfo());
            return m_bsOutput;
        }
        if (asnSeq.addComponent(issuer, -1) != 0) {
            failAndSetErrorCode("asnSeq", 3, asnSeq.getErrorInfo());
            return m_bsOutput;
        }
    } else {
        ASN1Null asnNull;
        B514Q::ByteString& nullTlv = asnNull.toASN1Object();
        if (asnNull.getErrorCode() != 0 || asnSeq.addComponent(nullTlv, -1) != 0) {
            failAndSetErrorCode("m_issuer", 1, asnNull.getErrorInfo());
            return m_bsOutput;
        }
    }
    B514Q::ByteString& serial = m_serialNumber.toASN1Object();
    if (m_serialNumber.getErrorCode() != 0) {
        failAndSetErrorCode("m_serialNumber", 2, m_serialNumber.getErrorInfo());
        return m_bsOutput;
    }
    if (asnSeq.addComponent(serial, -1) != 0 ||
        (m_bsKeptComponents.getLength() > 0 && asnSeq.addComponent(m_bsKeptComponents, -1) != 0)) {
        failAndSetErrorCode("asnSeq", 3, asnSeq.getErrorInfo());
        return m_bsOutput;
    }
    applyOwnTagging(asnSeq);
    m_bsOutput = asnSeq.toASN1Object();
    if (asnSeq.getErrorCode() != 0) {
        failAndSetErrorCode("asnSeq", 3, asnSeq.getErrorInfo());
        m_bsOutput.empty();
    }
    return m_bsOutput;
}

int RIssuerAndSerialNumber::setIssuer(RRDNSequence* issuer) {
    int rc = QX_DEEP_COPY("setIssuer", issuer, m_issuer);
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}

int RIssuerAndSerialNumber::setIssuer(B514Q::ByteString& nameDer) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setIssuer");
    // Tried on a scratch record first, so a refused name leaves the issuer as it was.
    RRDNSequence trial;
    if (trial.fromASN1Object(nameDer) != 0) return fail("m_issuer", 1, trial.getErrorInfo());
    m_issuer.fromASN1Object(nameDer);
    m_ucBitMask |= 0x01;
    return 0;
}

B514Q::ByteString& RIssuerAndSerialNumber::getSerialNumber(bool keepSign) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSerialNumber");
    m_nErrorCode = 0;
    if (m_serialNumber.getBigInteger(m_bsOutput, keepSign) < 0) {
        failAndSetErrorCode("m_serialNumber", 1, "The serial number is negative.");
    }
    return m_bsOutput;
}

B514Q::ByteString& RIssuerAndSerialNumber::getSerialNumberValue() {
    m_nErrorCode = 0;
    return m_serialNumber.getValue();
}

long RIssuerAndSerialNumber::getIntSerialNumber() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getIntSerialNumber");
    m_nErrorCode = 0;
    long v = m_serialNumber.getInteger();
    if (m_serialNumber.getErrorCode() != 0) {
        failAndSetErrorCode("m_serialNumber", 1, m_serialNumber.getErrorInfo());
        return -1;
    }
    return v;
}

int RIssuerAndSerialNumber::setSerialNumber(B514Q::ByteString& octets) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSerialNumber");
    if (octets.getLength() <= 0) return fail("m_serialNumber", 1, "The serial number has no octets.");
    return m_serialNumber.setBigInteger(octets, 0);
}

int RIssuerAndSerialNumber::setSerialNumber(long value) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSerialNumber");
    return m_serialNumber.setInteger(value);
}

namespace {

// The magnitude octets of an INTEGER content: one leading sign octet dropped.
void magnitude(const unsigned char* p, long n, const unsigned char** out, long* outLen) {
    if (n > 1 && (p[0] == 0x00 || p[0] == 0xFF)) {
        ++p;
        --n;
    }
    *out = p;
    *outLen = n;
}

}  // namespace

bool RIssuerAndSerialNumber::matches(RRDNSequence* certIssuer, B514Q::ByteString& certSerial) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "matches");
    if (!(m_ucBitMask & 0x01) || m_issuer.count() == 0 || !certIssuer) return false;
    if (m_serialNumber.getLength() <= 0 || certSerial.getLength() <= 0) return false;
    const unsigned char* a = nullptr;
    const unsigned char* b = nullptr;
    long an = 0, bn = 0;
    B514Q::ByteString& own = m_serialNumber.getValue();
    magnitude(own.getBuffer(), own.getLength(), &a, &an);
    magnitude(certSerial.getBuffer(), certSerial.getLength(), &b, &bn);
    if (an != bn || B514Q::ByteString(a, an) != B514Q::ByteString(b, bn)) return false;
    if (certIssuer->count() == 0) return false;
    return UDNSettings::CompareNameStrict(&m_issuer, certIssuer) == 0;
}

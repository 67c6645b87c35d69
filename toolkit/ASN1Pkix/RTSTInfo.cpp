#include "RTSTInfo.h"

#include "DerCursor.h"

RTSTInfo::RTSTInfo() : m_ucBitMask(0) {
    m_pszClassName = "RTSTInfo";
    m_ordering.setBoolean(false);
}

RTSTInfo::RTSTInfo(B514Q::ByteString& encoding) : RTSTInfo() { m_nErrorCode = fromASN1Object(encoding); }

RTSTInfo::~RTSTInfo() {}

// The tsa is the parent's [0] EXPLICIT around the GeneralName CHOICE: the
// name record, given that tag, takes the wrapper off when reading and puts it
// on when writing.
const qx::RecordLayout& RTSTInfo::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RTSTInfo, m_version)
            .tag(ASN1_TAG_INTEGER, "version component is not ASN1_TAG_INTEGER.")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(RTSTInfo, m_policy).tag(ASN1_TAG_OID, "policy component is not ASN1_TAG_OID.").fetchCode(6).decodeCode(7).tagCode(8).encodeCode(2),
        QX_FIELD(RTSTInfo, m_messageImprint)
            .tag(ASN1_TAG_SEQUENCE, "messageImprint component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(9).decodeCode(10).tagCode(11)
            .encodeCode(3),
        QX_FIELD(RTSTInfo, m_serialNumber)
            .tag(ASN1_TAG_INTEGER, "serialNumber component is not ASN1_TAG_INTEGER.")
            .fetchCode(12).decodeCode(13).tagCode(14)
            .encodeCode(4),
        QX_FIELD_CHECKED_TIME(RTSTInfo, m_genTime)
            .tag(ASN1_TAG_GENERALIZEDTIME, "genTime component is not ASN1_TAG_GENERALIZEDTIME.")
            .fetchCode(15).decodeCode(16).tagCode(17)
            .encodeCode(5),
        QX_FIELD(RTSTInfo, m_accuracy).optionalUniversal(ASN1_TAG_SEQUENCE, 0x01).fetchCode(18).decodeCode(19).encodeCode(6),
        QX_FIELD(RTSTInfo, m_ordering).optionalUniversal(ASN1_TAG_BOOLEAN, 0x02).fetchCode(20).decodeCode(21).encodeCode(7),
        QX_FIELD(RTSTInfo, m_nonce).optionalUniversal(ASN1_TAG_INTEGER, 0x04).fetchCode(23).decodeCode(24).encodeCode(8),
        QX_FIELD(RTSTInfo, m_tsa)
            .optionalContext(0, 0x08, qx::Tagging::Explicit)
            .parentTagged()
            .fetchCode(25).decodeCode(27)
            .encodeCode(10),
        QX_FIELD(RTSTInfo, m_extensions)
            .optionalContext(1, 0x10, qx::Tagging::Implicit)
            .fetchCode(28).decodeCode(29)
            .encodeCode(11),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 12).atLeast(5, "At least 5 components are required.", "count");
    return l;
}

int RTSTInfo::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    int rc = decodeFields(layout(), data, length, copy, &m_ucBitMask);
    if (rc != 0) return rc;
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    if (m_genTime.getFractionDigits() > kMaxFractionDigits) {
        return fail("m_genTime", 16, "The fraction of genTime has more than 6 digits.");
    }
    if (m_ucBitMask & 0x08) return checkTsaWrapper(data, length);
    return 0;
}

// The [0] around the tsa holds exactly one name: a wrapper the name record
// could not take off (another or a second element inside) is refused as the
// GeneralName it does not hold.
int RTSTInfo::checkTsaWrapper(const unsigned char* data, int length) {
    qx::DerCursor in(data, length);
    qx::DerElement outer, e;
    if (!in.next(&outer) || !outer.constructed()) return 0;  // read by decodeFields already
    qx::DerCursor fields(outer.content, outer.contentLength);
    while (fields.next(&e)) {
        if (e.tagClass() != 0x80 || !e.constructed() || e.tagNumber != 0) continue;
        RGeneralName name;
        if (!qx::isSingleElement(e.content, e.contentLength) ||
            name.fromASN1Object(e.content, static_cast<int>(e.contentLength), true) != 0) {
            return fail("m_tsa", 27, name.getErrorInfo());
        }
        return 0;
    }
    return 0;
}

int RTSTInfo::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RTSTInfo::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

B514Q::ByteString& RTSTInfo::getPolicy() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getPolicy");
    m_bsOutput = m_policy.getOID(' ');
    if (m_policy.getErrorCode() != 0) failAndSetErrorCode("m_policy", 1, m_policy.getErrorInfo());
    return m_bsOutput;
}

int RTSTInfo::getSerialNumber(B514Q::ByteString* serial) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSerialNumber");
    B514Q::ByteString octets;
    if (m_serialNumber.getBigInteger(octets, false) < 0) {
        return fail("m_serialNumber", 1, "serial number is not negative");
    }
    if (serial) *serial = octets;
    return 0;
}

long RTSTInfo::getGenTimeMicroSecond() const {
    long fraction = m_genTime.getMicroSecod();
    int digits = m_genTime.getFractionDigits();
    if (digits <= 0 || digits > kMaxFractionDigits) return 0;
    for (int i = digits; i < kMaxFractionDigits; ++i) fraction *= 10;
    return fraction;
}

bool RTSTInfo::getOrdering() const { return (m_ucBitMask & 0x02) && m_ordering.getBoolean(); }

B514Q::ByteString& RTSTInfo::getNonce() {
    m_bsOutput.empty();
    if (m_ucBitMask & 0x04) m_nonce.getBigInteger(m_bsOutput, false);
    return m_bsOutput;
}

int RTSTInfo::setVersion(long version) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setVersion");
    if (version != 1) return fail("version", 1, "version is not 1.");
    if (m_version.setInteger(version) != 0) return fail("m_version", 2, m_version.getErrorInfo());
    return 0;
}

int RTSTInfo::setPolicy(B514Q::ByteString& oidText) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setPolicy");
    if (m_policy.setOID(oidText) != 0) return fail("m_policy", 1, m_policy.getErrorInfo());
    return 0;
}

int RTSTInfo::setMessageImprint(RMessageImprint* imprint) {
    return QX_DEEP_COPY("setMessageImprint", imprint, m_messageImprint);
}

int RTSTInfo::setSerialNumber(B514Q::ByteString& serial) {
    m_serialNumber.setBigInteger(serial, 0);
    return 0;
}

int RTSTInfo::setGenTime(long t, long microSeconds) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setGenTime");
    if (microSeconds < 0 || microSeconds > 999999) {
        return fail("m_genTime", 1, "The fraction is not between 0 and 999999 microseconds.");
    }
    // DER: no trailing zeros in the fraction, so .500000 is written .5.
    long fraction = microSeconds;
    int digits = kMaxFractionDigits;
    while (fraction > 0 && fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    if (m_genTime.setGMTTime(t, fraction, fraction > 0 ? digits : 0) != 0) {
        return fail("m_genTime", 1, m_genTime.getErrorInfo());
    }
    return 0;
}

int RTSTInfo::setAccuracy(RAccuracy* accuracy) {
    int rc = QX_DEEP_COPY("setAccuracy", accuracy, m_accuracy);
    if (rc == 0) m_ucBitMask |= 0x01;
    return rc;
}

int RTSTInfo::setOrdering(bool ordering) {
    m_ordering.setBoolean(ordering);
    m_ucBitMask |= 0x02;
    return 0;
}

int RTSTInfo::setNonce(B514Q::ByteString& nonce) {
    m_nonce.setBigInteger(nonce, 0);
    m_ucBitMask |= 0x04;
    return 0;
}

int RTSTInfo::setTsa(RGeneralName* tsa) {
    int rc = QX_DEEP_COPY("setTsa", tsa, m_tsa);
    if (rc == 0) m_ucBitMask |= 0x08;
    return rc;
}

int RTSTInfo::setExtensions(RExtensions* extensions) {
    int rc = QX_DEEP_COPY_TAGGED("setExtensions", extensions, m_extensions, 1);
    if (rc == 0) m_ucBitMask |= 0x10;
    return rc;
}

#include "RPrivateKeyInfo.h"

// The version starts as 0, so that a key info built without setVersion is
// written with an INTEGER a reader accepts, not one of no octets.
RPrivateKeyInfo::RPrivateKeyInfo() : m_ucBitMask(0) {
    m_pszClassName = "RPrivateKeyInfo";
    m_version.setInteger(0);
}

RPrivateKeyInfo::RPrivateKeyInfo(B514Q::ByteString& encoding) : RPrivateKeyInfo() {
    m_nErrorCode = fromASN1Object(encoding);
}

RPrivateKeyInfo::~RPrivateKeyInfo() {}

const qx::RecordLayout& RPrivateKeyInfo::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RPrivateKeyInfo, m_version)
            .tag(ASN1_TAG_INTEGER, "version component is not ASN1_TAG_INTEGER.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(RPrivateKeyInfo, m_privateKeyAlgorithm)
            .tag(ASN1_TAG_SEQUENCE, "privateKeyAlgorithm component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(6)
            .decodeCode(7)
            .tagCode(8)
            .encodeCode(2),
        QX_FIELD(RPrivateKeyInfo, m_privateKey)
            .tag(ASN1_TAG_OCTETSTRING, "privateKey component is not ASN1_TAG_OCTETSTRING.")
            .fetchCode(9)
            .decodeCode(10)
            .tagCode(11)
            .encodeCode(3),
        QX_FIELD(RPrivateKeyInfo, m_attributes)
            .optionalContext(0, 0x01, qx::Tagging::Implicit)
            .parentTagged()
            .fetchCode(12)
            .decodeCode(13)
            .encodeCode(4),
    };
    static const qx::RecordLayout l = QX_LAYOUT(fields, 5).atLeast(3, "At least 3 components are required.");
    return l;
}

int RPrivateKeyInfo::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    m_attributes.clear();
    m_attributes.setPrimiviteType();
    return decodeFields(layout(), data, length, copy, &m_ucBitMask);
}

int RPrivateKeyInfo::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RPrivateKeyInfo::toASN1Object() { return encodeFields(layout(), m_ucBitMask); }

long RPrivateKeyInfo::getVersion() { return QX_INT_VALUE("getVersion", m_version); }

int RPrivateKeyInfo::setVersion(long version) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setVersion");
    if (static_cast<unsigned long>(version) > 4) return fail("version", 1, "Data version is incorrect.");
    return m_version.setInteger(version);
}

int RPrivateKeyInfo::setPrivateKeyAlgorithm(RAlgorithmIdentifier* algorithm) {
    return QX_DEEP_COPY("setPrivateKeyAlgorithm", algorithm, m_privateKeyAlgorithm);
}

B514Q::ByteString& RPrivateKeyInfo::getPrivateKey() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getPrivateKey");
    m_nErrorCode = 0;
    m_bsOutput = m_privateKey.getValue();
    if (m_privateKey.getErrorCode() > 0) failAndSetErrorCode("m_privateKey", 1, m_privateKey.getErrorInfo());
    return m_bsOutput;
}

int RPrivateKeyInfo::setPrivateKey(B514Q::ByteString& key) { return m_privateKey.setValue(key); }

RPKCS12Attributes* RPrivateKeyInfo::getAttributes() {
    m_nErrorCode = 0;
    return &m_attributes;
}

// The list is copied element by element: a list taken from another record's
// [0] IMPLICIT field encodes with that tag, which a plain decode would read
// as an EXPLICIT wrapper.
int RPrivateKeyInfo::setAttributes(RPKCS12Attributes* attributes) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setAttributes");
    if (!attributes) return fail("data", 1, "The argument is NULL pointer.");
    attributes->toASN1Object();
    if (attributes->getErrorCode() > 0) return fail("data", 1, attributes->getErrorInfo());
    RPKCS12Attributes trial;
    for (int i = 0; i < attributes->count(); ++i) {
        B514Q::ByteString& element = attributes->get(i);
        if (attributes->getErrorCode() != 0 || trial.add(element) != 0) {
            return fail("m_attributes", 2, trial.getErrorInfo());
        }
    }
    m_bsOutput = trial.toASN1Object();
    if (trial.getErrorCode() != 0 || m_attributes.fromASN1Object(m_bsOutput) != 0) {
        return fail("m_attributes", 2, trial.getErrorInfo());
    }
    m_ucBitMask |= 0x01;
    return 0;
}

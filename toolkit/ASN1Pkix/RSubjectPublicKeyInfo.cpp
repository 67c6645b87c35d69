#include "RSubjectPublicKeyInfo.h"

RSubjectPublicKeyInfo::RSubjectPublicKeyInfo() { m_pszClassName = "RSubjectPublicKeyInfo"; }

RSubjectPublicKeyInfo::RSubjectPublicKeyInfo(B514Q::ByteString& encoding) : RSubjectPublicKeyInfo() {
    m_nErrorCode = fromASN1Object(encoding);
}

RSubjectPublicKeyInfo::~RSubjectPublicKeyInfo() {}

const qx::RecordLayout& RSubjectPublicKeyInfo::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RSubjectPublicKeyInfo, m_algorithm)
            .tag(ASN1_TAG_SEQUENCE, "algorithm component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(RSubjectPublicKeyInfo, m_subjectPublicKey)
            .tag(ASN1_TAG_BITSTRING, "subjectPublicKey component is not ASN1_TAG_BITSTRING.")
            .fetchCode(6)
            .decodeCode(7)
            .tagCode(8)
            .encodeCode(2),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 3).exactly(2, "The number of components is not 2.").implicitType().tagAfterCount();
    return l;
}

int RSubjectPublicKeyInfo::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int RSubjectPublicKeyInfo::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RSubjectPublicKeyInfo::toASN1Object() { return encodeFields(layout(), 0); }

int RSubjectPublicKeyInfo::setAlgorithm(RAlgorithmIdentifier* algorithm) {
    return QX_DEEP_COPY("setAlgorithm", algorithm, m_algorithm);
}

B514Q::ByteString& RSubjectPublicKeyInfo::getSubjectPublicKey() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "getSubjectPublicKey");
    m_nErrorCode = 0;
    int unused = 0;
    m_bsOutput = m_subjectPublicKey.getBitString(&unused);
    if (m_subjectPublicKey.getErrorCode() != 0) {
        failAndSetErrorCode("m_subjectPublicKey", 1, m_subjectPublicKey.getErrorInfo());
    }
    return m_bsOutput;
}

int RSubjectPublicKeyInfo::setSubjectPublicKey(B514Q::ByteString& key) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setSubjectPublicKey");
    if (m_subjectPublicKey.setBitString(key, false) != 0) {
        return fail("m_subjectPublicKey", 1, m_subjectPublicKey.getErrorInfo());
    }
    return 0;
}

#include "RPBES2_params.h"

RPBES2_params::RPBES2_params() { m_pszClassName = "RPBES2_params"; }

RPBES2_params::RPBES2_params(B514Q::ByteString& encoding) : RPBES2_params() { m_nErrorCode = fromASN1Object(encoding); }

RPBES2_params::~RPBES2_params() {}

const qx::RecordLayout& RPBES2_params::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RPBES2_params, m_keyDerivationFunc)
            .tag(ASN1_TAG_SEQUENCE, "keyDerivationFunc component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(3)
            .decodeCode(4)
            .tagCode(5)
            .encodeCode(1),
        QX_FIELD(RPBES2_params, m_encryptionScheme)
            .tag(ASN1_TAG_SEQUENCE, "encryptionScheme component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(6)
            .decodeCode(7)
            .tagCode(8)
            .encodeCode(2),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 3).exactly(2, "The number of components is not 2.", "asnSeq").tagAfterCount();
    return l;
}

int RPBES2_params::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeFields(layout(), data, length, copy, nullptr);
}

int RPBES2_params::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

B514Q::ByteString& RPBES2_params::toASN1Object() { return encodeFields(layout(), 0); }

int RPBES2_params::setKeyDerivationFunc(RAlgorithmIdentifier* algorithm) {
    return QX_DEEP_COPY("setKeyDerivationFunc", algorithm, m_keyDerivationFunc);
}

int RPBES2_params::setEncryptionScheme(RAlgorithmIdentifier* algorithm) {
    return QX_DEEP_COPY("setEncryptionScheme", algorithm, m_encryptionScheme);
}

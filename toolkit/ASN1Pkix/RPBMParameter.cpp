#include "RPBMParameter.h"

RPBMParameter::RPBMParameter() { m_pszClassName = "RPBMParameter"; }

RPBMParameter::RPBMParameter(B514Q::ByteString& encoding) : RPBMParameter() { m_nErrorCode = fromASN1Object(encoding); }

RPBMParameter::~RPBMParameter() {}

const qx::RecordLayout& RPBMParameter::layout() {
    static const qx::FieldSpec fields[] = {
        QX_FIELD(RPBMParameter, m_salt)
            .tag(ASN1_TAG_OCTETSTRING, "salt component is not ASN1_TAG_OCTECSTRING.")
            .fetchCode(3).decodeCode(4).tagCode(5)
            .encodeCode(1),
        QX_FIELD(RPBMParameter, m_owf)
            .tag(ASN1_TAG_SEQUENCE, "owf component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(6).decodeCode(7).tagCode(8)
            .encodeCode(2),
        QX_FIELD(RPBMParameter, m_iterationCount)
            .tag(ASN1_TAG_INTEGER, "iterationCount component is not ASN1_TAG_INTEGER.")
            .fetchCode(9).decodeCode(10).tagCode(11)
            .encodeCode(3),
        QX_FIELD(RPBMParameter, m_mac)
            .tag(ASN1_TAG_SEQUENCE, "mac component is not ASN1_TAG_SEQUENCE.")
            .fetchCode(12).decodeCode(13).tagCode(14)
            .encodeCode(4),
    };
    static const qx::RecordLayout l =
        QX_LAYOUT(fields, 5).exactly(4, "The number of components is not 4.", "asnSeq").tagAfterCount();
    return l;
}

int RPBMParameter::fromASN1Object(B514Q::ByteString& encoding) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    int rc = decodeFields(layout(), encoding.getBuffer(), static_cast<int>(encoding.getLength()), true, nullptr);
    if (rc != 0) return rc;
    if (!iterationCountInRange(m_iterationCount)) {
        return fail("m_iterationCount", 15, "The iteration count is out of range.");
    }
    return 0;
}

B514Q::ByteString& RPBMParameter::toASN1Object() { return encodeFields(layout(), 0); }

int RPBMParameter::setSalt(B514Q::ByteString& salt) {
    m_salt.setValue(salt);
    return 0;
}

int RPBMParameter::setOWF(RAlgorithmIdentifier* owf) { return QX_DEEP_COPY("setOWF", owf, m_owf); }

long RPBMParameter::getIterationCount() { return m_iterationCount.getInteger(); }

int RPBMParameter::setIterationCount(long count) {
    m_iterationCount.setInteger(count);
    return 0;
}

int RPBMParameter::setMAC(RAlgorithmIdentifier* mac) { return QX_DEEP_COPY("setMAC", mac, m_mac); }

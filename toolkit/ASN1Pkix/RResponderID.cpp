#include "RResponderID.h"

RResponderID::RResponderID() : m_ucBitMask(CHOICE_NONE) { m_pszClassName = "RResponderID"; }

RResponderID::RResponderID(B514Q::ByteString& encoding) : RResponderID() { m_nErrorCode = fromASN1Object(encoding); }

RResponderID::~RResponderID() {}

int RResponderID::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Decoded by hand: the CHOICE table keeps the chosen alternative as its TLV;
// this CHOICE decodes each alternative into a member of its own type
// (the chosen member reads the whole element, its [n] unwrapped).
int RResponderID::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    // A CHOICE has no tagging of its own: none is taken over from the input.
    m_ucTaggedType = 0;
    long tagNo = -1;
    if (int rc = QX_CHOICE_TAG(data, length, 1, &tagNo)) return rc;
    m_ucBitMask = static_cast<unsigned char>(tagNo < 0 ? 255 : (tagNo & 0xFF));
    if (tagNo == 1) {
        if (m_byName.fromASN1Object(data, length, copy) != 0) {
            QX_REC_FAIL("m_byName", 2, m_byName.getErrorInfo());
            return 2;
        }
        return 0;
    }
    if (tagNo == 2) {
        if (m_byKey.fromASN1Object(data, length, copy) != 0) {
            QX_REC_FAIL("m_byKey", 3, m_byKey.getErrorInfo());
            return 3;
        }
        return 0;
    }
    QX_REC_FAIL("m_ucBitMask", 4, "Unknown component is chosen.");
    return 4;
}

B514Q::ByteString& RResponderID::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    if (m_ucBitMask == CHOICE_BY_NAME) {
        m_byName.setExplicit(1, 0x80);
        B514Q::ByteString& enc = m_byName.toASN1Object();
        if (m_byName.getErrorCode() != 0) return QX_ENCODE_FAIL("m_byName", 1, m_byName.getErrorInfo());
        m_bsOutput = enc;
        return m_bsOutput;
    }
    if (m_ucBitMask == CHOICE_BY_KEY) {
        m_byKey.setExplicit(2, 0x80);
        B514Q::ByteString& enc = m_byKey.toASN1Object();
        if (m_byKey.getErrorCode() != 0) return QX_ENCODE_FAIL("m_byKey", 2, m_byKey.getErrorInfo());
        m_bsOutput = enc;
        return m_bsOutput;
    }
    return QX_ENCODE_FAIL("m_ucBitMask", 3, "Any component is not chosen.");
}

int RResponderID::setByName(RRDNSequence* name) {
    int rc = QX_DEEP_COPY("setByName", name, m_byName);
    if (rc == 0) m_ucBitMask = CHOICE_BY_NAME;
    return rc;
}

B514Q::ByteString& RResponderID::getByKey() {
    m_nErrorCode = 0;
    return m_byKey.getValue();
}

int RResponderID::setByKey(B514Q::ByteString& keyHash) {
    m_byKey.setValue(keyHash);
    m_ucBitMask = CHOICE_BY_KEY;
    return 0;
}

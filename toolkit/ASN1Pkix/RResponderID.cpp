#include "RResponderID.h"

RResponderID::RResponderID() : m_ucBitMask(CHOICE_NONE) { m_pszClassName = "RResponderID"; }

RResponderID::RResponderID(B514Q::ByteString& encoding) : RResponderID() { m_nErrorCode = fromASN1Object(encoding); }

RResponderID::~RResponderID() {}

int RResponderID::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

const qx::DecodedChoiceLayout& RResponderID::layout() {
    static const qx::DecodedAlternative alternatives[] = {
        QX_ALTERNATIVE(RResponderID, m_byName).chosenBy(1, CHOICE_BY_NAME).writtenExplicit().decodeCode(2).encodeCode(1),
        QX_ALTERNATIVE(RResponderID, m_byKey).chosenBy(2, CHOICE_BY_KEY).writtenExplicit().decodeCode(3).encodeCode(2),
    };
    // A CHOICE has no tagging of its own: none is taken over from the input.
    static const qx::DecodedChoiceLayout l = QX_DECODED_CHOICE(alternatives)
                                                 .noOwnTagging()
                                                 .unknownCode(4, "Unknown component is chosen.")
                                                 .noneChosen(3, "Any component is not chosen.");
    return l;
}

int RResponderID::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeChosen(layout(), data, length, copy, &m_ucBitMask);
}

B514Q::ByteString& RResponderID::toASN1Object() { return encodeChosen(layout(), m_ucBitMask); }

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

#include "RDistributionPointName.h"

RDistributionPointName::RDistributionPointName() : m_ucBitMask(CHOICE_NONE) {
    m_pszClassName = "RDistributionPointName";
}

RDistributionPointName::RDistributionPointName(B514Q::ByteString& encoding) : RDistributionPointName() {
    m_nErrorCode = fromASN1Object(encoding);
}

RDistributionPointName::~RDistributionPointName() {}

int RDistributionPointName::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Each alternative is an [n] IMPLICIT list read by its member under the
// member's own identifier; a tag a parent gives the record is a wrapper around
// the alternative.
const qx::DecodedChoiceLayout& RDistributionPointName::layout() {
    static const qx::DecodedAlternative alternatives[] = {
        QX_ALTERNATIVE(RDistributionPointName, m_fullName)
            .chosenBy(0, CHOICE_FULL_NAME).readRetagged(0x30).writtenImplicit()
            .decodeCode(3).encodeCode(1),
        QX_ALTERNATIVE(RDistributionPointName, m_nameRelativeToCRLIssuer)
            .chosenBy(1, CHOICE_RELATIVE_NAME).readRetagged(0x31).writtenImplicit()
            .decodeCode(4).encodeCode(2),
    };
    static const qx::DecodedChoiceLayout l = QX_DECODED_CHOICE(alternatives)
                                                 .parseCode(3)
                                                 .parentWrapper(1, 4)
                                                 .unknownCode(5, "Any component dose not chosen.")
                                                 .unknownLeaves(CHOICE_NONE)
                                                 .noneChosen(3, "Any component does not chosen.");
    return l;
}

int RDistributionPointName::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeChosen(layout(), data, length, copy, &m_ucBitMask);
}

B514Q::ByteString& RDistributionPointName::toASN1Object() { return encodeChosen(layout(), m_ucBitMask); }

int RDistributionPointName::setFullName(RGeneralNames* names) {
    int rc = QX_DEEP_COPY_PLAIN("setFullName", names, m_fullName, 0x30);
    if (rc == 0) m_ucBitMask = CHOICE_FULL_NAME;
    return rc;
}

int RDistributionPointName::setNameRelativeToCRLIssuer(RRelativeDistinguishedName* rdn) {
    int rc = QX_DEEP_COPY_PLAIN("setNameRelativeToCRLIssuer", rdn, m_nameRelativeToCRLIssuer, 0x31);
    if (rc == 0) m_ucBitMask = CHOICE_RELATIVE_NAME;
    return rc;
}

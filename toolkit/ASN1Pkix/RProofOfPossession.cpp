#include "RProofOfPossession.h"

RProofOfPossession::RProofOfPossession() : m_ucBitMask(CHOICE_NONE) { m_pszClassName = "RProofOfPossession"; }

RProofOfPossession::RProofOfPossession(B514Q::ByteString& encoding) : RProofOfPossession() {
    m_nErrorCode = fromASN1Object(encoding);
}

RProofOfPossession::~RProofOfPossession() {}

int RProofOfPossession::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

const qx::DecodedChoiceLayout& RProofOfPossession::layout() {
    static const qx::DecodedAlternative alternatives[] = {
        QX_ALTERNATIVE(RProofOfPossession, m_raVerified).chosenBy(0, CHOICE_RAVERIFIED).decodeCode(2).encodeCode(1),
        QX_ALTERNATIVE(RProofOfPossession, m_signature)
            .chosenBy(1, CHOICE_SIGNATURE)
            .readAsImplicit()
            .writtenImplicit()
            .decodeCode(3)
            .encodeCode(2),
        // POPOPrivKey is itself a CHOICE: it sits inside an [n] EXPLICIT wrapper.
        QX_ALTERNATIVE(RProofOfPossession, m_keyEncipherment)
            .chosenBy(2, CHOICE_KEYENCIPHERMENT)
            .wrapped(4, 4)
            .decodeCode(5)
            .encodeCode(3),
        QX_ALTERNATIVE(RProofOfPossession, m_keyAgreement)
            .chosenBy(3, CHOICE_KEYAGREEMENT)
            .wrapped(6, 6)
            .decodeCode(7)
            .encodeCode(5),
    };
    static const qx::DecodedChoiceLayout l = QX_DECODED_CHOICE(alternatives)
                                                 .contextTagsOnly()
                                                 .unknownCode(8, "Unknown component is chosen.")
                                                 .noneChosen(7, "Any component is not chosen.");
    return l;
}

int RProofOfPossession::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeChosen(layout(), data, length, copy, &m_ucBitMask);
}

B514Q::ByteString& RProofOfPossession::toASN1Object() { return encodeChosen(layout(), m_ucBitMask); }

void RProofOfPossession::setRaVerified() {
    m_raVerified.setImplicit(0, 0x80);
    m_ucBitMask = CHOICE_RAVERIFIED;
}

int RProofOfPossession::setSignature(RPOPOSigningKey* signature) {
    int rc = QX_DEEP_COPY_TAGGED("setSignature", signature, m_signature, 1);
    if (rc == 0) m_ucBitMask = CHOICE_SIGNATURE;
    return rc;
}

int RProofOfPossession::setKeyEncipherment(RPOPOPrivKey* key) {
    int rc = QX_DEEP_COPY("setKeyEncipherment", key, m_keyEncipherment);
    if (rc == 0) m_ucBitMask = CHOICE_KEYENCIPHERMENT;
    return rc;
}

int RProofOfPossession::setKeyAgreement(RPOPOPrivKey* key) {
    int rc = QX_DEEP_COPY("setKeyAgreement", key, m_keyAgreement);
    if (rc == 0) m_ucBitMask = CHOICE_KEYAGREEMENT;
    return rc;
}

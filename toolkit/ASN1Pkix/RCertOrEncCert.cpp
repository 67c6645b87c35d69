#include "RCertOrEncCert.h"

RCertOrEncCert::RCertOrEncCert() : m_ucBitMask(CHOICE_NONE) { m_pszClassName = "RCertOrEncCert"; }

RCertOrEncCert::RCertOrEncCert(B514Q::ByteString& encoding) : RCertOrEncCert() {
    m_nErrorCode = fromASN1Object(encoding);
}

RCertOrEncCert::~RCertOrEncCert() {}

int RCertOrEncCert::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// The chosen member reads the whole tagged TLV and keeps the [n] EXPLICIT as
// its own tagging: getCertificate() hands out the certificate under its [0],
// and writing the member writes that [0] back (callers take it off).
const qx::DecodedChoiceLayout& RCertOrEncCert::layout() {
    static const qx::DecodedAlternative alternatives[] = {
        QX_ALTERNATIVE(RCertOrEncCert, m_certificate).chosenBy(0, CHOICE_CERTIFICATE).decodeCode(3).encodeCode(1),
        QX_ALTERNATIVE(RCertOrEncCert, m_encryptedCert).chosenBy(1, CHOICE_ENCRYPTED_CERT).decodeCode(4).encodeCode(2),
    };
    static const qx::DecodedChoiceLayout l = QX_DECODED_CHOICE(alternatives)
                                                 .constructedTaggedOnly(2, "The component tag is not EXPLICIT")
                                                 .unknownCode(5, "Unknown TAG type.")
                                                 .noneChosen(3, "Any component does not choosen");
    return l;
}

int RCertOrEncCert::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeChosen(layout(), data, length, copy, &m_ucBitMask);
}

B514Q::ByteString& RCertOrEncCert::toASN1Object() { return encodeChosen(layout(), m_ucBitMask); }

RCertificate* RCertOrEncCert::getCertificate() {
    m_nErrorCode = m_ucBitMask == CHOICE_CERTIFICATE ? 0 : 1;
    return &m_certificate;
}

REncryptedValue* RCertOrEncCert::getEncryptedCert() {
    m_nErrorCode = m_ucBitMask == CHOICE_ENCRYPTED_CERT ? 0 : 1;
    return &m_encryptedCert;
}

int RCertOrEncCert::setCertificate(RCertificate* certificate) {
    int rc = QX_DEEP_COPY("setCertificate", certificate, m_certificate);
    if (rc != 0) return rc;
    m_certificate.setExplicit(0, 0x80);
    m_ucBitMask = CHOICE_CERTIFICATE;
    return 0;
}

int RCertOrEncCert::setEncryptedCert(REncryptedValue* encryptedCert) {
    int rc = QX_DEEP_COPY("setEncryptedCert", encryptedCert, m_encryptedCert);
    if (rc != 0) return rc;
    m_encryptedCert.setExplicit(1, 0x80);
    m_ucBitMask = CHOICE_ENCRYPTED_CERT;
    return 0;
}

int RCertOrEncCert::setEncryptedCert(B514Q::ByteString& der) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setEncryptedCert");
    REncryptedValue trial;
    if (trial.fromASN1Object(der) != 0) return fail("m_encryptedCert", 1, trial.getErrorInfo());
    m_encryptedCert.fromASN1Object(der);
    m_encryptedCert.setExplicit(1, 0x80);
    m_ucBitMask = CHOICE_ENCRYPTED_CERT;
    return 0;
}

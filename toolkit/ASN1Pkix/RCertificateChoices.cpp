#include "RCertificateChoices.h"

RCertificateChoices::RCertificateChoices() : m_ucBitMask(CHOICE_NONE) { m_pszClassName = "RCertificateChoices"; }

RCertificateChoices::RCertificateChoices(B514Q::ByteString& encoding) : RCertificateChoices() {
    m_nErrorCode = fromASN1Object(encoding);
}

RCertificateChoices::~RCertificateChoices() {}

int RCertificateChoices::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Hand-written: [0] and [1] choose an alternative only in the context class,
// where the CHOICE table takes them in any class but universal.
int RCertificateChoices::fromASN1Object(const unsigned char* data, int length, bool /*copy*/) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    ASN1Object asnObj;
    asnObj.setImplicitType();  // the alternatives' contents are not opened here
    // Only the identifier is wanted: the stored TLV is a copy in either mode.
    if (asnObj.fromASN1Object(data, length, false) != 0) return fail("asnObj", 1, asnObj.getErrorInfo());
    unsigned char choice = CHOICE_NONE;
    if (asnObj.getTaggedType() == ASN1_UNTAGGED)
        choice = CHOICE_CERTIFICATE;
    else if (asnObj.getClass() == 0x80 && asnObj.getOptionTagNo() == 0)
        choice = CHOICE_EXTENDED_CERTIFICATE;
    else if (asnObj.getClass() == 0x80 && asnObj.getOptionTagNo() == 1)
        choice = CHOICE_OTHER_1;
    if (choice == CHOICE_NONE) return fail("asnObj", 2, "Unknown component type.");
    if (m_value.setBuffer(data, length) != 0) return fail("m_value", 1, "The memory allocation is failed.");
    m_ucBitMask = choice;
    return 0;
}

B514Q::ByteString& RCertificateChoices::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    if (m_ucBitMask == CHOICE_NONE) {
        failAndSetErrorCode("m_ucBitMask", 1, "Any certificate does not setting.");
        return m_bsOutput;
    }
    if (m_ucBitMask == CHOICE_EXTENDED_CERTIFICATE) m_value.setAt(0, 0xA0);
    if (m_ucBitMask == CHOICE_OTHER_1) m_value.setAt(0, 0xA1);
    return m_value;
}

B514Q::ByteString& RCertificateChoices::getCertificate() {
    m_nErrorCode = 0;
    return m_value;
}

B514Q::ByteString& RCertificateChoices::asSequence() {
    m_nErrorCode = 0;
    if (m_value.getLength() > 0) m_value.setAt(0, 0x30);
    return m_value;
}

B514Q::ByteString& RCertificateChoices::getExtendedCertificate() { return asSequence(); }
B514Q::ByteString& RCertificateChoices::getAttributeCert() { return asSequence(); }
B514Q::ByteString& RCertificateChoices::getCertificates() { return asSequence(); }

void RCertificateChoices::setCertificate(B514Q::ByteString& certificateTlv) {
    m_value = certificateTlv;
    m_ucBitMask = CHOICE_CERTIFICATE;
}

int RCertificateChoices::setCertificate(RCertificate* certificate) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setCertificate");
    if (!certificate) return fail("data", 1, "The argument is NULL pointer.");
    B514Q::ByteString& enc = certificate->toASN1Object(false);
    if (certificate->getErrorCode() != 0) {
        // The stored certificate and the choice stay as they were.
        return fail("data", 1, certificate->getErrorInfo());
    }
    m_value = enc;
    m_ucBitMask = CHOICE_CERTIFICATE;
    return 0;
}

int RCertificateChoices::setExtendedCertificate(RExtendedCertificate* extendedCertificate) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setExtendedCertificate");
    if (!extendedCertificate) return fail("data", 1, "The argument is NULL pointer.");
    m_bsOutput = extendedCertificate->toASN1Object();
    if (extendedCertificate->getErrorCode() != 0) return fail("data", 1, extendedCertificate->getErrorInfo());
    RExtendedCertificate from;
    from.setImplicitType();  // an argument tagged [0] reads as well as an untagged one
    if (from.fromASN1Object(m_bsOutput) != 0) return fail("from", 2, from.getErrorInfo());
    from.setImplicit(0, 0x80);
    B514Q::ByteString& enc = from.toASN1Object();
    if (from.getErrorCode() != 0) return fail("from", 3, from.getErrorInfo());
    m_value = enc;
    m_ucBitMask = CHOICE_EXTENDED_CERTIFICATE;
    return 0;
}

int RCertificateChoices::setCertificates(RCertificates* certificates) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setCertificates");
    if (!certificates) return fail("data", 1, "The argument is NULL pointer.");
    m_bsOutput = certificates->toASN1Object();
    if (certificates->getErrorCode() != 0) return fail("data", 1, certificates->getErrorInfo());
    RCertificates certs;
    if (certs.fromASN1Object(m_bsOutput) != 0) return fail("certs", 2, certs.getErrorInfo());
    certs.setImplicit(1, 0x80);
    B514Q::ByteString& enc = certs.toASN1Object();
    if (certs.getErrorCode() != 0) return fail("certs", 3, certs.getErrorInfo());
    m_value = enc;
    m_ucBitMask = CHOICE_OTHER_1;
    return 0;
}

int RCertificateChoices::setAttributeCert(B514Q::ByteString& attributeCertTlv) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setAttributeCert");
    if (attributeCertTlv.getLength() <= 0) return fail("data", 1, "The attribute certificate has no octets.");
    m_value = attributeCertTlv;
    m_ucBitMask = CHOICE_OTHER_1;
    return 0;
}

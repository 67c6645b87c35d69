#include "RExtendedCertificateOrCertificate.h"

RExtendedCertificateOrCertificate::RExtendedCertificateOrCertificate() : m_ucBitMask(CHOICE_NONE) {
    m_pszClassName = "RExtendedCertificateOrCertificate";
}

RExtendedCertificateOrCertificate::RExtendedCertificateOrCertificate(B514Q::ByteString& encoding)
    : RExtendedCertificateOrCertificate() {
    m_nErrorCode = fromASN1Object(encoding);
}

RExtendedCertificateOrCertificate::~RExtendedCertificateOrCertificate() {}

int RExtendedCertificateOrCertificate::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Hand-written: any identifier but a context [0] goes to the certificate,
// which gives the failure (code 3); the CHOICE tables refuse an unknown
// identifier with a code of their own.
int RExtendedCertificateOrCertificate::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    ASN1Object asnObj;
    asnObj.setImplicitType();  // only the identifier is wanted here
    if (asnObj.fromASN1Object(data, length, false) != 0) return fail("asnObj", 1, asnObj.getErrorInfo());
    if (asnObj.getTaggedType() != ASN1_UNTAGGED && asnObj.getClass() == 0x80 && asnObj.getOptionTagNo() == 0) {
        // [0] IMPLICIT: the identifier stands where the SEQUENCE's would.
        m_extendedCertificate.setImplicitType();
        if (m_extendedCertificate.fromASN1Object(data, length, copy) != 0) {
            return fail("m_extendedCertificate", 2, m_extendedCertificate.getErrorInfo());
        }
        m_ucBitMask = CHOICE_EXTENDED_CERTIFICATE;
        return 0;
    }
    if (m_certificate.fromASN1Object(data, length, copy) != 0) {
        return fail("m_certificate", 3, m_certificate.getErrorInfo());
    }
    m_ucBitMask = CHOICE_CERTIFICATE;
    return 0;
}

B514Q::ByteString& RExtendedCertificateOrCertificate::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    if (m_ucBitMask == CHOICE_CERTIFICATE) {
        B514Q::ByteString& enc = m_certificate.toASN1Object(false);
        if (m_certificate.getErrorCode() != 0) {
            failAndSetErrorCode("m_certificate", 1, m_certificate.getErrorInfo());
            return m_bsOutput;
        }
        m_bsOutput = enc;
        return m_bsOutput;
    }
    if (m_ucBitMask == CHOICE_EXTENDED_CERTIFICATE) {
        B514Q::ByteString& enc = m_extendedCertificate.toASN1Object();
        if (m_extendedCertificate.getErrorCode() != 0) {
            failAndSetErrorCode("m_extendedCertificate", 2, m_extendedCertificate.getErrorInfo());
            return m_bsOutput;
        }
        m_bsOutput = enc;
        return m_bsOutput;
    }
    failAndSetErrorCode("m_ucBitMask", 3, "Any component does not choosen");
    return m_bsOutput;
}

int RExtendedCertificateOrCertificate::setCertificate(RCertificate* certificate) {
    int rc = QX_DEEP_COPY("setCertificate", certificate, m_certificate);
    if (rc == 0) m_ucBitMask = CHOICE_CERTIFICATE;
    return rc;
}

int RExtendedCertificateOrCertificate::setExtendedCertificate(RExtendedCertificate* extendedCertificate) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setExtendedCertificate");
    if (!extendedCertificate) return fail("data", 1, "The argument is NULL pointer.");
    m_bsOutput = extendedCertificate->toASN1Object();
    if (extendedCertificate->getErrorCode() > 0) return fail("data", 1, extendedCertificate->getErrorInfo());
    RExtendedCertificate trial;
    trial.setImplicitType();
    if (trial.fromASN1Object(m_bsOutput) != 0) return fail("m_extendedCertificate", 2, trial.getErrorInfo());
    m_extendedCertificate.setImplicitType();
    m_extendedCertificate.fromASN1Object(m_bsOutput);
    m_extendedCertificate.setImplicit(0, 0x80);
    m_ucBitMask = CHOICE_EXTENDED_CERTIFICATE;
    return 0;
}

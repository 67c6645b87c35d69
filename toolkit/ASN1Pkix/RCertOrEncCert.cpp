#include "RCertOrEncCert.h"

#include "DerCursor.h"

RCertOrEncCert::RCertOrEncCert() : m_ucBitMask(CHOICE_NONE) { m_pszClassName = "RCertOrEncCert"; }

RCertOrEncCert::RCertOrEncCert(B514Q::ByteString& encoding) : RCertOrEncCert() {
    m_nErrorCode = fromASN1Object(encoding);
}

RCertOrEncCert::~RCertOrEncCert() {}

int RCertOrEncCert::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Decoded by hand until the shared skeleton has a CHOICE table of EXPLICIT
// alternatives: the whole tagged TLV goes to the chosen member, which keeps
// the [n] as its own tagging.
int RCertOrEncCert::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    qx::DerCursor in(data, length);
    qx::DerElement e;
    if (!data || length <= 0 || !in.next(&e)) {
        QX_REC_FAIL("asnObj", 1, "ASN1 Format(Length) Error");
        return 1;
    }
    if (e.tagClass() == 0x00 || !e.constructed()) {
        QX_REC_FAIL("asnObj", 2, "The component tag is not EXPLICIT");
        return 2;
    }
    m_ucBitMask = static_cast<unsigned char>(e.tagNumber & 0xFF);
    if (e.tagNumber == CHOICE_CERTIFICATE) {
        if (m_certificate.fromASN1Object(data, length, copy) != 0) {
            QX_REC_FAIL("m_certificate", 3, m_certificate.getErrorInfo());
            return 3;
        }
        return 0;
    }
    if (e.tagNumber == CHOICE_ENCRYPTED_CERT) {
        if (m_encryptedCert.fromASN1Object(data, length, copy) != 0) {
            QX_REC_FAIL("m_encryptedCert", 4, m_encryptedCert.getErrorInfo());
            return 4;
        }
        return 0;
    }
    QX_REC_FAIL("m_ucBitMask", 5, "Unknown TAG type.");
    return 5;
}

B514Q::ByteString& RCertOrEncCert::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_nErrorCode = 0;
    m_bsOutput.empty();
    if (m_ucBitMask == CHOICE_CERTIFICATE) {
        B514Q::ByteString& enc = m_certificate.toASN1Object();
        if (m_certificate.getErrorCode() != 0) return QX_ENCODE_FAIL("m_certificate", 1, m_certificate.getErrorInfo());
        m_bsOutput = enc;
        return m_bsOutput;
    }
    if (m_ucBitMask == CHOICE_ENCRYPTED_CERT) {
        B514Q::ByteString& enc = m_encryptedCert.toASN1Object();
        if (m_encryptedCert.getErrorCode() != 0)
            return QX_ENCODE_FAIL("m_encryptedCert", 2, m_encryptedCert.getErrorInfo());
        m_bsOutput = enc;
        return m_bsOutput;
    }
    return QX_ENCODE_FAIL("m_ucBitMask", 3, "Any component does not choosen");
}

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
    if (trial.fromASN1Object(der) != 0) {
        QX_REC_FAIL("m_encryptedCert", 1, trial.getErrorInfo());
        return 1;
    }
    m_encryptedCert.fromASN1Object(der);
    m_encryptedCert.setExplicit(1, 0x80);
    m_ucBitMask = CHOICE_ENCRYPTED_CERT;
    return 0;
}

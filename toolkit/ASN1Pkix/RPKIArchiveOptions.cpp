#include "RPKIArchiveOptions.h"

RPKIArchiveOptions::RPKIArchiveOptions() : m_ucBitMask(CHOICE_NONE) { m_pszClassName = "RPKIArchiveOptions"; }

RPKIArchiveOptions::RPKIArchiveOptions(B514Q::ByteString& encoding) : RPKIArchiveOptions() {
    m_nErrorCode = fromASN1Object(encoding);
}

RPKIArchiveOptions::~RPKIArchiveOptions() {}

int RPKIArchiveOptions::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

// Decoded by hand: the CHOICE table keeps the chosen alternative as its TLV;
// this CHOICE decodes each alternative into a member of its own type.
int RPKIArchiveOptions::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "fromASN1Object");
    ASN1Object asnPKIArchOpt;
    asnPKIArchOpt.setImplicitType();
    if (asnPKIArchOpt.fromASN1Object(data, length, false) != 0) {
        QX_REC_FAIL("asnPKIArchOpt", 1, asnPKIArchOpt.getErrorInfo());
        return 1;
    }
    const long tagNo = asnPKIArchOpt.getTaggedType() == ASN1_UNTAGGED ? -1 : asnPKIArchOpt.getOptionTagNo();
    if ((data[0] & 0xE0) != 0xA0) {
        QX_REC_FAIL("asnPKIArchOpt", 2, "The PKIArchiveOptions component's tag type is not EXPLICIT.");
        return 2;
    }
    m_ucBitMask =
        tagNo >= 0 && tagNo < CHOICE_NONE ? static_cast<unsigned char>(tagNo) : static_cast<unsigned char>(CHOICE_NONE);
    switch (m_ucBitMask) {
        case CHOICE_ENCRYPTEDPRIVKEY:
            if (m_encryptedPrivKey.fromASN1Object(data, length, copy) != 0) {
                QX_REC_FAIL("m_encryptedPrivKey", 3, m_encryptedPrivKey.getErrorInfo());
                return 3;
            }
            return 0;
        case CHOICE_KEYGENPARAMETERS:
            if (m_keyGenParameters.fromASN1Object(data, length, copy) != 0) {
                QX_REC_FAIL("m_keyGenParameters", 4, m_keyGenParameters.getErrorInfo());
                return 4;
            }
            return 0;
        case CHOICE_ARCHIVEREMGENPRIVKEY:
            if (m_archiveRemGenPrivKey.fromASN1Object(data, length, copy) != 0) {
                QX_REC_FAIL("m_archiveRemGenPrivKey", 5, m_archiveRemGenPrivKey.getErrorInfo());
                return 5;
            }
            return 0;
        default:
            QX_REC_FAIL("m_ucBitMask", 6, "Any component is not chosen.");
            return 6;
    }
}

B514Q::ByteString& RPKIArchiveOptions::toASN1Object() {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "toASN1Object");
    m_bsOutput.empty();
    m_nErrorCode = 0;
    switch (m_ucBitMask) {
        case CHOICE_ENCRYPTEDPRIVKEY: {
            B514Q::ByteString& enc = m_encryptedPrivKey.toASN1Object();
            if (m_encryptedPrivKey.getErrorCode() != 0)
                return QX_ENCODE_FAIL("m_encryptedPrivKey", 1, m_encryptedPrivKey.getErrorInfo());
            m_bsOutput = enc;
            return m_bsOutput;
        }
        case CHOICE_KEYGENPARAMETERS: {
            B514Q::ByteString& enc = m_keyGenParameters.toASN1Object();
            if (m_keyGenParameters.getErrorCode() != 0 || enc.getLength() == 0)
                return QX_ENCODE_FAIL("m_keyGenParameters", 2, m_keyGenParameters.getErrorInfo());
            m_bsOutput = enc;
            return m_bsOutput;
        }
        case CHOICE_ARCHIVEREMGENPRIVKEY: {
            B514Q::ByteString& enc = m_archiveRemGenPrivKey.toASN1Object();
            if (m_archiveRemGenPrivKey.getErrorCode() != 0 || enc.getLength() == 0)
                return QX_ENCODE_FAIL("m_archiveRemGenPrivKey", 3, m_archiveRemGenPrivKey.getErrorInfo());
            m_bsOutput = enc;
            return m_bsOutput;
        }
        default:
            return QX_ENCODE_FAIL("m_ucBitMask", 4, "Any component does not chosen.");
    }
}

int RPKIArchiveOptions::setEncryptedPrivKey(REncryptedValue* value) {
    int rc = QX_DEEP_COPY("setEncryptedPrivKey", value, m_encryptedPrivKey);
    if (rc != 0) return rc;
    m_encryptedPrivKey.setExplicit(0, 0x80);
    m_ucBitMask = CHOICE_ENCRYPTEDPRIVKEY;
    return 0;
}

int RPKIArchiveOptions::setEncryptedPrivKey(B514Q::ByteString& der) {
    const B514Q::FuncNameScope funcScope(m_pszFuncName, "setEncryptedPrivKey");
    REncryptedValue trial;
    if (trial.fromASN1Object(der) != 0) {
        QX_REC_FAIL("m_encryptedPrivKey", 1, trial.getErrorInfo());
        return 1;
    }
    m_encryptedPrivKey.fromASN1Object(der);
    m_encryptedPrivKey.setExplicit(0, 0x80);
    m_ucBitMask = CHOICE_ENCRYPTEDPRIVKEY;
    return 0;
}

void RPKIArchiveOptions::setKeyGenParameters(B514Q::ByteString& parameters) {
    m_keyGenParameters.setValue(parameters);
    m_keyGenParameters.setExplicit(1, 0x80);
    m_ucBitMask = CHOICE_KEYGENPARAMETERS;
}

void RPKIArchiveOptions::setArchiveRemGenPrivKey(bool archive) {
    m_archiveRemGenPrivKey.setBoolean(archive);
    m_archiveRemGenPrivKey.setExplicit(2, 0x80);
    m_ucBitMask = CHOICE_ARCHIVEREMGENPRIVKEY;
}

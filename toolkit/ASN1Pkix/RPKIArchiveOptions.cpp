#include "RPKIArchiveOptions.h"

RPKIArchiveOptions::RPKIArchiveOptions() : m_ucBitMask(CHOICE_NONE) { m_pszClassName = "RPKIArchiveOptions"; }

RPKIArchiveOptions::RPKIArchiveOptions(B514Q::ByteString& encoding) : RPKIArchiveOptions() {
    m_nErrorCode = fromASN1Object(encoding);
}

RPKIArchiveOptions::~RPKIArchiveOptions() {}

int RPKIArchiveOptions::fromASN1Object(B514Q::ByteString& encoding) {
    return fromASN1Object(encoding.getBuffer(), static_cast<int>(encoding.getLength()), true);
}

const qx::DecodedChoiceLayout& RPKIArchiveOptions::layout() {
    static const qx::DecodedAlternative alternatives[] = {
        QX_ALTERNATIVE(RPKIArchiveOptions, m_encryptedPrivKey)
            .chosenBy(0, CHOICE_ENCRYPTEDPRIVKEY)
            .decodeCode(3)
            .encodeCode(1),
        QX_ALTERNATIVE(RPKIArchiveOptions, m_keyGenParameters)
            .chosenBy(1, CHOICE_KEYGENPARAMETERS)
            .decodeCode(4)
            .encodeCode(2),
        QX_ALTERNATIVE(RPKIArchiveOptions, m_archiveRemGenPrivKey)
            .chosenBy(2, CHOICE_ARCHIVEREMGENPRIVKEY)
            .decodeCode(5)
            .encodeCode(3),
    };
    static const qx::DecodedChoiceLayout l =
        QX_DECODED_CHOICE(alternatives)
            .parseCode(1, "asnPKIArchOpt")
            .constructedContextOnly(2, "The PKIArchiveOptions component's tag type is not EXPLICIT.")
            .unknownCode(6, "Any component is not chosen.")
            .noneChosen(4, "Any component does not chosen.");
    return l;
}

int RPKIArchiveOptions::fromASN1Object(const unsigned char* data, int length, bool copy) {
    startDecode(*this);
    return decodeChosen(layout(), data, length, copy, &m_ucBitMask);
}

B514Q::ByteString& RPKIArchiveOptions::toASN1Object() { return encodeChosen(layout(), m_ucBitMask); }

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
    if (trial.fromASN1Object(der) != 0) return fail("m_encryptedPrivKey", 1, trial.getErrorInfo());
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

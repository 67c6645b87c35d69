// The parts of a DER certificate that the key objects use: the names as
// UTF-8 text in RFC 4514 form (last RDN first, "CN=..,O=..,C=.."), the serial
// number in decimal, the public key's algorithm, parameters and key bytes.
#pragma once
#include <string>
#include <vector>

class QXTKCertificate {
public:
    // Throws XSECCryptoException (X509Error) when the bytes are not exactly
    // one certificate or its names cannot be shown.
    void load(const unsigned char* der, size_t length);
    bool loaded() const { return !m_der.empty(); }

    const std::vector<unsigned char>& der() const { return m_der; }
    const std::string& issuerName() const { return m_issuer; }
    const std::string& subjectName() const { return m_subject; }
    const std::string& serialNumber() const { return m_serial; }
    // The key algorithm's OID as the toolkit writes it ("1 2 840 113549 1 1 1").
    const std::string& keyAlgorithm() const { return m_keyAlgorithm; }
    const std::vector<unsigned char>& keyParameters() const { return m_keyParameters; }
    const std::vector<unsigned char>& publicKey() const { return m_publicKey; }

    static const char kRSAEncryption[];
    static bool isKCDSA(const std::string& oid);

private:
    std::vector<unsigned char> m_der;
    std::string m_issuer;
    std::string m_subject;
    std::string m_serial;
    std::string m_keyAlgorithm;
    std::vector<unsigned char> m_keyParameters;
    std::vector<unsigned char> m_publicKey;
};

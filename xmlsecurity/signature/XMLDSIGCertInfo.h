// What a signer's KeyInfo shows of its certificate: subject and issuer names
// (the toolkit's DN texts, code page 949), the serial number in decimal and,
// for an RSA key, the modulus and public exponent.
#pragma once
#include <string>
#include <vector>

class XMLDSIGCertInfo {
public:
    // Raises 12011 with the toolkit's text when the certificate cannot be read.
    XMLDSIGCertInfo(const unsigned char* cert, int certLen);

    const std::string& subjectName() const { return m_subject; }
    const std::string& issuerName() const { return m_issuer; }
    const std::string& serialNumber() const { return m_serial; }
    // False when the key is not RSA.
    bool rsaPublicKey(std::vector<unsigned char>* modulus, std::vector<unsigned char>* exponent) const;

    // Unsigned big-endian octets as decimal digits ("0" for none).
    static std::string decimal(const std::vector<unsigned char>& octets);

private:
    std::string m_subject;
    std::string m_issuer;
    std::string m_serial;
    std::vector<unsigned char> m_modulus;
    std::vector<unsigned char> m_exponent;
};

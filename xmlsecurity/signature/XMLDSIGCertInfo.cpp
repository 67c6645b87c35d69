/*
 * Reads a DER certificate in two passes: the toolkit yields the names and serial number, then the
 * ASN.1 record classes yield the RSA modulus and exponent. A toolkit failure goes through check
 * and ends construction, while a failure in the second pass just returns and leaves both key
 * fields empty. rsaPublicKey relies on that emptiness to report that there is no RSA key.
 */
#include "XMLDSIGCertInfo.h"

#include <algorithm>

#include "ByteString.h"
#include "QXXMLException.h"
#include "QXXMLToolkitSession.h"
#include "RCertificate.h"
#include "RRSAPublicKey.h"
#include "RSubjectPublicKeyInfo.h"
#include "RTBSCertificate.h"

namespace {

std::vector<unsigned char> octetsOf(const B514Q::ByteString& b) {
    const unsigned char* p = b.getBuffer();
    if (!p || b.getLength() <= 0) return {};
    return std::vector<unsigned char>(p, p + b.getLength());
}

}  // namespace

XMLDSIGCertInfo::XMLDSIGCertInfo(const unsigned char* cert, int certLen) {
    QXXMLToolkitSession tk;
    BINSTR* der = tk.bytes(cert, certLen);
    tk.check(QXTK_CERT_Load(tk.context(), der));
    char buf[2048] = {};
    tk.check(QXTK_CERT_GetSubjectName(tk.context(), sizeof(buf), buf));
    m_subject = buf;
    std::fill(buf, buf + sizeof(buf), 0);
    tk.check(QXTK_CERT_GetIssuerName(tk.context(), sizeof(buf), buf));
    m_issuer = buf;
    BINSTR* serial = tk.bytes(nullptr, 0);
    tk.check(QXTK_CERT_GetSerialNum2(tk.context(), serial));
    m_serial = decimal(std::vector<unsigned char>(serial->data, serial->data + serial->length));

    RCertificate record;
    if (record.fromASN1Object(cert, certLen, true) != 0) return;
    RSubjectPublicKeyInfo* spki = record.getTBSCertificate()->getSubjectPublicKeyInfo();
    RRSAPublicKey rsa;
    if (rsa.fromASN1Object(spki->getSubjectPublicKey()) != 0) return;
    std::vector<unsigned char> modulus = octetsOf(rsa.getModulus());
    if (rsa.getErrorCode() != 0) return;
    std::vector<unsigned char> exponent = octetsOf(rsa.getPublicExponent());
    if (rsa.getErrorCode() != 0 || modulus.empty() || exponent.empty()) return;
    // Stored only once both numbers have been read, so the two fields are either both filled or
    // both empty.
    m_modulus.swap(modulus);
    m_exponent.swap(exponent);
}

bool XMLDSIGCertInfo::rsaPublicKey(std::vector<unsigned char>* modulus, std::vector<unsigned char>* exponent) const {
    if (m_modulus.empty()) return false;
    *modulus = m_modulus;
    *exponent = m_exponent;
    return true;
}

// Long division by ten over the whole number, lowest digit first, then reversed. For {0x01, 0x00}
// the passes leave remainders 6, 5 and 2, so "652" becomes "256".
std::string XMLDSIGCertInfo::decimal(const std::vector<unsigned char>& octets) {
    std::vector<unsigned char> n(octets);
    std::string digits;
    auto zero = [&n] { return std::all_of(n.begin(), n.end(), [](unsigned char c) { return c == 0; }); };
    while (!zero()) {
        unsigned rem = 0;
        for (unsigned char& c : n) {
            const unsigned cur = (rem << 8) | c;
            // The remainder is at most 9, so cur is at most 2559 and the quotient at most 255,
            // which fits the octet.
            c = static_cast<unsigned char>(cur / 10);
            rem = cur % 10;
        }
        digits += static_cast<char>('0' + rem);
    }
    if (digits.empty()) digits = "0";
    std::reverse(digits.begin(), digits.end());
    return digits;
}

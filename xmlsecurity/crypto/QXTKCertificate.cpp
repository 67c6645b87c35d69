/*
 * Decodes one DER certificate and copies out the fields the key objects need. load gathers
 * everything in a fresh object and moves it over this one as its last step, so a failure leaves
 * the earlier content untouched. Names go through nameText, which has the toolkit produce the text
 * and then rewrites the keywords pair by pair.
 */
#include "QXTKCertificate.h"

#include <xsec/enc/XSECCryptoException.hpp>

#include <cctype>
#include <climits>
#include <cstring>

#include "ByteString.h"
#include "QXBigNum.h"
#include "RCertificate.h"
#include "RRDNSequence.h"
#include "RSubjectPublicKeyInfo.h"
#include "RTBSCertificate.h"
#include "UDNSettings.h"

const char QXTKCertificate::kRSAEncryption[] = "1 2 840 113549 1 1 1";

namespace {

[[noreturn]] void fail(const char* message) { throw XSECCryptoException(XSECCryptoException::X509Error, message); }

// Copies by length, not up to a terminator, since key bytes may contain zeros.
std::vector<unsigned char> bytesOf(const B514Q::ByteString& b) {
    return std::vector<unsigned char>(b.getBuffer(), b.getBuffer() + b.getLength());
}

// The attribute types RFC 4514 writes by short name, in upper case.
bool isShortName(const std::string& key) {
    // The match is exact and in lower case, so a keyword in another form, such as a dotted OID,
    // goes into the result unchanged.
    static const char* const kNames[] = {"cn", "l", "st", "o", "ou", "c", "street", "dc", "uid"};
    for (const char* n : kNames) {
        if (key == n) return true;
    }
    return false;
}

// The toolkit's DN text, rewritten with RFC 4514 escaping in UTF-8; the
// short names of RFC 4514 in upper case.
std::string nameText(RRDNSequence* name) {
    B514Q::ByteString local;
    if (UDNSettings::RDN2Str(name, &local) != 0) fail("QXTKCertificate: a name cannot be shown");
    // An empty name is not an error: it gives an empty text.
    if (local.getLength() == 0) return std::string();
    B514Q::ByteString utf8;
    if (UDNSettings::DN2SearchDN(local, &utf8) != 0) fail("QXTKCertificate: a name cannot be shown");
    const std::string text(reinterpret_cast<const char*>(utf8.getBuffer()), static_cast<size_t>(utf8.getLength()));
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    // Only keywords change; values are copied as they stand. The text "cn=A\,B,o=C" becomes
    // "CN=A\,B,O=C": the escaped comma stays within the first value, and the plain one ends it.
    while (i < text.size()) {
        // One pair: the keyword up to "=", then the value up to an unescaped "," or "+".
        const size_t eq = text.find('=', i);
        // A remainder without "=" fails the whole name rather than yielding a partial one.
        if (eq == std::string::npos) fail("QXTKCertificate: a name cannot be shown");
        std::string key = text.substr(i, eq - i);
        if (isShortName(key)) {
            for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        out += key;
        size_t j = eq;
        for (; j < text.size(); ++j) {
            const char c = text[j];
            // The backslash and the character after it are copied together, so an escaped
            // separator never reaches the test that ends the value.
            if (c == '\\' && j + 1 < text.size()) {
                out += c;
                out += text[++j];
                continue;
            }
            if (j > eq && (c == ',' || c == '+')) break;
            out += c;
        }
        // Keeps the separator, "," or "+", as it was. At the end of the text there is none, and i
        // moves past the end, which finishes the outer loop.
        if (j < text.size()) out += text[j];
        i = j + 1;
    }
    return out;
}

}  // namespace

// Expects the OID as the toolkit writes it, with spaces between the numbers; a dotted form does
// not match.
bool QXTKCertificate::isKCDSA(const std::string& oid) {
    return oid == "1 2 410 200004 1 1" || oid == "1 2 410 200004 1 21";
}

void QXTKCertificate::load(const unsigned char* der, size_t length) {
    // The decoder takes an int length, so anything above INT_MAX is refused before the cast could
    // change it.
    if (!der || length == 0 || length > INT_MAX) fail("QXTKCertificate: no certificate");
    RCertificate cert;
    if (cert.fromASN1Object(der, static_cast<int>(length), true) != 0) fail("QXTKCertificate: the certificate does not decode");
    RTBSCertificate* tbs = cert.getTBSCertificate();
    QXTKCertificate fresh;
    fresh.m_issuer = nameText(tbs->getIssuer());
    fresh.m_subject = nameText(tbs->getSubject());
    B514Q::ByteString serial = tbs->getSerialNumber(false);
    if (serial.getLength() == 0) fail("QXTKCertificate: the certificate has no serial number");
    B514Q::ByteString decimal;
    QXBigNum big;
    // An all-zero serial has no decimal digits from the converter.
    bool zero = true;
    // The serial 00 00 counts as zero and is written as "0"; 00 01 has a nonzero byte and goes to
    // the converter.
    for (long k = 0; k < serial.getLength(); ++k) zero = zero && serial.getBuffer()[k] == 0;
    if (zero) {
        fresh.m_serial = "0";
    } else {
        if (big.hex2Dec(serial, &decimal) != 0) fail("QXTKCertificate: the serial number cannot be shown");
        fresh.m_serial.assign(reinterpret_cast<const char*>(decimal.getBuffer()),
                              static_cast<size_t>(decimal.getLength()));
    }
    RSubjectPublicKeyInfo* spki = tbs->getSubjectPublicKeyInfo();
    // This refers to data owned by the local certificate object, so the text is copied out before
    // load returns.
    B514Q::ByteString& oid = spki->getAlgorithm()->getAlgorithm();
    fresh.m_keyAlgorithm.assign(reinterpret_cast<const char*>(oid.getBuffer()), static_cast<size_t>(oid.getLength()));
    fresh.m_keyParameters = bytesOf(spki->getAlgorithm()->getParameters());
    fresh.m_publicKey = bytesOf(spki->getSubjectPublicKey());
    // The input is copied before the move below, so der may even point into this object's own
    // m_der. A filled m_der is also what loaded() tests.
    fresh.m_der.assign(der, der + length);
    *this = std::move(fresh);
}

/*
 * Pairs a numeric error code with a readable message for the exceptions of the XML security code.
 * The message is settled at construction: a caller's own text is kept unless it is empty, and
 * otherwise messageFor supplies one from the table, then from two code ranges, then a general
 * sentence. The code itself is stored unchanged even when it is unknown.
 */
#include "QXXMLException.h"

#include <utility>

namespace {

struct CodeText {
    int code;
    const char* text;
};

// The first match wins, so a code should appear once; the order is otherwise free. messageFor
// hands out these pointers, so the texts must live as long as the program.
const CodeText kTexts[] = {
    {10100, "The handle is not initialised"},
    {10101, "The handle variable already holds a handle"},
    {10102, "A required argument is null, or an object cannot be created"},
    {10103, "The previous document cannot be released, or the input is not a MIME message"},
    {10104, "The ebXML input is empty"},
    {10105, "The XML document is not well-formed or not allowed"},
    {10106, "There is no document to encrypt"},
    {10107, "The document declares an encoding other than UTF-8"},
    {10200, "The key name cannot be set"},
    {10201, "Unsupported signature method"},
    {10202, "Unsupported canonicalisation method"},
    {10203, "The reference cannot be created"},
    {10204, "The signing certificate cannot be loaded"},
    {10205, "The signing key cannot be loaded"},
    {10206, "The HMAC key cannot be set"},
    {10207, "The prefix cannot be set"},
    {10208, "The key name cannot be read"},
    {10209, "The Object has no Id"},
    {10210, "The Object content is not well-formed"},
    {10211, "The Object cannot be appended"},
    {10212, "The document holds no signature"},
    {10300, "The namespace prefix is empty"},
    {10301, "Unsupported content encryption algorithm, or a content key shorter than the algorithm's"},
    {10302, "The document has no element of that name"},
    {10303, "Unsupported encryption mode"},
    {10304, "No key transport: unsupported, or no EncryptedKey was read"},
    {10305, "The key name is empty"},
    {10306, "The certificate or key-encryption key is empty"},
    {10307, "No content key is set"},
    {10308, "The issuer name differs from the certificate's"},
    {10309, "The subject name differs from the certificate's"},
    {10310, "The serial number differs from the certificate's"},
    {10311, "The encrypted document is empty"},
    {10312, "The document holds no EncryptedData"},
    {10313, "No further EncryptedKey"},
    {10314, "No content key to decrypt with"},
    {11102, "The symmetric key cannot be set"},
    {11213, "The signature does not verify"},
    {11304, "Unsupported key transport algorithm"},
    {12011, "Toolkit failure"},
};

}  // namespace

QXXMLException::QXXMLException(int code) : m_code(code), m_message(messageFor(code)) {}

QXXMLException::QXXMLException(int code, std::string message) : m_code(code), m_message(std::move(message)) {
    // The test looks at the member because the parameter has already been moved from.
    if (m_message.empty()) m_message = messageFor(code);
}

// Never returns null: 10105 is found in the table, 10403 falls into the first range, and 10409
// gets the general text.
const char* QXXMLException::messageFor(int code) {
    for (const CodeText& t : kTexts) {
        if (t.code == code) return t.text;
    }
    // Reached only after the table, so a specific entry for one of these codes would take
    // precedence.
    if (code >= 10400 && code <= 10408) return "SOAP signature operation failed";
    if (code >= 10500 && code <= 10511) return "SOAP encryption operation failed";
    return "XML security operation failed";
}

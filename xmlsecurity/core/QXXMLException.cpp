/*
 * Gives each exception its code and a readable message. Both constructors rely on messageFor, the
 * first for the whole message and the second only when the caller's text is empty. messageFor
 * looks for an exact row in the table, then for a SOAP range, and finally falls back to a general
 * sentence, so any int gets a text, including codes passed through from the signature library.
 */
#include "QXXMLException.h"
#include "QXXMLErrorCodes.h"

#include <utility>

namespace {

struct CodeText {
    int code;
    const char* text;
};

// The SOAP codes have no rows and get their text from the range checks in messageFor. A row added
// for one of them would take precedence, since the table is searched first.
const CodeText kTexts[] = {
    {QXXMLCode::kNullHandle, "The handle is not initialised"},
    {QXXMLCode::kHandleInUse, "The handle variable already holds a handle"},
    {QXXMLCode::kNullArgument, "A required argument is null, or an object cannot be created"},
    {QXXMLCode::kReleaseFailed, "The previous document cannot be released, or the input is not a MIME message"},
    {QXXMLCode::kEbXmlEmpty, "The ebXML input is empty"},
    {QXXMLCode::kParseError, "The XML document is not well-formed or not allowed"},
    {QXXMLCode::kNoDocumentToEncrypt, "There is no document to encrypt"},
    {QXXMLCode::kForeignEncoding, "The document declares an encoding other than UTF-8"},
    {QXXMLCode::kDsigNoSignature, "The key name cannot be set"},
    {QXXMLCode::kDsigSignatureMethod, "Unsupported signature method"},
    {QXXMLCode::kDsigC14nMethod, "Unsupported canonicalisation method"},
    {QXXMLCode::kDsigDigestMethod, "The reference cannot be created"},
    {QXXMLCode::kDsigNoSignerMaterial, "The signing certificate cannot be loaded"},
    {QXXMLCode::kDsigSignerMethod, "The signing key cannot be loaded"},
    {QXXMLCode::kDsigHMACKey, "The HMAC key cannot be set"},
    {QXXMLCode::kDsigPrefix, "The prefix cannot be set"},
    {QXXMLCode::kDsigKeyName, "The key name cannot be read"},
    {QXXMLCode::kDsigObjectContent, "The Object has no Id"},
    {QXXMLCode::kDsigObjectId, "The Object content is not well-formed"},
    {QXXMLCode::kDsigObjectIdHash, "The Object cannot be appended"},
    {QXXMLCode::kDsigNoSignatureInDocument, "The document holds no signature"},
    {QXXMLCode::kEncPrefix, "The namespace prefix is empty"},
    {QXXMLCode::kEncContentAlgorithm, "Unsupported content encryption algorithm, or a content key shorter than the algorithm's"},
    {QXXMLCode::kEncNoSuchElement, "The document has no element of that name"},
    {QXXMLCode::kEncMode, "Unsupported encryption mode"},
    {QXXMLCode::kEncKeyTransport, "No key transport: unsupported, or no EncryptedKey was read"},
    {QXXMLCode::kEncKeyName, "The key name is empty"},
    {QXXMLCode::kEncNoKeyEncryptionKey, "The certificate or key-encryption key is empty"},
    {QXXMLCode::kEncNoContentKey, "No content key is set"},
    {QXXMLCode::kEncIssuerDiffers, "The issuer name differs from the certificate's"},
    {QXXMLCode::kEncSubjectDiffers, "The subject name differs from the certificate's"},
    {QXXMLCode::kEncSerialDiffers, "The serial number differs from the certificate's"},
    {QXXMLCode::kEncEmptyDocument, "The encrypted document is empty"},
    {QXXMLCode::kEncNoEncryptedData, "The document holds no EncryptedData"},
    {QXXMLCode::kEncNoFurtherKey, "No further EncryptedKey"},
    {QXXMLCode::kEncNoKeyToDecrypt, "No content key to decrypt with"},
    {QXXMLCode::kSymmetricKey, "The symmetric key cannot be set"},
    {QXXMLCode::kNotVerified, "The signature does not verify"},
    {QXXMLCode::kUnsupportedKeyTransport, "Unsupported key transport algorithm"},
    {QXXMLCode::kToolkitFailure, "Toolkit failure"},
};

}  // namespace

// messageFor must not return null, because a std::string cannot be built from a null pointer.
QXXMLException::QXXMLException(int code) : m_code(code), m_message(messageFor(code)) {}

QXXMLException::QXXMLException(int code, std::string message) : m_code(code), m_message(std::move(message)) {
    // The test reads the member, not the parameter, which has already been moved from. An empty
    // text is thus replaced by the one for the code.
    if (m_message.empty()) m_message = messageFor(code);
}

// The result points to a string literal, so it stays valid for the whole run and is not to be
// freed.
const char* QXXMLException::messageFor(int code) {
    for (const CodeText& t : kTexts) {
        if (t.code == code) return t.text;
    }
    // Both bounds are inclusive, covering 10400 to 10408. A code added beyond kSoapHMACKey needs
    // the upper bound moved, or it gets the general sentence.
    if (code >= QXXMLCode::kSoapNoDocument && code <= QXXMLCode::kSoapHMACKey) return "SOAP signature operation failed";
    // The test is on the range alone, so 10508, which has no constant, also gets this text.
    if (code >= QXXMLCode::kSoapEncAlgorithm && code <= QXXMLCode::kSoapEncNoKeyToDecrypt) return "SOAP encryption operation failed";
    // Reached by codes with neither a row nor a range, such as kOutOfMemory (1), and by kOk too,
    // so a caller should not ask for a text on success.
    return "XML security operation failed";
}

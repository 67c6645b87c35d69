// The codes the library's exports return and its operations raise, named once.
// 0 is success. Each group of operations has its own range; within a range a
// code can stand for more than one refusal of its operations, and its name
// says what they share. Codes of the signature library's own numbering pass
// through unnamed.
#pragma once

namespace QXXMLCode {

constexpr int kOk = 0;
constexpr int kOutOfMemory = 1;  // a copy for the caller cannot be allocated

// The handle and its documents.
constexpr int kNullHandle = 10100;
constexpr int kHandleInUse = 10101;            // init with the handle variable already set
constexpr int kNullArgument = 10102;           // a required argument is null, or an object cannot be made
constexpr int kReleaseFailed = 10103;          // the previous document cannot be released; not a MIME message
constexpr int kEbXmlEmpty = 10104;
constexpr int kParseError = 10105;
constexpr int kNoDocumentToEncrypt = 10106;
constexpr int kForeignEncoding = 10107;        // an encoding other than UTF-8 declared

// XML Signature.
constexpr int kDsigNoSignature = 10200;        // no signature object to work on
constexpr int kDsigSignatureMethod = 10201;
constexpr int kDsigC14nMethod = 10202;
constexpr int kDsigDigestMethod = 10203;
constexpr int kDsigNoSignerMaterial = 10204;   // neither a certificate nor a key
constexpr int kDsigSignerMethod = 10205;       // the signer's key does not fit the signature method
constexpr int kDsigHMACKey = 10206;
constexpr int kDsigPrefix = 10207;
constexpr int kDsigKeyName = 10208;
constexpr int kDsigObjectContent = 10209;      // empty or blank Object content
constexpr int kDsigObjectId = 10210;           // empty or blank Object Id
constexpr int kDsigObjectIdHash = 10211;       // an Object Id beginning with "#"
constexpr int kDsigNoSignatureInDocument = 10212;

// XML Encryption and Decryption.
constexpr int kEncPrefix = 10300;
constexpr int kEncContentAlgorithm = 10301;    // content algorithm unknown, or its key too short
constexpr int kEncNoSuchElement = 10302;
constexpr int kEncMode = 10303;
constexpr int kEncKeyTransport = 10304;        // no key transport method
constexpr int kEncKeyName = 10305;
constexpr int kEncNoKeyEncryptionKey = 10306;
constexpr int kEncNoContentKey = 10307;
constexpr int kEncIssuerDiffers = 10308;
constexpr int kEncSubjectDiffers = 10309;
constexpr int kEncSerialDiffers = 10310;
constexpr int kEncEmptyDocument = 10311;
constexpr int kEncNoEncryptedData = 10312;
constexpr int kEncNoFurtherKey = 10313;
constexpr int kEncNoKeyToDecrypt = 10314;

// SOAP signature.
constexpr int kSoapNoDocument = 10400;         // no text, document or signature to work on
constexpr int kSoapNoHeader = 10401;           // the outgoing message does not parse or has no Header
constexpr int kSoapSignatureMethod = 10402;
constexpr int kSoapC14nMethod = 10403;
constexpr int kSoapDigestMethod = 10404;
constexpr int kSoapNoSignerMaterial = 10405;
constexpr int kSoapSignerMethod = 10406;
constexpr int kSoapKeyName = 10407;
constexpr int kSoapHMACKey = 10408;

// SOAP encryption.
constexpr int kSoapEncAlgorithm = 10500;
constexpr int kSoapEncMode = 10501;
constexpr int kSoapEncKeyTransport = 10502;
constexpr int kSoapEncNoCertificate = 10503;
constexpr int kSoapEncNoContentKey = 10504;
constexpr int kSoapEncIssuerDiffers = 10505;
constexpr int kSoapEncSubjectDiffers = 10506;
constexpr int kSoapEncSerialDiffers = 10507;
constexpr int kSoapEncNothingToProcess = 10509;
constexpr int kSoapEncKeyName = 10510;
constexpr int kSoapEncNoKeyToDecrypt = 10511;

// Raised inside operations.
constexpr int kSymmetricKey = 11102;
constexpr int kNotVerified = 11213;
constexpr int kUnsupportedKeyTransport = 11304;
constexpr int kToolkitFailure = 12011;         // a toolkit failure, or any failure of no other kind

}  // namespace QXXMLCode

// The process library's outward codes, named once: what the KVP_ and CTP_
// exports return and what the contexts record in their status. The command
// codes (100..208) have a message each in the context's table
// (CKestrovanProcessInterface::MessageText); the facade's codes (2000..2009)
// are written to its log with the toolkit's text.
#pragma once

namespace ProcessCode {

// Commands of the KVP_ context.
constexpr int kNotInitialised = 100;      // no handle, not initialised, or no server certificate
constexpr int kServerCertFailed = 102;    // the server certificate is absent or fails its check
constexpr int kBadInput = 105;            // an argument is empty or out of range
constexpr int kSelectionCancelled = 106;  // no certificate came out of the selection
constexpr int kFrameFailed = 107;         // the message frame could not be made
constexpr int kBadMessage = 108;          // the frame from the server does not parse
constexpr int kKeyDerivationFailed = 109; // the session keys could not be derived
constexpr int kSessionIDFailed = 112;     // no session id, or a secret could not be protected
constexpr int kEncryptFailed = 113;
constexpr int kDecryptFailed = 114;
constexpr int kHashFailed = 115;
constexpr int kIntegrityFailed = 116;     // the decrypted text's digest does not match
constexpr int kNoSession = 119;           // no session, cached key or memory pair serves the scope
constexpr int kVIDFailed = 121;
constexpr int kSignFailed = 123;
constexpr int kEncodeFailed = 124;
constexpr int kBase64DecodeFailed = 133;
constexpr int kNoSessionKeys = 137;       // CheckCreateSession: no key pair made for the scope
constexpr int kBadChallenge = 139;        // the server's challenge cannot be opened or read
constexpr int kNoCryptKey = 149;          // no NS key and IV for the scope
constexpr int kNoMemory = 151;
constexpr int kKeyRandomFailed = 208;

// The library and its facade.
constexpr int kAllocFailed = 1000;
constexpr int kInvalidArgument = 1001;
constexpr int kNoEntryPoint = 1003;       // the dialog's entry point is not in the process
constexpr int kMediaUnsupported = 1005;
constexpr int kAlgorithmUnsupported = 1006;
constexpr int kInitFailed = 1007;
constexpr int kNoContext = 1008;          // no handle or toolkit binding, or the context is not ready
constexpr int kToolkitAbsent = 1010;      // the toolkit library cannot be loaded
constexpr int kNoAlgorithm = 1022;        // KVP_Init without a symmetric or hash algorithm
constexpr int kRandomFailed = 1028;
constexpr int kVIDVerifyFailed = 1132;
constexpr int kNoRootCert = 1507;         // no root certificate of the toolkit configuration

// The frame object (CGenContent).
constexpr int kFrameWrongType = 3000;     // an incoming frame of a type other than 0
constexpr int kFrameNoOpenTag = 3001;
constexpr int kFrameNoCloseTag = 3002;
constexpr int kFrameUnknownType = 3003;   // a type outside the allowed set
constexpr int kFrameShort = 3004;         // under 7 bytes or shorter than its length field

// The toolkit's codes for a library it cannot load.
constexpr int kToolkitLibraryMissing = 1023;
constexpr int kToolkitLibraryUnusable = 1024;

// The facade's failures, logged with the toolkit's text.
constexpr int kFacadeBase64Encode = 2000;
constexpr int kFacadeBase64Decode = 2001;
constexpr int kFacadeServerCert = 2002;
constexpr int kFacadeSetKey = 2003;
constexpr int kFacadeEncrypt = 2005;
constexpr int kFacadeEnvelope = 2007;
constexpr int kFacadeSignEnvelope = 2008;
constexpr int kFacadeSign = 2009;

// The toolkit's bindings could not be had (rc), mapped to the library's code.
constexpr int BindFailure(int rc) {
    return (rc == kToolkitLibraryMissing || rc == kToolkitLibraryUnusable) ? kToolkitAbsent : kInitFailed;
}

}  // namespace ProcessCode

// CommandTable: the agent's command vocabulary as data. Each row names a
// MessageID, the adapter operation it runs, the request parameters it reads
// (in the order they are passed), and how the reply's "ResultCode" and
// "ResultMessage" are formed from the operation's outcome, and its traits:
// what else the command is (a reply that always carries its message, a
// bridge call that reaches the process library, the end of the page's
// session...). The rows are written once, with the call of each operation,
// in CommandRows.h; the adapters' runners take their calls from there, in
// the table's order.
#pragma once
#include <cstddef>

class CommandTable {
public:
    enum Adapter { kXML, kCAPI, kPKI, kBridge, kNone };
    enum ParamKind { kText, kInt, kFlag };
    enum CodeRule { kCodeRc, kCodeRcZeroAsOne, kCodeZero };
    enum MessageRule { kMsgOutput, kMsgOutputIfSet, kMsgAdapterResult, kMsgBridgeResult, kMsgNone };
    // A row's traits, joined by | (kPlain: none of them).
    enum Trait : unsigned {
        kPlain = 0,
        kAlways = 1u << 0,        // "always": the reply carries "ResultMessage" even when wrapped
        kKeepsResult = 1u << 1,   // writes no result text: the adapter's result buffer stays as it was
        kLibraryCall = 1u << 2,   // a bridge call that reaches the process library
        kLibraryInit = 1u << 3,   // the bridge's call of the library's initialisation
        kLibraryResult = 1u << 4, // a bridge call of one shape: it reaches the library, whose return
                                  // data replaces the result buffer and goes to the page
        kEndsSession = 1u << 5,   // the page's session ends with the reply
        kChecksServerCert = 1u << 6,  // the library checks the certificate the page gave Init, which
                                      // may fetch from the network: made ahead, outside the command lock
        kChecksGivenCert = 1u << 7,   // the same for the certificate of the first parameter (PEM text)
        kChecksXmlSigner = 1u << 8,   // the same for the signer certificate of the XML Signature of the
                                      // first parameter
        kChecksSoapSigner = 1u << 9,  // the same for the signer certificate of the signed SOAP message
                                      // of the first parameter
        kReachesLibrary = kLibraryCall | kLibraryInit | kLibraryResult,
        kChecksAhead = kChecksServerCert | kChecksGivenCert | kChecksXmlSigner | kChecksSoapSigner,
    };

    struct Param {
        const char* name;   // member of the inner envelope: "0".."7" or a named one
        ParamKind kind;
        bool appendSessionID;  // +SID: the request's SessionID follows the text
    };

    static const int kMaxParams = 8;

    struct Row {
        const char* messageID;
        Adapter adapter;
        const char* operation;  // the adapter operation, for logs and tests
        int paramCount;
        Param params[kMaxParams];
        CodeRule code;
        MessageRule message;
        unsigned traits;  // Trait values joined by |
    };

    // The rows in comparison order.
    static const Row* Rows();
    static size_t Count();
    // The row whose MessageID equals id exactly (case-sensitive), or null.
    static const Row* Find(const char* id, size_t len);
    // The adapter's row whose operation is named so, or null: for the checks
    // kept by name; the runners read the row itself. Not exported.
    __attribute__((visibility("hidden"))) static const Row* FindOperation(Adapter adapter, const char* operation);
};

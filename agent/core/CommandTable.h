// CommandTable: the agent's command vocabulary as data. Each row names a
// MessageID, the adapter operation it runs, the request parameters it reads
// (in the order they are passed), and how the reply's "ResultCode" and
// "ResultMessage" are formed from the operation's outcome. The rows are
// written once, with the call of each operation, in CommandRows.h; the
// adapters' runners take their calls from there, in the table's order.
#pragma once
#include <cstddef>

class CommandTable {
public:
    enum Adapter { kXML, kCAPI, kPKI, kBridge, kNone };
    enum ParamKind { kText, kInt, kFlag };
    enum CodeRule { kCodeRc, kCodeRcZeroAsOne, kCodeZero };
    enum MessageRule { kMsgOutput, kMsgOutputIfSet, kMsgAdapterResult, kMsgBridgeResult, kMsgNone };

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
        bool mustResultMessage;  // "always": the reply carries "ResultMessage" even when wrapped
    };

    // The rows in comparison order.
    static const Row* Rows();
    static size_t Count();
    // The row whose MessageID equals id exactly (case-sensitive), or null.
    static const Row* Find(const char* id, size_t len);
};

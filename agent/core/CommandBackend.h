// CommandBackend: what runs a command row's operation. The dispatcher reads
// the row's parameters, calls Run under the command lock, and forms the reply
// from the outcome and the result buffers by the row's rules.
#pragma once
#include <string>

#include "Binary.h"
#include "CommandTable.h"

struct _tKV4NPSESSION;

struct CommandArgs {
    CBinary text[CommandTable::kMaxParams];  // "s" parameters (+SID appended where the row says)
    int number[CommandTable::kMaxParams] = {};  // "i" and "b" parameters
    // The page the command runs for: its Origin, its SessionID and its
    // session record (held by the dispatcher for the call; may be null).
    std::string origin;
    std::string sessionID;
    _tKV4NPSESSION* session = nullptr;
    ~CommandArgs() {
        for (CBinary& b : text) b.zeroEmpty();
    }
};

struct CommandOutcome {
    int rc = 0;
    CBinary output;           // the operation's output buffer
    bool outputSet = false;   // the operation put text there
    ~CommandOutcome() { output.zeroEmpty(); }
};

class CommandBackend {
public:
    virtual ~CommandBackend() {}
    virtual void Run(const CommandTable::Row& row, CommandArgs& args, CommandOutcome* out) = 0;
    // The adapter's result buffer after the last call (CAPI and PKI rows).
    virtual std::string AdapterResult(CommandTable::Adapter adapter) = 0;
    // The shared bridge's result buffer: the previous bridge command's return data.
    virtual std::string BridgeResult() = 0;
    // A page's session ended (Logout, idle expiry, shutdown): what the
    // adapters hold for it goes. Called under the command lock.
    virtual void SessionEnded(const std::string& origin, const std::string& sessionID) {
        (void)origin;
        (void)sessionID;
    }
    // One pass of the expiry thread: what has outlived its lifetime goes.
    // Called under the command lock.
    virtual void ExpiryPass() {}
};

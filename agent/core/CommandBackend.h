// CommandBackend: what runs a command row's operation. The dispatcher reads
// the row's parameters, calls Run under the command lock, and forms the reply
// from the outcome and the result buffers by the row's rules.
#pragma once
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "Binary.h"
#include "CommandTable.h"
#include "KV4NPSession.h"

// One page's session as the dispatcher knows it: its key in the session table
// and its record (which outlives its table entry while a request holds it).
struct SessionRef {
    std::string origin;
    std::string sessionID;
    std::shared_ptr<_tKV4NPSESSION> record;
};

struct CommandArgs {
    CBinary text[CommandTable::kMaxParams];  // "s" parameters (+SID appended where the row says)
    int number[CommandTable::kMaxParams] = {};  // "i" and "b" parameters
    SessionRef caller;  // the calling page's session (record null when there is none)
    time_t now = 0;     // the dispatcher's clock at the call
    ~CommandArgs() {
        for (CBinary& b : text) b.zeroEmpty();
    }
};

struct CommandOutcome {
    int rc = 0;
    CBinary output;           // the operation's output buffer
    bool outputSet = false;   // the operation put text there
    // A value over its own bound was refused: the reply carries rc and the
    // refusal text in output, whatever the row's rules; the page keeps what
    // it had.
    bool refused = false;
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
    // The certificate check of a row with a trait of kChecksAhead, made
    // ahead of it so that what the check fetches holds up no other page:
    // Prepare under the command lock (null: nothing to
    // check ahead, the row checks as it runs), Run outside it, then, under
    // the lock, Hold the check right before Run of the row and Hold(nullptr)
    // after it. Hold takes the check over.
    virtual void* PrepareCheck(const CommandTable::Row& row, CommandArgs& args) {
        (void)row;
        (void)args;
        return nullptr;
    }
    virtual void RunCheck(void* check) { (void)check; }
    virtual void HoldCheck(void* check) { (void)check; }
    // A session ends (Logout, idle expiry, shutdown): what the back end keeps
    // for it goes. Called under the command lock.
    virtual void EndSession(const SessionRef& session) { (void)session; }
    // One pass of the expiry thread over the live sessions, under the command
    // lock: state whose lifetime ended at `now` goes.
    virtual void ExpiryPass(time_t now, const std::vector<SessionRef>& live) {
        (void)now;
        (void)live;
    }
};

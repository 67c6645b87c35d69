// StandInBackend: the command operations while the layers below the agent
// core are absent. Each row answers what its adapter answers without a back
// end: the PKI and CAPI adapters without a toolkit context, the process
// library with a null handle; the setters and the operations that need
// nothing answer 0 and change nothing. The XML rows run nothing here and
// answer 1001 without a text: only the XML adapter carries them out.
#pragma once
#include <mutex>
#include <string>

#include "CommandBackend.h"

class StandInBackend : public CommandBackend {
public:
    void Run(const CommandTable::Row& row, CommandArgs& args, CommandOutcome* out) override;
    std::string AdapterResult(CommandTable::Adapter adapter) override;
    std::string BridgeResult() override;

    // The process library's answers to a null handle.
    static const int kNullHandle = 100;
    static const int kNullHandleInit = 1007;
    static const int kNotInitialised = 1001;

    // True for the bridge operations that reach the process library (their
    // rows' trait, found by the operation's name; Run reads the row).
    static bool CallsProcessLibrary(const char* operation);

private:
    std::string m_capiResult;
    std::string m_pkiResult;
    std::string m_bridgeResult;
};

// BridgeBackend: the agent's command back end while the bridge is the only
// adapter with a real back end: the process-library rows run through the
// shared bridge (BridgeRows), every other row answers as without its back
// end (StandInBackend).
#pragma once
#include <string>

#include "BridgeRows.h"
#include "CommandBackend.h"
#include "StandInBackend.h"

class BridgeBackend : public CommandBackend {
public:
    explicit BridgeBackend(CKestrovanInterface* bridge);

    void Run(const CommandTable::Row& row, CommandArgs& args, CommandOutcome* out) override;
    std::string AdapterResult(CommandTable::Adapter adapter) override;
    std::string BridgeResult() override;
    void SessionEnded(const std::string& origin, const std::string& sessionID) override;
    void ExpiryPass() override;

private:
    BridgeRows m_rows;
    StandInBackend m_standIn;
};

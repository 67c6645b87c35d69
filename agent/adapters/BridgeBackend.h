// BridgeBackend: the agent's command back end in front of the others. It
// names every command's page to the shared bridge (the dialog of the other
// adapters runs through it too), runs the process-library rows through the
// bridge (BridgeRows), and hands every other row to the fallback back end
// (without one, the rows answer as without their back ends), its checks made
// ahead too.
#pragma once
#include <string>

#include "BridgeRows.h"
#include "CommandBackend.h"
#include "StandInBackend.h"

class BridgeBackend : public CommandBackend {
public:
    // The bridge and the fallback are not owned; the fallback may be null.
    BridgeBackend(CKestrovanInterface* bridge, CommandBackend* fallback);

    void Run(const CommandTable::Row& row, CommandArgs& args, CommandOutcome* out) override;
    std::string AdapterResult(CommandTable::Adapter adapter) override;
    std::string BridgeResult() override;
    void EndSession(const SessionRef& session) override;
    void ExpiryPass(time_t now, const std::vector<SessionRef>& live) override;
    void* PrepareCheck(const CommandTable::Row& row, CommandArgs& args) override;
    void RunCheck(void* check) override;
    void HoldCheck(void* check) override;

private:
    // A check made ahead, with the back end that prepared it.
    struct Routed {
        bool bridge;
        void* check;
    };
    CommandBackend& others();

    BridgeRows m_rows;
    CommandBackend* m_pFallback;
    StandInBackend m_standIn;
};

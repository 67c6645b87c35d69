#include "StandInBackend.h"

namespace {

const char kPKINoContext[] = "[KVNP] ERR_API_NOT_INITIALIZED";

}  // namespace

bool StandInBackend::CallsProcessLibrary(const char* operation) {
    const CommandTable::Row* row = CommandTable::FindOperation(CommandTable::kBridge, operation);
    return row && (row->traits & CommandTable::kReachesLibrary) != 0;
}

void StandInBackend::Run(const CommandTable::Row& row, CommandArgs&, CommandOutcome* out) {
    switch (row.adapter) {
    case CommandTable::kXML:
        // The XML commands run only on the XML adapter (the agent's back end);
        // here nothing runs them.
        out->rc = kNotInitialised;
        return;
    case CommandTable::kCAPI:
        m_capiResult.clear();
        out->rc = kNotInitialised;
        return;
    case CommandTable::kPKI:
        // Init (kKeepsResult) leaves the result buffer as it was; every
        // other operation writes its error text there.
        if (!(row.traits & CommandTable::kKeepsResult)) m_pkiResult = kPKINoContext;
        out->rc = kNotInitialised;
        return;
    case CommandTable::kBridge:
        if (row.traits & CommandTable::kReachesLibrary) {
            out->rc = (row.traits & CommandTable::kLibraryInit) ? kNullHandleInit : kNullHandle;
            // A bridge call of the common shape replaces the result buffer with
            // the library's return data, which a null handle leaves empty.
            if (row.message == CommandTable::kMsgBridgeResult) m_bridgeResult.clear();
        } else {
            out->rc = 0;
        }
        return;
    case CommandTable::kNone:
        out->rc = 0;
        return;
    }
}

std::string StandInBackend::AdapterResult(CommandTable::Adapter adapter) {
    if (adapter == CommandTable::kCAPI) return m_capiResult;
    if (adapter == CommandTable::kPKI) return m_pkiResult;
    return std::string();
}

std::string StandInBackend::BridgeResult() { return m_bridgeResult; }

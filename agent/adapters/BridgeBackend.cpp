#include "BridgeBackend.h"

BridgeBackend::BridgeBackend(CKestrovanInterface* bridge) : m_rows(bridge) {}

void BridgeBackend::Run(const CommandTable::Row& row, CommandArgs& args, CommandOutcome* out) {
    if (!m_rows.Run(row, args, out)) m_standIn.Run(row, args, out);
}

std::string BridgeBackend::AdapterResult(CommandTable::Adapter adapter) { return m_standIn.AdapterResult(adapter); }

std::string BridgeBackend::BridgeResult() { return m_rows.Result(); }

void BridgeBackend::SessionEnded(const std::string& origin, const std::string& sessionID) {
    m_rows.SessionEnded(origin, sessionID);
}

void BridgeBackend::ExpiryPass() { m_rows.ExpiryPass(); }

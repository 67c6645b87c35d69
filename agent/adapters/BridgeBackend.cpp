#include "BridgeBackend.h"

BridgeBackend::BridgeBackend(CKestrovanInterface* bridge, CommandBackend* fallback)
    : m_rows(bridge), m_pFallback(fallback) {}

CommandBackend& BridgeBackend::others() { return m_pFallback ? *m_pFallback : m_standIn; }

void BridgeBackend::Run(const CommandTable::Row& row, CommandArgs& args, CommandOutcome* out) {
    if (!m_rows.Run(row, args, out)) others().Run(row, args, out);
}

std::string BridgeBackend::AdapterResult(CommandTable::Adapter adapter) { return others().AdapterResult(adapter); }

std::string BridgeBackend::BridgeResult() { return m_rows.Result(); }

void* BridgeBackend::PrepareCheck(const CommandTable::Row& row, CommandArgs& args) {
    return m_rows.PrepareCheck(row, args);
}

void BridgeBackend::RunCheck(void* check) { BridgeRows::RunCheck(check); }

void BridgeBackend::HoldCheck(void* check) { m_rows.HoldCheck(check); }

void BridgeBackend::EndSession(const SessionRef& session) {
    m_rows.SessionEnded(session.origin, session.sessionID);
    others().EndSession(session);
}

void BridgeBackend::ExpiryPass(time_t now, const std::vector<SessionRef>& live) {
    m_rows.ExpiryPass();
    others().ExpiryPass(now, live);
}

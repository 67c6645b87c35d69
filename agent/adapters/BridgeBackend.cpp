#include "BridgeBackend.h"

#include <new>

BridgeBackend::BridgeBackend(CKestrovanInterface* bridge, CommandBackend* fallback)
    : m_rows(bridge), m_pFallback(fallback) {}

CommandBackend& BridgeBackend::others() { return m_pFallback ? *m_pFallback : m_standIn; }

void BridgeBackend::Run(const CommandTable::Row& row, CommandArgs& args, CommandOutcome* out) {
    // m_rows goes first for other adapters' rows too, because its Run names the page to the bridge
    // before it declines the row.
    if (!m_rows.Run(row, args, out)) others().Run(row, args, out);
}

std::string BridgeBackend::AdapterResult(CommandTable::Adapter adapter) { return others().AdapterResult(adapter); }

std::string BridgeBackend::BridgeResult() { return m_rows.Result(); }

// The wrapper returned here is freed by HoldCheck, so a prepared check has to end there even if
// RunCheck was not called.
void* BridgeBackend::PrepareCheck(const CommandTable::Row& row, CommandArgs& args) {
    const bool bridge = row.adapter == CommandTable::kBridge;
    void* check = bridge ? m_rows.PrepareCheck(row, args) : others().PrepareCheck(row, args);
    if (!check) return nullptr;
    Routed* routed = new (std::nothrow) Routed{bridge, check};
    if (routed) return routed;
    // Without room to route it the check goes unmade: the row checks as it runs.
    if (bridge) {
        m_rows.HoldCheck(check);
        m_rows.HoldCheck(nullptr);
    } else {
        others().HoldCheck(check);
        others().HoldCheck(nullptr);
    }
    return nullptr;
}

void BridgeBackend::RunCheck(void* check) {
    const Routed* routed = static_cast<const Routed*>(check);
    if (routed->bridge)
        BridgeRows::RunCheck(routed->check);
    else
        others().RunCheck(routed->check);
}

void BridgeBackend::HoldCheck(void* check) {
    if (!check) {
        m_rows.HoldCheck(nullptr);
        others().HoldCheck(nullptr);
        return;
    }
    // Copied out before the wrapper is deleted; the inner check goes on to the side that made it.
    const Routed routed = *static_cast<Routed*>(check);
    delete static_cast<Routed*>(check);
    if (routed.bridge)
        m_rows.HoldCheck(routed.check);
    else
        others().HoldCheck(routed.check);
}

void BridgeBackend::EndSession(const SessionRef& session) {
    m_rows.SessionEnded(session.origin, session.sessionID);
    others().EndSession(session);
}

void BridgeBackend::ExpiryPass(time_t now, const std::vector<SessionRef>& live) {
    m_rows.ExpiryPass();
    others().ExpiryPass(now, live);
}

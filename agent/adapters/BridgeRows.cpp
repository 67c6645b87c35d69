#include "BridgeRows.h"

#include <strings.h>

#include "AgentLog.h"
#include "CommandRows.h"
#include "Cp949Text.h"
#include "KV4NPSession.h"
#include "KestrovanInterface.h"

namespace {

typedef CKestrovanInterface B;
typedef void (*RowFn)(B& b, CommandArgs& a, CommandOutcome* o);

// GetCertInfo's keys for the issuer's and the subject's name (any case).
bool IsField(CBinary& key, const char* name) { return strcasecmp(key.isEmpty() ? "" : key.toString(), name) == 0; }

// A value the library or the bridge would not keep for the page: the
// library's code for a bad argument and the refusal text.
void Refuse(CommandOutcome* o, const std::string& text) {
    o->rc = B::kRefused;
    o->refused = true;
    o->outputSet = true;
    o->output.zeroEmpty();
    o->output.set(const_cast<char*>(text.data()), static_cast<int>(text.size()));
}

// A page whose session ends (kEndsSession) keeps no result.
void ForgetResult(CommandArgs& a) {
    if (_tKV4NPSESSION* session = a.caller.record.get()) session->binyBridgeResult.zeroEmpty();
}

// GetCertInfo: the issuer is the toolkit's DN text, in code page 949; the
// selection window hands the subject over as UTF-8 already.
void CertInfoAsUtf8(B& b, CommandArgs& a, CommandOutcome* o) {
    b.GetCertInfo(a.text[0], o->output);
    o->outputSet = true;
    bool issuer = IsField(a.text[0], "issuer_dn");
    if (issuer || IsField(a.text[0], "subject_dn")) {
        const char* p = o->output.m_pData;
        size_t n = p ? static_cast<size_t>(o->output.m_nLength) : 0;
        std::string utf8 = issuer ? Cp949Text::ToUtf8(p, n) : Cp949Text::ForReply(p, n);
        o->output.zeroEmpty();
        if (!utf8.empty()) o->output.set(&utf8[0], static_cast<int>(utf8.size()));
    }
}

// The bridge's operations in the table's order (null: another adapter's row).
#define QX_BRIDGE_OP(id, op, code, message, traits, params, call) \
    [](B& t, CommandArgs& a, CommandOutcome* o) {                 \
        (void)a;                                                  \
        (void)o;                                                  \
        call;                                                     \
    },
const RowFn kOps[] = {
    QX_COMMAND_ROWS(QX_COMMAND_ELSEWHERE, QX_COMMAND_ELSEWHERE, QX_COMMAND_ELSEWHERE, QX_BRIDGE_OP, QX_COMMAND_ELSEWHERE)};

}  // namespace

// After a call of one shape (kLibraryResult): the bridge's result moves to
// the page that made it; the shared buffer keeps nothing another page could
// read. A result larger than a page keeps goes to this reply alone, and the
// page then keeps none (never an older one in its place).
void BridgeRows::TakeResult(CommandArgs& a) {
    CBinary& data = m_pBridge->m_binyReturnData;
    _tKV4NPSESSION* session = a.caller.record.get();
    const size_t n = data.isEmpty() ? 0 : static_cast<size_t>(data.m_nLength);
    if (session) session->binyBridgeResult.zeroEmpty();
    if (n > _tKV4NPSESSION::kMaxKeptResult) {
        KV_LOG("DEBUG", "library result of %zu bytes answered, not kept (bound %zu)", n,
               _tKV4NPSESSION::kMaxKeptResult);
        m_binyPassing.set(data.m_pData, data.m_nLength);
    } else if (session && n > 0) {
        session->binyBridgeResult.set(data.m_pData, data.m_nLength);
    }
    data.zeroEmpty();
}

BridgeRows::BridgeRows(CKestrovanInterface* bridge) : m_pBridge(bridge), m_pSession(nullptr) {}

bool BridgeRows::ReplacesResult(const char* operation) {
    const CommandTable::Row* row = CommandTable::FindOperation(CommandTable::kBridge, operation);
    return row && (row->traits & CommandTable::kLibraryResult) != 0;
}

void BridgeRows::Enter(const CommandArgs& args) {
    m_pSession = args.caller.record.get();
    m_binyPassing.zeroEmpty();
    if (!m_pBridge) return;
    m_pBridge->SetRequestScope(args.caller.origin, args.caller.sessionID);
    m_pBridge->SetPageLanguage(m_pSession ? m_pSession->nLanguageType : 0);
}

bool BridgeRows::Run(const CommandTable::Row& row, CommandArgs& args, CommandOutcome* out) {
    Enter(args);
    if (row.adapter != CommandTable::kBridge) return false;
    RowFn op = RowOperation(kOps, row);
    if (!op || !m_pBridge) {
        out->rc = 0;
        return true;
    }
    op(*m_pBridge, args, out);
    std::string refusal;
    if (m_pBridge->TakeRefusal(&refusal)) Refuse(out, refusal);
    // The page keeps the language its command chose (SetLanguageOption).
    if (m_pSession) m_pSession->nLanguageType = m_pBridge->PageLanguage();
    if (row.traits & CommandTable::kLibraryResult) TakeResult(args);
    if (row.traits & CommandTable::kEndsSession) ForgetResult(args);
    return true;
}

void* BridgeRows::PrepareCheck(const CommandTable::Row& row, CommandArgs& args) {
    const unsigned checks = CommandTable::kChecksServerCert | CommandTable::kChecksGivenCert;
    if (row.adapter != CommandTable::kBridge || !(row.traits & checks) || !m_pBridge) return nullptr;
    Enter(args);
    CBinary none;
    return m_pBridge->BeginServerCertCheck((row.traits & CommandTable::kChecksGivenCert) ? args.text[0] : none);
}

void BridgeRows::RunCheck(void* check) { CKestrovanInterface::RunServerCertCheck(check); }

void BridgeRows::HoldCheck(void* check) {
    if (m_pBridge)
        m_pBridge->HoldServerCertCheck(check);
    else
        CKestrovanInterface::DropServerCertCheck(check);
}

std::string BridgeRows::Result() {
    if (!m_binyPassing.isEmpty()) {
        std::string passing(m_binyPassing.m_pData, static_cast<size_t>(m_binyPassing.m_nLength));
        m_binyPassing.zeroEmpty();
        return passing;
    }
    if (!m_pSession || m_pSession->binyBridgeResult.isEmpty()) return std::string();
    return std::string(m_pSession->binyBridgeResult.m_pData,
                       static_cast<size_t>(m_pSession->binyBridgeResult.m_nLength));
}

void BridgeRows::SessionEnded(const std::string& origin, const std::string& sessionID) {
    if (m_pBridge && !origin.empty()) m_pBridge->EndScope(origin, sessionID);
}

void BridgeRows::ExpiryPass() {
    if (m_pBridge) m_pBridge->EndScope(std::string(), std::string());
}

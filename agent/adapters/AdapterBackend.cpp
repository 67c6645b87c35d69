/*
 * Runs a command row on the PKI, CAPI or XML adapter for one page at a time. The adapters are
 * shared, so the page's record is loaded into the adapter, the operation from the row's table
 * entry is called, and the state is stored back; a request without a record works on a scratch one
 * that is dropped afterwards. PKI and CAPI results pass through one reply buffer, which
 * AdapterResult has to take before the next Run empties it. XML certificate checks go through
 * PrepareCheck, RunCheck and HoldCheck, in that order. Rows whose adapter is not set go to the
 * fallback.
 */
#include "AdapterBackend.h"

#include <algorithm>
#include <cstring>

#include "AgentLog.h"
#include "CommandRows.h"

// There is no XML adapter until SetXML is called; up to then the XML rows and their checks are not
// handled here. Selections live 300 seconds unless SetKeyCacheMinutes says otherwise.
AdapterBackend::AdapterBackend(CPKI_Interface* pki, CCAPI_Interface* capi, CommandBackend* fallback)
    : m_pPKI(pki), m_pCAPI(capi), m_pXML(nullptr), m_pFallback(fallback), m_nLifetimeSeconds(5 * 60) {}

void AdapterBackend::SetXML(CXMLInterface* xml) { m_pXML = xml; }

// 10 minutes become 600 seconds and -1 becomes 0. With 0 a stored PKI selection cannot pass the
// age test of LoadSession, so nothing chosen in one command serves the next.
void AdapterBackend::SetKeyCacheMinutes(int minutes) { m_nLifetimeSeconds = minutes < 0 ? 0 : minutes * 60L; }

namespace {

// Each adapter's operations in the table's order (null: another adapter's row).
typedef void (*XmlOp)(CXMLInterface& t, CommandArgs& a, CommandOutcome* o);
// The page's session is an argument here because a CAPI operation loads the state it needs itself;
// PKI and XML operations find it already loaded by Run.
typedef void (*CapiOp)(CCAPI_Interface& t, _tKV4NPSESSION& s, CommandArgs& a, CommandOutcome* o);
typedef void (*PkiOp)(CPKI_Interface& t, CommandArgs& a, CommandOutcome* o);

// An XML operation leaves its text in the output (also when it fails).
#define QX_XML_OP(id, op, code, message, traits, params, call) \
    [](CXMLInterface& t, CommandArgs& a, CommandOutcome* o) {  \
        (void)a;                                               \
        o->outputSet = true;                                   \
        call;                                                  \
    },
#define QX_CAPI_OP(id, op, code, message, traits, params, call)                      \
    [](CCAPI_Interface& t, _tKV4NPSESSION& s, CommandArgs& a, CommandOutcome* o) { \
        (void)a;                                                                     \
        call;                                                                        \
    },
// The password travels as a zero-terminated text.
#define QX_PKI_OP(id, op, code, message, traits, params, call)                                         \
    [](CPKI_Interface& t, CommandArgs& a, CommandOutcome* o) {                                         \
        [[maybe_unused]] const char* password = a.text[2].isEmpty() ? nullptr : a.text[2].toString(); \
        call;                                                                                          \
    },

// The macro arguments stand for the adapters in a fixed order: XML first, CAPI second, PKI third.
// The building macro has to sit in the slot of the array's own adapter, or the array would be
// filled from another adapter's rows.
const XmlOp kXmlOps[] = {
    QX_COMMAND_ROWS(QX_XML_OP, QX_COMMAND_ELSEWHERE, QX_COMMAND_ELSEWHERE, QX_COMMAND_ELSEWHERE, QX_COMMAND_ELSEWHERE)};
const CapiOp kCapiOps[] = {
    QX_COMMAND_ROWS(QX_COMMAND_ELSEWHERE, QX_CAPI_OP, QX_COMMAND_ELSEWHERE, QX_COMMAND_ELSEWHERE, QX_COMMAND_ELSEWHERE)};
const PkiOp kPkiOps[] = {
    QX_COMMAND_ROWS(QX_COMMAND_ELSEWHERE, QX_COMMAND_ELSEWHERE, QX_PKI_OP, QX_COMMAND_ELSEWHERE, QX_COMMAND_ELSEWHERE)};

// The target is emptied first, so an empty source leaves it empty instead of with its old bytes.
// For the same reason both arguments must not be the same object.
void CopyInto(CBinary& to, const CBinary& from) {
    to.zeroEmpty();
    if (from.m_pData && from.m_nLength > 0) to.set(from.m_pData, from.m_nLength);
}

// A null pointer or a length of zero or less counts as 0, so a negative length cannot turn into a
// huge size_t in the comparisons with the bounds.
size_t Bytes(const CBinary& b) { return b.m_pData && b.m_nLength > 0 ? static_cast<size_t>(b.m_nLength) : 0; }

// The refusal into the outcome: its code and "[KVNP] " with the text.
void Refuse(CommandOutcome* out, int code, const std::string& text) {
    const std::string full = "[KVNP] " + text;
    out->rc = code;
    out->refused = true;
    out->outputSet = true;
    CopyInto(out->output, CBinary(const_cast<char*>(full.data()), static_cast<int>(full.size())));
}

// Each XML setting a page hands over is kept within its own bound; what the
// origin keeps in all is made room for after the command.
bool RefuseXmlSettings(const CommandTable::Row& row, const CommandArgs& a, CommandOutcome* out) {
    // Without a session record nothing is kept for the page, so there is nothing to bound.
    if (!a.caller.record || strcmp(row.operation, "XBSP_SetXMLConf") != 0) return false;
    size_t largest = 0;
    // The three texts are measured one by one, not added up: the longest alone decides, and a text
    // of exactly the bound still passes.
    for (int i = 0; i < 3; ++i) largest = std::max(largest, Bytes(a.text[i]));
    const size_t bound = _tKV4NPSESSION::kMaxKeptSetting;
    if (largest <= bound) return false;
    Refuse(out, CXMLInterface::kBadInput, _tKV4NPSESSION::refusal("XML setting", largest, bound));
    return true;
}

}  // namespace

void AdapterBackend::Run(const CommandTable::Row& row, CommandArgs& args, CommandOutcome* out) {
    // Emptied before the adapter is chosen, so a result that was not fetched after the previous
    // command cannot turn up in this one's reply.
    m_binyReply.zeroEmpty();
    if (row.adapter == CommandTable::kPKI && m_pPKI) {
        _tKV4NPSESSION scratch;  // a command without a session keeps nothing
        _tKV4NPSESSION* s = args.caller.record ? args.caller.record.get() : &scratch;
        m_pPKI->LoadSession(*s, args.caller.origin, args.now, m_nLifetimeSeconds);
        out->rc = runPKI(row, args, out);
        // Has to run between the operation and StoreSession. It moves an oversized result into the
        // reply and empties the adapter's buffer, so StoreSession then records no result; after
        // StoreSession the buffer would already be empty.
        const bool passes = passPkiResult();
        m_pPKI->StoreSession(s, args.now);
        // The reply carries the page's own result (a row that writes none:
        // the page's previous one), or the one too large to keep.
        if (!passes) CopyInto(m_binyReply, s->binyPkiResult);
        return;
    }
    if (row.adapter == CommandTable::kCAPI && m_pCAPI) {
        _tKV4NPSESSION scratch;
        _tKV4NPSESSION* s = args.caller.record ? args.caller.record.get() : &scratch;
        // Each operation loads the page's state it needs (Init starts afresh).
        if (CapiOp op = RowOperation(kCapiOps, row)) {
            op(*m_pCAPI, *s, args, out);
        } else {
            // StoreSession rewrites the page's key from the context, so the key is loaded even
            // though no operation runs; otherwise an unknown row would cost the page its key.
            m_pCAPI->LoadSession(*s);
            out->rc = runCAPI(row, args);
        }
        m_pCAPI->StoreSession(s);
        // Every CAPI command writes its result afresh: it goes to the reply
        // and the adapter keeps none.
        CopyInto(m_binyReply, m_pCAPI->GetResultData());
        m_pCAPI->GetResultData().zeroEmpty();
        return;
    }
    if (row.adapter == CommandTable::kXML && m_pXML) {
        _tKV4NPSESSION scratch;
        _tKV4NPSESSION* s = args.caller.record ? args.caller.record.get() : &scratch;
        // Refused before LoadSession, so neither the adapter nor the page's record is touched by a
        // setting that is too long.
        if (RefuseXmlSettings(row, args, out)) return;
        m_pXML->LoadSession(*s, args.caller.origin, args.now, m_nLifetimeSeconds);
        out->rc = runXML(row, args, out);
        m_pXML->StoreSession(s, args.now);
        return;
    }
    if (m_pFallback) {
        m_pFallback->Run(row, args, out);
        return;
    }
    out->rc = CPKI_Interface::kNotInitialised;
}

// Loads the page's state just long enough to build the check from it and returns the check, or
// null when the row needs none. The caller owns the pointer until it passes it to HoldCheck. If a
// row carried several check traits, the given certificate would win, then the XML signer, then the
// SOAP signer.
void* AdapterBackend::PrepareCheck(const CommandTable::Row& row, CommandArgs& args) {
    if (row.adapter != CommandTable::kXML || !m_pXML) return nullptr;
    CXMLInterface::CertSource source;
    if (row.traits & CommandTable::kChecksGivenCert)
        source = CXMLInterface::kGivenPem;
    else if (row.traits & CommandTable::kChecksXmlSigner)
        source = CXMLInterface::kXmlSigner;
    else if (row.traits & CommandTable::kChecksSoapSigner)
        source = CXMLInterface::kSoapSigner;
    else
        return nullptr;
    _tKV4NPSESSION scratch;
    const _tKV4NPSESSION& s = args.caller.record ? *args.caller.record : scratch;
    m_pXML->LoadSession(s, args.caller.origin, args.now, m_nLifetimeSeconds);
    XmlCertCheck* check = m_pXML->BeginCertCheck(source, args.text[0]);
    // Dropped, not stored: preparing a check writes nothing back to the page's record.
    m_pXML->DropSession();
    return check;
}

// Uses no member of the back end, only the check itself, which must not be null.
void AdapterBackend::RunCheck(void* check) { static_cast<XmlCertCheck*>(check)->Run(); }

// Takes over the check. Without an XML adapter to hold it, it is deleted here; a null is then
// harmless.
void AdapterBackend::HoldCheck(void* check) {
    if (m_pXML)
        m_pXML->HoldCertCheck(static_cast<XmlCertCheck*>(check));
    else
        delete static_cast<XmlCertCheck*>(check);
}

bool AdapterBackend::passPkiResult() {
    CBinary& result = m_pPKI->GetResultData();
    const size_t n = Bytes(result);
    // A result of exactly the bound is still kept. On false both buffers stay as they are, and Run
    // fills the reply from the page's record.
    if (n <= _tKV4NPSESSION::kMaxKeptResult) return false;
    KV_LOG("DEBUG", "PKI result of %zu bytes answered, not kept (bound %zu)", n, _tKV4NPSESSION::kMaxKeptResult);
    CopyInto(m_binyReply, result);
    result.zeroEmpty();
    return true;
}

// A row from outside the table finds no operation.
int AdapterBackend::runCAPI(const CommandTable::Row& row, CommandArgs&) {
    KV_LOG("ERROR", "no CAPI operation %s", row.operation);
    return CCAPI_Interface::kNotInitialised;
}

int AdapterBackend::runXML(const CommandTable::Row& row, CommandArgs& a, CommandOutcome* out) {
    XmlOp op = RowOperation(kXmlOps, row);
    if (!op) {
        KV_LOG("ERROR", "no XML operation %s", row.operation);
        return CXMLInterface::kNotInitialised;
    }
    // Preset so that an operation whose call leaves the code alone answers kNotInitialised and not
    // a value left over in the outcome. runPKI does the same.
    out->rc = CXMLInterface::kNotInitialised;
    op(*m_pXML, a, out);
    return out->rc;
}

int AdapterBackend::runPKI(const CommandTable::Row& row, CommandArgs& a, CommandOutcome* out) {
    PkiOp op = RowOperation(kPkiOps, row);
    if (!op) {
        KV_LOG("ERROR", "no PKI operation %s", row.operation);
        return CPKI_Interface::kNotInitialised;
    }
    out->rc = CPKI_Interface::kNotInitialised;
    op(*m_pPKI, a, out);
    return out->rc;
}

// Gives the result of the last PKI or CAPI command once: a second call finds the buffer empty. XML
// is not among the cases here, so a request for it goes to the fallback even when an XML adapter
// is set.
std::string AdapterBackend::AdapterResult(CommandTable::Adapter adapter) {
    if ((adapter == CommandTable::kPKI && m_pPKI) || (adapter == CommandTable::kCAPI && m_pCAPI)) {
        // Built with the explicit length, so zero bytes inside a binary result survive.
        std::string r = m_binyReply.m_pData ? std::string(m_binyReply.m_pData, m_binyReply.m_nLength) : std::string();
        m_binyReply.zeroEmpty();
        return r;
    }
    return m_pFallback ? m_pFallback->AdapterResult(adapter) : std::string();
}

std::string AdapterBackend::BridgeResult() { return m_pFallback ? m_pFallback->BridgeResult() : std::string(); }

// The fallback is told of the end even when the session has no record here.
void AdapterBackend::EndSession(const SessionRef& session) {
    if (session.record) {
        session.record->binyPkiResult.zeroEmpty();
        session.record->wipePki();
        session.record->wipeCapi();
        session.record->wipeXml();
    }
    if (m_pFallback) m_pFallback->EndSession(session);
}

void AdapterBackend::ExpiryPass(time_t now, const std::vector<SessionRef>& live) {
    for (const SessionRef& s : live) {
        _tKV4NPSESSION* r = s.record.get();
        // A time of 0 means no selection. With a lifetime of 300 and a selection made at 1000, the
        // pass at 1299 keeps it and the one at 1300 wipes it; a clock set back to 990 wipes it
        // too, since its age can no longer be told.
        if (r && r->tPkiSelCert != 0 && (now < r->tPkiSelCert || now - r->tPkiSelCert >= m_nLifetimeSeconds))
            r->wipePkiSelection();
        if (r && r->tXmlSelCert != 0 && (now < r->tXmlSelCert || now - r->tXmlSelCert >= m_nLifetimeSeconds))
            r->wipeXmlSelection();
    }
    if (m_pFallback) m_pFallback->ExpiryPass(now, live);
}

// AdapterBackend: the command back end that runs the CAPI_, PKI_ and XBSP_ rows
// (and the payment firm's row) on their adapters, each command on the
// calling page's own state: its selection within its lifetime, its load
// options, its content keys and its last result. A reply that carries an
// adapter's result carries the calling page's own. Rows of other adapters go
// to the fallback.
#pragma once
#include <string>

#include "CCAPI_Interface.h"
#include "CPKI_Interface.h"
#include "CXMLInterface.h"
#include "CommandBackend.h"

class AdapterBackend : public CommandBackend {
public:
    // The adapters and the fallback are not owned.
    AdapterBackend(CPKI_Interface* pki, CCAPI_Interface* capi, CommandBackend* fallback);

    void Run(const CommandTable::Row& row, CommandArgs& args, CommandOutcome* out) override;
    std::string AdapterResult(CommandTable::Adapter adapter) override;
    std::string BridgeResult() override;
    void EndSession(const SessionRef& session) override;
    void ExpiryPass(time_t now, const std::vector<SessionRef>& live) override;
    // The certificate checks of the XML rows (CXMLInterface::BeginCertCheck),
    // on the calling page's state.
    void* PrepareCheck(const CommandTable::Row& row, CommandArgs& args) override;
    void RunCheck(void* check) override;
    void HoldCheck(void* check) override;

    // The XML adapter that runs the XBSP_ rows (not owned; null: the fallback's).
    void SetXML(CXMLInterface* xml);

    // How long a selection serves later commands of its page ("KeyCacheMinutes").
    void SetKeyCacheMinutes(int minutes);
    long LifetimeSeconds() const { return m_nLifetimeSeconds; }

private:
    int runPKI(const CommandTable::Row& row, CommandArgs& args, CommandOutcome* out);
    int runCAPI(const CommandTable::Row& row, CommandArgs& args);
    int runXML(const CommandTable::Row& row, CommandArgs& args, CommandOutcome* out);
    // A PKI result larger than a page keeps goes to the reply alone: the
    // adapter's result is emptied, so that the page then keeps none (a later
    // read answers as for a page without one). True when it went.
    bool passPkiResult();

    CPKI_Interface* m_pPKI;
    CCAPI_Interface* m_pCAPI;
    CXMLInterface* m_pXML;
    CommandBackend* m_pFallback;
    long m_nLifetimeSeconds;
    // The adapter result of the last PKI or CAPI command, for its reply
    // alone (taken and wiped by AdapterResult).
    CBinary m_binyReply;
};

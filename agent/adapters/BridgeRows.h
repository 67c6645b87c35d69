// BridgeRows: the command rows served by the shared process-library bridge.
// It runs each row's call on the bridge (the rows and their calls are in
// CommandRows.h) for the page the request came from, and keeps each page's own last bridge result
// in that page's session record: a page reads only what its own commands
// left (GetReturnData and the rows that answer with the bridge result).
// The caller holds the command lock for every call.
#pragma once
#include <string>

#include "Binary.h"
#include "CommandBackend.h"

class CKestrovanInterface;

class BridgeRows {
public:
    explicit BridgeRows(CKestrovanInterface* bridge);

    // Names the request's page to the bridge (for every adapter row: the
    // dialog of the PKI and XML adapters runs through the bridge too).
    void Enter(const CommandArgs& args);
    // Runs a bridge row; false (nothing done) for another adapter's row.
    bool Run(const CommandTable::Row& row, CommandArgs& args, CommandOutcome* out);
    // The certificate check of a row that checks one, made ahead of it
    // (CommandBackend::PrepareCheck): for the request's page; null when
    // the row checks none or there is nothing to check.
    void* PrepareCheck(const CommandTable::Row& row, CommandArgs& args);
    // Needs no lock: touches only the check.
    static void RunCheck(void* check);
    void HoldCheck(void* check);
    // The calling page's last bridge result (the page of the last Enter),
    // or the result its command just made when that was too large to keep
    // (given once).
    std::string Result();
    // A page's session ended: the library drops what it holds for the page.
    void SessionEnded(const std::string& origin, const std::string& sessionID);
    // The expiry thread's pass: the library drops what outlived its lifetime.
    void ExpiryPass();

    // True for the bridge operations whose call replaces the result buffer
    // (the calls of one shape: their rows' trait kLibraryResult, found by the
    // operation's name; Run reads the row).
    static bool ReplacesResult(const char* operation);

private:
    void TakeResult(CommandArgs& args);

    CKestrovanInterface* m_pBridge;
    _tKV4NPSESSION* m_pSession;
    CBinary m_binyPassing;  // a result for the current reply alone (wiped when taken)
};

#include "StandInBackend.h"

#include <cstring>

namespace {

const char* const kProcessLibraryOps[] = {
    "Init",          "InitAdd",          "SetSessionID",      "CheckCreateSession", "Encrypt",
    "Decrypt",       "SetSessionKeyExchange", "isValidCertVID", "Encrypt2",         "Decrypt2",
    "NS_EnvelopData", "NS_Encrypt",      "NS_Decrypt",        "GetCertRandom",      "Login",
    "SignedData",    "EnvelopedSignData", "EnvelopData",      "EncryptedSignData",  "SetCertAndPriekey",
    "SignedData_CertAndKeyOption", "SignedData_PKCS7", "GetSelectCertInfo", "NS_SignedData",
};

const char kPKINoContext[] = "[KVNP] ERR_API_NOT_INITIALIZED";

}  // namespace

bool StandInBackend::CallsProcessLibrary(const char* operation) {
    for (const char* op : kProcessLibraryOps)
        if (strcmp(op, operation) == 0) return true;
    return false;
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
        // Init leaves the result buffer as it was; every other operation
        // writes its error text there.
        if (strcmp(row.operation, "Init") != 0) m_pkiResult = kPKINoContext;
        out->rc = kNotInitialised;
        return;
    case CommandTable::kBridge:
        if (CallsProcessLibrary(row.operation)) {
            bool init = strcmp(row.operation, "Init") == 0 || strcmp(row.operation, "InitAdd") == 0;
            out->rc = init ? kNullHandleInit : kNullHandle;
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

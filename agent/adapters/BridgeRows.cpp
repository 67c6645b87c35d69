#include "BridgeRows.h"

#include <strings.h>

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "Cp949Text.h"
#include "KV4NPSession.h"
#include "KestrovanInterface.h"

namespace {

typedef CKestrovanInterface B;
typedef void (*RowFn)(B& b, CommandArgs& a, CommandOutcome* o);

// GetCertInfo's keys for the issuer's and the subject's name (any case).
bool IsField(CBinary& key, const char* name) { return strcasecmp(key.isEmpty() ? "" : key.toString(), name) == 0; }

// The operations that replace the result buffer: the calls of one shape.
#define QX_BRIDGE_NAME(method, fn, params, args) #method,
const char* const kReplacing[] = {QX_BRIDGE_CALLS(QX_BRIDGE_NAME)};
#undef QX_BRIDGE_NAME

// Each bridge operation with its parameters in the command table's order.
const std::unordered_map<std::string_view, RowFn>& Operations() {
    static const std::unordered_map<std::string_view, RowFn> ops = {
        {"Init", [](B& b, CommandArgs& a, CommandOutcome* o) {
             o->rc = b.Init(a.text[0], a.text[1], a.number[2], a.number[3], a.text[4], a.number[5], a.number[6],
                            a.text[7]);
         }},
        {"InitAdd", [](B& b, CommandArgs& a, CommandOutcome* o) {
             o->rc = b.InitAdd(a.text[0], a.text[1], a.number[2], a.number[3], a.text[4], a.number[5], a.number[6],
                               a.number[7]);
         }},
        {"InitSessionURL", [](B& b, CommandArgs& a, CommandOutcome*) { b.InitSessionURL(a.text[0]); }},
        {"SetInitOption", [](B& b, CommandArgs& a, CommandOutcome*) { b.SetInitOption(a.number[0], a.number[1]); }},
        {"SetPhoneCertOpt", [](B& b, CommandArgs& a, CommandOutcome*) { b.SetPhoneCertOpt(a.number[0]); }},
        {"SetMobileKeyURL", [](B& b, CommandArgs& a, CommandOutcome*) { b.SetMobileKeyURL(a.text[0]); }},
        {"UbiKeyInit",
         [](B& b, CommandArgs& a, CommandOutcome*) { b.UbiKeyInit(a.text[0], a.text[1], a.text[2], a.text[3]); }},
        {"SetLanguageOption", [](B& b, CommandArgs& a, CommandOutcome*) { b.SetLanguageOption(a.number[0]); }},
        {"SetCertManageOption",
         [](B& b, CommandArgs& a, CommandOutcome*) { b.SetCertManageOption(a.number[0], a.number[1]); }},
        {"SetEnableMediaType", [](B& b, CommandArgs& a, CommandOutcome*) { b.SetEnableMediaType(a.number[0]); }},
        {"SetVirtualKeyPad",
         [](B& b, CommandArgs& a, CommandOutcome*) { b.SetVirtualKeyPad(a.number[0] != 0, a.text[1]); }},
        {"SetCharset", [](B& b, CommandArgs& a, CommandOutcome*) { b.SetCharset(a.number[0]); }},
        {"SetProperty", [](B& b, CommandArgs& a, CommandOutcome*) { b.SetProperty(a.text[0], a.text[1]); }},
        {"SetProperty2",
         [](B& b, CommandArgs& a, CommandOutcome*) { b.SetProperty2(a.text[0], a.text[1], a.text[2]); }},
        {"SetTokenOption", [](B& b, CommandArgs& a, CommandOutcome*) { b.SetTokenOption(a.number[0]); }},
        {"SetGlobalSessionID", [](B& b, CommandArgs& a, CommandOutcome*) { b.SetGlobalSessionID(a.text[0]); }},
        {"SetSessionID", [](B& b, CommandArgs& a, CommandOutcome* o) { o->rc = b.SetSessionID(a.text[0]); }},
        {"SetCertCN", [](B& b, CommandArgs& a, CommandOutcome*) { b.SetCertCN(a.text[0]); }},
        {"CheckCreateSession",
         [](B& b, CommandArgs& a, CommandOutcome* o) { o->rc = b.CheckCreateSession(a.text[0]); }},
        {"Logout", [](B& b, CommandArgs& a, CommandOutcome*) { b.Logout(a.text[0]); }},
        {"isValidCertVID", [](B& b, CommandArgs& a, CommandOutcome* o) { o->rc = b.isValidCertVID(a.text[0]); }},
        {"GetCertInfo",
         [](B& b, CommandArgs& a, CommandOutcome* o) {
             b.GetCertInfo(a.text[0], o->output);
             o->outputSet = true;
             // The issuer is the toolkit's DN text, in code page 949; the
             // selection window hands the subject over as UTF-8 already.
             bool issuer = IsField(a.text[0], "issuer_dn");
             if (issuer || IsField(a.text[0], "subject_dn")) {
                 const char* p = o->output.m_pData;
                 size_t n = p ? static_cast<size_t>(o->output.m_nLength) : 0;
                 std::string utf8 = issuer ? Cp949Text::ToUtf8(p, n) : Cp949Text::ForReply(p, n);
                 o->output.zeroEmpty();
                 if (!utf8.empty()) o->output.set(&utf8[0], static_cast<int>(utf8.size()));
             }
         }},
        {"GetCertRandom",
         [](B& b, CommandArgs& a, CommandOutcome* o) {
             o->rc = b.GetCertRandom(a.text[0], o->output);
             o->outputSet = true;
         }},
        {"SetCertAndPriekey",
         [](B& b, CommandArgs& a, CommandOutcome* o) { o->rc = b.SetCertAndPriekey(a.text[0], a.text[1]); }},
        {"GetSelectCertInfo", [](B& b, CommandArgs&, CommandOutcome* o) { o->rc = b.GetSelectCertInfo(); }},
        // The calls of one shape.
        {"Login", [](B& b, CommandArgs& a, CommandOutcome* o) { o->rc = b.Login(a.text[0], a.text[1], nullptr); }},
        {"SignedData",
         [](B& b, CommandArgs& a, CommandOutcome* o) { o->rc = b.SignedData(a.text[0], a.number[1], a.text[2]); }},
        {"EnvelopedSignData",
         [](B& b, CommandArgs& a, CommandOutcome* o) { o->rc = b.EnvelopedSignData(a.text[0], a.text[1]); }},
        {"EnvelopData", [](B& b, CommandArgs& a, CommandOutcome* o) { o->rc = b.EnvelopData(a.text[0], a.text[1]); }},
        {"EncryptedSignData",
         [](B& b, CommandArgs& a, CommandOutcome* o) {
             o->rc = b.EncryptedSignData(a.text[0], a.number[1], a.text[2]);
         }},
        {"Encrypt", [](B& b, CommandArgs& a, CommandOutcome* o) { o->rc = b.Encrypt(a.text[0], a.text[1]); }},
        {"Decrypt", [](B& b, CommandArgs& a, CommandOutcome* o) { o->rc = b.Decrypt(a.text[0], a.text[1]); }},
        {"Encrypt2", [](B& b, CommandArgs& a, CommandOutcome* o) { o->rc = b.Encrypt2(a.text[0], a.text[1]); }},
        {"Decrypt2", [](B& b, CommandArgs& a, CommandOutcome* o) { o->rc = b.Decrypt2(a.text[0], a.text[1]); }},
        {"SetSessionKeyExchange",
         [](B& b, CommandArgs& a, CommandOutcome* o) {
             o->rc = b.SetSessionKeyExchange(a.text[0], a.text[1], a.text[2]);
         }},
        {"SignedData_CertAndKeyOption",
         [](B& b, CommandArgs& a, CommandOutcome* o) {
             o->rc = b.SignedData_CertAndKeyOption(a.text[0], a.number[1], a.text[2]);
         }},
        {"SignedData_PKCS7",
         [](B& b, CommandArgs& a, CommandOutcome* o) {
             o->rc = b.SignedData_PKCS7(a.number[0] != 0, a.number[1] != 0, a.text[2]);
         }},
        {"NS_SignedData",
         [](B& b, CommandArgs& a, CommandOutcome* o) {
             o->rc = b.NS_SignedData(a.text[0], a.text[1], a.number[2] != 0);
         }},
        {"NS_EnvelopData",
         [](B& b, CommandArgs& a, CommandOutcome* o) { o->rc = b.NS_EnvelopData(a.text[0], a.text[1]); }},
        {"NS_Encrypt", [](B& b, CommandArgs& a, CommandOutcome* o) { o->rc = b.NS_Encrypt(a.text[0], a.text[1]); }},
        {"NS_Decrypt", [](B& b, CommandArgs& a, CommandOutcome* o) { o->rc = b.NS_Decrypt(a.text[0], a.text[1]); }},
    // The operations that do nothing.
#define QX_BRIDGE_NOOP_ROW(method) {#method, [](B& b, CommandArgs&, CommandOutcome* o) { o->rc = b.method(); }},
        QX_BRIDGE_NOOPS(QX_BRIDGE_NOOP_ROW)
#undef QX_BRIDGE_NOOP_ROW
    };
    return ops;
}

}  // namespace

BridgeRows::BridgeRows(CKestrovanInterface* bridge) : m_pBridge(bridge), m_pSession(nullptr) {}

bool BridgeRows::ReplacesResult(const char* operation) {
    if (!operation) return false;
    for (const char* name : kReplacing)
        if (strcmp(name, operation) == 0) return true;
    return false;
}

void BridgeRows::Enter(const CommandArgs& args) {
    m_pSession = args.caller.record.get();
    if (m_pBridge) m_pBridge->SetRequestScope(args.caller.origin, args.caller.sessionID);
}

bool BridgeRows::Run(const CommandTable::Row& row, CommandArgs& args, CommandOutcome* out) {
    Enter(args);
    if (row.adapter != CommandTable::kBridge) return false;
    auto it = Operations().find(row.operation);
    if (it == Operations().end() || !m_pBridge) {
        out->rc = 0;
        return true;
    }
    it->second(*m_pBridge, args, out);
    if (ReplacesResult(row.operation)) {
        // The result moves to the page that made it; the shared buffer keeps
        // nothing another page could read.
        if (m_pSession) {
            m_pSession->binyBridgeResult.zeroEmpty();
            if (!m_pBridge->m_binyReturnData.isEmpty())
                m_pSession->binyBridgeResult.set(m_pBridge->m_binyReturnData.m_pData,
                                                 m_pBridge->m_binyReturnData.m_nLength);
        }
        m_pBridge->m_binyReturnData.zeroEmpty();
    } else if (strcmp(row.operation, "Logout") == 0 && m_pSession) {
        m_pSession->binyBridgeResult.zeroEmpty();
    }
    return true;
}

std::string BridgeRows::Result() const {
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

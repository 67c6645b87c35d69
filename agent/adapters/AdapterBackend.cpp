#include "AdapterBackend.h"

#include <cstring>

#include "AgentLog.h"

AdapterBackend::AdapterBackend(CPKI_Interface* pki, CCAPI_Interface* capi, CommandBackend* fallback)
    : m_pPKI(pki), m_pCAPI(capi), m_pXML(nullptr), m_pFallback(fallback), m_nLifetimeSeconds(5 * 60) {}

void AdapterBackend::SetXML(CXMLInterface* xml) { m_pXML = xml; }

void AdapterBackend::SetKeyCacheMinutes(int minutes) { m_nLifetimeSeconds = minutes < 0 ? 0 : minutes * 60L; }

void AdapterBackend::Run(const CommandTable::Row& row, CommandArgs& args, CommandOutcome* out) {
    if (row.adapter == CommandTable::kPKI && m_pPKI) {
        _tKV4NPSESSION scratch;  // a command without a session keeps nothing
        _tKV4NPSESSION* s = args.caller.record ? args.caller.record.get() : &scratch;
        m_pPKI->LoadSession(*s, args.caller.origin, args.now, m_nLifetimeSeconds);
        out->rc = runPKI(row, args, out);
        m_pPKI->StoreSession(s, args.now);
        return;
    }
    if (row.adapter == CommandTable::kCAPI && m_pCAPI) {
        _tKV4NPSESSION scratch;
        _tKV4NPSESSION* s = args.caller.record ? args.caller.record.get() : &scratch;
        bool init = strcmp(row.operation, "Init") == 0;
        if (!init) m_pCAPI->LoadSession(*s);
        out->rc = runCAPI(row, args);
        if (init) s->wipeCapi();
        m_pCAPI->StoreSession(s);
        return;
    }
    if (row.adapter == CommandTable::kXML && m_pXML) {
        _tKV4NPSESSION scratch;
        _tKV4NPSESSION* s = args.caller.record ? args.caller.record.get() : &scratch;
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

int AdapterBackend::runCAPI(const CommandTable::Row& row, CommandArgs& a) {
    const char* op = row.operation;
    if (strcmp(op, "Init") == 0) return m_pCAPI->Init(a.text[0], a.text[1], a.text[2], a.number[3]);
    if (strcmp(op, "GetGUID") == 0) return m_pCAPI->GetGUID(a.text[0]);
    if (strcmp(op, "SealForE2E") == 0) return m_pCAPI->SealForE2E(a.text[0], a.text[1], a.text[2]);
    if (strcmp(op, "EncryptForE2E") == 0) return m_pCAPI->EncryptForE2E(a.text[0]);
    KV_LOG("ERROR", "no CAPI operation %s", op);
    return CCAPI_Interface::kNotInitialised;
}

int AdapterBackend::runXML(const CommandTable::Row& row, CommandArgs& a, CommandOutcome* out) {
    CXMLInterface& x = *m_pXML;
    CBinary& o = out->output;
    const char* op = row.operation;
    int rc = CXMLInterface::kNotInitialised;
    out->outputSet = true;
    if (strcmp(op, "XBSP_Init") == 0) {
        rc = x.XBSP_Init(o);
    } else if (strcmp(op, "XBSP_SetXMLConf") == 0) {
        rc = x.XBSP_SetXMLConf(a.text[0], a.text[1], a.text[2], o);
    } else if (strcmp(op, "XBSP_SetCertLoadConf") == 0) {
        rc = x.XBSP_SetCertLoadConf(a.text[0], a.text[1], o);
    } else if (strcmp(op, "XBSP_GetUserDN") == 0) {
        // A cancelled or failed dialog leaves no text.
        rc = x.XBSP_GetUserDN(o);
        out->outputSet = !o.isEmpty();
    } else if (strcmp(op, "XBSP_GetRandom") == 0) {
        rc = x.XBSP_GetRandom(a.text[0], o);
    } else if (strcmp(op, "XBSP_MakeXMLDSIG") == 0) {
        rc = x.XBSP_MakeXMLDSIG(a.text[0], o);
    } else if (strcmp(op, "XBSP_VerifyXMLDSIG") == 0) {
        rc = x.XBSP_VerifyXMLDSIG(a.text[0], o);
    } else if (strcmp(op, "XBSP_VerifyXMLSignCert") == 0) {
        rc = x.XBSP_VerifyXMLSignCert(a.text[0], o);
    } else if (strcmp(op, "XBSP_MakeXMLEncryption") == 0) {
        rc = x.XBSP_MakeXMLEncryption(a.text[0], a.text[1], o);
    } else if (strcmp(op, "XBSP_MakeXMLDecryption") == 0) {
        rc = x.XBSP_MakeXMLDecryption(a.text[0], a.text[1], a.text[2], a.text[3], o);
    } else if (strcmp(op, "XBSP_MakeSOAPDSIG") == 0) {
        rc = x.XBSP_MakeSOAPDSIG(a.text[0], o);
    } else if (strcmp(op, "XBSP_VerifySOAPDSIG") == 0) {
        rc = x.XBSP_VerifySOAPDSIG(a.text[0], o);
    } else if (strcmp(op, "XBSP_VerifySOAPSignCert") == 0) {
        rc = x.XBSP_VerifySOAPSignCert(a.text[0], o);
    } else if (strcmp(op, "XBSP_MakeEnvelopData") == 0) {
        rc = x.XBSP_MakeEnvelopData(a.text[0], a.text[1], o);
    } else {
        KV_LOG("ERROR", "no XML operation %s", op);
        out->outputSet = false;
    }
    return rc;
}

int AdapterBackend::runPKI(const CommandTable::Row& row, CommandArgs& a, CommandOutcome* out) {
    CPKI_Interface& p = *m_pPKI;
    const char* op = row.operation;
    // The password travels as a zero-terminated text.
    const char* password = a.text[2].isEmpty() ? nullptr : a.text[2].toString();
    if (strcmp(op, "Init") == 0) return p.Init();
    if (strcmp(op, "SetCertLoadConf") == 0) return p.SetCertLoadConf(a.text[0], a.text[1]);
    if (strcmp(op, "SignedData") == 0) return p.SignedData(a.text[0], a.text[1], password, a.text[3]);
    if (strcmp(op, "EnvelopedData") == 0) return p.EnvelopedData(a.text[0], a.text[1], a.text[2], a.text[3]);
    if (strcmp(op, "SignedDataAndEnvelopedData") == 0)
        return p.SignedDataAndEnvelopedData(a.text[0], a.text[1], password, a.text[3], a.text[4]);
    if (strcmp(op, "Parvex_SignedDataAndEnvelopedData") == 0)
        return p.Parvex_SignedDataAndEnvelopedData(a.text[0], a.text[1], password, a.text[3], a.text[4]);
    if (strcmp(op, "GetEncryptKey") == 0) return p.GetEncryptKey();
    if (strcmp(op, "Encrypt") == 0) return p.Encrypt(a.text[0], a.text[1]);
    if (strcmp(op, "Decrypt") == 0) return p.Decrypt(a.text[0], a.text[1]);
    if (strcmp(op, "EncryptKeyIv") == 0) return p.EncryptKeyIv(a.text[0], a.text[1], a.text[2]);
    if (strcmp(op, "DecryptKeyIv") == 0) return p.DecryptKeyIv(a.text[0], a.text[1], a.text[2]);
    if (strcmp(op, "VerifyVID") == 0) return p.VerifyVID(a.text[0]);
    if (strcmp(op, "GetCertInfo") == 0) {
        int rc = p.GetCertInfo(a.text[0], out->output);
        out->outputSet = true;
        return rc;
    }
    KV_LOG("ERROR", "no PKI operation %s", op);
    return CPKI_Interface::kNotInitialised;
}

std::string AdapterBackend::AdapterResult(CommandTable::Adapter adapter) {
    if (adapter == CommandTable::kPKI && m_pPKI) {
        CBinary& r = m_pPKI->GetResultData();
        return r.m_pData ? std::string(r.m_pData, r.m_nLength) : std::string();
    }
    if (adapter == CommandTable::kCAPI && m_pCAPI) {
        CBinary& r = m_pCAPI->GetResultData();
        return r.m_pData ? std::string(r.m_pData, r.m_nLength) : std::string();
    }
    return m_pFallback ? m_pFallback->AdapterResult(adapter) : std::string();
}

std::string AdapterBackend::BridgeResult() { return m_pFallback ? m_pFallback->BridgeResult() : std::string(); }

void AdapterBackend::EndSession(const SessionRef& session) {
    if (session.record) {
        session.record->wipePki();
        session.record->wipeCapi();
        session.record->wipeXml();
    }
    if (m_pFallback) m_pFallback->EndSession(session);
}

void AdapterBackend::ExpiryPass(time_t now, const std::vector<SessionRef>& live) {
    for (const SessionRef& s : live) {
        _tKV4NPSESSION* r = s.record.get();
        if (r && r->tPkiSelCert != 0 && (now < r->tPkiSelCert || now - r->tPkiSelCert >= m_nLifetimeSeconds))
            r->wipePkiSelection();
        if (r && r->tXmlSelCert != 0 && (now < r->tXmlSelCert || now - r->tXmlSelCert >= m_nLifetimeSeconds))
            r->wipeXmlSelection();
    }
    if (m_pFallback) m_pFallback->ExpiryPass(now, live);
}

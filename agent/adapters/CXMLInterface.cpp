#include "CXMLInterface.h"

#include <cstring>

#include "AgentLog.h"
#include "KV4NPSession.h"
#include "QXToolkit.h"
#include "SecureWipe.h"

CXMLInterface::CXMLInterface()
    : m_dll_handle(nullptr), m_mapFunction(), m_pContext(nullptr), m_pKestrovanInterface(nullptr), m_InitOpt(),
      m_LoadOpt(), m_ExtraOpt(), m_SelCertInfo(), m_pfnShowCert(nullptr) {}

// The library stays loaded: only the agent's teardown closes it.
CXMLInterface::~CXMLInterface() {
    if (m_pContext) QXTK_API_Finish(&m_pContext);
    m_mapFunction.clear();
    secureWipe(&m_SelCertInfo, sizeof m_SelCertInfo);
}

// The commands follow (not yet built): each answers as without a library.
static int notYet(CBinary& output) {
    output = const_cast<char*>("[KVNP] m_dll_handle ERR_API_NOT_INITIALIZED");
    return CXMLInterface::kNotInitialised;
}
int CXMLInterface::XBSP_Init(CBinary& o) { return notYet(o); }
int CXMLInterface::XBSP_SetXMLConf(CBinary&, CBinary&, CBinary&, CBinary& o) { return notYet(o); }
int CXMLInterface::XBSP_SetCertLoadConf(CBinary&, CBinary&, CBinary& o) { return notYet(o); }
int CXMLInterface::XBSP_GetUserDN(CBinary& o) { return notYet(o); }
int CXMLInterface::XBSP_GetRandom(CBinary&, CBinary& o) { return notYet(o); }
int CXMLInterface::XBSP_MakeXMLDSIG(CBinary&, CBinary& o) { return notYet(o); }
int CXMLInterface::XBSP_VerifyXMLDSIG(CBinary&, CBinary& o) { return notYet(o); }
int CXMLInterface::XBSP_VerifyXMLSignCert(CBinary&, CBinary& o) { return notYet(o); }
int CXMLInterface::XBSP_MakeXMLEncryption(CBinary&, CBinary&, CBinary& o) { return notYet(o); }
int CXMLInterface::XBSP_MakeXMLDecryption(CBinary&, CBinary&, CBinary&, CBinary&, CBinary& o) { return notYet(o); }
int CXMLInterface::XBSP_MakeSOAPDSIG(CBinary&, CBinary& o) { return notYet(o); }
int CXMLInterface::XBSP_VerifySOAPDSIG(CBinary&, CBinary& o) { return notYet(o); }
int CXMLInterface::XBSP_VerifySOAPSignCert(CBinary&, CBinary& o) { return notYet(o); }
int CXMLInterface::XBSP_MakeEnvelopData(CBinary&, CBinary&, CBinary& o) { return notYet(o); }
int CXMLInterface::getTransform(const char*) { return 0; }
int CXMLInterface::ShowCertificateDialog(CBinary&) { return kNotInitialised; }
void CXMLInterface::setKestrovanInterface(void* owner, ShowCertCall call) {
    m_pKestrovanInterface = owner;
    m_pfnShowCert = call;
}
int CXMLInterface::GetCERT_Info(void*, CBinary&, CBinary&, CBinary&) { return kNotInitialised; }
void CXMLInterface::LoadSession(const _tKV4NPSESSION&, const std::string&, time_t, long) {}
void CXMLInterface::StoreSession(_tKV4NPSESSION*, time_t) {}

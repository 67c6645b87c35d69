#include "AgentServer.h"

#include <cstdlib>
#include <cstring>

#include "AgentLog.h"
#include "AgentRequest.h"
#include "AgentSettings.h"
#include "HttpServer.h"
#include "KestrovanNPDlg.h"
#include "MongooseManager.h"
#include "SecureWipe.h"

namespace {

CMongooseManager* managerOf(void* p) { return static_cast<CMongooseManager*>(p); }

int onRequest(mg_connection* conn) { return AgentServer::callback_handler(conn); }

bool takeTurn(void* conn, long long waitMs, long long* waitedMs) {
    mg_connection* c = static_cast<mg_connection*>(conn);
    if (mg_take_turn(c, waitMs) != 1) return false;
    *waitedMs = mg_turn_waited_ms(c);
    return true;
}

}  // namespace

AgentServer::AgentServer(CKestrovanNPDlg* app) : m_pApp(app), m_pManager(new CMongooseManager) {}

AgentServer::~AgentServer() { delete managerOf(m_pManager); }

int AgentServer::Start(int port, const std::vector<unsigned char>& certDer, const std::vector<unsigned char>& keyDer,
                       const AgentSettings& settings) {
    CMongooseManager* m = managerOf(m_pManager);
    std::vector<unsigned char> cert(certDer), key(keyDer);
    m->setCertificate(cert.empty() ? nullptr : cert.data(), static_cast<int>(cert.size()));
    m->setPrivatekey(key.empty() ? nullptr : key.data(), static_cast<int>(key.size()));
    if (!key.empty()) secureWipe(key.data(), key.size());
    std::string origins;
    for (const std::string& o : settings.allowedOrigins) origins += (origins.empty() ? "" : ",") + o;
    m->setAllowedOrigins(origins.c_str());
    m->setHostName(settings.hostName.c_str());
    m->setMaxBodySize(settings.bodyCap);
    return m->Start(1, port, onRequest, m_pApp);
}

int AgentServer::Stop() { return managerOf(m_pManager)->Stop(); }

int AgentServer::callback_handler(void* connection) {
    if (!connection) {
        KV_LOG("ERROR", "connection is null");
        return 0;
    }
    mg_connection* conn = static_cast<mg_connection*>(connection);
    mg_request_info* info = mg_get_request_info(conn);
    if (!info) {
        KV_LOG("ERROR", "pRequestInfo is null");
        return 0;
    }
    CKestrovanNPDlg* app = static_cast<CKestrovanNPDlg*>(info->user_data);
    if (!app) return 0;
    AgentRequest req;
    req.user_data = app;
    req.request_data = info->request_data;
    req.request_type = info->request_type;
    // The page is known by its origin's normal form, whichever spelling it sent.
    const char* origin = mg_get_origin(conn);
    req.origin = origin ? origin : "";
    req.takeTurn = takeTurn;
    req.turnContext = conn;
    app->Dispatch(&req);
    if (req.has_response) {
        // The server sends the block after its fixed head, then wipes and frees it.
        size_t len = req.response_data.size();
        char* block = static_cast<char*>(calloc(len + 1, 1));
        if (block) {
            memcpy(block, req.response_data.data(), len);
            info->response_data = block;
            info->response_len = static_cast<int64_t>(len);
        }
        if (len) secureWipe(&req.response_data[0], len);
    }
    return 0;
}

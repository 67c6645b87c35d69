#include "MongooseManager.h"

#include <string.h>

#include "DebugViewWin32.h"
#include "SecureWipe.h"
#include "SingletonUtil.h"

namespace {
// PEM chain file in the install directory; a missing file is no error.
const char kChainFile[] = "KV4NP_chain.pem";
const int64_t kDefaultMaxBody = 16 * 1024 * 1024;
}  // namespace

CMongooseManager::CMongooseManager() : m_nCertLen(0), m_nKeyLen(0), m_pServer(nullptr), m_maxBody(kDefaultMaxBody) {
    memset(m_byCert, 0, sizeof(m_byCert));
    memset(m_byKey, 0, sizeof(m_byKey));
}

CMongooseManager::~CMongooseManager() {
    Stop();
    wipeKey();
}

void CMongooseManager::wipeKey() {
    secureWipe(m_byKey, sizeof(m_byKey));
    m_nKeyLen = 0;
}

int CMongooseManager::setCertificate(unsigned char* pCert, int nLen) {
    m_nCertLen = 0;
    memset(m_byCert, 0, sizeof(m_byCert));
    if (pCert && nLen > 0 && nLen < MAX_DER) {
        memcpy(m_byCert, pCert, nLen);
        m_nCertLen = nLen;
    }
    return 0;
}

int CMongooseManager::setPrivatekey(unsigned char* pKey, int nLen) {
    wipeKey();
    if (pKey && nLen > 0 && nLen < MAX_DER) {
        memcpy(m_byKey, pKey, nLen);
        m_nKeyLen = nLen;
    }
    return 0;
}

void CMongooseManager::setAllowedOrigins(const char* origins) { m_origins = origins ? origins : ""; }

void CMongooseManager::setHostName(const char* name) { m_hostName = name ? name : ""; }

void CMongooseManager::setMaxBodySize(int64_t bytes) { m_maxBody = bytes < 0 ? 0 : bytes; }

int CMongooseManager::Start(int nHTTPs, int nPort, mg_request_callback callback, void* pUserData) {
    CDebugViewWin32::Instance()->LOG_LEVEL("DEBUG", __FILE__, __LINE__, __FUNCTION__, "nHTTPs = %d, nPort = %d",
                                           nHTTPs, nPort);
    char ports[260], certLen[260], keyLen[260], requestType[260], maxBody[260];
    if (nHTTPs == 1) {
        SingletonUtil::ST_sprintf(ports, sizeof(ports), "127.0.0.1:%ds,[::1]:%ds", nPort, nPort);
        SingletonUtil::ST_sprintf(certLen, sizeof(certLen), "%d", m_nCertLen);
        SingletonUtil::ST_sprintf(keyLen, sizeof(keyLen), "%d", m_nKeyLen);
        SingletonUtil::ST_sprintf(requestType, sizeof(requestType), "1");
    } else {
        m_nCertLen = 0;
        memset(m_byCert, 0, sizeof(m_byCert));
        wipeKey();
        SingletonUtil::ST_sprintf(ports, sizeof(ports), "127.0.0.1:%d,[::1]:%d", nPort, nPort);
        SingletonUtil::ST_sprintf(certLen, sizeof(certLen), "0");
        SingletonUtil::ST_sprintf(keyLen, sizeof(keyLen), "0");
        SingletonUtil::ST_sprintf(requestType, sizeof(requestType), "%d", nHTTPs);
    }
    SingletonUtil::ST_sprintf(maxBody, sizeof(maxBody), "%lld", static_cast<long long>(m_maxBody));

    const char* options[] = {"num_threads",
                             "30",
                             "listening_ports",
                             ports,
                             "request_timeout_ms",
                             "3000",
                             "enable_keep_alive",
                             "yes",
                             "document_root",
                             ".\\",
                             "ssl_certificate",
                             kChainFile,
                             "ssl_certificate_bin",
                             reinterpret_cast<const char*>(m_byCert),
                             "ssl_certificate_bin_len",
                             certLen,
                             "ssl_privatekey_bin",
                             reinterpret_cast<const char*>(m_byKey),
                             "ssl_privatekey_bin_len",
                             keyLen,
                             "request_type",
                             requestType,
                             "allowed_origins",
                             m_origins.c_str(),
                             "server_name",
                             m_hostName.c_str(),
                             "max_body_size",
                             maxBody,
                             nullptr};

    server_callbacks callbacks;
    memset(&callbacks, 0, sizeof(callbacks));
    callbacks.on_request = callback;

    if (m_pServer) return 1;
    m_pServer = mg_start(&callbacks, pUserData, options);
    // The TLS context holds its own copy of the key from here on.
    wipeKey();
    return m_pServer ? 0 : 2;
}

int CMongooseManager::Stop() {
    if (!m_pServer) return 1;
    mg_stop(m_pServer);
    m_pServer = nullptr;
    return 0;
}

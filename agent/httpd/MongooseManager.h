// CMongooseManager: holds the agent's one embedded HTTPS server. It keeps the
// server's certificate and private key (DER) in memory, turns a port and a
// mode into the server's options and starts and stops the server.
//
// The server listens on 127.0.0.1 and [::1] only. Before Start the agent
// gives it the certificate and key, the origins whose pages may call it, its
// own host name and the body cap; the key buffer is wiped after every Start.
#pragma once
#include <stdint.h>

#include <string>

#include "HttpServer.h"

class CMongooseManager {
public:
    enum { MAX_DER = 4096 };

    CMongooseManager();
    // Stops a running server and wipes the key.
    ~CMongooseManager();
    CMongooseManager(const CMongooseManager&) = delete;
    CMongooseManager& operator=(const CMongooseManager&) = delete;

    // Both return 0. A null pointer or a length outside 1..4095 leaves the
    // buffer empty.
    int setCertificate(unsigned char* pCert, int nLen);
    int setPrivatekey(unsigned char* pKey, int nLen);

    // Origins (scheme://host[:port]) whose requests are served, separated by
    // commas; empty (the default) serves none that sends an Origin.
    void setAllowedOrigins(const char* origins);
    // The agent's own host name, accepted in the Host header beside
    // 127.0.0.1, localhost and [::1]; empty for none.
    void setHostName(const char* name);
    // Largest request body in bytes (default 16 MiB); a larger Content-Length gets 413.
    void setMaxBodySize(int64_t bytes);

    // nHTTPs 1: TLS with the certificate and key; other: plain HTTP (clears
    // both). Returns 0 started, 1 a server already runs, 2 the start failed.
    int Start(int nHTTPs, int nPort, mg_request_callback callback, void* pUserData);
    // Returns 0 after stopping the server, 1 when none runs.
    int Stop();

    // The running server (for its options), or null.
    const mg_context* server() const { return m_pServer; }

    int m_nCertLen;
    int m_nKeyLen;
    unsigned char m_byCert[MAX_DER];
    unsigned char m_byKey[MAX_DER];
    mg_context* m_pServer;

private:
    void wipeKey();

    std::string m_origins;
    std::string m_hostName;
    int64_t m_maxBody;
};

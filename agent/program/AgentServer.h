// AgentServer: the agent's HTTPS front end. It starts the embedded server on
// loopback with the agent's TLS material and settings, and hands every
// request to the application object's dispatcher.
#pragma once
#include <string>
#include <vector>

class AgentSettings;
class CKestrovanNPDlg;

class AgentServer {
public:
    explicit AgentServer(CKestrovanNPDlg* app);
    ~AgentServer();
    AgentServer(const AgentServer&) = delete;
    AgentServer& operator=(const AgentServer&) = delete;

    // 0 when the server listens on port; else the server manager's code.
    int Start(int port, const std::vector<unsigned char>& certDer, const std::vector<unsigned char>& keyDer,
              const AgentSettings& settings);
    int Stop();

    // The server's request callback: the dispatcher on one connection.
    static int callback_handler(void* connection);

private:
    CKestrovanNPDlg* m_pApp;
    void* m_pManager;  // the server manager
};

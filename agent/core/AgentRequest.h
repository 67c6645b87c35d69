// AgentRequest: what the dispatcher needs of one HTTP request, and the one
// reply it leaves. The server front end fills it from its own request record;
// tests and the fuzz target make one up.
#pragma once
#include <string>

struct AgentRequest {
    void* user_data = nullptr;          // the application object (unused by Dispatch)
    const char* request_data = nullptr; // the body, zero-terminated; null when none was read
    int request_type = 1;               // 0 plain HTTP (replies wrapped), 1 TLS
    std::string origin;                 // the Origin the server accepted, in its normal form ("" when none)
    // Asked before work that may wait for the command lock or for the
    // servers a certificate names: false when the server has no turn free
    // for it now; the dispatcher then leaves no reply, and the server calls
    // it again for the same request when its turn comes. Null: always.
    bool (*takeTurn)(void* turnContext) = nullptr;
    void* turnContext = nullptr;

    bool has_response = false;          // exactly one reply is set per request, or none
    std::string response_data;
};

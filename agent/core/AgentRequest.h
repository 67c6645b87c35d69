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
    // servers a certificate names, with how long the request may wait for
    // its turn (its call's network budget): false when the server has no
    // turn free for it now; the dispatcher then leaves no reply, and the
    // server calls it again for the same request when its turn comes (or
    // answers it itself when the time passed first). On true, *waitedMs is
    // how long it waited. Null: always, at once.
    bool (*takeTurn)(void* turnContext, long long waitMs, long long* waitedMs) = nullptr;
    void* turnContext = nullptr;
    long long turnWaitedMs = 0;         // what the wait for its turn took of the budget

    bool has_response = false;          // exactly one reply is set per request, or none
    std::string response_data;
};

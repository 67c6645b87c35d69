// TicketKeys: the keys that seal the server's session tickets, so that a
// returning client resumes its session instead of a full handshake (with
// its signature). The keys are drawn at random, kept in memory only and
// replaced every period: a ticket is sealed under the current key and
// opened under it or the one before (and then sealed anew), so no ticket
// opens after two periods, and none after the server ends.
#pragma once
#include <openssl/ssl.h>
#include <stdint.h>

#include <functional>
#include <mutex>

class TicketKeys {
public:
    enum { kNameLen = 16, kCipherKeyLen = 32, kMacKeyLen = 32 };
    struct Key {
        unsigned char name[kNameLen];
        unsigned char cipher[kCipherKeyLen];  // AES-256-CBC
        unsigned char mac[kMacKeyLen];        // HMAC-SHA256
    };

    // clock: monotonic milliseconds (a test's own; the system's without).
    explicit TicketKeys(int64_t periodMs, std::function<int64_t()> clock = nullptr);
    ~TicketKeys();
    TicketKeys(const TicketKeys&) = delete;
    TicketKeys& operator=(const TicketKeys&) = delete;

    // The key to seal a new ticket with, replaced first when its period is
    // over. False when no random bytes could be had.
    bool Current(Key* out);
    // The key of that name while it still opens tickets (two periods from
    // when it was drawn); *renew when its own period is over.
    bool Find(const unsigned char* name, Key* out, bool* renew);

    // Seals and opens the context's tickets with keys, which must outlive
    // it; the context keeps no sessions of its own, and its tickets' lifetime
    // is the two periods.
    static bool Install(SSL_CTX* tls, TicketKeys* keys);

private:
    bool rotate(int64_t now);

    int64_t m_periodMs;
    std::function<int64_t()> m_clock;
    std::mutex m_lock;
    Key m_keys[2];        // current, previous
    int64_t m_madeMs[2];  // when each was drawn
    int m_count;          // how many of them are set
};

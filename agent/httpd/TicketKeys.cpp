/*
 * Keeps up to two ticket keys in memory and hands them to OpenSSL through a callback. Install
 * stores the key object in the context under a process-wide index, and ticketCallback reads it
 * back from there for each ticket. Sealing goes through Current, which may rotate the keys;
 * opening goes through Find, which does not. Both copy a key out under m_lock, so the cipher and
 * MAC setup runs without it.
 */
#include "TicketKeys.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <string.h>

#include <chrono>

namespace {

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int g_index = -1;
std::once_flag g_indexOnce;

// OpenSSL's ticket callback: enc 1 seals (1 done, -1 failed), enc 0 opens
// (0 unknown key: a full handshake; 1 opened; 2 opened, seal anew).
int ticketCallback(SSL* ssl, unsigned char* name, unsigned char* iv, EVP_CIPHER_CTX* cipher, EVP_MAC_CTX* mac,
                   int enc) {
    auto* keys = static_cast<TicketKeys*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), g_index));
    if (!keys) return -1;
    TicketKeys::Key key;
    bool renew = false;
    int rc;
    if (enc) {
        // One key seals many tickets, so each gets its own random IV.
        rc = keys->Current(&key) && RAND_bytes(iv, EVP_MAX_IV_LENGTH) == 1 ? 1 : -1;
        if (rc == 1) memcpy(name, key.name, TicketKeys::kNameLen);
    } else {
        rc = keys->Find(name, &key, &renew) ? (renew ? 2 : 1) : 0;
    }
    if (rc > 0) {
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_octet_string(OSSL_MAC_PARAM_KEY, key.mac, sizeof key.mac),
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
            OSSL_PARAM_construct_end()};
        bool ok = EVP_MAC_CTX_set_params(mac, params) == 1 &&
                  (enc ? EVP_EncryptInit_ex(cipher, EVP_aes_256_cbc(), nullptr, key.cipher, iv)
                       : EVP_DecryptInit_ex(cipher, EVP_aes_256_cbc(), nullptr, key.cipher, iv)) == 1;
        if (!ok) rc = -1;
    }
    // Runs on failure too, so no copy of the key stays on the stack.
    OPENSSL_cleanse(&key, sizeof key);
    return rc;
}

}  // namespace

TicketKeys::TicketKeys(int64_t periodMs, std::function<int64_t()> clock)
    : m_periodMs(periodMs), m_clock(clock ? std::move(clock) : steadyMs), m_count(0) {
    memset(m_keys, 0, sizeof m_keys);
    m_madeMs[0] = m_madeMs[1] = 0;
}

TicketKeys::~TicketKeys() { OPENSSL_cleanse(m_keys, sizeof m_keys); }

// The caller holds m_lock. Name and both secrets are drawn together into a local first, so a
// failed draw leaves the stored keys and their times as they were.
bool TicketKeys::rotate(int64_t now) {
    Key fresh;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&fresh), sizeof fresh) != 1) {
        OPENSSL_cleanse(&fresh, sizeof fresh);
        return false;
    }
    m_keys[1] = m_keys[0];
    m_madeMs[1] = m_madeMs[0];
    m_keys[0] = fresh;
    m_madeMs[0] = now;
    OPENSSL_cleanse(&fresh, sizeof fresh);
    if (m_count < 2) m_count++;
    return true;
}

bool TicketKeys::Current(Key* out) {
    std::lock_guard<std::mutex> lk(m_lock);
    int64_t now = m_clock();
    // When the draw fails, an overdue key is not handed out in its place.
    if ((m_count == 0 || now - m_madeMs[0] >= m_periodMs) && !rotate(now)) return false;
    *out = m_keys[0];
    return true;
}

bool TicketKeys::Find(const unsigned char* name, Key* out, bool* renew) {
    std::lock_guard<std::mutex> lk(m_lock);
    int64_t now = m_clock();
    for (int i = 0; i < m_count; i++) {
        // With a period of 1000 ms, a key drawn at 0 opens plainly up to 999, with renewal from
        // 1000 to 1999, and is skipped from 2000. Age is checked in both slots because keys stay
        // there while nothing is sealed.
        if (now - m_madeMs[i] >= 2 * m_periodMs || CRYPTO_memcmp(m_keys[i].name, name, kNameLen) != 0) continue;
        *out = m_keys[i];
        // Sealed anew under the current key once its own period is over.
        *renew = i > 0 || now - m_madeMs[i] >= m_periodMs;
        return true;
    }
    return false;
}

bool TicketKeys::Install(SSL_CTX* tls, TicketKeys* keys) {
    std::call_once(g_indexOnce, [] { g_index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr); });
    if (g_index < 0 || SSL_CTX_set_ex_data(tls, g_index, keys) != 1) return false;
    SSL_CTX_set_session_cache_mode(tls, SSL_SESS_CACHE_OFF);
    // OpenSSL counts in seconds: 90000 ms gives 180.
    SSL_CTX_set_timeout(tls, static_cast<long>(2 * keys->m_periodMs / 1000));
    return SSL_CTX_set_tlsext_ticket_key_evp_cb(tls, ticketCallback) == 1;
}

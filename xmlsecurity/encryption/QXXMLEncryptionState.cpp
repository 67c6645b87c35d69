/*
 * Frees what the encryption state owns; releaseCipher() clears each pointer it gives up, so
 * calling it twice is harmless.
 */
#include "QXXMLEncryptionState.h"

#include <xsec/framework/XSECProvider.hpp>
#include <xsec/xenc/XENCEncryptedKey.hpp>

#include <cstdlib>
#include <cstring>

extern "C" XSECProvider* g_provider;

QXXMLEncryptionState::~QXXMLEncryptionState() {
    if (contentKey) {
        // A plain memset just before free could be optimised away.
        explicit_bzero(contentKey, static_cast<size_t>(contentKeyLen > 0 ? contentKeyLen : 0));
        std::free(contentKey);
        contentKey = nullptr;
    }
    try {
        releaseCipher();
    } catch (...) {
    }
}

void QXXMLEncryptionState::releaseCipher() {
    // May point at an encKeyList entry, deleted next.
    encryptedKey = nullptr;
    for (XENCEncryptedKey* k : encKeyList) delete k;
    encKeyList.clear();
    if (cipher) {
        XENCCipher* c = cipher;
        cipher = nullptr;
        if (g_provider) g_provider->releaseCipher(c);
    }
}

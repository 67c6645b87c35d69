// The encryption operations of QXXML_WSSecSecurity: content and key-wrap
// keys, element encryption by name, EncryptedKey and reference lists, and
// their reading and decryption for incoming messages.
#include <xercesc/dom/DOM.hpp>
#include <xsec/enc/XSECCryptoKey.hpp>
#include <xsec/enc/XSECCryptoSymmetricKey.hpp>
#include <xsec/framework/XSECProvider.hpp>
#include <xsec/xenc/XENCCipher.hpp>
#include <xsec/xenc/XENCEncryptedData.hpp>
#include <xsec/xenc/XENCEncryptedKey.hpp>

#include "QXXMLException.h"
#include "QXXML_WSSecSecurity.h"

using namespace xercesc;

extern "C" XSECProvider* g_provider;

namespace {

// Throws code 12011 with the operation's name in the text. Because it is [[noreturn]], the methods
// with an int or pointer result that only call it need no return statement.
[[noreturn]] void notBuilt(const char* what) {
    throw QXXMLException(12011, std::string(what) + " is not available");
}

}  // namespace

// Frees the EncryptedKey objects this object owns and empties their list first, then gives the
// cipher back, so a second call finds nothing left to release.
void QXXML_WSSecSecurity::releaseCipher() {
    for (XENCEncryptedKey* k : m_encryptedKeys) delete k;
    m_encryptedKeys.clear();
    if (m_cipher) {
        // The member is cleared before the provider is called, so it never points at a cipher
        // already given back.
        XENCCipher* c = m_cipher;
        m_cipher = nullptr;
        if (g_provider) g_provider->releaseCipher(c);
    }
}

XENCCipher* QXXML_WSSecSecurity::newCipher() { notBuilt("newCipher"); }

// Takes ownership: reset() frees the key held before, and a null argument just drops it.
void QXXML_WSSecSecurity::setContentKey(XSECCryptoSymmetricKey* key) {
    m_contentKey.reset(key);
}

void QXXML_WSSecSecurity::setKeyWrapKey(XSECCryptoKey* key) { m_keyWrapKey.reset(key); }

void QXXML_WSSecSecurity::encryptElement(const char*, int, int) { notBuilt("encryptElement"); }

// Null while there is no cipher, so the caller has to test the result.
XENCEncryptedData* QXXML_WSSecSecurity::getEncryptedData() const {
    return m_cipher ? m_cipher->getEncryptedData() : nullptr;
}

XENCEncryptedKey* QXXML_WSSecSecurity::encryptKey(const unsigned char*, int, int) { notBuilt("encryptKey"); }

void QXXML_WSSecSecurity::addEncryptedKey(XENCEncryptedKey* key) {
    // The caller hands key over with the call, so it is freed before the throw; the caller must
    // not use it afterwards.
    delete key;
    notBuilt("addEncryptedKey");
}

void QXXML_WSSecSecurity::addDataReference(const char*) { notBuilt("addDataReference"); }

void QXXML_WSSecSecurity::encrypt() { notBuilt("encrypt"); }

bool QXXML_WSSecSecurity::isWSSEncryption() const { return false; }

DOMElement* QXXML_WSSecSecurity::findEncryptedData() const { return nullptr; }

int QXXML_WSSecSecurity::decryptKeyWrapKey(XENCEncryptedKey*, unsigned char*) { notBuilt("decryptKeyWrapKey"); }

void QXXML_WSSecSecurity::decryptElement(DOMElement*) { notBuilt("decryptElement"); }

void QXXML_WSSecSecurity::loadEncryption() { m_encryptionLoaded = false; }

// An encrypted document from outside, through the whole decryption: loading,
// the encrypted-key information, the unwrapping with a fixed key pair (or a
// fixed KW-TripleDES key, or a content key given directly, by the first
// byte), and the decryption of every EncryptedData.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "QXXML_XMLSecurity.h"
#include "XencFuzzKeys.h"

QXXML_XMLSecurity* g_keepLibrariesUp = nullptr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    static const unsigned char kKEK[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                           13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
    // One handle lives for the whole run and keeps the libraries up between inputs.
    if (!g_keepLibrariesUp) g_keepLibrariesUp = new QXXML_XMLSecurity();
    const int mode = data[0] % 3;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const int len = static_cast<int>(size - 1);
    std::unique_ptr<QXXML_XMLSecurity> h(new QXXML_XMLSecurity());
    if (h->XMLENC_setEncXMLDocument(text, len) != 0) return 0;
    h->XMLENC_getEncKeyInfo();
    if (mode == 0) {
        h->XMLENC_decryptKeyWrapKey(xencfuzz::kCert, sizeof(xencfuzz::kCert), xencfuzz::kKey, sizeof(xencfuzz::kKey));
    } else if (mode == 1) {
        h->XMLENC_decryptKeyWrapKey(nullptr, 0, kKEK, sizeof(kKEK));
    } else {
        h->XMLENC_setSymmKey(kKEK, sizeof(kKEK), 2);
    }
    h->XMLENC_nextEncKeyInfo();
    if (h->XMLENC_decrypt() == 0) (void)h->getXMLDocument();
    return 0;
}

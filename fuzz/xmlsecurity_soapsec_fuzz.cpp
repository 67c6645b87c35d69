// An incoming SOAP message from outside, through the whole processing:
// loading with its Security header, the signature and encryption
// information, the unwrapping with a fixed key pair (or a fixed KW-TripleDES
// key, by the first byte), and the verification and decryption in the
// header's order.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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
    // The setters take a NUL-terminated text with its length.
    const std::string copy(reinterpret_cast<const char*>(data + 1), size - 1);
    const char* text = copy.c_str();
    const int len = static_cast<int>(copy.size());
    std::unique_ptr<QXXML_XMLSecurity> h(new QXXML_XMLSecurity());
    if (h->SOAPSEC_setSOAPSecDocument(text, len) != 0) return 0;
    int isSigned = 0;
    int isEncrypted = 0;
    h->SOAPSEC_getSOAPSignInfo(&isSigned);
    h->SOAPSEC_getSOAPEncInfo(&isEncrypted);
    if (mode == 0) {
        h->SOAPSEC_decryptKeyWrapKey(xencfuzz::kCert, sizeof(xencfuzz::kCert), xencfuzz::kKey,
                                     sizeof(xencfuzz::kKey));
    } else if (mode == 1) {
        h->SOAPSEC_decryptKeyWrapKey(nullptr, 0, kKEK, sizeof(kKEK));
    } else {
        // A second reading walks on through the header's key list.
        h->SOAPSEC_getSOAPEncInfo(&isEncrypted);
        h->SOAPSEC_decryptKeyWrapKey(xencfuzz::kCert, sizeof(xencfuzz::kCert), xencfuzz::kKey,
                                     sizeof(xencfuzz::kKey));
    }
    if (h->SOAPSEC_processSOAP() == 0) (void)h->getXMLDocument();
    return 0;
}

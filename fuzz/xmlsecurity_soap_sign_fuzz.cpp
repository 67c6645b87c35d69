// A SOAP message from outside through the signing side's reading: loading
// with its Security header, the signature's KeyInfo (token references
// included), the verification with the Body-coverage check, the header
// order, and the removal of the wsu:Id attributes and the header. The first
// byte also chooses an HMAC key for the verification, and whether the input
// is signed as an outgoing message instead.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "QXXML_WSSecSecurity.h"
#include "QXXML_XMLSecurity.h"
#include "XMLDSIGKey.h"

QXXML_XMLSecurity* g_keepLibrariesUp = nullptr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    static const unsigned char kHMAC[] = "fuzz hmac key";
    if (!g_keepLibrariesUp) g_keepLibrariesUp = new QXXML_XMLSecurity();
    const int mode = data[0] % 3;
    // The setters take a NUL-terminated text with its length.
    const std::string copy(reinterpret_cast<const char*>(data + 1), size - 1);
    const char* text = copy.c_str();
    const int len = static_cast<int>(copy.size());
    std::unique_ptr<QXXML_XMLSecurity> h(new QXXML_XMLSecurity());
    if (mode == 2) {
        // Outgoing: the Header, Body and Id handling over odd messages.
        if (h->SOAPSEC_setSOAPDocument(text, len) != 0) return 0;
        h->SOAPSEC_setSignatureAlg(1, 1);
        h->SOAPSEC_createReference("Body", 1, 0, nullptr);
        h->SOAPSEC_createReference("", 1, 1, nullptr);
        h->SOAPSEC_setHMACKey(kHMAC, sizeof(kHMAC) - 1);
        h->SOAPSEC_setSignKeyName("k");
        if (h->SOAPSEC_sign() == 0) (void)h->getXMLDocument();
        return 0;
    }
    if (h->SOAPSEC_setSOAPSecDocument(text, len) != 0) return 0;
    int isSigned = 0;
    h->SOAPSEC_getSOAPSignInfo(&isSigned);
    QXXML_WSSecSecurity* ws = h->getWSSecurity();
    if (!ws) return 0;
    (void)ws->isfirstSignatureProcess();
    if (mode == 1) {
        ws->setVerifyKey(std::unique_ptr<XMLDSIGKey>(
            new XMLDSIGKey(XMLDSIGKey::kHMAC, nullptr, 0, kHMAC, static_cast<int>(sizeof(kHMAC) - 1))));
    }
    try {
        if (isSigned) (void)ws->verify();
    } catch (...) {
        // Markup the allow-list refuses: reported by the library's exceptions.
    }
    ws->removeWsuId();
    ws->removeSecurityHeader();
    char* out = nullptr;
    const int n = h->XMLDocument2char(h->getDOMImplementation(), h->getDocument(), &out);
    if (out) {
        explicit_bzero(out, static_cast<size_t>(n));
        free(out);
    }
    return 0;
}

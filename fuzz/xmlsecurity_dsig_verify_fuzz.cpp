// A signed document from outside: loading it (the Signature, its References
// and KeyInfo), then verifying it with the certificate it carries, or with a
// fixed HMAC key when it names HMAC.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "QXXML_XMLSecurity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    static QXXML_XMLSecurity* handle = new QXXML_XMLSecurity();
    static const unsigned char kHmacKey[] = "fuzz-hmac-key";
    const char* text = reinterpret_cast<const char*>(data);
    if (handle->XMLDSIG_setSignXMLDocument(text, static_cast<int>(size)) != 0) return 0;
    if (handle->getSignatureAlg() == 1) handle->XMLDSIG_setHMACKey(kHmacKey, sizeof(kHmacKey) - 1);
    handle->XMLDSIG_verify();
    return 0;
}

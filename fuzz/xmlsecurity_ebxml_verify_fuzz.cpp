// An ebXML message from outside, given for verifying: a SOAP envelope alone,
// or a MIME message whose part 1 is the envelope and whose further parts are
// attachments, loaded and verified through the exports. Any key may sign an
// input, so what is checked holds for every input: the signer's certificate
// is handed out whole or not at all, and the same message gives the same
// answer on a fresh handle.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "QXXML_EBXML_Exports.h"
#include "QXXML_Exports.h"

// One handle lives throughout so the XML libraries stay initialised; a
// handle takes one ebXML input, so every input gets a fresh one.
void* g_ebxmlKeeper = nullptr;

namespace {

// The answer of loading and verifying the message on a fresh handle; the
// signer's certificate length in *certLen.
int verify(const uint8_t* data, size_t size, int* certLen) {
    void* h = nullptr;
    if (QXTK_XMLAPI_init(&h) != 0) std::abort();
    std::string copy(reinterpret_cast<const char*>(data), size);
    int rc = QXTK_EBXML_SetSOAPSecXMLDocument(h, &copy[0], static_cast<int>(size));
    if (rc == 0) rc = QXTK_EBXML_Verify(h);
    *certLen = 0;
    if (rc == 0) {
        unsigned char* cert = nullptr;
        QXTK_EBXML_GetSignCert(h, &cert, certLen);
        if ((cert == nullptr) != (*certLen == 0) || *certLen < 0) std::abort();
    }
    QXTK_XMLAPI_Finish(&h);
    return rc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    if (!g_ebxmlKeeper && QXTK_XMLAPI_init(&g_ebxmlKeeper) != 0) std::abort();
    int certLen = 0;
    if (verify(data, size, &certLen) != 0) return 0;
    int againLen = 0;
    if (verify(data, size, &againLen) != 0 || againLen != certLen) std::abort();
    return 0;
}

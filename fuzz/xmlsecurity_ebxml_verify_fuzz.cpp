// An ebXML message from outside, given for verifying: a SOAP envelope alone,
// or a MIME message whose part 1 is the envelope and whose further parts are
// attachments, loaded and verified through the exports. The corpus is
// signed with one fixed certificate, whose key the fuzzer does not have: a
// verification that succeeds must name that certificate.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "EbXmlFuzzCert.h"
#include "QXXML_EBXML_Exports.h"
#include "QXXML_Exports.h"

// One handle lives throughout so the XML libraries stay initialised; a
// handle takes one ebXML input, so every input gets a fresh one.
void* g_ebxmlKeeper = nullptr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    if (!g_ebxmlKeeper && QXTK_XMLAPI_init(&g_ebxmlKeeper) != 0) std::abort();
    void* h = nullptr;
    if (QXTK_XMLAPI_init(&h) != 0) std::abort();
    std::string copy(reinterpret_cast<const char*>(data), size);
    if (QXTK_EBXML_SetSOAPSecXMLDocument(h, &copy[0], static_cast<int>(size)) == 0 && QXTK_EBXML_Verify(h) == 0) {
        unsigned char* cert = nullptr;
        int certLen = 0;
        QXTK_EBXML_GetSignCert(h, &cert, &certLen);
        if (!cert || certLen != static_cast<int>(sizeof(ebxmlfuzz::kSignerCert)) ||
            std::memcmp(cert, ebxmlfuzz::kSignerCert, sizeof(ebxmlfuzz::kSignerCert)) != 0)
            std::abort();
    }
    QXTK_XMLAPI_Finish(&h);
    return 0;
}

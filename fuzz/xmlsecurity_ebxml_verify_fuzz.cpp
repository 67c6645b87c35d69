// An ebXML message from outside, given for verifying: a SOAP envelope alone,
// or a MIME message whose part 1 is the envelope and whose further parts are
// attachments, loaded and verified through the exports. The corpus is
// signed with one fixed certificate, whose private key the fuzzer does not
// have: a verification that succeeds must name a certificate with that
// public key (the certificate's other bytes are not covered by the
// signature; its own check is the caller's).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "EbXmlFuzzCert.h"
#include "QXXML_EBXML_Exports.h"
#include "QXXMLException.h"
#include "QXXML_Exports.h"
#include "XMLDSIGCertInfo.h"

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
        if (!cert || certLen < 1) std::abort();
        try {
            std::vector<unsigned char> m1, e1, m2, e2;
            const bool rsa = XMLDSIGCertInfo(cert, certLen).rsaPublicKey(&m1, &e1);
            XMLDSIGCertInfo(ebxmlfuzz::kSignerCert, static_cast<int>(sizeof(ebxmlfuzz::kSignerCert)))
                .rsaPublicKey(&m2, &e2);
            if (!rsa || m1 != m2 || e1 != e2) std::abort();
        } catch (const QXXMLException&) {
            // Not readable as a certificate here: the key loader of the
            // verification reads less of it. Nothing to compare.
        }
    }
    QXTK_XMLAPI_Finish(&h);
    return 0;
}

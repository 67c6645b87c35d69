// The XML security library's document setter steps on arbitrary bytes, then
// the node searches and the serialisation of whatever was accepted.
#include <cstddef>
#include <cstdint>

#include <xercesc/util/XMLString.hpp>

#include "QXXML_XMLSecurity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    static QXXML_XMLSecurity* handle = new QXXML_XMLSecurity();
    static XMLCh* body = xercesc::XMLString::transcode("Body");
    const char* text = reinterpret_cast<const char*>(data);
    const int rc = handle->runOperation("XMLDSIG_setXMLDocument", [&] {
        handle->loadDocument(text, static_cast<int>(size), 10105);
    });
    if (rc == 0 && handle->getDocument()) {
        QXXML_XMLSecurity::findNode(handle->getDocument(), body);
        QXXML_XMLSecurity::findSOAPHeaderNode(handle->getDocument());
        handle->runOperation("XMLDSIG_sign", [&] { handle->storeResult(handle->getDocument()); });
    }
    return 0;
}

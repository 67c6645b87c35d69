// The XML security library's document setter steps on arbitrary bytes, then
// the node searches and the serialisation of whatever was accepted; the
// library's own writer must give exactly the XML library serialiser's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/XMLString.hpp>

#include "QXXMLSerializer.h"
#include "QXXML_XMLSecurity.h"

namespace {

// Our writer against the XML library's serialiser on the same node.
void compareWriters(xercesc::DOMImplementation* impl, xercesc::DOMNode* node) {
    char* ours = nullptr;
    size_t len = 0;
    if (!QXXMLSerializer::write(node, &ours, &len)) return;
    auto* ls = static_cast<xercesc::DOMImplementationLS*>(impl);
    xercesc::DOMLSSerializer* s = ls->createLSSerializer();
    xercesc::DOMLSOutput* o = ls->createLSOutput();
    s->getDomConfig()->setParameter(xercesc::XMLUni::fgDOMWRTFormatPrettyPrint, false);
    xercesc::MemBufFormatTarget target;
    o->setByteStream(&target);
    bool ok = false;
    try {
        ok = s->write(node, o);
    } catch (...) {
        ok = false;
    }
    // What our writer covers, the library writes too, with the same bytes.
    if (!ok || target.getLen() != len || std::memcmp(target.getRawBuffer(), ours, len) != 0) std::abort();
    o->release();
    s->release();
    std::free(ours);
}

}  // namespace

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
        compareWriters(handle->getDOMImplementation(), handle->getDocument());
        if (xercesc::DOMElement* root = handle->getDocument()->getDocumentElement()) {
            if (xercesc::DOMNode* first = root->getFirstChild()) {
                if (first->getNodeType() == xercesc::DOMNode::ELEMENT_NODE)
                    compareWriters(handle->getDOMImplementation(), first);
            }
        }
    }
    return 0;
}

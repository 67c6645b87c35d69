// Finding the nodes of a SOAP message in a document: an element by its
// qualified name, the first node in a SOAP 1.1 or 1.2 namespace, and the
// SOAP Header under it. Each walk is depth-first in document order from
// start itself, descending into elements only; null when nothing matches.
#pragma once
#include <xercesc/dom/DOMNode.hpp>

class QXXMLSOAPNodes {
public:
    static const XMLCh kSOAP11Namespace[];
    static const XMLCh kSOAP12Namespace[];
    static bool isSOAPNamespace(const XMLCh* ns);

    static xercesc::DOMNode* findNode(xercesc::DOMNode* start, const XMLCh* name);
    static xercesc::DOMNode* findNameSpaceNode(xercesc::DOMNode* start);
    static xercesc::DOMNode* findSOAPHeaderNode(xercesc::DOMNode* start);
    // The "Header" under soap, a node in a SOAP namespace, with its prefix.
    static xercesc::DOMNode* findSOAPHeaderUnder(xercesc::DOMNode* soap);
};

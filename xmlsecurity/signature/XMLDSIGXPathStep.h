// The octets of a Reference whose transforms hold the one XPath expression
// this library accepts, "not(ancestor-or-self::ds:Signature)". No XPath
// engine runs: the expression is applied as what it means. The transforms
// are taken in order over a node-set or octets:
//   enveloped-signature  drops the Signature being made or checked;
//   canonicalisation     writes the node-set as octets (Canonical XML 1.0
//                        or exclusive, as named, with its InclusiveNamespaces);
//   the XPath            octets are parsed again with the safe parser; every
//                        Signature element of the XML Signature namespace is
//                        dropped with its subtree.
// A node-set left at the end is written as Canonical XML 1.0 without
// comments. Same-document node-sets never hold comments.
#pragma once
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class XMLDSIGXPathStep {
public:
    // True when the Reference element's transforms hold an XPath transform.
    static bool applies(const xercesc::DOMElement* reference);

    // The transformed octets of reference, a Reference of thisSignature in
    // doc. Raises the library's exceptions for an Id that is not found or a
    // transform it cannot apply.
    static std::string octets(xercesc::DOMDocument* doc, xercesc::DOMElement* thisSignature,
                              const xercesc::DOMElement* reference);

    // The transformed octets of reference applied to input, octets that did
    // not come from a document (an attachment's bytes). Without transforms
    // the input itself; canonicalisation and the XPath parse the octets with
    // the safe parser first; enveloped-signature is refused.
    static std::string transformOctets(const std::string& input, const xercesc::DOMElement* reference);

    // The common chains of a same-document Reference ("" or "#Id"),
    // [enveloped-signature] [canonicalisation [XPath]], written straight from
    // the document to sink in one pass. False, with nothing written, for any
    // other chain or URI: those go through octets() or the library's chain.
    static bool writeDirectly(xercesc::DOMDocument* doc, xercesc::DOMElement* thisSignature,
                              const xercesc::DOMElement* reference,
                              const std::function<void(const char*, size_t)>& sink);

    // Canonical XML of the subtree at apex with the excluded elements (and
    // their subtrees) left out. prefixes: the exclusive form's
    // InclusiveNamespaces list, null for the inclusive form.
    static std::string canonicalise(xercesc::DOMDocument* doc, xercesc::DOMNode* apex,
                                    const std::vector<xercesc::DOMNode*>& excluded, bool exclusive,
                                    const char* prefixes, bool comments);
};

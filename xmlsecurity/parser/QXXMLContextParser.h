// Parses text straight into an existing document: the nodes are made by that
// document, so they join its tree without being copied. The same refusals
// as QXXMLSafeParser hold: nothing is ever fetched, a document type
// declaration or a NUL byte refuses the text, entity expansion is bounded and
// elements nested deeper than QXXMLSafeParser::kMaxDepth make it an error.
#pragma once
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMDocumentFragment.hpp>

class QXXMLContextParser {
public:
    // Parses exactly length bytes of text, which must be one element (with
    // the namespaces it uses declared on it), as nodes of doc. Returns the
    // number of errors (0: well-formed and allowed); on success *out is a
    // new fragment of doc holding the element, which the caller releases
    // once it has taken what it needs. Nothing in doc's tree changes, and
    // doc's error checking is left as it was. Xerces must be initialised.
    static int parse(const char* text, int length, xercesc::DOMDocument* doc, xercesc::DOMDocumentFragment** out);
};

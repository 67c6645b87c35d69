// The library's only XML parser: a Xerces DOM parser that never fetches
// anything (no external DTD, no external entity, no default entity
// resolution), refuses documents with a document type declaration or a NUL
// byte, bounds
// entity expansion and refuses elements nested deeper than a limit before the
// tree is built any further.
#pragma once
#include <xercesc/dom/DOMDocument.hpp>

#include "QXXMLParseLimits.h"

class QXXMLSafeParser {
public:
    static constexpr int kMaxDepth = QXXMLParseLimits::kMaxDepth;
    static constexpr unsigned int kEntityExpansionLimit = QXXMLParseLimits::kEntityExpansionLimit;

    // Parses exactly length bytes of text (system id "XSECMem") into a new
    // document stored in *out (null when the parser made none) and returns
    // the number of errors; 0 means well-formed and allowed. Xerces must be
    // initialised.
    static int parse(const char* text, int length, xercesc::DOMDocument** out);
};

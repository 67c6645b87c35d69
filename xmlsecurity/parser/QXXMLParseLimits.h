// The limits every parser of the library holds a document to, and the
// exception its callbacks throw to stop a text that is refused.
#pragma once

struct QXXMLParseLimits {
    // Elements nested deeper than this make the document an error.
    static constexpr int kMaxDepth = 2000;
    // Entity expansions allowed before the parser gives up.
    static constexpr unsigned int kEntityExpansionLimit = 64;
};

// Thrown from a parser's callbacks to stop a text that is refused.
struct QXXMLParseRefused {};

// The library's own writer of a parsed document or element as UTF-8 text.
// Its bytes are those of the XML library's serialiser (no pretty printing,
// the XML declaration for a document, the same escapes and the same namespace
// declarations added for names no declaration in the written subtree binds),
// but it writes straight into one buffer instead of going through a
// transcoder per fragment. Whatever it does not cover (other encodings,
// XML 1.1, entity references, document types, characters the library
// serialiser would refuse, a CDATA section holding "]]>") is left to the
// library serialiser: write() then says so and produces nothing.
#pragma once
#include <xercesc/dom/DOMNode.hpp>

#include <cstddef>

class QXXMLSerializer {
public:
    // Writes node into a new block (released with std::free) holding the
    // text plus a terminating zero; *out receives it and *outLen its length
    // without the zero. Returns false, leaving both untouched, when the node holds
    // something the library serialiser must write. Throws std::bad_alloc when
    // memory runs out; every block it lets go of is wiped first.
    static bool write(const xercesc::DOMNode* node, char** out, size_t* outLen);
};

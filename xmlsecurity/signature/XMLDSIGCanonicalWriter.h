// Canonical XML (1.0 and exclusive, with or without comments) written in one
// pass straight from a DOM subtree, with chosen subtrees left out. The octets
// go to a sink in chunks, so a digest can run while the document is written
// and no copy of the whole canonical form is kept.
//
// The node-set is the subtree at apex (a document or an element) less every
// excluded node with its own subtree: an output element always has an output
// parent, which keeps the namespace rules simple. Namespace declarations are
// read from the xmlns attributes of the tree, ancestors of apex included.
#pragma once
#include <xercesc/dom/DOMNode.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class XMLDSIGCanonicalWriter {
public:
    using Sink = std::function<void(const char* data, size_t length)>;

    struct Options {
        bool exclusive = false;
        bool comments = false;
        // Exclusive form only: the InclusiveNamespaces PrefixList, prefixes
        // separated by white space, "#default" for the default namespace.
        std::string inclusivePrefixes;
    };

    // Writes the canonical form to sink. Raises nothing of its own; the sink
    // may throw.
    static void write(const xercesc::DOMNode* apex, const std::vector<const xercesc::DOMNode*>& excluded,
                      const Options& options, const Sink& sink);

    // The same octets as one string.
    static std::string toString(const xercesc::DOMNode* apex, const std::vector<const xercesc::DOMNode*>& excluded,
                                const Options& options);
};

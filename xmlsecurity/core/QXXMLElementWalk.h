// QXXMLElementWalk: document order over a start node and the elements below
// it. The walk goes forward only, with a stack of where to go on after each
// open element: a parent or previous-sibling look-up costs the DOM a dynamic
// cast, and depth costs no call stack. Only the start node and elements are
// descended into.
#pragma once
#include <vector>

#include <xercesc/dom/DOMNode.hpp>

class QXXMLElementWalk {
public:
    enum Step { kDescend, kSkipChildren, kStop };

    // Calls visit(node) for start (whatever its type) and then for every
    // element reached; returns the node at which visit answered kStop, or
    // null when the walk ran to its end.
    template <class Visit>
    static xercesc::DOMNode* run(xercesc::DOMNode* start, Visit&& visit) {
        using xercesc::DOMNode;
        if (!start) return nullptr;
        std::vector<DOMNode*> resume;
        DOMNode* n = start;
        while (n) {
            if (n == start || n->getNodeType() == DOMNode::ELEMENT_NODE) {
                const Step step = visit(n);
                if (step == kStop) return n;
                DOMNode* c = step == kDescend ? n->getFirstChild() : nullptr;
                if (c) {
                    resume.push_back(n == start ? nullptr : n->getNextSibling());
                    n = c;
                    continue;
                }
            }
            n = n == start ? nullptr : n->getNextSibling();
            while (!n && !resume.empty()) {
                n = resume.back();
                resume.pop_back();
            }
        }
        return nullptr;
    }
};

/*
 * Walks a subtree and trims the X509Data elements that sit directly in a KeyInfo. The walk decides
 * where to cut, and dropFrom then edits the children of that one element. Elements are matched by
 * namespace and local name, so the prefix a sender chose makes no difference.
 */
#include "QXXMLKeyInfoNames.h"

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/util/XMLString.hpp>

#include <vector>

#include "QXXMLElementWalk.h"

using namespace xercesc;

namespace {

const XMLCh kDsigNs[] = {'h', 't', 't', 'p', ':', '/', '/', 'w', 'w', 'w', '.', 'w', '3', '.', 'o', 'r', 'g', '/',
                         '2', '0', '0', '0', '/', '0', '9', '/', 'x', 'm', 'l', 'd', 's', 'i', 'g', '#', 0};
const XMLCh kKeyInfo[] = {'K', 'e', 'y', 'I', 'n', 'f', 'o', 0};
const XMLCh kX509Data[] = {'X', '5', '0', '9', 'D', 'a', 't', 'a', 0};
const XMLCh kSubjectName[] = {'X', '5', '0', '9', 'S', 'u', 'b', 'j', 'e', 'c', 't', 'N', 'a', 'm', 'e', 0};
const XMLCh kIssuerSerial[] = {'X', '5', '0', '9', 'I', 's', 's', 'u', 'e', 'r', 'S', 'e', 'r', 'i', 'a', 'l', 0};

// Whether node is the XML Signature element of that local name.
bool isDsig(const DOMNode* node, const XMLCh* local) {
    return node->getNodeType() == DOMNode::ELEMENT_NODE && XMLString::equals(node->getNamespaceURI(), kDsigNs) &&
           XMLString::equals(node->getLocalName(), local);
}

// The repeated names of one X509Data, removed; how many.
int dropFrom(DOMNode* x509Data) {
    // Repeats are collected first and removed after the loop, because a removed node loses its
    // link to the next sibling.
    std::vector<DOMNode*> repeats;
    bool subject = false, issuer = false;
    for (DOMNode* c = x509Data->getFirstChild(); c; c = c->getNextSibling()) {
        // Each kind has its own flag: the children subject, issuer, subject, subject give two
        // repeats, the third and fourth.
        for (auto [local, seen] : {std::pair<const XMLCh*, bool*>{kSubjectName, &subject}, {kIssuerSerial, &issuer}}) {
            if (!isDsig(c, local)) continue;
            if (*seen) repeats.push_back(c);
            *seen = true;
        }
    }
    // removeChild only detaches the node; release then gives its memory back to the document.
    for (DOMNode* r : repeats) x509Data->removeChild(r)->release();
    return static_cast<int>(repeats.size());
}

}  // namespace

int QXXMLKeyInfoNames::dropRepeated(DOMNode* start) {
    int dropped = 0;
    QXXMLElementWalk::run(start, [&](DOMNode* n) {
        if (!isDsig(n, kX509Data)) return QXXMLElementWalk::kDescend;
        const DOMNode* parent = n->getParentNode();
        // An X509Data with another parent, or with none, is left as it is.
        if (parent && isDsig(parent, kKeyInfo)) dropped += dropFrom(n);
        return QXXMLElementWalk::kSkipChildren;
    });
    return dropped;
}

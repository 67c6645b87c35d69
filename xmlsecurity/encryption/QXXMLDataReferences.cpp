/*
 * Writes the ReferenceList of an EncryptedKey and tells whether such a list names a given
 * EncryptedData. The link is plain text: makeList writes "#" and the Id into each URI, and
 * refersTo compares that text with the element's Id attribute. Only the DOM is read and changed.
 */
#include "QXXMLDataReferences.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUniDefs.hpp>
#include <xsec/xenc/XENCEncryptedKey.hpp>

using namespace xercesc;

namespace {

const XMLCh kXENC[] = {chLatin_h, chLatin_t, chLatin_t, chLatin_p, chColon, chForwardSlash, chForwardSlash,
                       chLatin_w, chLatin_w, chLatin_w, chPeriod, chLatin_w, chDigit_3, chPeriod, chLatin_o,
                       chLatin_r, chLatin_g, chForwardSlash, chDigit_2, chDigit_0, chDigit_0, chDigit_1,
                       chForwardSlash, chDigit_0, chDigit_4, chForwardSlash, chLatin_x, chLatin_m, chLatin_l,
                       chLatin_e, chLatin_n, chLatin_c, chPound, chNull};
const XMLCh kReferenceList[] = {chLatin_R, chLatin_e, chLatin_f, chLatin_e, chLatin_r, chLatin_e, chLatin_n,
                                chLatin_c, chLatin_e, chLatin_L, chLatin_i, chLatin_s, chLatin_t, chNull};
const XMLCh kDataReference[] = {chLatin_D, chLatin_a, chLatin_t, chLatin_a, chLatin_R, chLatin_e, chLatin_f,
                                chLatin_e, chLatin_r, chLatin_e, chLatin_n, chLatin_c, chLatin_e, chNull};
const XMLCh kId[] = {chLatin_I, chLatin_d, chNull};
const XMLCh kURI[] = {chLatin_U, chLatin_R, chLatin_I, chNull};

// Matches by namespace and local name, so the prefix a document chose does not matter.
bool isXenc(const DOMNode* n, const XMLCh* local) {
    return n && n->getNodeType() == DOMNode::ELEMENT_NODE && XMLString::equals(n->getNamespaceURI(), kXENC) &&
           XMLString::equals(n->getLocalName(), local);
}

// Prefix "xenc" and local "DataReference" give "xenc:DataReference"; a null or empty prefix gives
// the local name alone.
std::vector<XMLCh> qualified(const XMLCh* prefix, const char* local) {
    std::vector<XMLCh> q;
    if (prefix && *prefix) {
        q.assign(prefix, prefix + XMLString::stringLen(prefix));
        q.push_back(chColon);
    }
    for (const char* c = local; *c; ++c) q.push_back(static_cast<XMLCh>(*c));
    q.push_back(0);
    return q;
}

std::vector<XMLCh> wide(const std::string& s) {
    std::vector<XMLCh> w;
    // Each byte becomes one character, with no UTF-8 decoding; unsigned char keeps byte 0xE9 at
    // 0x00E9 instead of sign-extending it.
    for (unsigned char c : s) w.push_back(static_cast<XMLCh>(c));
    w.push_back(0);
    return w;
}

}  // namespace

DOMElement* QXXMLDataReferences::makeList(DOMDocument* doc, const XMLCh* ns, const XMLCh* prefix,
                                          const std::vector<std::string>& ids) {
    DOMElement* list = doc->createElementNS(ns, qualified(prefix, "ReferenceList").data());
    for (const std::string& id : ids) {
        DOMElement* ref = doc->createElementNS(ns, qualified(prefix, "DataReference").data());
        ref->setAttributeNS(nullptr, kURI, wide("#" + id).data());
        list->appendChild(ref);
    }
    // The list is returned outside the tree and the caller must insert it; empty ids would give a
    // list without children, which append avoids by returning early.
    return list;
}

void QXXMLDataReferences::append(XENCEncryptedKey* key, const std::vector<std::string>& ids) {
    if (ids.empty() || !key || !key->getElement()) return;
    DOMElement* e = key->getElement();
    // Taking the key element's own namespace and prefix puts the list under a binding the key
    // already uses.
    e->appendChild(makeList(e->getOwnerDocument(), e->getNamespaceURI(), e->getPrefix(), ids));
}

bool QXXMLDataReferences::refersTo(const XENCEncryptedKey* key, const DOMElement* data) {
    return key && refersTo(key->getElement(), data);
}

bool QXXMLDataReferences::refersTo(const DOMElement* key, const DOMElement* data) {
    const XMLCh* id = data ? data->getAttribute(kId) : nullptr;
    // getAttribute gives an empty string for a missing attribute; without this test an element
    // with no Id would match a bare "#".
    if (!key || !id || !*id) return false;
    // A key may hold several lists: the search goes on through the remaining children until one
    // matches.
    for (DOMNode* list = key->getFirstChild(); list; list = list->getNextSibling()) {
        if (!isXenc(list, kReferenceList)) continue;
        for (DOMNode* ref = list->getFirstChild(); ref; ref = ref->getNextSibling()) {
            if (!isXenc(ref, kDataReference)) continue;
            const XMLCh* uri = static_cast<DOMElement*>(ref)->getAttribute(kURI);
            // The match is exact and case-sensitive: "#ED1" names Id "ED1", while "ED1" or
            // "a.xml#ED1" does not.
            if (uri && uri[0] == chPound && XMLString::equals(uri + 1, id)) return true;
        }
    }
    return false;
}

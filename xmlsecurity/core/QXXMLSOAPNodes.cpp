/*
 * Finds SOAP nodes with two kinds of match: by namespace for the first SOAP node, and by qualified
 * name for the Header. findSOAPHeaderNode chains them, taking the prefix of the node found first
 * to build the name looked for beneath it. The searches share walk, which ends at the first match.
 */
#include "QXXMLSOAPNodes.h"

#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUniDefs.hpp>

#include <vector>

#include "QXXMLElementWalk.h"

using namespace xercesc;

// "http://schemas.xmlsoap.org/soap/envelope/"
const XMLCh QXXMLSOAPNodes::kSOAP11Namespace[] = {
    chLatin_h, chLatin_t, chLatin_t, chLatin_p, chColon, chForwardSlash, chForwardSlash, chLatin_s, chLatin_c,
    chLatin_h, chLatin_e, chLatin_m, chLatin_a, chLatin_s, chPeriod, chLatin_x, chLatin_m, chLatin_l, chLatin_s,
    chLatin_o, chLatin_a, chLatin_p, chPeriod, chLatin_o, chLatin_r, chLatin_g, chForwardSlash, chLatin_s,
    chLatin_o, chLatin_a, chLatin_p, chForwardSlash, chLatin_e, chLatin_n, chLatin_v, chLatin_e, chLatin_l,
    chLatin_o, chLatin_p, chLatin_e, chForwardSlash, chNull};
// "http://www.w3.org/2003/05/soap-envelope"
const XMLCh QXXMLSOAPNodes::kSOAP12Namespace[] = {
    chLatin_h, chLatin_t, chLatin_t, chLatin_p, chColon, chForwardSlash, chForwardSlash, chLatin_w, chLatin_w,
    chLatin_w, chPeriod, chLatin_w, chDigit_3, chPeriod, chLatin_o, chLatin_r, chLatin_g, chForwardSlash,
    chDigit_2, chDigit_0, chDigit_0, chDigit_3, chForwardSlash, chDigit_0, chDigit_5, chForwardSlash, chLatin_s,
    chLatin_o, chLatin_a, chLatin_p, chDash, chLatin_e, chLatin_n, chLatin_v, chLatin_e, chLatin_l, chLatin_o,
    chLatin_p, chLatin_e, chNull};

// The comparison is exact, to the last slash. A node without a namespace passes null here and gets
// false.
bool QXXMLSOAPNodes::isSOAPNamespace(const XMLCh* ns) {
    return ns && (XMLString::equals(ns, kSOAP11Namespace) || XMLString::equals(ns, kSOAP12Namespace));
}

namespace {

// Depth-first, document order, starting with start itself; only element
// children are descended into.
template <class Match>
DOMNode* walk(DOMNode* start, Match&& match) {
    // Stopping at the first match means an outer node wins over one nested inside it.
    return QXXMLElementWalk::run(
        start, [&match](DOMNode* n) { return match(n) ? QXXMLElementWalk::kStop : QXXMLElementWalk::kDescend; });
}

}  // namespace

// Compares the qualified name as written, prefix included, and ignores the namespace:
// "soap:Header" does not find "env:Header", even when both prefixes stand for the same namespace.
DOMNode* QXXMLSOAPNodes::findNode(DOMNode* start, const XMLCh* name) {
    if (!name) return nullptr;
    return walk(start, [name](DOMNode* n) { return XMLString::equals(n->getNodeName(), name); });
}

DOMNode* QXXMLSOAPNodes::findNameSpaceNode(DOMNode* start) {
    return walk(start, [](DOMNode* n) { return isSOAPNamespace(n->getNamespaceURI()); });
}

DOMNode* QXXMLSOAPNodes::findSOAPHeaderNode(DOMNode* start) {
    return findSOAPHeaderUnder(findNameSpaceNode(start));
}

// Accepting null lets findSOAPHeaderNode pass on a failed search without a check of its own.
DOMNode* QXXMLSOAPNodes::findSOAPHeaderUnder(DOMNode* soap) {
    if (!soap) return nullptr;
    static const XMLCh kHeader[] = {chColon, chLatin_H, chLatin_e, chLatin_a, chLatin_d, chLatin_e, chLatin_r, chNull};
    std::vector<XMLCh> name;
    if (const XMLCh* prefix = soap->getPrefix()) name.assign(prefix, prefix + XMLString::stringLen(prefix));
    // The + 1 copies the terminator too, which findNode needs to see where the name ends. The
    // prefix "soap" gives "soap:Header", 11 characters and the terminator.
    name.insert(name.end(), kHeader, kHeader + XMLString::stringLen(kHeader) + 1);
    return findNode(soap, name.data());
}

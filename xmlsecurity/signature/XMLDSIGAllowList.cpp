/*
 * Decides whether a Signature element may be processed, by walking its markup and throwing an
 * XSECException at the first thing outside its fixed lists. checkSignature drives the walk:
 * SignedInfo, its canonicalisation and signature method, then each Reference with its URI,
 * transforms and digest. The Algorithm texts it reads go to the small predicates, which can also
 * be asked on their own. No state is kept and nothing is returned from the walk, so coming back
 * without an exception is the only sign of approval.
 */
#include "XMLDSIGAllowList.h"

#include <xercesc/dom/DOMNode.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xsec/framework/XSECException.hpp>

#include <cctype>
#include <cstring>
#include <memory>

#include "QXXMLAlgorithmTable.h"

using namespace xercesc;

const char XMLDSIGAllowList::kXPathURI[] = "http://www.w3.org/TR/1999/REC-xpath-19991116";
const char XMLDSIGAllowList::kEnvelopedURI[] = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
const char XMLDSIGAllowList::kDSIGNamespace[] = "http://www.w3.org/2000/09/xmldsig#";
// Must itself hold no white space: xpathTextAllowed strips the caller's text before comparing, so
// a space added here would make every expression fail.
const char XMLDSIGAllowList::kXPathExpression[] = "not(ancestor-or-self::ds:Signature)";

namespace {

// Serves both the CanonicalizationMethod check and transformAllowed, so a URI added here is
// accepted in both places.
const char* const kC14nURIs[] = {
    "http://www.w3.org/TR/2001/REC-xml-c14n-20010315",
    "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments",
    "http://www.w3.org/2001/10/xml-exc-c14n#",
    "http://www.w3.org/2001/10/xml-exc-c14n#WithComments",
};

// UTF-8 text of a wide string (empty for null).
std::string utf8(const XMLCh* s) {
    if (!s) return std::string();
    std::string out;
    for (const XMLCh* p = s; *p; ++p) {
        const unsigned c = *p;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += '?';  // only ASCII URIs and names are compared
        }
    }
    return out;
}

// An absent attribute reads as empty text, just like an empty one. The buffer takes 31 characters
// and the terminator, which bounds the names that can be asked for.
std::string attr(const DOMElement* e, const char* name) {
    XMLCh wide[32];
    XMLString::transcode(name, wide, 31);
    return utf8(e->getAttribute(wide));
}

// Compares namespace and local name, so the prefix a document uses does not matter. A null node is
// simply no match.
bool isDSIG(const DOMNode* n, const char* local) {
    if (!n || n->getNodeType() != DOMNode::ELEMENT_NODE) return false;
    return utf8(n->getNamespaceURI()) == XMLDSIGAllowList::kDSIGNamespace && utf8(n->getLocalName()) == local;
}

// Looks at direct children only and gives the first match, or null.
const DOMElement* child(const DOMElement* e, const char* local) {
    for (const DOMNode* c = e->getFirstChild(); c; c = c->getNextSibling()) {
        if (isDSIG(c, local)) return static_cast<const DOMElement*>(c);
    }
    return nullptr;
}

// Must not return: callers go on to use the pointer they have just tested for null.
[[noreturn]] void refuse(XSECException::XSECExceptionType type, const std::string& what) {
    throw XSECException(type, what.c_str());
}

std::string textOf(const DOMNode* n) {
    std::string out;
    for (const DOMNode* c = n->getFirstChild(); c; c = c->getNextSibling()) {
        if (c->getNodeType() == DOMNode::TEXT_NODE || c->getNodeType() == DOMNode::CDATA_SECTION_NODE)
            out += utf8(c->getNodeValue());
        else if (c->getNodeType() != DOMNode::COMMENT_NODE)
            return std::string("\x01");  // markup inside the expression: never the one allowed
    }
    return out;
}

std::string withoutSpace(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (!std::isspace(static_cast<unsigned char>(c))) out += c;
    }
    return out;
}

}  // namespace

// Method and hash are judged as a pair: SHA-256 passes with RSA but not with HMAC or KCDSA, and
// HAS-160 passes only with KCDSA.
bool XMLDSIGAllowList::signatureAllowed(const std::string& uri) {
    int sig = 0, hash = 0;
    if (!QXXMLAlgorithmTable::signatureFromURI(uri.c_str(), &sig, &hash)) return false;
    using T = QXXMLAlgorithmTable;
    if (sig == T::kSigHMAC) return hash == T::kHashSHA1;
    if (sig == T::kSigRSA) return hash == T::kHashSHA1 || hash == T::kHashSHA256;
    if (sig == T::kSigKCDSA) return hash == T::kHashSHA1 || hash == T::kHashHAS160;
    return false;
}

bool XMLDSIGAllowList::digestAllowed(const std::string& uri) {
    const int h = QXXMLAlgorithmTable::digestFromURI(uri.c_str());
    return h == QXXMLAlgorithmTable::kHashSHA1 || h == QXXMLAlgorithmTable::kHashSHA256 ||
           h == QXXMLAlgorithmTable::kHashHAS160;
}

// For the XPath URI a true result covers the algorithm name alone; checkSignature still has to put
// the expression to xpathAllowed.
bool XMLDSIGAllowList::transformAllowed(const std::string& uri) {
    for (const char* c : kC14nURIs) {
        if (uri == c) return true;
    }
    return uri == kEnvelopedURI || uri == kXPathURI;
}

bool XMLDSIGAllowList::xpathTextAllowed(const char* expression) {
    return expression && withoutSpace(expression) == kXPathExpression;
}

// Matches the fixed text before and after the prefix, then resolves whatever prefix stands between
// them.
bool XMLDSIGAllowList::xpathAllowed(const DOMElement* xpathElement) {
    const std::string expr = withoutSpace(textOf(xpathElement));
    static const char kHead[] = "not(ancestor-or-self::";
    static const char kTail[] = ":Signature)";
    const size_t head = sizeof(kHead) - 1, tail = sizeof(kTail) - 1;
    // Head and tail take 22 and 11 characters, so 33 or fewer leave no prefix, and the subtraction
    // below cannot wrap. "not(ancestor-or-self::ds:Signature)" has 35, which leaves the two of
    // "ds".
    if (expr.size() <= head + tail) return false;
    if (expr.compare(0, head, kHead) != 0 || expr.compare(expr.size() - tail, tail, kTail) != 0) return false;
    const std::string prefix = expr.substr(head, expr.size() - head - tail);
    // Keeps a longer expression from passing as a prefix: in
    // "not(ancestor-or-self::a:X)ornot(self::b:Signature)" the middle part is refused at its first
    // colon.
    for (char c : prefix) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
    }
    std::unique_ptr<XMLCh[]> wide(new XMLCh[prefix.size() + 1]);
    for (size_t i = 0; i < prefix.size(); ++i) wide[i] = static_cast<XMLCh>(prefix[i]);
    wide[prefix.size()] = 0;
    // An unbound prefix gives null, which becomes empty text and fails the comparison.
    return utf8(xpathElement->lookupNamespaceURI(wide.get())) == kDSIGNamespace;
}

void XMLDSIGAllowList::checkSignature(const DOMElement* signature) {
    if (!isDSIG(signature, "Signature")) refuse(XSECException::LoadNonSignature, "not a Signature element");
    const DOMElement* signedInfo = child(signature, "SignedInfo");
    if (!signedInfo) refuse(XSECException::ExpectedDSIGChildNotFound, "the Signature has no SignedInfo");
    const DOMElement* c14n = child(signedInfo, "CanonicalizationMethod");
    if (!c14n) refuse(XSECException::ExpectedDSIGChildNotFound, "the SignedInfo has no CanonicalizationMethod");
    const std::string c14nURI = attr(c14n, "Algorithm");
    // transformAllowed would be too wide here, as it also takes enveloped-signature and XPath,
    // which are not canonicalisation methods.
    bool c14nKnown = false;
    for (const char* c : kC14nURIs) c14nKnown = c14nKnown || c14nURI == c;
    if (!c14nKnown) refuse(XSECException::UnknownCanonicalization, "canonicalisation not allowed: " + c14nURI);
    const DOMElement* method = child(signedInfo, "SignatureMethod");
    if (!method) refuse(XSECException::ExpectedDSIGChildNotFound, "the SignedInfo has no SignatureMethod");
    const std::string methodURI = attr(method, "Algorithm");
    if (!signatureAllowed(methodURI))
        refuse(XSECException::UnknownSignatureAlgorithm, "signature method not allowed: " + methodURI);
    // The element's mere presence is refused, whatever length it states and whichever signature
    // method is named.
    if (child(method, "HMACOutputLength")) refuse(XSECException::SigVfyError, "truncated HMAC output not allowed");

    int references = 0;
    for (const DOMNode* n = signedInfo->getFirstChild(); n; n = n->getNextSibling()) {
        if (!isDSIG(n, "Reference")) continue;
        ++references;
        const DOMElement* ref = static_cast<const DOMElement*>(n);
        static const XMLCh kURI[] = {'U', 'R', 'I', 0};
        // Tested apart from the value, because attr gives empty text for a missing URI too, and an
        // empty URI is an accepted one.
        if (!ref->hasAttribute(kURI)) refuse(XSECException::ExpectedReferenceURI, "a Reference without URI");
        const std::string uri = attr(ref, "URI");
        // "cid:" names an attachment handed to the signature; the resolver
        // serves nothing else.
        if (!uri.empty() && uri.compare(0, 4, "cid:") != 0) {
            // A lone "#" is too short to name an Id. "#body-1" passes, while "#xpointer(/)" stops
            // at the parenthesis.
            bool plainId = uri.size() > 1 && uri[0] == '#';
            for (size_t i = 1; plainId && i < uri.size(); ++i) {
                const unsigned char c = static_cast<unsigned char>(uri[i]);
                plainId = c >= 0x80 || std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == ':';
            }
            if (!plainId) refuse(XSECException::ErrorOpeningURI, "Reference URI not allowed: " + uri);
        }
        const std::string type = attr(ref, "Type");
        if (type == std::string(kDSIGNamespace) + "Manifest")
            refuse(XSECException::Unsupported, "Manifests are not followed");
        if (const DOMElement* transforms = child(ref, "Transforms")) {
            for (const DOMNode* t = transforms->getFirstChild(); t; t = t->getNextSibling()) {
                // White space and comments between transforms are passed over, but an element that
                // is not a Transform is refused below.
                if (t->getNodeType() != DOMNode::ELEMENT_NODE) continue;
                if (!isDSIG(t, "Transform")) refuse(XSECException::UnknownTransform, "unexpected element in Transforms");
                const DOMElement* te = static_cast<const DOMElement*>(t);
                const std::string alg = attr(te, "Algorithm");
                if (!transformAllowed(alg)) refuse(XSECException::UnknownTransform, "transform not allowed: " + alg);
                if (alg == kXPathURI) {
                    const DOMElement* xp = child(te, "XPath");
                    if (!xp || !xpathAllowed(xp))
                        refuse(XSECException::UnsupportedFunction, "XPath expression not supported");
                }
            }
        }
        const DOMElement* digest = child(ref, "DigestMethod");
        if (!digest) refuse(XSECException::ExpectedDSIGChildNotFound, "a Reference without DigestMethod");
        const std::string digestURI = attr(digest, "Algorithm");
        if (!digestAllowed(digestURI)) refuse(XSECException::UnknownSignatureAlgorithm, "digest not allowed: " + digestURI);
    }
    // Without this, a SignedInfo that covers no content would pass, since the loop would have had
    // nothing to check.
    if (references == 0) refuse(XSECException::ExpectedDSIGChildNotFound, "the SignedInfo has no Reference");
}

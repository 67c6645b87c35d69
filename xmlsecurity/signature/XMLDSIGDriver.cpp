/*
 * Signs and verifies an XML Signature held in a DOM tree. Both entry points first pass the
 * Signature through the allow list, then work on the canonical SignedInfo from the xsec library
 * and on one digest per Reference. Signing fills in the digests before it canonicalizes
 * SignedInfo, while verifying checks the SignatureValue first and digests References only if it
 * holds. The octets of a Reference come from the attachment resolver, the XPath step code or the
 * library, depending on its URI and transforms.
 */
#include "XMLDSIGDriver.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xsec/dsig/DSIGReference.hpp>
#include <xsec/dsig/DSIGReferenceList.hpp>
#include <xsec/dsig/DSIGSignature.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/utils/XSECBinTXFMInputStream.hpp>

#include <memory>

#include "QXTKCryptoHash.h"
#include "QXXMLAlgorithmTable.h"
#include "QXXMLException.h"
#include "XMLDSIGAllowList.h"
#include "XMLDSIGBase64.h"
#include "XMLDSIGKey.h"
#include "XMLDSIGResolver.h"
#include "XMLDSIGXPathStep.h"

using namespace xercesc;

namespace {

// Characters outside ASCII become '?' instead of being cut to their low byte. Otherwise U+0141
// would turn into 'A' and could match a name or pass as Base64. Null gives an empty string.
std::string ascii(const XMLCh* s) {
    std::string out;
    if (!s) return out;
    for (const XMLCh* p = s; *p; ++p) out += *p < 0x80 ? static_cast<char>(*p) : '?';
    return out;
}

bool isDSIG(const DOMNode* n, const char* local) {
    return n && n->getNodeType() == DOMNode::ELEMENT_NODE &&
           ascii(n->getNamespaceURI()) == XMLDSIGAllowList::kDSIGNamespace && ascii(n->getLocalName()) == local;
}

// Looks at direct children only and returns the first match. A null parent gives null, so lookups
// can be chained without a check in between.
DOMElement* child(DOMElement* e, const char* local) {
    for (DOMNode* c = e ? e->getFirstChild() : nullptr; c; c = c->getNextSibling()) {
        if (isDSIG(c, local)) return static_cast<DOMElement*>(c);
    }
    return nullptr;
}

std::vector<DOMElement*> referencesOf(DOMElement* signedInfo) {
    std::vector<DOMElement*> refs;
    for (DOMNode* c = signedInfo->getFirstChild(); c; c = c->getNextSibling()) {
        if (isDSIG(c, "Reference")) refs.push_back(static_cast<DOMElement*>(c));
    }
    return refs;
}

std::string algorithmOf(const DOMElement* e) {
    static const XMLCh kAlgorithm[] = {'A', 'l', 'g', 'o', 'r', 'i', 't', 'h', 'm', 0};
    return e ? ascii(e->getAttribute(kAlgorithm)) : std::string();
}

// Takes ownership of the stream, which is freed even if a read throws. A read of zero bytes marks
// the end.
std::string drain(XSECBinTXFMInputStream* raw) {
    std::unique_ptr<XSECBinTXFMInputStream> stream(raw);
    std::string out;
    XMLByte buf[16384];
    for (;;) {
        const XMLSize_t n = stream->readBytes(buf, sizeof(buf));
        if (n == 0) break;
        out.append(reinterpret_cast<const char*>(buf), n);
    }
    return out;
}

// Joins the direct text and CDATA children, so a value split by a comment or a CDATA section is
// still read whole.
std::string textOf(const DOMElement* e) {
    std::string out;
    for (const DOMNode* c = e->getFirstChild(); c; c = c->getNextSibling()) {
        if (c->getNodeType() == DOMNode::TEXT_NODE || c->getNodeType() == DOMNode::CDATA_SECTION_NODE)
            out += ascii(c->getNodeValue());
    }
    return out;
}

// removeChild only detaches a node, so each one is released as well. Bytes are widened one by one,
// which suits the Base64 text passed in here.
void setText(DOMElement* e, const std::string& text) {
    while (DOMNode* c = e->getFirstChild()) e->removeChild(c)->release();
    std::unique_ptr<XMLCh[]> wide(new XMLCh[text.size() + 1]);
    for (size_t i = 0; i < text.size(); ++i) wide[i] = static_cast<unsigned char>(text[i]);
    wide[text.size()] = 0;
    e->appendChild(e->getOwnerDocument()->createTextNode(wide.get()));
}

int hashOfDigest(const DOMElement* refElement) {
    DOMElement* dm = child(const_cast<DOMElement*>(refElement), "DigestMethod");
    return QXXMLAlgorithmTable::digestFromURI(algorithmOf(dm).c_str());
}

// The octets of the i-th Reference.
std::string referenceOctets(DSIGSignature* sig, DOMDocument* doc, DOMElement* signature, DOMElement* refElement,
                            size_t index) {
    static const XMLCh kURI[] = {'U', 'R', 'I', 0};
    const XMLCh* uri = refElement->getAttribute(kURI);
    // Attachments are tested first because their bytes live in the resolver and not in the
    // document. Next come References that the XPath step code handles, and the library takes the
    // rest.
    if (XMLDSIGResolver::isAttachmentURI(uri)) {
        // An attachment: the signature's resolver serves its kept bytes.
        const XMLDSIGResolver* resolver = dynamic_cast<const XMLDSIGResolver*>(sig->getURIResolver());
        if (!resolver) throw XSECException(XSECException::ErrorOpeningURI, "Reference URI not allowed");
        return XMLDSIGXPathStep::transformOctets(resolver->attachment(uri), refElement);
    }
    if (XMLDSIGXPathStep::applies(refElement)) return XMLDSIGXPathStep::octets(doc, signature, refElement);
    DSIGReferenceList* list = sig->getReferenceList();
    // The index counts Reference elements in document order, as referencesOf collects them, and is
    // used as the position in the library's own list.
    if (!list || index >= list->getSize())
        throw XSECException(XSECException::ExpectedDSIGChildNotFound, "the References are not loaded");
    return drain(list->item(index)->makeBinInputStream());
}

// The digest of the i-th Reference. The common same-document chains are
// hashed while they are written; the rest as whole octets.
std::vector<unsigned char> referenceDigest(DSIGSignature* sig, DOMDocument* doc, DOMElement* signature,
                                           DOMElement* refElement, size_t index) {
    const int hashMethod = hashOfDigest(refElement);
    if (XMLDSIGKey::toolkitHash(hashMethod) != 0 && QXTKCryptoHash::supported(hashMethod)) {
        QXTKCryptoHash hash(hashMethod, false);
        const bool written = XMLDSIGXPathStep::writeDirectly(
            doc, signature, refElement, [&hash](const char* data, size_t length) {
                hash.update(reinterpret_cast<const unsigned char*>(data), length);
            });
        // When nothing was written directly, this hash object is dropped and the digest is
        // computed afresh from the complete octets below.
        if (written) {
            unsigned char out[128];
            const unsigned int n = hash.finish(out, sizeof(out));
            return std::vector<unsigned char>(out, out + n);
        }
    }
    return XMLDSIGKey::digest(hashMethod, referenceOctets(sig, doc, signature, refElement, index));
}

int hashOfSignature(DOMElement* signedInfo, int* sigMethod) {
    int s = 0, h = 0;
    QXXMLAlgorithmTable::signatureFromURI(algorithmOf(child(signedInfo, "SignatureMethod")).c_str(), &s, &h);
    if (sigMethod) *sigMethod = s;
    return h;
}

// Goes through every byte without stopping at the first difference. XOR leaves a set bit wherever
// two bytes differ, as 0x5A and 0x5B give 0x01, and diff keeps it to the end.
bool sameBytes(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

// Fills in an existing template: each Reference must already hold a DigestValue element and the
// Signature a SignatureValue element, or an exception is thrown. Earlier DigestValues may have
// been rewritten by then.
void XMLDSIGDriver::sign(DSIGSignature* sig, DOMDocument* doc, DOMElement* signature, const XMLDSIGKey& key) {
    XMLDSIGAllowList::checkSignature(signature);
    DOMElement* signedInfo = child(signature, "SignedInfo");
    const std::vector<DOMElement*> refs = referencesOf(signedInfo);
    for (size_t i = 0; i < refs.size(); ++i) {
        DOMElement* value = child(refs[i], "DigestValue");
        if (!value) throw XSECException(XSECException::ExpectedDSIGChildNotFound, "a Reference without DigestValue");
        setText(value, XMLDSIGBase64::encode(referenceDigest(sig, doc, signature, refs[i], i)));
    }
    // Must follow the loop, since the DigestValues are part of SignedInfo and the signature has to
    // cover their final text.
    const std::string canonical = drain(sig->makeBinInputStream());
    const int hash = hashOfSignature(signedInfo, nullptr);
    DOMElement* sigValue = child(signature, "SignatureValue");
    if (!sigValue) throw XSECException(XSECException::ExpectedDSIGChildNotFound, "the Signature has no SignatureValue");
    setText(sigValue, XMLDSIGBase64::encode(key.sign(hash, canonical)));
}

// A value that does not match is reported in the Outcome. A missing key, a key of the wrong kind
// or a missing SignatureValue element is thrown instead.
XMLDSIGDriver::Outcome XMLDSIGDriver::verify(DSIGSignature* sig, DOMDocument* doc, DOMElement* signature,
                                             const XMLDSIGKey* key) {
    XMLDSIGAllowList::checkSignature(signature);
    Outcome outcome;
    DOMElement* signedInfo = child(signature, "SignedInfo");
    int sigMethod = 0;
    const int hash = hashOfSignature(signedInfo, &sigMethod);
    if (!key) throw XSECException(XSECException::KeyInfoError, "no verification key: no certificate in KeyInfo");
    const bool wantHMAC = sigMethod == QXXMLAlgorithmTable::kSigHMAC;
    // Refuses a mismatch both ways: an HMAC method with another kind of key, and an HMAC key with
    // any other method.
    if (wantHMAC != (key->kind() == XMLDSIGKey::kHMAC))
        throw XSECException(XSECException::KeyInfoError, "the key does not fit the signature method");

    DOMElement* sigValue = child(signature, "SignatureValue");
    if (!sigValue) throw XSECException(XSECException::ExpectedDSIGChildNotFound, "the Signature has no SignatureValue");
    std::vector<unsigned char> value;
    try {
        value = XMLDSIGBase64::decode(textOf(sigValue));
    } catch (const QXXMLException&) {
        // Text that is not valid Base64 ends up as an empty value, which the test below treats as
        // a mismatch, so it does not surface as an exception.
        value.clear();
    }
    const std::string canonical = drain(sig->makeBinInputStream());
    // Returns before any Reference is digested, because the DigestValues mean nothing until the
    // signature over them holds.
    if (value.empty() || !key->verify(hash, canonical, value)) {
        outcome.messages = "Validation of the SignedInfo failed: the SignatureValue does not match. ";
        return outcome;
    }
    const std::vector<DOMElement*> refs = referencesOf(signedInfo);
    bool allGood = true;
    // Carries on after a failed Reference so that messages names each one that does not match,
    // counted from 1.
    for (size_t i = 0; i < refs.size(); ++i) {
        DOMElement* valueElement = child(refs[i], "DigestValue");
        std::vector<unsigned char> expected;
        if (valueElement) {
            try {
                expected = XMLDSIGBase64::decode(textOf(valueElement));
            } catch (const QXXMLException&) {
                expected.clear();
            }
        }
        std::vector<unsigned char> actual;
        static const XMLCh kURI[] = {'U', 'R', 'I', 0};
        if (XMLDSIGResolver::isAttachmentURI(refs[i]->getAttribute(kURI))) {
            // An attachment changed so that its transforms no longer apply
            // (XML that no longer parses) is a Reference that fails.
            try {
                actual = referenceDigest(sig, doc, signature, refs[i], i);
            } catch (const XSECException& e) {
                // Only transform errors count as a failed Reference. Other library errors, such as
                // a URI that cannot be opened, still reach the caller.
                if (e.getType() != XSECException::TransformError) throw;
                actual.clear();
            }
        } else {
            actual = referenceDigest(sig, doc, signature, refs[i], i);
        }
        // Empty values are rejected explicitly because sameBytes would find two empty vectors
        // equal, and a missing DigestValue could then match a failed digest.
        if (expected.empty() || actual.empty() || !sameBytes(expected, actual)) {
            outcome.messages += "Reference " + std::to_string(i + 1) + " failed to verify. ";
            allGood = false;
        } else {
            static const XMLCh kURI[] = {'U', 'R', 'I', 0};
            const XMLCh* uri = refs[i]->getAttribute(kURI);
            outcome.coveredURIs.emplace_back(reinterpret_cast<const char16_t*>(uri));
        }
    }
    outcome.verified = allGood;
    // The list is all or nothing: if the second of three References fails, the URIs gathered for
    // the first and third are dropped too.
    if (!allGood) outcome.coveredURIs.clear();
    return outcome;
}
